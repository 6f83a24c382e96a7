// The driver store through the stand-in pnputil: inventory, scan, deletion
// with backup and verification, restore.
#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "driver_cleanup/driver_store.h"
#include "platform/text.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/stand_in.h"

namespace marsolin::driver_cleanup {
namespace {

namespace fs = std::filesystem;
using test_support::FakeFacts;
using test_support::StandInTools;
using testing::FixtureDir;

std::wstring templates_folder() {
  std::wstring path = platform::to_wide(MARSOLIN_PNPUTIL_TEMPLATES);
  if (path.starts_with(L"/")) path = L"\\\\?\\unix" + path;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct PackageSpec {
  std::string name, original = "net.inf", version = "1.0.0.0", family = "fam", info_extra = "";
};

// A stand-in pnputil over a store in the tools' System32 folder.
class Store : public ::testing::Test {
 protected:
  Store() : tools_(L"drivers") {
    fs::create_directories(store());
    fs::create_directories(reports());
    // The templates are copied beside the script, as the page tests lay them out.
    fs::copy(templates_folder(), tools_.file(L"pnputil-templates"), fs::copy_options::recursive);
    install("record calls.txt\npnputil store pnputil-templates\n");
    facts_.elevated = true;
  }
  void install(const std::string& script) { tools_.install(L"pnputil.exe", script); }
  fs::path store() const { return tools_.file(L"store"); }
  fs::path system() const { return tools_.file(L"x").parent_path(); }
  fs::path backups() const { return tools_.file(L"data") / L"driver_backups"; }
  fs::path reports() const { return tools_.file(L"reports"); }
  DriverFolders folders() const { return {backups(), reports()}; }
  void add(const PackageSpec& p) {
    auto folder = store() / platform::to_wide(p.name);
    fs::create_directories(folder / L"files" / L"sub");
    std::ofstream(folder / L"info.txt", std::ios::binary)
        << "OriginalName: " << p.original << "\nProviderName: Acme\nClassName: Net\nDriverVersion: 01/01/2020 "
        << p.version << "\nSignerName: S\nFamilyId: " << p.family << "\nDriverPackageId: " << p.name << "_pkg\n"
        << p.info_extra;
    std::ofstream(folder / L"files" / platform::to_wide(p.original), std::ios::binary) << "[Version]\n";
    std::ofstream(folder / L"files" / L"sub" / L"driver.sys", std::ios::binary) << "0123456789";
  }
  void flag(const std::wstring& name, const std::string& content = "") {
    std::ofstream(store() / name, std::ios::binary) << content;
  }
  std::string calls() const { return tools_.read(L"calls.txt"); }
  bool exists(const std::string& name) const { return fs::exists(store() / platform::to_wide(name)); }

  StandInTools tools_;
  FakeFacts facts_;
  DriverCleanup drivers_{tools_.file(L"x").parent_path()};
};

TEST_F(Store, InventoryFromTheXmlReport) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Device: Started\nDevice: Stopped\n"});
  add({"oem4.inf", "b.inf"});
  auto inventory = drivers_.enumerate_driver_packages(reports());
  ASSERT_TRUE(inventory) << inventory.error();
  EXPECT_FALSE(inventory->from_listing);
  ASSERT_EQ(inventory->packages.size(), 2u);
  const auto& a = inventory->packages[0];
  EXPECT_EQ(a.published_name, "oem3.inf");
  EXPECT_EQ(a.original_name, "a.inf");
  EXPECT_EQ(a.driver_version, "01/01/2020 1.0");
  EXPECT_EQ(a.driver_package_id, "oem3.inf_pkg");
  EXPECT_EQ(a.device_count, 2u);
  EXPECT_EQ(a.active_device_count, 1u);
  EXPECT_EQ(a.file_count, 2u);
  EXPECT_TRUE(fs::is_empty(reports()));
  EXPECT_NE(calls().find("/output-file"), std::string::npos);
}

TEST_F(Store, FallsBackToTheTextListingInEveryEncoding) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Device: Started\n"});
  add({"oem4.inf", "b.inf"});
  flag(L"no-xml");
  for (std::string encoding : {"", "utf16le", "utf16le-bom", "oem"}) {
    for (bool chinese : {false, true}) {
      if (chinese && encoding == "oem") continue;  // the OEM page of the test prefix has no Chinese
      flag(L"encoding", encoding);
      if (chinese) flag(L"chinese");
      else fs::remove(store() / L"chinese");
      auto inventory = drivers_.enumerate_driver_packages(reports());
      ASSERT_TRUE(inventory) << inventory.error() << " " << encoding;
      EXPECT_TRUE(inventory->from_listing);
      ASSERT_EQ(inventory->packages.size(), 2u) << encoding << chinese;
      EXPECT_EQ(inventory->packages[1].published_name, "oem4.inf") << encoding << chinese;
      EXPECT_EQ(inventory->packages[1].original_name, "b.inf");
      EXPECT_EQ(inventory->packages[0].file_count, 2u) << encoding << chinese;
      EXPECT_EQ(inventory->packages[0].active_device_count, 0u);  // the listing has no device state
    }
  }
  EXPECT_TRUE(fs::is_empty(reports()));
}

TEST_F(Store, InventoryFailures) {
  // An empty store: the XML report lists nothing, and so does the listing.
  auto empty = drivers_.enumerate_driver_packages(reports());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("枚举驱动包失败：pnputil 未返回可识别的驱动包信息。")) << empty.error();
  install("exit 1\n");
  auto failed = drivers_.enumerate_driver_packages(reports());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "枚举驱动包失败: pnputil 未返回详细错误信息");
  install("case /format\nout-text <PnpUtil><Driver DriverName=\"oem1.inf\"></PnpUtil>\nexit 1\ncase *\nexit 0\n");
  EXPECT_TRUE(drivers_.enumerate_driver_packages(reports()).error().starts_with("枚举驱动包失败："));
  fs::remove(system() / L"pnputil.exe");
  auto missing = drivers_.enumerate_driver_packages(reports());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("启动 pnputil 失败: ")) << missing.error();
  EXPECT_TRUE(fs::is_empty(reports()));
}

TEST_F(Store, ScanClassifiesWithDeviceMatches) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Outranked: 3\n"});
  add({"oem4.inf", "b.inf", "1.2.0.0", "G"});
  add({"oem5.inf", "c.inf", "1.10.0.0", "G", "Device: Started\nDevice: Running\n"});
  auto scan = drivers_.scan_driver_packages(facts_, reports());
  ASSERT_TRUE(scan) << scan.error();
  ASSERT_EQ(scan->packages.size(), 3u);
  EXPECT_EQ(scan->packages[0].status, "old_confirmed");
  EXPECT_EQ(scan->packages[0].outranked_device_count, 3u);
  EXPECT_EQ(scan->packages[1].status, "recommended");
  EXPECT_EQ(scan->packages[2].status, "in_use");
  EXPECT_EQ(scan->packages[2].installed_device_count, 2u);
  EXPECT_EQ(scan->candidate_count, 2u);
  EXPECT_EQ(scan->high_confidence_count, 1u);
  EXPECT_TRUE(scan->device_match_data_available);
  EXPECT_TRUE(scan->is_admin);
  EXPECT_EQ(scan->packages[0].driver_store_path,
            platform::to_utf8((system() / L"DriverStore" / L"FileRepository" / L"oem3.inf_pkg").native()));
  Json j = *scan;
  EXPECT_TRUE(j.dump().starts_with(R"({"is_admin":true,"packages":[{"published_name":"oem3.inf","original_name")"))
      << j.dump();
  EXPECT_TRUE(fs::is_empty(reports()));
}

TEST_F(Store, DeviceMatchingFallsBackToTheTextFormAndSurvivesBothFailing) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Outranked: 2\n"});
  flag(L"no-xml");
  auto counts = drivers_.collect_device_match_counts(reports());
  EXPECT_TRUE(counts.device_match_data_available);
  EXPECT_EQ(counts.outranked_device_counts["oem3.inf"], 2u);
  install("exit 1\n");
  counts = drivers_.collect_device_match_counts(reports());
  EXPECT_FALSE(counts.device_match_data_available);
  EXPECT_TRUE(counts.outranked_device_counts.empty());
}

TEST_F(Store, APnputilThatNeverEndsIsEndedAtItsLimit) {
  // Its child keeps the output pipes open: only ending the whole tree ends the run.
  install("spawn-holder 600000 holder.pid\nsleep 600000\n");
  DriverCleanup hurried(system(), std::chrono::seconds(2));
  auto inventory = hurried.enumerate_driver_packages(reports());
  ASSERT_FALSE(inventory);
  EXPECT_EQ(inventory.error(), "pnputil 超过 2 秒仍未结束，已终止");
}

TEST_F(Store, FolderSizeAndInfTestDoNotFollowLinks) {
  FixtureDir outside("outside");
  std::ofstream(outside / L"big.inf", std::ios::binary) << std::string(1000, 'x');
  // In a fixture folder, which removes links as links afterwards.
  FixtureDir backup("backup");
  auto folder = backup.path();
  fs::create_directories(folder / L"sub");
  std::ofstream(folder / L"sub" / L"a.sys", std::ios::binary) << "12345";
  testing::make_dir_link(outside.path(), folder / L"link");
  EXPECT_EQ(driver_folder_size(folder), 5u);
  EXPECT_EQ(driver_folder_size(fs::path()), 0u);
  EXPECT_FALSE(backup_contains_inf(folder, "big.inf"));
  std::ofstream(folder / L"sub" / L"Net.INF", std::ios::binary) << "x";
  EXPECT_TRUE(backup_contains_inf(folder, " net.inf "));
  EXPECT_FALSE(backup_contains_inf(folder, "  "));
  EXPECT_EQ(drivers_.driver_store_folder("   "), "");
}

// ---- deletion and restore ------------------------------------------------------

TEST_F(Store, DeletionRefusals) {
  add({"oem3.inf", "a.inf"});
  add({"oem4.inf", "b.inf", "1.0", "F", "Device: Started\n"});
  facts_.elevated = false;
  EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {}).error(), "未选择要清理的驱动包");
  EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf"}).error(),
            "删除驱动包需要管理员权限，请以管理员身份运行 Corvalde");
  facts_.elevated = true;
  for (std::string bad : {"oem3", "C:\\x\\oem3.inf", " ", "sample.inf"}) {
    EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf", bad}).error(), "非法驱动包标识: " + bad);
  }
  EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {"oem9.inf"}).error(),
            "驱动包 oem9.inf 已不存在，请重新检测");
  // One package now in use refuses the whole request before any backup.
  EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf", "OEM4.INF"}).error(),
            "驱动包 oem4.inf 当前不满足安全清理条件: 有 1 个设备处于活动状态，不能删除正在使用的驱动包");
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_TRUE(exists("oem3.inf"));
  EXPECT_EQ(calls().find("/export-driver"), std::string::npos);
}

TEST_F(Store, DeletesOnceWithABackupAndVerifies) {
  add({"oem3.inf", "a.inf"});
  add({"oem7.inf", "g.inf"});  // a store is never empty: an empty listing is a failure
  auto result = drivers_.delete_driver_packages(facts_, folders(), {" OEM3.INF ", "oem3.inf"});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->details.size(), 1u);
  EXPECT_TRUE(result->details[0].success);
  EXPECT_TRUE(result->details[0].verified_removed);
  EXPECT_FALSE(result->details[0].error_message);
  EXPECT_EQ(result->success_count, 1u);
  EXPECT_FALSE(result->needs_reboot);
  EXPECT_FALSE(exists("oem3.inf"));
  // The export went to a folder of its own, and the list names its INF.
  auto listed = read_exported_list(backups()).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].published_name, "oem3.inf");
  auto inf = backups() / platform::to_wide(listed[0].inf);
  EXPECT_EQ(inf.filename(), L"a.inf");
  EXPECT_TRUE(fs::exists(inf));
  EXPECT_TRUE(fs::exists(inf.parent_path() / L"sub" / L"driver.sys"));
  EXPECT_EQ(inf.parent_path().parent_path(), backups() / L"oem3.inf");
  EXPECT_NE(calls().find(R"("/delete-driver", "oem3.inf", "/force"])"), std::string::npos) << calls();
  Json j = *result;
  EXPECT_EQ(j["details"][0].dump(),
            R"({"published_name":"oem3.inf","success":true,"verified_removed":true,"error_message":null})");
  // The restore hands the backup back to pnputil, which adds the package again.
  auto restored = drivers_.restore_driver_backups(facts_, folders());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->success);
  EXPECT_TRUE(exists("oem3.inf"));
}

TEST_F(Store, EveryDeletionExportsAfreshAndAnIncompleteExportRefused) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Flags: keep-on-delete\n"});
  auto first = drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf"});
  ASSERT_TRUE(first) << first.error();
  // pnputil said yes but the package is still listed.
  EXPECT_FALSE(first->details[0].success);
  EXPECT_FALSE(first->details[0].verified_removed);
  EXPECT_EQ(first->details[0].error_message, "pnputil 已执行，但重新检测仍发现该驱动包");
  auto first_inf = read_exported_list(backups()).value().at(0).inf;
  fs::remove(tools_.file(L"calls.txt"));
  // An older file of the same name (here one planted where a backup once
  // lay) is never taken for the backup: the second deletion exports again.
  std::ofstream(backups() / L"oem3.inf" / L"a.inf") << "planted";
  ASSERT_TRUE(drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf"}));
  EXPECT_NE(calls().find(R"("/export-driver", "oem3.inf")"), std::string::npos) << calls();
  // Both exports stay listed: an entry is keyed by its export folder.
  auto listed = read_exported_list(backups()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].inf, first_inf);
  EXPECT_NE(listed[1].inf, first_inf);
  EXPECT_EQ(slurp(backups() / platform::to_wide(listed[1].inf)), "[Version]\n");

  // An export that leaves the INF out fails, even with that INF lying in the package's folder.
  add({"oem5.inf", "e.inf", "1.0", "F", "Flags: export-no-inf\n"});
  fs::create_directories(backups() / L"oem5.inf");
  std::ofstream(backups() / L"oem5.inf" / L"e.inf") << "planted";
  auto refused = drivers_.delete_driver_packages(facts_, folders(), {"oem5.inf"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("备份驱动包 oem5.inf 失败或备份文件不完整: Exporting driver package"))
      << refused.error();
  EXPECT_TRUE(exists("oem5.inf"));
}

TEST_F(Store, FailedButGoneCountsAsDeletedAndRebootIsNoticed) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Flags: fail-but-delete reboot\n"});
  add({"oem4.inf", "b.inf", "1.0", "F", "Flags: keep-on-delete reboot\n"});
  auto result = drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf", "oem4.inf"});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->details.size(), 2u);
  EXPECT_TRUE(result->details[0].success);
  EXPECT_TRUE(result->details[0].verified_removed);
  EXPECT_FALSE(result->details[0].error_message);
  EXPECT_FALSE(result->details[1].success);
  EXPECT_TRUE(result->needs_reboot);
  EXPECT_EQ(result->success_count, 1u);
  EXPECT_EQ(result->failed_count, 1u);
}

TEST_F(Store, WithTheTextInventoryPnputilRefusesAPackageInUse) {
  add({"oem3.inf", "a.inf", "1.0", "F", "Device: Started\n"});
  flag(L"no-xml");
  auto result = drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf"});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->details.size(), 1u);
  EXPECT_FALSE(result->details[0].success);
  EXPECT_EQ(result->details[0].error_message,
            "Failed to delete driver package: One or more devices are presently installed using the specified INF.");
  EXPECT_TRUE(exists("oem3.inf"));
  EXPECT_NE(calls().find(R"("/delete-driver", "oem3.inf"])"), std::string::npos) << calls();
}

TEST_F(Store, Restore) {
  facts_.elevated = false;
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(),
            "恢复驱动包需要管理员权限，请以管理员身份运行 Corvalde");
  facts_.elevated = true;
  auto root = platform::to_utf8(backups().native());
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(), "当前数据目录没有找到驱动备份目录: " + root);
  ASSERT_TRUE(ensure_driver_backup_dir(backups()));
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(), "当前驱动备份目录中没有找到 INF 文件: " + root);
  // INF files the program did not export are not backups.
  fs::create_directories(backups() / L"oem3.inf" / L"deep");
  std::ofstream(backups() / L"oem3.inf" / L"A.INF") << "x";
  std::ofstream(backups() / L"oem3.inf" / L"deep" / L"b.inf") << "x";
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(), "当前驱动备份目录中没有找到 INF 文件: " + root);
  EXPECT_EQ(calls().find("/add-driver"), std::string::npos);

  add({"oem7.inf", "g.inf"});
  add({"oem8.inf", "h.inf"});
  add({"oem9.inf", "planted.inf"});
  ASSERT_TRUE(drivers_.delete_driver_packages(facts_, folders(), {"oem7.inf", "oem8.inf"}));
  // A package deleted by other means, whose INF someone laid in the folder
  // and wrote into the list in forms that lead elsewhere.
  ASSERT_TRUE(drivers_.delete_driver_packages(facts_, folders(), {"oem9.inf"}));
  auto listed = read_exported_list(backups()).value();
  ASSERT_EQ(listed.size(), 3u);
  std::erase_if(listed, [](const ExportedPackage& e) { return e.published_name == "oem9.inf"; });
  const auto genuine = listed;
  fs::create_directories(backups() / L"oem9.inf" / L"x");
  std::ofstream(backups() / L"oem9.inf" / L"x" / L"planted.inf") << "[Version]\n";
  listed.push_back({"oem9.inf", "oem9.inf\\..\\oem3.inf\\A.INF"});
  listed.push_back({"oem9.inf", "oem3.inf\\A.INF"});
  listed.push_back({"oem9.inf", root + "\\oem9.inf\\x\\planted.inf"});
  ASSERT_TRUE(write_exported_list(backups(), listed));
  fs::remove(tools_.file(L"calls.txt"));

  // The genuine ones go back; the skipped ones are named and the restore fails.
  auto restored = drivers_.restore_driver_backups(facts_, folders());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(restored->success);
  EXPECT_FALSE(restored->needs_reboot);
  EXPECT_EQ(restored->message,
            "已发现 2 个备份 INF。Total driver packages:  1\r\nAdded driver packages:  1\n"
            "Total driver packages:  1\r\nAdded driver packages:  1\n"
            "驱动备份与本程序导出时记下的校验不符，没有安装: oem9.inf");
  EXPECT_TRUE(exists("oem7.inf"));
  EXPECT_TRUE(exists("oem8.inf"));
  EXPECT_FALSE(exists("oem9.inf"));
  EXPECT_EQ(calls().find("planted"), std::string::npos) << calls();
  EXPECT_EQ(calls().find("A.INF"), std::string::npos) << calls();
  EXPECT_NE(calls().find(R"(\\g.inf", "/install"])"), std::string::npos) << calls();

  // Restored packages leave the list, and their digests go with them: the
  // same entries written back are never installed again.
  auto left = read_exported_list(backups()).value();
  EXPECT_EQ(left.size(), 3u);
  for (const auto& e : left) EXPECT_EQ(e.published_name, "oem9.inf");
  ASSERT_TRUE(write_exported_list(backups(), genuine));
  fs::remove(tools_.file(L"calls.txt"));
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(),
            "驱动备份与本程序导出时记下的校验不符，没有安装: oem7.inf、oem8.inf");
  EXPECT_EQ(calls().find("/add-driver"), std::string::npos) << calls();
}

// Facts whose elevation test throws: the holder of the lock leaves by an exception.
struct ThrowingFacts final : platform::SystemFacts {
  Result<bool> is_admin_member() override { return true; }
  bool is_elevated() override { throw std::runtime_error("boom"); }
  Result<std::filesystem::path> executable_path() override { return err("none"); }
  std::vector<std::wstring> arguments() override { return {}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring&, const std::filesystem::path&, const std::wstring&,
                                              const std::filesystem::path&) override {
    return {};
  }
  Result<void> start_process(const std::filesystem::path&, const std::wstring&, unsigned long,
                             unsigned long* = nullptr) override {
    return err("none");
  }
};

TEST_F(Store, ALockLeftByAnExceptionRefusesLaterChanges) {
  ThrowingFacts throwing;
  EXPECT_THROW((void)drivers_.delete_driver_packages(throwing, folders(), {"oem3.inf"}), std::runtime_error);
  EXPECT_EQ(drivers_.delete_driver_packages(facts_, folders(), {"oem3.inf"}).error(), k_poisoned_lock);
  EXPECT_EQ(drivers_.restore_driver_backups(facts_, folders()).error(), k_poisoned_lock);
}

}  // namespace
}  // namespace marsolin::driver_cleanup
