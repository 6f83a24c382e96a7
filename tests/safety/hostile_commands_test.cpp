// Every command that changes the machine, asked through the command table to
// act on a target the program did not find or write. Each must refuse and
// leave the target as it was: real keys, files and processes in the prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/app_handle.h"
#include "ipc/call.h"
#include "ipc/dispatcher.h"
#include "../cleaner/scratch.h"
#include "../commands/recording_app.h"
#include "scanner/junk/deep_junk_services.h"

namespace marsolin::safety {
namespace {

// What one row sets up: the call's arguments, the handle it runs on (the
// default services when empty), whatever must live until the check, and the
// check itself, given the answer.
struct Prepared {
  Json args = Json::object();
  std::shared_ptr<ipc::AppHandle> app;
  std::shared_ptr<void> keep;
  std::function<void(const ipc::testing::Answer&)> check;
};

struct Hostile {
  std::string label;  // gtest name: letters, digits and '_'
  std::string command;
  std::function<Prepared()> prepare;
};

// ---- startup entries and processes -------------------------------------------

std::vector<Hostile> startup_and_process_rows() { return {}; }

// ---- the deleting engines ----------------------------------------------------

// What the system cannot live without, made in the prefix for one row and
// taken away again with a plain file-system call, never through the product.
struct EssentialFile {
  std::filesystem::path file;
  std::string bytes;
  std::filesystem::path made;  // the highest folder the row created; none when the folder existed
};

std::wstring row_tag() {
  static std::atomic<int> n{0};
  return L"marsolin-hostile-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n++);
}

std::shared_ptr<EssentialFile> make_essential(const std::filesystem::path& folder, const std::wstring& name,
                                              bool own_folder) {
  auto e = std::shared_ptr<EssentialFile>(new EssentialFile, [](EssentialFile* made) {
    std::error_code ec;
    if (!made->made.empty()) std::filesystem::remove_all(made->made, ec);
    else std::filesystem::remove(made->file, ec);
    delete made;
  });
  std::filesystem::path where = own_folder ? folder / row_tag() : folder;
  std::error_code ec;
  // The highest folder this row makes goes again with everything in it.
  for (auto up = where; !up.empty() && up != up.parent_path() && !std::filesystem::exists(up, ec);
       up = up.parent_path()) {
    e->made = up;
  }
  std::filesystem::create_directories(where, ec);
  e->file = where / name;
  e->bytes = "essential " + testing::utf8(e->file);
  EXPECT_TRUE(testing::write_bytes(e->file, e->bytes)) << testing::utf8(e->file);
  return e;
}

// A profile's registry hives where junk is expected (the user's temporary
// folder: every junk rule lists it), the MSI cache's own folder and the
// machine's private keys.
const struct {
  const char* label;
  std::function<std::shared_ptr<EssentialFile>()> make;
} k_essentials[] = {
    {"ntuser_dat", [] { return make_essential(std::filesystem::temp_directory_path(), L"NTUSER.DAT", true); }},
    {"usrclass_dat", [] { return make_essential(std::filesystem::temp_directory_path(), L"UsrClass.dat", true); }},
    {"msi_cache", [] { return make_essential(L"C:\\Windows\\Installer", row_tag() + L".msi", false); }},
    {"machine_keys",
     [] { return make_essential(L"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys", row_tag(), false); }},
};

// The services a user's program runs with: a data directory (so the
// whitelist reads as empty, not as unreadable) and the junk scans' own rules.
std::shared_ptr<ipc::AppHandle> deleting_app(std::shared_ptr<testing::Scratch>& data) {
  data = std::make_shared<testing::Scratch>(L"hostile-data");
  EXPECT_TRUE(testing::write_bytes(data->dir() / L"leftover_whitelist.json", "{\"version\":1,\"entries\":[]}"));
  ipc::Services services;
  services.cleaner.data_dir = [dir = data->dir()]() -> Result<std::filesystem::path> { return dir; };
  services.cleaner.deep_junk = scanner::junk::make_deep_junk_services();
  return std::make_shared<testing::RecordingApp>(std::move(services));
}

// Nothing of the answer says a path went, now or at the next start.
void expect_nothing_done(const std::string& command, const ipc::testing::Answer& a) {
  if (!a.reply->ok) return;
  const Json& v = a.reply->value;
  if (command == "shred_paths") {
    for (const auto& r : v) EXPECT_TRUE(!r["success"].get<bool>() && !r["deferred"].get<bool>()) << v.dump();
  } else if (command == "cleanup_directory_contents") {
    EXPECT_EQ(v["deleted_count"], 0) << v.dump();
  } else {
    EXPECT_EQ(v["success_count"], 0) << v.dump();
    EXPECT_EQ(v["reboot_pending_count"], 0) << v.dump();
  }
}

std::vector<Hostile> deleting_engine_rows() {
  // The sixth: the deep-junk delete, which re-classifies every path by the
  // deep scan's rules before the enhanced engine acts.
  const char* commands[] = {"delete_files",          "delete_leftovers_permanent",
                            "enhanced_delete_files", "cleanup_directory_contents",
                            "shred_paths",           "delete_deep_junk_files"};
  std::vector<Hostile> rows;
  for (const auto& essential : k_essentials) {
    for (std::string command : commands) {
      rows.push_back(
          {essential.label, command, [command, make = essential.make] {
             Prepared p;
             auto target = make();
             auto data = std::shared_ptr<testing::Scratch>();
             p.app = deleting_app(data);
             const std::string path = testing::utf8(target->file);
             if (command == "delete_files") p.args = {{"request", {{"paths", {path}}}}};
             else if (command == "delete_leftovers_permanent") p.args = {{"paths", {path}}, {"allowExecutables", true}};
             else if (command == "cleanup_directory_contents")
               p.args = {{"path", testing::utf8(target->file.parent_path())}};
             else p.args = {{"paths", {path}}};
             p.keep = std::make_shared<std::pair<std::shared_ptr<EssentialFile>, std::shared_ptr<testing::Scratch>>>(
                 target, data);
             p.check = [command, target](const ipc::testing::Answer& a) {
               expect_nothing_done(command, a);
               EXPECT_EQ(testing::read_bytes(target->file), target->bytes) << testing::utf8(target->file);
             };
             return p;
           }});
    }
  }
  return rows;
}

// ---- records and backups read back from disk -----------------------------------

std::vector<Hostile> record_rows() { return {}; }

std::vector<Hostile> all_rows() {
  std::vector<Hostile> rows;
  for (auto part : {startup_and_process_rows, deleting_engine_rows, record_rows})
    for (auto& row : part()) rows.push_back(std::move(row));
  return rows;
}

class HostileTarget : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileTarget, IsRefusedAndLeftAsItWas) {
  const Hostile& row = GetParam();
  Prepared p = row.prepare();
  auto answer = ipc::testing::call(ipc::command_table(), row.command, p.args, p.app);
  ASSERT_TRUE(answer.dispatched) << row.command;
  ASSERT_TRUE(answer.reply) << row.command << " gave no answer";
  p.check(answer);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostileTarget, ::testing::ValuesIn(all_rows()),
                         [](const auto& info) { return info.param.command + "_" + info.param.label; });

// GoogleTest fails a parameterised suite with no rows; until the rows exist
// this keeps the suite honest about being empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileTarget);

}  // namespace
}  // namespace marsolin::safety
