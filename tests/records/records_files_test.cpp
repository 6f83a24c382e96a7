// The program's records and lists on disk: a file that is not there is an
// empty list, one that cannot be read or parsed is an error and is never
// written over, and two copies of the program changing one file at the same
// moment keep each other's entries.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cleaner/leftover_whitelist_store.h"
#include "driver_cleanup/driver_store.h"
#include "migration/custom_folders.h"
#include "migration/migration_records.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "scanner/registry/startup_records.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin {
namespace {

namespace fs = std::filesystem;

// One kind of file: where it lies in a folder, how the program lists it and
// how it adds one entry (a whole load, change and save), with `tag` making
// the entry unlike any other.
struct Store {
  const char* name;
  std::function<fs::path(const fs::path&)> file;
  std::function<Result<std::vector<std::string>>(const fs::path&)> list;
  std::function<Result<void>(const fs::path&, const std::string&)> add;
  // Writes an empty list over whatever is there.
  std::function<Result<void>(const fs::path&)> save_empty;
};

// A folder of its own for entries that must name one that exists.
fs::path made_folder(const fs::path& dir, const std::string& tag) {
  auto folder = dir / L"folders" / platform::to_wide(tag);
  EXPECT_TRUE(platform::make_dirs(folder));
  return folder;
}

template <class List, class Key>
Result<std::vector<std::string>> keys_of(Result<List> loaded, Key key) {
  if (!loaded) return std::move(loaded).take_error();
  std::vector<std::string> out;
  for (const auto& e : *loaded) out.push_back(key(e));
  return out;
}

std::vector<Store> stores() {
  return {
      {"migration records", [](const fs::path& dir) { return migration::MigrationRecords(dir).file(); },
       [](const fs::path& dir) {
         return keys_of(migration::MigrationRecords(dir).load(), [](const auto& r) { return r.id; });
       },
       [](const fs::path& dir, const std::string& tag) {
         auto record = migration::new_migration_record(std::nullopt, "C:\\from\\" + tag, "D:\\to\\" + tag, 1);
         record.id = tag;
         return migration::MigrationRecords(dir).add(record);
       },
       [](const fs::path& dir) { return migration::MigrationRecords(dir).save({}); }},
      {"custom folders", [](const fs::path& dir) { return migration::CustomFolders(dir).file(); },
       [](const fs::path& dir) {
         return keys_of(migration::CustomFolders(dir).load(), [](const auto& f) { return f.name; });
       },
       [](const fs::path& dir, const std::string& tag) {
         return migration::CustomFolders(dir).add(platform::to_utf8(made_folder(dir, tag).native()));
       },
       [](const fs::path& dir) { return migration::CustomFolders(dir).save({}); }},
      {"startup records", [](const fs::path& dir) { return dir / registry::k_optimization_records_file; },
       [](const fs::path& dir) {
         return keys_of(registry::StartupRecords(dir / L"marsolin.exe").load(), [](const auto& r) { return r.id; });
       },
       [](const fs::path& dir, const std::string& tag) -> Result<void> {
         registry::StartupRecords records(dir / L"marsolin.exe");
         auto held = records.hold();
         if (!held) return std::move(held).take_error();
         auto list = records.load();
         if (!list) return std::move(list).take_error();
         list->push_back({tag, "n", "app", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + tag, "x", 1});
         return records.save(*list);
       },
       [](const fs::path& dir) { return registry::StartupRecords(dir / L"marsolin.exe").save({}); }},
      {"leftover whitelist", [](const fs::path& dir) { return dir / scanner::k_leftover_whitelist_file; },
       [](const fs::path& dir) {
         return keys_of(scanner::load_leftover_whitelist(dir), [](const auto& e) { return e.path; });
       },
       [](const fs::path& dir, const std::string& tag) -> Result<void> {
         auto added = scanner::add_to_whitelist(dir, platform::to_utf8(made_folder(dir, tag).native()));
         if (!added) return std::move(added).take_error();
         return ok();
       },
       [](const fs::path& dir) {
         return scanner::save_leftover_whitelist(dir / scanner::k_leftover_whitelist_file, {});
       }},
      {"driver backup list", [](const fs::path& dir) { return driver_cleanup::exported_list_path(dir); },
       [](const fs::path& dir) {
         return keys_of(driver_cleanup::read_exported_list(dir), [](const auto& e) { return e.inf; });
       },
       [](const fs::path& dir, const std::string& tag) {
         return driver_cleanup::add_to_exported_list(dir, {"oem1.inf", "oem1.inf\\export_" + tag + "\\a.inf"});
       },
       [](const fs::path& dir) { return driver_cleanup::write_exported_list(dir, {}); }},
  };
}

std::string bytes_of(const fs::path& file) {
  auto text = platform::read_file(file);
  return text ? *text : "(unreadable: " + text.error() + ")";
}

TEST(RecordsFiles, NoFileIsAnEmptyListAndAnUnreadableOneAnErrorThatIsNeverWrittenOver) {
  struct Bad {
    const char* what;
    std::string bytes;
  };
  const std::vector<Bad> garbled = {
      {"not JSON", "{\"records\": [ cut off"},
      {"not UTF-8", std::string("\xff\xfe[\0]\0", 6)},
      {"JSON of another shape", "{\"records\": 7, \"entries\": 7, \"version\": \"x\"}"},
  };
  for (const auto& store : stores()) {
    SCOPED_TRACE(store.name);
    test_support::ScratchFolder dir(L"records-files");
    const fs::path data = dir.path() / L"data";
    ASSERT_TRUE(platform::make_dirs(data));
    const fs::path file = store.file(data);

    auto none = store.list(data);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    for (const auto& bad : garbled) {
      SCOPED_TRACE(bad.what);
      ASSERT_TRUE(platform::write_file(file, bad.bytes));
      auto listed = store.list(data);
      EXPECT_FALSE(listed) << "listed " << (listed ? listed->size() : 0) << " entries";
      EXPECT_FALSE(store.add(data, "x"));
      EXPECT_FALSE(store.save_empty(data));
      EXPECT_EQ(bytes_of(file), bad.bytes) << "the file is never written over";
    }

    // Held by another program without share-read: cannot be read, so not empty.
    const std::string kept = "kept";
    ASSERT_TRUE(platform::write_file(file, kept));
    {
      testing::LockedFile held(file);
      EXPECT_FALSE(store.list(data));
      EXPECT_FALSE(store.add(data, "y"));
      EXPECT_FALSE(store.save_empty(data));
    }
    EXPECT_EQ(bytes_of(file), kept);

    // A folder where the file should be.
    ASSERT_TRUE(platform::delete_file(file));
    ASSERT_TRUE(platform::make_dirs(file));
    EXPECT_FALSE(store.list(data));
    EXPECT_FALSE(store.add(data, "z"));
    EXPECT_FALSE(store.save_empty(data));
    EXPECT_TRUE(platform::is_folder(file));
  }
}

// Every spelling of one file takes the same lock; another file another.
TEST(RecordsFiles, OneLockForEverySpellingOfAFile) {
  test_support::ScratchFolder dir(L"records-lock-name");
  const fs::path file = dir.path() / L"Data" / L"records.json";
  ASSERT_TRUE(platform::make_dirs(file.parent_path()));
  const std::wstring name = platform::file_lock_name(file);
  EXPECT_TRUE(name.starts_with(L"Global\\Marsolin.file.")) << platform::to_utf8(name);
  std::wstring upper = file.native(), slashed = file.native();
  for (auto& c : upper) c = static_cast<wchar_t>(::towupper(c));
  for (auto& c : slashed) c = c == L'\\' ? L'/' : c;
  for (const fs::path& spelling : {fs::path(upper), fs::path(slashed), fs::path(L"\\\\?\\" + file.native()),
                                   dir.path() / L"Data" / L"." / L"records.json"}) {
    EXPECT_EQ(platform::file_lock_name(spelling), name) << spelling.string();
  }
  EXPECT_NE(platform::file_lock_name(dir.path() / L"Data" / L"records.json.tmp"), name);
  EXPECT_NE(platform::file_lock_name(dir.path() / L"records.json"), name);
}

// The second copy's half of the race below: started by the test with the
// folder, its tag and the gate to wait on in its environment.
TEST(RecordsFiles, WriterCopy) {
  auto data = platform::environment_text(L"MARSOLIN_RECORDS_WRITER_DIR");
  auto tag = platform::environment_text(L"MARSOLIN_RECORDS_WRITER_TAG");
  auto gate = platform::environment_text(L"MARSOLIN_RECORDS_WRITER_GATE");
  if (!data || !tag || !gate) GTEST_SKIP() << "only started by the race below";
  HANDLE start = ::OpenEventW(SYNCHRONIZE, FALSE, platform::to_wide(*gate).c_str());
  ASSERT_TRUE(start);
  ASSERT_EQ(::WaitForSingleObject(start, 60000), WAIT_OBJECT_0);
  ::CloseHandle(start);
  const auto all = stores();
  for (int round = 0; round < 25; ++round) {
    for (const auto& store : all) {
      auto added = store.add(platform::to_wide(*data), *tag + "-" + std::to_string(round));
      ASSERT_TRUE(added) << store.name << ": " << added.error();
    }
  }
}

class Copy {
 public:
  // `program`: this test program, copied where Wine can start it from.
  Copy(const fs::path& program, const std::wstring& dir, const std::wstring& tag, const std::wstring& gate) {
    std::wstring line = L"\"" + program.native() + L"\" --gtest_filter=RecordsFiles.WriterCopy";
    ::SetEnvironmentVariableW(L"MARSOLIN_RECORDS_WRITER_DIR", dir.c_str());
    ::SetEnvironmentVariableW(L"MARSOLIN_RECORDS_WRITER_TAG", tag.c_str());
    ::SetEnvironmentVariableW(L"MARSOLIN_RECORDS_WRITER_GATE", gate.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // The test's own working folder is a Unix path a child cannot enter.
    started_ = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                program.parent_path().c_str(), &si, &pi_) != FALSE;
    for (const wchar_t* name :
         {L"MARSOLIN_RECORDS_WRITER_DIR", L"MARSOLIN_RECORDS_WRITER_TAG", L"MARSOLIN_RECORDS_WRITER_GATE"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }
  ~Copy() {
    if (!started_) return;
    ::TerminateProcess(pi_.hProcess, 1);
    ::CloseHandle(pi_.hProcess);
    ::CloseHandle(pi_.hThread);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool started() const { return started_; }
  // The copy's exit code once it ends; -1 when it does not within five minutes.
  long finish() {
    if (::WaitForSingleObject(pi_.hProcess, 300000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST(RecordsFiles, TwoCopiesSavingAtTheSameMomentKeepEachOthersEntries) {
  test_support::ScratchFolder dir(L"records-race");
  const fs::path data = dir.path() / L"data";
  ASSERT_TRUE(platform::make_dirs(data));
  const std::wstring gate = L"Local\\marsolin-records-race-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, gate.c_str());
  ASSERT_TRUE(start);
  // The build folder has no drive letter in the prefix: the copies start from the scratch folder.
  const fs::path program = dir.path() / L"records_files_test.exe";
  const fs::path self = testing::test_program_dir() / L"records_files_test.exe";
  ASSERT_TRUE(::CopyFileW(self.c_str(), program.c_str(), FALSE)) << ::GetLastError() << " " << self.string();
  Copy a(program, data.native(), L"a", gate), b(program, data.native(), L"b", gate);
  ASSERT_TRUE(a.started() && b.started());
  ::SetEvent(start);
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  ::CloseHandle(start);
  for (const auto& store : stores()) {
    auto listed = store.list(data);
    ASSERT_TRUE(listed) << store.name << ": " << listed.error();
    std::set<std::string> distinct(listed->begin(), listed->end());
    EXPECT_EQ(listed->size(), 50u) << store.name << ": entries lost when both copies saved";
    EXPECT_EQ(distinct.size(), listed->size()) << store.name;
  }
}

}  // namespace
}  // namespace marsolin
