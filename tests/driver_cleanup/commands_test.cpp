// The four driver commands through the command table, over the stand-in pnputil.
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "data_dir/data_dir.h"
#include "driver_cleanup/driver_store.h"
#include "ipc/dispatcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/services_app.h"
#include "support/stand_in.h"
#include "support/test_admin_home.h"

namespace marsolin::driver_cleanup {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;

std::wstring templates_folder() {
  std::wstring path = platform::to_wide(MARSOLIN_PNPUTIL_TEMPLATES);
  if (path.starts_with(L"/")) path = L"\\\\?\\unix" + path;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::string slurp_list(const fs::path& root) {
  std::ifstream in(exported_list_path(root), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DriverCommands : public ::testing::Test {
 protected:
  DriverCommands() : tools_(L"driver-commands"), fixture_(testing::Distribution::portable_manifest, "drivers") {
    fs::create_directories(tools_.file(L"store"));
    fs::copy(templates_folder(), tools_.file(L"pnputil-templates"), fs::copy_options::recursive);
    tools_.install(L"pnputil.exe", "record calls.txt\npnputil store pnputil-templates\n");
    facts_.elevated = true;
    auto services = test_support::services_with(facts_);
    services.drivers = std::make_shared<DriverCleanup>(tools_.file(L"x").parent_path());
    services.admin_home = std::make_shared<test_support::TestAdminHome>(tools_.file(L"x").parent_path(),
                                                                        std::vector<std::wstring>{L"home"});
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    app_ = std::make_shared<test_support::ServicesApp>(std::move(services));
  }
  void add(const std::string& name, const std::string& original, const std::string& more = "") {
    auto folder = tools_.file(L"store") / platform::to_wide(name);
    fs::create_directories(folder / L"files");
    std::ofstream(folder / L"info.txt", std::ios::binary)
        << "OriginalName: " << original << "\nDriverVersion: 1.0\nFamilyId: f\nDriverPackageId: " << name << "_x\n"
        << more;
    std::ofstream(folder / L"files" / platform::to_wide(original), std::ios::binary) << "[Version]\n";
  }
  // Exported as an earlier version did, into the data folder; its list.
  std::vector<ExportedPackage> exported_by_an_earlier_version(const std::vector<std::string>& names) {
    const fs::path earlier = driver_backup_root(fixture_.data().current());
    fs::create_directories(tools_.file(L"reports"));
    auto& drivers = *app_->services().drivers;
    EXPECT_TRUE(drivers.delete_driver_packages(facts_, {earlier, tools_.file(L"reports")}, names));
    return read_exported_list(earlier).value();
  }
  // The admin-only home this test's services hand in.
  fs::path home() const { return tools_.file(L"home"); }
  fs::path home_backups() const { return home() / L"driver_backups"; }
  std::vector<Json> calls() const {
    std::vector<Json> out;
    std::istringstream in(tools_.read(L"calls.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line)["args"]);
    return out;
  }

  test_support::StandInTools tools_;
  testing::AppFixture fixture_;
  test_support::FakeFacts facts_;
  std::shared_ptr<ipc::AppHandle> app_;
};

TEST_F(DriverCommands, ScanDeleteRestoreAndOpenAnswerThroughTheTable) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem4.inf", "b.inf");
  add("oem5.inf", "c.inf");
  auto scan = call(table, "scan_old_drivers", Json::object(), app_);
  ASSERT_TRUE(scan.reply && scan.reply->ok) << error_of(scan);
  EXPECT_EQ(scan.reply->value["total_count"], 3);
  EXPECT_EQ(scan.reply->value["packages"][0]["status"], "no_newer_version");

  EXPECT_NE(error_of(call(table, "delete_old_drivers", Json::object(), app_)).find("publishedNames"),
            std::string::npos);
  EXPECT_EQ(error_of(call(table, "delete_old_drivers", {{"publishedNames", {"oem3"}}}, app_)), "非法驱动包标识: oem3");

  // Two deletions sent together: the second waits for the first's whole work.
  fs::remove(tools_.file(L"calls.txt"));
  // Sent without waiting; under load each deletion takes many seconds, so the
  // answers are awaited longer than call() does.
  std::vector<std::future<ipc::Reply>> answers;
  for (const char* name : {"oem3.inf", "OEM4.INF"}) {
    auto promise = std::make_shared<std::promise<ipc::Reply>>();
    answers.push_back(promise->get_future());
    ASSERT_TRUE(ipc::dispatch(
        table, ipc::Invocation{"delete_old_drivers", {{"publishedNames", {name}}}, app_, [promise](ipc::Reply r) {
                                 promise->set_value(std::move(r));
                               }}));
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    auto reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["success_count"], 1) << reply.value.dump();
  }
  auto runs = calls();
  ASSERT_EQ(runs.size(), 10u);  // scan (2), export, delete, listing: twice
  for (std::size_t block = 0; block < 2; ++block) {
    EXPECT_EQ(runs[block * 5][0], "/enum-drivers");
    EXPECT_EQ(runs[block * 5 + 1][0], "/enum-devices");
    EXPECT_EQ(runs[block * 5 + 2][0], "/export-driver");
    EXPECT_EQ(runs[block * 5 + 3][0], "/delete-driver");
    EXPECT_EQ(runs[block * 5 + 4][0], "/enum-drivers");
    EXPECT_EQ(runs[block * 5 + 2][1], runs[block * 5 + 3][1]);
  }

  auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(restored.reply->value["success"], true);
  EXPECT_TRUE(restored.reply->value["message"].get<std::string>().starts_with("已发现 2 个备份 INF。"));

  facts_.shell_calls.clear();
  facts_.starts.clear();
  auto opened = call(table, "open_driver_backup_dir", Json::object(), app_);
  ASSERT_TRUE(opened.reply && opened.reply->ok) << error_of(opened);
  EXPECT_TRUE(opened.reply->value.is_null());
  ASSERT_EQ(facts_.starts.size(), 1u);
  EXPECT_NE(facts_.starts[0].command_line.find(L"driver_backups"), std::wstring::npos);
}

// Windows gives a freed published name to a later package: both exports
// under that name stay listed and both go back.
TEST_F(DriverCommands, APublishedNameGivenAgainKeepsBothBackupsRestorable) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem9.inf", "z.inf");
  std::ofstream(tools_.file(L"store") / L"oem3.inf" / L"files" / L"a.inf", std::ios::binary) << "[Version]\nfirst\n";
  auto first = call(table, "delete_old_drivers", {{"publishedNames", {"oem3.inf"}}}, app_);
  ASSERT_TRUE(first.reply && first.reply->ok) << error_of(first);
  add("oem3.inf", "b.inf");
  std::ofstream(tools_.file(L"store") / L"oem3.inf" / L"files" / L"b.inf", std::ios::binary) << "[Version]\nsecond\n";
  auto second = call(table, "delete_old_drivers", {{"publishedNames", {"oem3.inf"}}}, app_);
  ASSERT_TRUE(second.reply && second.reply->ok) << error_of(second);

  auto listed = read_exported_list(home_backups()).value();
  ASSERT_EQ(listed.size(), 2u) << slurp_list(home_backups());
  EXPECT_EQ(listed[0].published_name, "oem3.inf");
  EXPECT_EQ(listed[1].published_name, "oem3.inf");
  auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(restored.reply->value["success"], true) << restored.reply->value.dump();
  EXPECT_TRUE(restored.reply->value["message"].get<std::string>().starts_with("已发现 2 个备份 INF。"));
  EXPECT_EQ(tools_.read(L"store\\installed.txt"), "[Version]\nfirst\n\n[Version]\nsecond\n\n");
  EXPECT_TRUE(read_exported_list(home_backups()).value().empty()) << "both went back";
}

// A list that cannot be read may be the only way back to earlier deletions:
// no new backup is made, nothing is deleted, and the list is left as it is.
TEST_F(DriverCommands, AnUnreadableBackupListRefusesTheBackupAndDeletesNothing) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem4.inf", "b.inf");
  fs::create_directories(home_backups());
  const fs::path list = exported_list_path(home_backups());
  const std::string garbled[] = {
      R"([{"published_name": "oem1.inf", "inf": "oem1.inf\\export_1\\x.inf"})",
      R"({"published_name": "oem1.inf"})",
      R"([{"published_name": "oem1.inf", "inf": "oem1.inf\\export_1\\x.inf"}, {"published_name": 7}])",
      "\xff\xfe[\x01]",
  };
  auto refused_without_a_trace = [&](const std::string& bytes, bool held) {
    fs::remove(tools_.file(L"calls.txt"));
    auto deleted = call(table, "delete_old_drivers", {{"publishedNames", {"oem3.inf"}}}, app_);
    EXPECT_TRUE(error_of(deleted).starts_with("驱动备份清单无法读取，未删除任何驱动包: ")) << error_of(deleted);
    for (const auto& args : calls()) {
      EXPECT_NE(args[0], "/export-driver") << args.dump();
      EXPECT_NE(args[0], "/delete-driver") << args.dump();
    }
    EXPECT_TRUE(fs::exists(tools_.file(L"store") / L"oem3.inf" / L"info.txt"));
    auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
    EXPECT_TRUE(error_of(restored).starts_with("驱动备份清单无法读取，没有安装: ")) << error_of(restored);
    if (!held) {
      EXPECT_EQ(slurp_list(home_backups()), bytes);
    }
  };
  for (const auto& bytes : garbled) {
    SCOPED_TRACE(bytes);
    std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes;
    refused_without_a_trace(bytes, false);
  }
  // Held by another program without share-read.
  std::ofstream(list, std::ios::binary | std::ios::trunc) << "[]";
  {
    testing::LockedFile held(list);
    refused_without_a_trace("[]", true);
  }
  EXPECT_EQ(slurp_list(home_backups()), "[]");
}

// The list and the exports lie where the user can write; the restore installs
// as administrator only what this program exported and kept the digest of.
TEST_F(DriverCommands, APlantedOrChangedBackupIsNeverInstalled) {
  const auto& table = ipc::command_table();
  add("oem6.inf", "d.inf");
  auto deleted = call(table, "delete_old_drivers", {{"publishedNames", {"oem6.inf"}}}, app_);
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << error_of(deleted);
  const fs::path root = home_backups();
  auto genuine = read_exported_list(root).value();
  ASSERT_EQ(genuine.size(), 1u);

  // A package nobody exported, laid beside it and written into the list.
  const fs::path planted = root / L"oem7.inf" / L"export_planted";
  fs::create_directories(planted);
  std::ofstream(planted / L"evil.inf", std::ios::binary) << "[Version]\n";
  std::ofstream(planted / L"evil.sys", std::ios::binary) << "evil";
  auto listed = genuine;
  listed.push_back({"oem7.inf", "oem7.inf\\export_planted\\evil.inf"});
  ASSERT_TRUE(write_exported_list(root, listed));
  // And the genuine export with a file changed after it was made.
  auto genuine_inf = listed_inf_file(root, genuine[0]);
  ASSERT_TRUE(genuine_inf);
  std::ofstream(genuine_inf->parent_path() / L"added.sys", std::ios::binary) << "changed";
  const std::string list_before = slurp_list(root);

  fs::remove(tools_.file(L"calls.txt"));
  auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
  EXPECT_EQ(error_of(restored), "驱动备份与本程序导出时记下的校验不符，没有安装: oem6.inf、oem7.inf");
  for (const auto& args : calls()) EXPECT_NE(args[0], "/add-driver") << args.dump();
  EXPECT_EQ(slurp_list(root), list_before) << "the entries stay listed";

  // Put back as exported, the genuine one alone is installed.
  fs::remove(genuine_inf->parent_path() / L"added.sys");
  auto again = call(table, "restore_all_driver_backups", Json::object(), app_);
  ASSERT_TRUE(again.reply && again.reply->ok) << error_of(again);
  EXPECT_TRUE(again.reply->value["message"].get<std::string>().starts_with("已发现 1 个备份 INF。"));
  for (const auto& args : calls()) {
    if (args[0] == "/add-driver") {
      EXPECT_EQ(args[1].get<std::string>().find("evil"), std::string::npos);
    }
  }
}

// The deletion of each package as pnputil was asked for it.
std::map<std::string, Json> deletions(const std::vector<Json>& runs) {
  std::map<std::string, Json> out;
  for (const auto& args : runs) {
    if (args[0] == "/delete-driver") out[args[1].get<std::string>()] = args;
  }
  return out;
}

TEST_F(DriverCommands, OnlyAPackageNoDeviceHasIsForcedOut) {
  const auto& table = ipc::command_table();
  // Bound to a device that is not running: the scan lets it be picked, and
  // pnputil itself must refuse it.
  add("oem3.inf", "a.inf", "Device: Disconnected\n");
  add("oem4.inf", "b.inf");
  add("oem5.inf", "c.inf");
  auto reply = call(table, "delete_old_drivers", {{"publishedNames", {"oem3.inf", "oem4.inf"}}}, app_);
  ASSERT_TRUE(reply.reply && reply.reply->ok) << error_of(reply);
  const Json& details = reply.reply->value["details"];
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0]["success"], false);
  EXPECT_EQ(details[0]["error_message"],
            "Failed to delete driver package: One or more devices are presently installed using the specified INF.");
  EXPECT_EQ(details[1]["success"], true);
  EXPECT_TRUE(fs::exists(tools_.file(L"store") / L"oem3.inf"));
  auto asked = deletions(calls());
  EXPECT_EQ(asked["oem3.inf"], Json::array({"/delete-driver", "oem3.inf"}));
  EXPECT_EQ(asked["oem4.inf"], Json::array({"/delete-driver", "oem4.inf", "/force"}));

  // The devices could not be listed: nothing is known to be unbound.
  std::ofstream(tools_.file(L"store") / L"no-devices");
  fs::remove(tools_.file(L"calls.txt"));
  auto blind = call(table, "delete_old_drivers", {{"publishedNames", {"oem5.inf"}}}, app_);
  ASSERT_TRUE(blind.reply && blind.reply->ok) << error_of(blind);
  EXPECT_EQ(deletions(calls())["oem5.inf"], Json::array({"/delete-driver", "oem5.inf"}));
}

// The report pnputil was asked to write, by each of its runs that wrote one.
std::vector<fs::path> report_files(const std::vector<Json>& runs) {
  std::vector<fs::path> out;
  for (const auto& args : runs) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "/output-file") out.push_back(platform::to_wide(args[i + 1].get<std::string>()));
    }
  }
  return out;
}

// What the program reads back from pnputil steers what it deletes: elevated,
// the reports are written and read in the admin-only home, never in %TEMP%.
TEST_F(DriverCommands, PnputilReportsComeFromTheAdminOnlyHome) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem4.inf", "b.inf");
  // Unelevated the home is never made (a user's token would own it), and the
  // scan's reports are the user's own.
  facts_.elevated = false;
  auto plain = call(table, "scan_old_drivers", Json::object(), app_);
  ASSERT_TRUE(plain.reply && plain.reply->ok) << error_of(plain);
  EXPECT_EQ(report_files(calls()).size(), 2u);
  EXPECT_FALSE(fs::exists(home()));

  fs::remove(tools_.file(L"calls.txt"));
  facts_.elevated = true;
  auto scan = call(table, "scan_old_drivers", Json::object(), app_);
  ASSERT_TRUE(scan.reply && scan.reply->ok) << error_of(scan);
  auto deleted = call(table, "delete_old_drivers", {{"publishedNames", {"oem3.inf"}}}, app_);
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << error_of(deleted);
  auto reports = report_files(calls());
  ASSERT_EQ(reports.size(), 5u);  // the scan's two, the re-check's two, the final listing
  for (const auto& report : reports) EXPECT_EQ(report.parent_path(), home() / L"reports") << report;
  EXPECT_TRUE(fs::is_empty(home() / L"reports"));
}

// An earlier version kept its exports in the data folder, which the user can
// change at any moment: a change made after the digest was taken (here by a
// pnputil that rewrites the next package's INF while it installs the first,
// as in a race) must not reach what is installed.
TEST_F(DriverCommands, AnExportChangedBetweenDigestAndInstallInstallsNothingFromTheUsersFolder) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem4.inf", "b.inf");
  add("oem5.inf", "c.inf");
  const fs::path earlier = driver_backup_root(fixture_.data().current());
  auto listed = exported_by_an_earlier_version({"oem3.inf", "oem4.inf"});
  ASSERT_EQ(listed.size(), 2u);
  auto second = listed_inf_file(earlier, listed[1]);
  ASSERT_TRUE(second);
  tools_.install(L"pnputil.exe", "record calls.txt\ncase /add-driver\nwrite-text " +
                                     platform::to_utf8(second->native()) +
                                     " [Version]\\nplanted\npnputil store pnputil-templates\ncase *\n"
                                     "pnputil store pnputil-templates\n");
  fs::remove(tools_.file(L"calls.txt"));

  auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(restored.reply->value["success"], true) << restored.reply->value.dump();
  EXPECT_EQ(tools_.read(L"store\\installed.txt"), "[Version]\n\n[Version]\n\n");
  int installs = 0;
  for (const auto& args : calls()) {
    if (args[0] != "/add-driver") continue;
    ++installs;
    auto inf = platform::to_wide(args[1].get<std::string>());
    EXPECT_TRUE(inf.starts_with(home_backups().native() + L"\\")) << args.dump();
  }
  EXPECT_EQ(installs, 2);
  EXPECT_TRUE(fs::exists(tools_.file(L"store") / L"oem4.inf"));
  // Both went back: they leave the earlier list, and their digests go.
  EXPECT_TRUE(read_exported_list(earlier).value().empty());
}

// An earlier version's exports lie in the data folder: the restore copies
// each one through handles into the home's backups, never through a link
// planted in it, and a copy whose digest fails does not stay there.
TEST_F(DriverCommands, AnEarlierExportIsCopiedWithoutItsLinksAndABadCopyIsRemoved) {
  const auto& table = ipc::command_table();
  add("oem3.inf", "a.inf");
  add("oem4.inf", "b.inf");
  const fs::path earlier = driver_backup_root(fixture_.data().current());
  auto listed = exported_by_an_earlier_version({"oem3.inf", "oem4.inf"});
  ASSERT_EQ(listed.size(), 2u);
  auto first = listed_inf_file(earlier, listed[0]), second = listed_inf_file(earlier, listed[1]);
  auto first_export = exported_entry_folder(earlier, listed[0]);
  ASSERT_TRUE(first && second && first_export);
  // Beside the first one's INF, a link to a folder only administrators may read.
  testing::FixtureDir secret("driver-secret");
  std::ofstream(secret.path() / L"secret.sys", std::ios::binary) << "secret";
  const fs::path planted = first->parent_path() / L"planted";
  testing::make_dir_link(secret.path(), planted);
  // The second one changed after it was made.
  std::ofstream(second->parent_path() / L"added.sys", std::ios::binary) << "changed";

  auto restored = call(table, "restore_all_driver_backups", Json::object(), app_);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  const std::string message = restored.reply->value["message"].get<std::string>();
  EXPECT_NE(message.find("驱动备份与本程序导出时记下的校验不符，没有安装: oem4.inf"), std::string::npos) << message;
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(home_backups() / L"oem3.inf")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(fs::exists(copies[0] / first->lexically_relative(*first_export)));
  EXPECT_FALSE(fs::exists(copies[0] / planted.lexically_relative(*first_export))) << "the link was not copied";
  EXPECT_FALSE(fs::exists(copies[0] / planted.lexically_relative(*first_export) / L"secret.sys"));
  // The copy of the changed one went again; the export itself stays where the user keeps it.
  EXPECT_TRUE(fs::is_empty(home_backups() / L"oem4.inf"));
  EXPECT_TRUE(fs::exists(*second));
  EXPECT_EQ(testing::run_host_program("/bin/rm", {testing::unix_path_of(planted)}), 0);
  for (int i = 0; i < 1000 && platform::path_exists(planted); ++i) ::Sleep(10);
}

}  // namespace
}  // namespace marsolin::driver_cleanup
