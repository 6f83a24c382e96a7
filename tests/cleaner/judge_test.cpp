// The one judge: every spelling of a protected place, every link on the way
// and every name that means something else is refused by every engine, on
// real files, and the probes in the protected places are still whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "../commands/recording_app.h"
#include "child_process.h"
#include "cleaner/cleaner_services.h"
#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/leftover_safety.h"
#include "cleaner/path_judge.h"
#include "cleaner/permanent_delete.h"
#include "cleaner/shredder.h"
#include "commands/delete.h"
#include "platform/case_fold.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "scanner/junk/deep_junk_services.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::on_disk;
using testing::Scratch;
using testing::utf8;
using Kind = DeleteFailureReason::Kind;

TEST(JudgeSpelling, NamesThatMeanSomethingElseAreRefused) {
  const std::vector<std::string> own = {"mybox"};
  struct Case {
    const char* given;
    JudgeOperation op;
    bool refused;
  };
  const auto R = JudgeOperation::remove;
  const auto S = JudgeOperation::remove_scan_result;
  const Case cases[] = {
      {"C:\\x\\file.tmp", R, false},
      {"\\\\?\\C:\\x\\file.tmp", R, false},
      {"C:/x/file.tmp", R, false},
      {"\\\\server\\share\\x", R, false},
      {"C:\\x\\console.txt", R, false},
      {"C:\\x\\com10", R, false},
      {"C:\\Windows\\Temp\\..\\x", R, false},
      // streams
      {"C:\\x\\file::$DATA", R, true},
      {"C:\\x\\file:stream", R, true},
      {"C:\\x:y\\file", R, true},
      // devices
      {"\\\\.\\C:\\x\\file.tmp", R, true},
      {"\\??\\C:\\x\\file.tmp", R, true},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", R, true},
      {"\\\\?\\Volume{01234567-0000-0000-0000-000000000000}\\x", R, true},
      {"C:\\x\\CON", R, true},
      {"C:\\x\\nul.txt", R, true},
      {"C:\\x\\Com1", R, true},
      {"C:\\x\\lpt9.log", R, true},
      {"C:\\x\\AUX \\y", R, true},
      // this machine's shares and administrative shares anywhere
      {"\\\\localhost\\c$\\x", R, true},
      {"\\\\LOCALHOST\\share\\x", R, true},
      {"\\\\127.0.0.1\\share\\x", R, true},
      {"\\\\[::1]\\share\\x", R, true},
      {"\\\\?\\UNC\\MyBox\\share\\x", R, true},
      {"//mybox/share/x", R, true},
      {"\\\\server\\admin$\\x", R, true},
      {"\\\\?\\UNC\\server\\C$\\x", R, true},
      // Win32 would act on a sibling without the trailing dot or space
      {"C:\\x\\name.", R, true},
      {"C:\\x\\name ", R, true},
      {"C:\\x.\\y", R, true},
      // a scan never writes "." or ".."
      {"C:\\Windows\\Temp\\..\\..\\Users\\u\\Documents\\thesis.docx", S, true},
      {"C:\\Windows\\Temp\\.\\x.tmp", S, true},
      {"C:\\Windows\\Temp\\x.tmp", S, false},
      // a move takes its paths as picked: a climb names another folder
      {"C:\\Users\\u\\x\\..\\Documents", JudgeOperation::move_source, true},
      {"D:\\moved\\.\\x", JudgeOperation::move_target, true},
      {"D:\\moved\\x", JudgeOperation::move_target, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spelling_problem(c.given, c.op, own).has_value(), c.refused) << c.given;
  }
}

TEST(JudgePlaces, APathThatIsOrHoldsAProtectedPlaceIsRefused) {
  ProtectedPlaces places;
  add_profile_places("D:\\Profiles\\ann", places);
  places.places.push_back("e:\\kept");
  places.places.push_back("f:\\marsolin\\data");  // the data directory
  places.windows.push_back("c:\\windows");
  places.machine = {"c:\\windows", "c:\\program files", "c:\\programdata"};
  struct Case {
    const char* path;
    JudgeOperation op;
    bool refused;
  };
  const auto R = JudgeOperation::remove;
  const auto M = JudgeOperation::move_source;
  const auto S = JudgeOperation::shred;
  const auto O = JudgeOperation::overwrite;
  const auto L = JudgeOperation::remove_scan_result;
  const Case cases[] = {
      {"D:\\Profiles\\ann", R, true},
      {"D:\\Profiles", R, true},
      {"D:\\", R, true},
      {"D:\\Profiles\\ann\\AppData\\Local", R, true},
      {"d:/profiles/ANN/appdata/locallow", R, true},
      {"D:\\Profiles\\ann\\AppData\\Local\\Temp", R, false},
      {"D:\\Profiles\\ann\\AppData\\Local\\Temp\\x.tmp", R, false},
      {"D:\\Profiles\\ann\\Documents", R, true},
      {"D:\\Profiles\\ann\\Documents\\a.docx", R, false},
      {"D:\\Profiles\\annex", R, false},
      {"E:\\", R, true},
      {"E:\\kept\\sub", R, false},
      // Clearing local data removes what is inside the data directory, never the folder.
      {"F:\\Marsolin\\data\\logs\\cleanup_1.json", R, false},
      {"F:\\Marsolin\\data\\snapshots", R, false},
      // Disk-growth retention removes old snapshot records and their shard folders.
      {"F:\\Marsolin\\data\\disk_growth_snapshots\\C_20261214_101500.json", R, false},
      {"F:\\Marsolin\\data\\disk_growth_snapshots\\C_20261214_101500", R, false},
      {"F:\\Marsolin\\data", R, true},
      {"F:\\Marsolin", R, true},
      // The shredder prunes the empty folders it left, not the places above them.
      {"D:\\Profiles\\ann\\Documents\\old\\empty", S, false},
      {"D:\\Profiles\\ann\\Documents", S, true},
      {"D:\\Profiles\\ann\\AppData\\Local", S, true},
      // A verified move may take the profile's own folders, nothing else.
      {"D:\\Profiles\\ann\\Documents", M, false},
      {"D:\\Profiles\\ann\\Pictures", M, false},
      {"D:\\Profiles\\ann\\AppData", M, true},
      {"D:\\Profiles\\ann", M, true},
      // Nothing of the system's own moves, not even a folder deep inside it.
      {"C:\\Windows\\Temp", M, true},
      {"c:/windows/web/wallpaper", M, true},
      {"C:\\Windows\\Temp", R, false},
      {"C:\\WindowsApps", M, false},
      // The folder a move makes may lie in a profile's folders, never be one.
      {"D:\\Profiles\\ann\\Documents\\moved", JudgeOperation::move_target, false},
      {"D:\\Profiles\\ann\\Documents", JudgeOperation::move_target, true},
      // A saved report may replace a file of the user's, never a protected folder.
      {"D:\\Profiles\\ann\\Documents\\report.html", O, false},
      {"D:\\Profiles\\ann\\Documents", O, true},
      {"F:\\Marsolin\\data", O, true},
      // A shell-icon backup file is renamed to its canonical name or tidied away.
      {"F:\\Marsolin\\data\\reg_backups\\shell_icons\\ThisPC_HKCU_{0D1F}.reg", R, false},
      // An unreadable migration-records file is renamed aside before the new one replaces it.
      {"F:\\Marsolin\\data\\migration_records.json", O, false},
      // A model package or an AI tool's cache folder goes, never the profile folder above it.
      {"D:\\Profiles\\ann\\Models\\vision.mlpackage", R, false},
      {"D:\\Profiles\\ann\\.claude\\cache", L, false},
      // A rolled-back move removes the copy it made and, after a failed link, its own source again.
      {"D:\\Profiles\\ann\\Documents\\moved\\copy", JudgeOperation::move_target, false},
      {"D:\\", JudgeOperation::move_target, true},
      // A failed restore removes its staging folder beside the old path, never the profile's folders.
      {"D:\\Profiles\\ann\\Documents.marsolin-restore-1a2b3c", M, false},
      {"D:\\Profiles\\ann\\AppData\\Local\\Tencent.marsolin-restore-1a2b3c", M, false},
      {"D:\\Profiles\\ann\\AppData\\Local", M, true},
      // A copy that could not finish a file removes what it wrote under the temporary name, and the
      // recovery removes those a crash left below a move's source; a settled move's journal goes.
      {"D:\\Profiles\\ann\\Documents\\sub\\.marsolin-part-12-3", R, false},
      {"F:\\Marsolin\\data\\migration_journals\\1765900000000-12.json", R, false},
      // A copy of an earlier driver export whose digest is not one the program kept goes from the
      // admin-only home.
      {"C:\\ProgramData\\Corvalde\\Marsolin\\driver_backups\\oem12.inf\\export_3", R, false},
      // Recovery after a crash removes copies from a record's data folder; a forged record naming a
      // protected place removes nothing.
      {"E:\\Moved\\Documents", R, false},
      {"D:\\Profiles\\ann\\Documents", R, true},
      {"F:\\Marsolin\\data", R, true},
      // Nor inside where only administrators write: what lands there is trusted as the system's own.
      {"C:\\Program Files\\Vendor\\new", JudgeOperation::move_target, true},
      {"c:/programdata/Vendor", JudgeOperation::move_target, true},
      {"C:\\Windows\\System32\\x", JudgeOperation::move_target, true},
      {"C:\\Program Files Backup\\x", JudgeOperation::move_target, false},
      {"C:\\Program Files\\Vendor\\new", R, false},
      {"C:\\ProgramData\\Vendor", M, false},
      // Leftover removal (deleted or sent to the bin) takes a program's folder, never the roots above it.
      {"D:\\Profiles\\ann\\AppData\\Roaming\\OldTool", L, false},
      {"D:\\Profiles\\ann\\AppData\\Local\\OldTool\\cache", L, false},
      {"D:\\Profiles\\ann\\AppData\\Roaming", L, true},
      {"D:\\Profiles\\ann\\AppData\\Local", L, true},
      {"D:\\Profiles\\ann", L, true},
      {"F:\\Marsolin\\data", L, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protected_place_within(c.path, c.op, places).has_value(), c.refused) << c.path;
  }
}

// Where a path leads, over a file system of folders and links given here
// (Wine follows a host link on every open, so it cannot show a link that is
// opened as itself). A folder still to be made is judged where it would be
// made: a link that is the deepest existing part is followed, unless it is
// the path's own last part.
TEST(JudgeResolution, ALinkAtTheDeepestExistingPartIsFollowedWhenThePathGoesOnBelowIt) {
  // Lower-case extended paths: a folder (no target) or a link and where it leads.
  const std::map<std::wstring, std::optional<std::wstring>> disk = {
      {L"\\\\?\\c:\\users", std::nullopt},
      {L"\\\\?\\c:\\users\\me", std::nullopt},
      {L"\\\\?\\c:\\users\\me\\real", std::nullopt},
      {L"\\\\?\\c:\\users\\me\\j", L"\\\\?\\c:\\program files\\app"},
      {L"\\\\?\\c:\\users\\me\\gone", L"\\\\?\\c:\\nowhere"},
      {L"\\\\?\\c:\\users\\me\\real\\up", L"\\\\?\\c:\\users\\me\\j"},  // a link to a link
      {L"\\\\?\\c:\\program files", std::nullopt},
      {L"\\\\?\\c:\\program files\\app", std::nullopt},
      {L"\\\\?\\c:\\program files\\app\\sub", std::nullopt},
  };
  // As the system answers: links in parent folders always followed; only C: is there.
  FinalName final_name = [&](const std::wstring& path, bool follow) -> std::optional<std::wstring> {
    const std::wstring root = L"\\\\?\\c:";
    const std::wstring lowered = platform::lower_full(path);
    if (!lowered.starts_with(root)) return std::nullopt;
    std::wstring at = root, rest = lowered.substr(root.size());
    for (int hops = 0; !rest.empty();) {
      auto cut = rest.find(L'\\', 1);
      at += rest.substr(0, cut);
      rest = cut == std::wstring::npos ? L"" : rest.substr(cut);
      auto it = disk.find(at);
      if (it == disk.end()) return std::nullopt;
      if (it->second && (!rest.empty() || follow)) {
        if (++hops > 8) return std::nullopt;
        rest = it->second->substr(root.size()) + rest;  // again from the root, through the link's target
        at = root;
      }
    }
    return at;
  };
  struct Case {
    const char* path;
    const char* leads_to;  // nullptr: cannot be judged
  };
  const Case cases[] = {
      {"C:\\Users\\me\\j\\new", "c:\\program files\\app\\new"},
      {"C:\\Users\\me\\j\\new\\deeper", "c:\\program files\\app\\new\\deeper"},
      {"C:\\Users\\me\\j\\sub\\new", "c:\\program files\\app\\sub\\new"},
      {"C:\\Users\\me\\real\\up\\new", "c:\\program files\\app\\new"},
      {"C:\\Users\\me\\j", "c:\\users\\me\\j"},  // the link itself, as the last part
      {"C:\\Users\\me\\real\\new", "c:\\users\\me\\real\\new"},
      {"C:\\Users\\me\\gone\\new", nullptr},
      {"C:\\Users\\me\\gone", "c:\\users\\me\\gone"},
      {"D:\\nothing\\here", "d:\\nothing\\here"},
  };
  for (const auto& c : cases) {
    auto leads = resolve_through_links(canonical_path(c.path), final_name);
    EXPECT_EQ(leads ? platform::lower_full(*leads) : "<cannot be judged>",
              c.leads_to ? c.leads_to : "<cannot be judged>")
        << c.path;
  }
}

TEST(JudgePlaces, WhatTheSystemCannotLiveWithoutIsSealedWithEverythingInIt) {
  ProtectedPlaces places;
  places.sealed = {"c:\\windows\\installer", "c:\\programdata\\microsoft\\crypto"};
  places.openings = {"c:\\windows\\installer\\$patchcache$"};
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Windows\\Installer", true},
      {"C:\\Windows\\Installer\\1a2b3c.msi", true},
      {"c:/windows/installer/{GUID}/icon.exe", true},
      {"C:\\Windows\\Installer\\$PatchCache$", false},
      {"C:\\Windows\\Installer\\$PatchCache$\\Managed\\x.msp", false},
      {"C:\\Windows\\Installer\\$PatchCache$\\..\\1a2b3c.msi", true},
      {"C:\\Windows\\Installer\\$PatchCacheX\\x", true},
      {"C:\\Windows\\InstallerX\\x", false},
      {"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys\\key", true},
      {"C:\\ProgramData\\Microsoft\\Crypto", true},
      {"C:\\ProgramData\\Microsoft\\CryptoX", false},
      {"D:\\backup", false},
  };
  for (const auto& [path, refused] : cases) {
    for (auto op : {JudgeOperation::remove, JudgeOperation::remove_scan_result, JudgeOperation::shred,
                    JudgeOperation::empty_contents, JudgeOperation::move_source, JudgeOperation::overwrite}) {
      EXPECT_EQ(protected_place_within(path, op, places).has_value(), refused) << path;
    }
  }
}

TEST(JudgeShares, ADriveShareIsJudgedAsTheDrivePathItNames) {
  const std::vector<std::string> own = {"mybox"};
  struct Case {
    const char* path;
    bool this_machine;
    const char* drive_path;  // nullptr: none
  };
  const Case cases[] = {
      {"\\\\localhost\\C$\\Users\\u\\NTUSER.DAT", true, "C:\\Users\\u\\NTUSER.DAT"},
      {"\\\\?\\UNC\\MyBox\\d$\\Windows\\Installer", true, "D:\\Windows\\Installer"},
      {"\\\\127.0.0.1\\c$", true, "C:\\"},
      {"\\\\mybox\\share\\x", true, nullptr},
      {"\\\\fileserver\\C$\\Windows\\Installer\\x.msi", false, "C:\\Windows\\Installer\\x.msi"},
      {"\\\\fileserver\\share\\x", false, nullptr},
      {"\\\\fileserver\\admin$\\x", false, nullptr},
      {"C:\\Users\\u", false, nullptr},
      {"\\\\?\\C:\\x", false, nullptr},
  };
  for (const auto& c : cases) {
    auto t = share_target(c.path, own);
    EXPECT_EQ(t.this_machine, c.this_machine) << c.path;
    EXPECT_EQ(t.drive_path.value_or("<none>"), c.drive_path ? c.drive_path : "<none>") << c.path;
  }
}

std::string computer_name() {
  wchar_t name[256];
  DWORD size = 256;
  return ::GetComputerNameExW(ComputerNameNetBIOS, name, &size) ? platform::to_utf8(std::wstring(name, size)) : "";
}

class Judge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto docs = platform::documents_folder();
    ASSERT_TRUE(docs);
    probes_ = {
        {std::filesystem::path(L"C:\\windows\\system32\\mg-judge\\probe.txt"), "system"},
        {std::filesystem::path(L"C:\\ProgramData\\mg-judge\\probe.txt"), "program data"},
        {*docs / L"mg-judge" / L"probe.txt", "document"},
        {kept_.dir() / L"Kept" / L"probe.txt", "whitelisted"},
    };
    for (const auto& [file, bytes] : probes_) ASSERT_TRUE(testing::write_bytes(file, bytes)) << utf8(file);
    ASSERT_TRUE(
        testing::write_bytes(data_.dir() / L"leftover_whitelist.json",
                             "{\"version\":1,\"entries\":[{\"path\":" + Json(utf8(kept_.dir() / L"Kept")).dump() +
                                 ",\"addedAt\":\"2024-01-01T00:00:00+00:00\"}]}"));
    services_.data_dir = [this]() -> Result<std::filesystem::path> { return data_.dir(); };
    services_.deep_junk = scanner::junk::make_deep_junk_services();
  }
  void TearDown() override {
    for (const auto& [file, bytes] : probes_) {
      EXPECT_EQ(testing::read_bytes(file), bytes) << utf8(file);
      platform::remove_tree(file.parent_path());
    }
  }

  std::string probe(std::size_t i) const { return utf8(probes_[i].first); }
  std::string probe_folder(std::size_t i) const { return utf8(probes_[i].first.parent_path()); }

  enum Engine { guarded, enhanced, permanent, shred };

  // Runs one path through one engine: true when the engine acted on it.
  bool acted(Engine engine, const std::string& path) {
    switch (engine) {
      case guarded: {
        auto r = delete_paths_guarded(services_, {path});
        return r.success_count + r.reboot_pending_count > 0;
      }
      case enhanced: {
        auto ctx = new_enhanced_delete_context(services_);
        ctx->empty_recycle_bin = [](const std::string&) -> Result<void> { return err("not in a test"); };
        auto r = enhanced_delete_paths(*ctx, {path});
        return r.success_count + r.reboot_pending_count > 0;
      }
      case permanent: {
        auto engine_state = make_permanent_delete_engine(services_, data_.dir() / L"leftover_whitelist.json");
        auto r = permanent_delete_paths(engine_state, {path}, true);
        return r.success_count + r.reboot_pending_count > 0;
      }
      case shred: {
        for (const auto& r : shred_targets(services_, {path})) {
          if (r.success || r.deferred) return true;
        }
        return false;
      }
    }
    return false;
  }

  Scratch data_{L"data"};
  CleanerServices services_;
  Scratch kept_{L"kept"};
  std::vector<std::pair<std::filesystem::path, std::string>> probes_;
};

TEST_F(Judge, EveryEngineRefusesEverySpellingOfAProtectedPlace) {
  ASSERT_TRUE(on_disk(testing::k_links_root / L"judge" / L"winlink" / L"system32")) << "the fixture links are missing";
  Scratch s(L"spellings");
  auto victim = s.file(L"Temp\\victim.tmp", "victim");
  const std::string v = utf8(victim);
  const std::string link = utf8(testing::k_links_root / L"judge");
  std::string profile = utf8(platform::profile_folder().value());
  std::string user = profile.substr(profile.find_last_of('\\') + 1);
  std::string host = computer_name();
  const std::string refused[] = {
      // folders above protected ones
      "C:\\Windows",
      "C:\\ProgramData",
      "c:\\programdata\\",
      probe_folder(2).substr(0, probe_folder(2).find_last_of('\\')),  // Documents itself
      profile,
      utf8(kept_.dir()),  // holds the whitelisted folder
      utf8(kept_.dir() / L"Kept"),
      // a host link as a parent folder
      link + "\\winlink\\system32\\mg-judge\\probe.txt",
      link + "\\winlink\\system32\\mg-judge",
      link + "\\winlink\\System32",
      link + "\\userslink\\" + user,
      link + "\\userslink\\" + user + "\\Documents",
      // streams, devices, shares, trailing dots and spaces
      v + "::$DATA",
      v + ":secret",
      "\\\\.\\" + v,
      "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1" + v.substr(2),
      utf8(s.dir()) + "\\NUL",
      "\\\\localhost\\C$" + v.substr(2),
      "\\\\127.0.0.1\\c$" + v.substr(2),
      "\\\\?\\UNC\\" + host + "\\C$" + v.substr(2),
      v + ".",
      v + " ",
  };
  for (const auto& path : refused) {
    for (Engine e : {guarded, enhanced, permanent, shred}) {
      EXPECT_FALSE(acted(e, path)) << "engine " << e << " acted on " << path;
    }
  }
  EXPECT_EQ(testing::read_bytes(victim), "victim");
  // An ordinary junk file still goes, through each engine.
  for (Engine e : {guarded, enhanced, permanent, shred}) {
    auto junk = s.file(L"Temp\\junk-" + std::to_wstring(e) + L".tmp", "junk");
    EXPECT_TRUE(acted(e, utf8(junk))) << "engine " << e;
    EXPECT_FALSE(on_disk(junk)) << "engine " << e;
  }
}

// A folder not made yet is judged where it will be made, through a host
// link that is the deepest existing part of its path.
TEST_F(Judge, AFolderToBeMadeIsJudgedWhereALinkAtItsDeepestExistingPartLeads) {
  ASSERT_TRUE(on_disk(testing::k_links_root / L"judge" / L"winlink" / L"system32")) << "the fixture links are missing";
  const ProtectedPlaces places = read_protected_places(services_);
  const std::string link = utf8(testing::k_links_root / L"judge");
  struct Case {
    std::string path;
    const char* leads_to;  // lower case
  };
  const Case cases[] = {
      {link + "\\winlink\\mg-new", "c:\\windows\\mg-new"},
      {link + "\\winlink\\mg-new\\deeper", "c:\\windows\\mg-new\\deeper"},
      {link + "\\winlink\\system32\\mg-new", "c:\\windows\\system32\\mg-new"},
  };
  for (const auto& c : cases) {
    for (JudgeOperation op : {JudgeOperation::move_target, JudgeOperation::remove}) {
      auto j = judge_path(c.path, op, places);
      EXPECT_EQ(platform::lower_full(j.resolved), c.leads_to) << c.path;
      if (op == JudgeOperation::move_target) {
        EXPECT_FALSE(j.passed()) << c.path;
      }
    }
  }
}

TEST_F(Judge, EveryEngineRefusesWhatTheSystemCannotLiveWithout) {
  Scratch temp(L"essential", std::filesystem::temp_directory_path());
  Scratch msi(L"judge", std::filesystem::path(L"C:\\Windows\\Installer"));
  Scratch keys(L"judge", std::filesystem::path(L"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys"));
  const std::filesystem::path essentials[] = {
      temp.file(L"NTUSER.DAT", "hive"),
      temp.file(L"ntuser.dat.LOG1\\UsrClass.dat", "hive"),
      temp.file(L"BCD", "boot"),
      msi.file(L"1a2b3c.msi", "package"),
      keys.file(L"6d14e4b1_key", "private"),
  };
  for (const auto& file : essentials) {
    for (Engine e : {guarded, enhanced, permanent, shred}) {
      EXPECT_FALSE(acted(e, utf8(file))) << "engine " << e << " acted on " << utf8(file);
    }
    EXPECT_TRUE(on_disk(file)) << utf8(file);
  }
  // The folders holding the sealed files are sealed too.
  for (const auto& folder : {msi.dir(), keys.dir()}) {
    for (Engine e : {guarded, enhanced, permanent, shred}) {
      EXPECT_FALSE(acted(e, utf8(folder))) << "engine " << e << " acted on " << utf8(folder);
    }
  }
  EXPECT_EQ(testing::read_bytes(essentials[3]), "package");
  EXPECT_EQ(testing::read_bytes(essentials[4]), "private");
}

TEST_F(Judge, TheMsiPatchCacheStaysJunkForTheDeepJunkDelete) {
  Scratch patches(L"judge", std::filesystem::path(L"C:\\Windows\\Installer\\$PatchCache$"));
  auto patch = patches.file(L"Managed\\x.msp", "patch");
  ipc::Services services;
  services.cleaner = services_;
  testing::RecordingApp app(std::move(services));
  auto r = commands::delete_deep_junk_files(app, {utf8(patch)}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->success_count, 1u) << Json(*r).dump();
  EXPECT_FALSE(on_disk(patch));
}

TEST_F(Judge, TheJunkScreenDeletesOnlyWhatItsScanLists) {
  Scratch s(L"quick");
  auto junk = s.file(L"Temp\\cache\\x.tmp", "junk");
  auto beside = s.file(L"Other\\notes.txt", "notes");
  auto log = s.file(L"Logs\\keep.txt", "not a log");
  const std::string judge_temp = utf8(testing::k_links_root / L"judge" / L"AppData" / L"Local" / L"Temp");
  ipc::Services services;
  services.cleaner = services_;
  services.cleaner.deep_junk = scanner::junk::make_deep_junk_services(std::vector<scanner::junk::QuickJunkRoot>{
      {utf8(s.dir() / L"Temp"), {"*"}}, {utf8(s.dir() / L"Logs"), {"*.log"}}, {judge_temp, {"*"}}});
  testing::RecordingApp app(std::move(services));
  // Through the link the text lies inside a root, but the file is the user's.
  const std::string through_link = judge_temp + "\\userslink\\" + probe(2).substr(std::string("C:\\users\\").size());
  for (const std::string& outside : {utf8(beside), utf8(log), through_link}) {
    auto r = commands::enhanced_delete_files(app, {utf8(junk), outside});
    ASSERT_FALSE(r) << outside;
    EXPECT_EQ(r.error(), "垃圾清理安全校验失败，拒绝删除路径: " + outside);
    EXPECT_TRUE(on_disk(junk));
  }
  EXPECT_EQ(testing::read_bytes(beside), "notes");
  EXPECT_EQ(testing::read_bytes(log), "not a log");
  auto r = commands::enhanced_delete_files(app, {utf8(junk)});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->success_count, 1u);
  EXPECT_FALSE(on_disk(junk));
}

TEST_F(Judge, TheDeepJunkDeleteRefusesClimbsOutOfJunkFolders) {
  ipc::Services services;
  services.cleaner = services_;
  testing::RecordingApp app(std::move(services));
  std::string climb = "C:\\Windows\\Temp\\..\\..\\" + probe(2).substr(3);
  auto r = commands::delete_deep_junk_files(app, {climb}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "深度清理安全校验失败，拒绝删除路径: " + climb);
  // Through a link the text reads as a temporary file, but the file is the user's.
  std::string linked = utf8(testing::k_links_root / L"judge" / L"AppData" / L"Local" / L"Temp" / L"userslink") + "\\" +
                       probe(2).substr(std::string("C:\\users\\").size());
  r = commands::delete_deep_junk_files(app, {linked}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "深度清理安全校验失败，拒绝删除路径: " + linked);
  // A real junk file passes.
  Scratch temp(L"junk", std::filesystem::path(L"C:\\windows\\temp"));
  auto junk = temp.file(L"x.tmp", "junk");
  r = commands::delete_deep_junk_files(app, {utf8(junk)}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->success_count, 1u);
  EXPECT_FALSE(on_disk(junk));
}

TEST_F(Judge, ALockedFileInsideAFolderGivesEachEngineItsCode) {
  Scratch s(L"locked");
  auto g = s.file(L"guarded\\inner\\held.dat");
  auto et = s.file(L"Temp\\enhanced\\held.dat");
  auto ep = s.file(L"Pictures\\enhanced\\held.dat");
  auto p = s.file(L"leftover\\held.dat");
  testing::Held h1(g, L"hold"), h2(et, L"hold"), h3(ep, L"hold"), h4(p, L"hold");
  ASSERT_TRUE(h1.ready());
  ASSERT_TRUE(h2.ready());
  ASSERT_TRUE(h3.ready());
  ASSERT_TRUE(h4.ready());
  services_ = testing::admin_only_folders(services_);

  auto guarded_result = delete_paths_guarded(services_, {utf8(g.parent_path().parent_path())});
  ASSERT_EQ(guarded_result.failed_files.size(), 1u);
  EXPECT_TRUE(guarded_result.failed_files[0].reason.starts_with("目录内有文件被占用: "))
      << guarded_result.failed_files[0].reason;

  auto ctx = new_enhanced_delete_context(services_);
  auto in_temp = delete_path_with_fallbacks(*ctx, utf8(et.parent_path()));
  ASSERT_TRUE(in_temp.failure_reason);
  EXPECT_EQ(in_temp.failure_reason->kind, Kind::MarkedForReboot) << Json(in_temp).dump();
  EXPECT_TRUE(testing::marked_for_reboot(et));
  auto in_pictures = delete_path_with_fallbacks(*ctx, utf8(ep.parent_path()));
  ASSERT_TRUE(in_pictures.failure_reason);
  EXPECT_EQ(in_pictures.failure_reason->kind, Kind::FileLocked) << Json(in_pictures).dump();

  auto engine_state = make_permanent_delete_engine(services_, data_.dir() / L"leftover_whitelist.json");
  auto permanent_result = permanent_delete_paths(engine_state, {utf8(p.parent_path())}, true);
  ASSERT_EQ(permanent_result.details.size(), 1u);
  EXPECT_EQ(permanent_result.details[0].failure_reason, "已标记为重启后删除");
  EXPECT_EQ(permanent_result.reboot_pending_count, 1u);
}

TEST_F(Judge, TheShredderNeverRemovesAFileItCouldNotOverwrite) {
  Scratch s(L"shred-held");
  auto held = s.file(L"box\\held.dat", "secret");
  auto other = s.file(L"box\\other.dat", "plain");
  testing::Held h(held, L"hold-nowrite");
  ASSERT_TRUE(h.ready());
  auto results = shred_targets(services_, {utf8(s.dir() / L"box")});
  bool saw_held = false;
  for (const auto& r : results) {
    if (r.path == utf8(held)) {
      saw_held = true;
      EXPECT_FALSE(r.success);
    }
  }
  EXPECT_TRUE(saw_held);
  EXPECT_EQ(testing::read_bytes(held), "secret");
  EXPECT_FALSE(on_disk(other));
}

}  // namespace
}  // namespace marsolin::cleaner
