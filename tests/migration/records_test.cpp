// The migration records: the file's exact bytes, its strict reading, the
// store's operations and the two record commands through the command table.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "../ipc/call.h"
#include "kept_digests.h"
#include "core/strfmt.h"
#include "migration/migration_records.h"
#include "migration/move_journal.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "support/app_fixture.h"
#include "support/fixture.h"

namespace marsolin::migration {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;

fs::path fixture_file(const std::wstring& name) {
  std::wstring path = platform::to_wide(MARSOLIN_MIGRATION_FIXTURES);
  if (path.starts_with(L"/")) path = L"\\\\?\\unix" + path;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return fs::path(path) / name;
}

MigrationRecord record(std::string id, std::string source, std::string target, std::string kind = "data") {
  MigrationRecord r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.name = "n";
  r.source = std::move(source);
  r.target = std::move(target);
  r.size = 5;
  r.migrated_at = 7;
  return r;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  (void)platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    out.push_back(e.utf8_name());
    return platform::WalkStep::enter;
  });
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RecordFile, BytesAreThoseOfPythonsJsonDumps) {
  MigrationRecord a;
  a.id = "1765000000000-42";
  a.kind = "data";
  a.name = "微信 Files 😀";
  a.source = "C:\\Users\\ann\\Documents\\微信 Files 😀";
  a.target = "D:\\搬家\\a \"q\" & %x% ^y\x01";
  a.size = 18446744073709551615ull;
  a.migrated_at = -5;
  MigrationRecord b;
  b.id = "2-7";
  b.kind = "app";
  b.name = "Tool";
  b.source = "C:/Program Files/Tool";
  b.target = "E:\\Tool";
  b.size = 0;
  b.migrated_at = 1765000000001;
  b.status = "broken";
  auto python = platform::read_file(fixture_file(L"python_records.json"));
  ASSERT_TRUE(python) << python.error();
  EXPECT_EQ(records_text({a, b}), *python);
  auto empty = platform::read_file(fixture_file(L"python_empty.json"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(records_text({}), *empty);
  // And it reads back to the same records.
  auto back = parse_records(*python);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].size, 18446744073709551615ull);
  EXPECT_EQ((*back)[0].migrated_at, -5);
  EXPECT_EQ((*back)[1].status, "broken");
}

TEST(RecordFile, ReadingIsStrictAboutRecordsAndLenientAboutKeys) {
  const std::string full =
      R"({"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":2,"status":"ok")";
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {"{\"schema_version\":1,\"records\":[" + full + "}]}", true},
      {"{\"records\":[" + full + ",\"extra\":true}],\"other\":1}", true},
      {"{\"schema_version\":1}", true},
      {"{\"schema_version\":1,\"records\":[" + full + "}]} \n\t ", true},
      {"{\"schema_version\":1,\"records\":[" + full + "}]}x", false},
      {R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":2}]})",
       false},
      {R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":-1,"migrated_at":2,"status":"ok"}]})",
       false},
      {R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1.0,"migrated_at":2,"status":"ok"}]})",
       false},
      {R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":9223372036854775808,"status":"ok"}]})",
       false},
      {R"({"records":[{"id":1,"kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":2,"status":"ok"}]})",
       false},
      {"{\"records\":{}}", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_records(c.text).has_value(), c.readable) << c.text;
}

class Store : public ::testing::Test {
 protected:
  marsolin::testing::FixtureDir dir_{"records"};
  MigrationRecords store_{dir_.path() / L"data"};
  void write(std::string_view text) {
    ASSERT_TRUE(platform::make_dirs(dir_.path() / L"data"));
    ASSERT_TRUE(platform::write_file(store_.file(), text));
  }
  std::string text() { return platform::read_file(store_.file()).value(); }
};

TEST_F(Store, WithoutAFileNothingIsListedAndNothingIsCreated) {
  EXPECT_TRUE(store_.list_with_status().value().empty());
  EXPECT_TRUE(store_.remove("any"));
  EXPECT_FALSE(platform::path_exists(store_.file()));
}

TEST_F(Store, AnUnparsableFileIsAnErrorAndNeverWrittenOver) {
  const std::string bad =
      R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":2}]})";
  write(bad);
  EXPECT_FALSE(store_.load());
  EXPECT_FALSE(store_.list_with_status());
  EXPECT_FALSE(store_.add(record("9", "C:\\b", "D:\\b")));
  EXPECT_FALSE(store_.remove("1"));
  EXPECT_FALSE(store_.save({}));
  EXPECT_EQ(text(), bad);
  EXPECT_EQ(names_in(dir_.path() / L"data"), std::vector<std::string>{"migration_records.json"});
}

TEST_F(Store, UnknownKeysAreDroppedAndTheSchemaVersionWrittenAtTheNextSave) {
  write(
      R"({"records":[{"id":"1","kind":"data","name":"n","source":"C:\\a","target":"D:\\a","size":1,"migrated_at":2,"status":"ok","extra":3}]})");
  ASSERT_EQ(store_.load().value().size(), 1u);
  ASSERT_TRUE(store_.add(record("2", "C:\\b", "D:\\b")));
  EXPECT_EQ(text().find("extra"), std::string::npos);
  EXPECT_TRUE(text().starts_with("{\n  \"schema_version\": 1,\n  \"records\": [")) << text();
}

TEST_F(Store, ProgramFoldersStoredAsDataAreRelabelled) {
  ASSERT_TRUE(
      store_.save({record("1", "C:/Program Files/Foo", "D:\\1"), record("2", "D:\\Program Files\\Foo", "D:\\2"),
                   record("3", "C:\\Users\\me\\Program Files Backup", "D:\\3"),
                   record("4", "C:\\PROGRAM FILES (X86)\\Bar", "D:\\4"), record("5", "C:\\x", "D:\\5", "other")}));
  auto loaded = store_.load().value();
  ASSERT_EQ(loaded.size(), 5u);
  const char* kinds[] = {"app", "app", "data", "app", "other"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(loaded[i].kind, kinds[i]) << loaded[i].source;
}

// A new record of a source drops the earlier ones of that very spelling only
// where their data cannot lie elsewhere: the target is gone, or it is the new
// target. A target that is still there, or on a drive not to be seen now,
// may hold the only copy of what was moved.
TEST_F(Store, AnEarlierRecordOfTheSourceStaysUntilTheNewOneSupersedesItByteForByte) {
  const std::string source = "C:\\Users\\me\\Documents\\WeChat Files";
  auto at = [&](const wchar_t* name) { return platform::to_utf8((dir_.path() / name).native()); };
  ASSERT_TRUE(platform::make_dirs(dir_.path() / L"still there"));
  std::string absent_drive;
  const DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y' && absent_drive.empty(); ++letter) {
    if (!(drives & (1u << (letter - 'A')))) absent_drive = std::string(1, letter) + ":\\7";
  }
  ASSERT_FALSE(absent_drive.empty());
  const auto newer = record("4", source, at(L"new"));
  ASSERT_TRUE(
      store_.save({record("1", source, at(L"gone")), record("2", "c:\\users\\me\\documents\\wechat files", at(L"gone")),
                   record("3", "C:\\x", at(L"gone")), record("5", source, at(L"still there")),
                   record("6", source, at(L"NEW")), record("7", source, absent_drive)}));
  ASSERT_TRUE(store_.add(newer));
  auto ids = [&] {
    std::vector<std::string> out;
    auto loaded = store_.load().value();
    for (const auto& r : loaded) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "5", "6", "7", "4"}));
  ASSERT_TRUE(store_.supersede(newer));
  EXPECT_EQ(ids(), (std::vector<std::string>{"2", "3", "5", "7", "4"}));
}

TEST_F(Store, ForgettingASharedIdRemovesEveryRecordOfIt) {
  ASSERT_TRUE(
      store_.save({record("1", "C:\\a", "D:\\a"), record("2", "C:\\b", "D:\\b"), record("1", "C:\\c", "D:\\c")}));
  ASSERT_TRUE(store_.remove("1"));
  auto loaded = store_.load().value();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, "2");
}

TEST_F(Store, ATargetThatGoesAndComesBackIsBrokenThenOkAndWrittenOnlyOnChange) {
  fs::path target = dir_.path() / L"moved";
  ASSERT_TRUE(platform::make_dirs(target));
  ASSERT_TRUE(store_.save({record("1", "C:\\a", platform::to_utf8(target.native()))}));
  EXPECT_EQ(store_.list_with_status().value()[0].status, "ok");
  ASSERT_TRUE(platform::remove_empty_folder(target));
  EXPECT_EQ(store_.list_with_status().value()[0].status, "broken");
  EXPECT_NE(text().find("\"broken\""), std::string::npos);
  // Nothing changed: the file is not written again.
  ASSERT_TRUE(platform::write_file(store_.file(), text() + "\n"));
  EXPECT_EQ(store_.list_with_status().value()[0].status, "broken");
  EXPECT_TRUE(text().ends_with("}\n"));
  ASSERT_TRUE(platform::make_dirs(target));
  EXPECT_EQ(store_.list_with_status().value()[0].status, "ok");
  EXPECT_TRUE(text().ends_with("}"));
  EXPECT_NE(text().find("\"ok\""), std::string::npos);
}

TEST(NewRecord, TakesItsNameFromTheLastFolderAndItsKindFromTheCaller) {
  auto a = new_migration_record(std::nullopt, "C:\\Users\\me\\Videos\\", "D:\\V", 3);
  EXPECT_EQ(a.name, "Videos");
  EXPECT_EQ(a.kind, "data");
  EXPECT_EQ(a.status, "ok");
  auto dash = a.id.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_EQ(a.id.substr(dash + 1), std::to_string(::GetCurrentProcessId()));
  EXPECT_GE(a.migrated_at, std::stoll(a.id.substr(0, dash)));
  EXPECT_EQ(new_migration_record(std::string("app"), "E:\\", "D:\\E", 0).name, "E:\\");
  EXPECT_EQ(new_migration_record(std::string("app"), "E:\\", "D:\\E", 0).kind, "app");
}

TEST(RecordCommands, ListAndForgetAnswerThroughTheTable) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "records-cmd");
  auto app = fixture.app();
  MigrationRecords store(fixture.data().current());
  ASSERT_TRUE(store.save({record("1", "C:\\a", "C:\\no-such-folder-here"), record("2", "C:\\b", "C:\\")}));
  auto listed = call(ipc::command_table(), "list_migration_records", Json::object(), app);
  ASSERT_TRUE(listed.reply && listed.reply->ok);
  ASSERT_EQ(listed.reply->value.size(), 2u);
  EXPECT_EQ(listed.reply->value[0]["status"], "broken");
  EXPECT_EQ(listed.reply->value[1]["status"], "ok");
  std::vector<std::string> keys;
  for (auto it = listed.reply->value[0].begin(); it != listed.reply->value[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "kind", "name", "source", "target", "size", "migrated_at", "status"}));
  auto forgot = call(ipc::command_table(), "forget_migration_record", Json{{"id", "1"}}, app);
  ASSERT_TRUE(forgot.reply && forgot.reply->ok);
  EXPECT_TRUE(forgot.reply->value.is_null());
  EXPECT_EQ(store.load().value().size(), 1u);
  auto missing = call(ipc::command_table(), "forget_migration_record", Json::object(), app);
  ASSERT_TRUE(missing.reply);
  EXPECT_FALSE(missing.reply->ok);

  // A file that cannot be parsed: the list says so, and a forget does nothing.
  ASSERT_TRUE(platform::write_file(store.file(), "{ cut"));
  auto unreadable = call(ipc::command_table(), "list_migration_records", Json::object(), app);
  EXPECT_TRUE(error_of(unreadable).starts_with("解析迁移记录失败 ")) << error_of(unreadable);
  auto refused = call(ipc::command_table(), "forget_migration_record", Json{{"id", "2"}}, app);
  EXPECT_TRUE(error_of(refused).starts_with("解析迁移记录失败 ")) << error_of(refused);
  EXPECT_EQ(platform::read_file(store.file()).value(), "{ cut");
}

// A journal's paths become paths below the moved folder: only names joined
// by backslashes may, never one that climbs out or names a drive or stream.
TEST(Journal, APathThatLeavesTheFolderIsNoJournal) {
  MigrationRecord record = new_migration_record(std::nullopt, "C:\\Data\\Tool", "D:\\Tool", 5);
  const platform::DataDigest digest{};
  const std::pair<const char*, bool> cases[] = {
      {"a.txt", true},     {"sub\\文件.txt", true}, {"..", false},    {"sub\\..\\..\\x", false}, {"C:\\x", false},
      {"\\x", false},      {"a.txt:stream", false}, {"sub/x", false}, {"sub\\\\x", false},       {"", false},
      {".\\a.txt", false},
  };
  for (const auto& [path, usable] : cases) {
    auto parsed = parse_journal(journal_text({record, std::nullopt, {{path, false, 5, digest}}}));
    EXPECT_EQ(parsed.has_value(), usable) << path;
    if (!usable && !parsed) {
      EXPECT_EQ(parsed.error(), "日志的条目路径不对") << path;
    }
  }
}

// Elevated, a journal is trusted only by the digest kept for its record:
// each write's replaces those before it, so an earlier phase's text put
// back is not trusted, and it goes with the record even when the file
// cannot (held open by another program).
TEST(Journal, OnlyItsRecordsLatestDigestTrustsAJournalAndItGoesWithTheRecord) {
  marsolin::testing::FixtureDir dir("journals");
  testing::KeptDigests digests;
  const Journals journals(dir.path(), &digests);
  MigrationRecord record = new_migration_record(std::nullopt, "C:\\Data\\Tool", "D:\\Tool", 5);
  MigrationRecord other = new_migration_record(std::nullopt, "C:\\Data\\Other", "D:\\Other", 5);
  other.id += "9";
  record.phase = other.phase = MovePhase::moving;
  ASSERT_TRUE(journals.write({record, std::nullopt, {}}));
  ASSERT_TRUE(journals.write({other, std::nullopt, {}}));
  const fs::path file = journals.file_of(record.id);
  const std::string moving = platform::read_file(file).value();
  record.phase = MovePhase::removing_source;
  ASSERT_TRUE(journals.write({record, std::nullopt, {}}));
  const std::string removing = platform::read_file(file).value();
  EXPECT_TRUE(journals.trusted(record));

  ASSERT_TRUE(platform::write_file(file, moving));
  EXPECT_FALSE(journals.trusted(record)) << "an earlier phase's journal put back";
  ASSERT_TRUE(platform::write_file(file, removing));
  EXPECT_TRUE(journals.trusted(record));

  HANDLE held = ::CreateFileW(platform::long_path_of(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  journals.remove(record.id);
  ::CloseHandle(held);
  EXPECT_EQ(platform::read_file(file).value(), removing) << "the held journal stays";
  EXPECT_FALSE(journals.trusted(record)) << "a journal left behind by its record";
  EXPECT_TRUE(journals.trusted(other)) << "another record's journal";
}

// Each file's digest is written under the name of its kind: "blake3" now,
// "sha256" as older versions wrote every one, whose half-way journals must
// still be checked with SHA-256. A folder has none. An item with no digest,
// two, one of no kind, or one that is not the 64 lower-case hex digits
// written is no journal.
TEST(Journal, EachFileDigestIsReadAsTheKindItsFieldNames) {
  using platform::DigestKind;
  const MigrationRecord record = new_migration_record(std::nullopt, "C:\\Data\\Tool", "D:\\Tool", 5);
  const std::string hex = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  const platform::ContentDigest bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                         0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a,
                                         0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
  std::string upper = hex;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
  const std::string file = R"("path": "sub\\a.txt", "folder": false, "size": 5)";
  const std::string folder = R"("path": "sub", "folder": true, "size": 0)";
  auto field = [](const char* name, const std::string& value) { return strfmt(R"(, "{}": "{}")", name, value); };
  struct Case {
    const char* name;
    std::string item;
    bool read;
    DigestKind kind = DigestKind::blake3;  // of a file read
  };
  const Case cases[] = {
      {"an older version's", file + field("sha256", hex), true, DigestKind::sha256},
      {"this version's", file + field("blake3", hex), true, DigestKind::blake3},
      {"a folder", folder, true},
      {"no digest", file, false},
      {"a digest of no kind", file + field("md5", hex), false},
      {"both kinds", file + field("sha256", hex) + field("blake3", hex), false},
      {"upper case", file + field("blake3", upper), false},
      {"a digit short", file + field("blake3", hex.substr(1)), false},
      {"a digit more", file + field("sha256", hex + "0"), false},
      {"not hex", file + field("blake3", "g" + hex.substr(1)), false},
      {"a space", file + field("blake3", " " + hex.substr(1)), false},
      {"a number", file + R"(, "blake3": 5)", false},
      {"null", file + R"(, "sha256": null)", false},
      {"a folder with a digest", folder + field("blake3", hex), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = R"({"record": )" + record_json(record).dump() + R"(, "items": [{)" + c.item + "}]}";
    auto parsed = parse_journal(text);
    ASSERT_EQ(parsed.has_value(), c.read) << (parsed ? "" : parsed.error());
    if (!parsed) {
      EXPECT_TRUE(parsed.error() == "日志的条目缺少摘要" || parsed.error() == "日志的条目摘要不对") << parsed.error();
      continue;
    }
    ASSERT_EQ(parsed->items.size(), 1u);
    const JournalItem& item = parsed->items[0];
    if (item.folder) continue;
    EXPECT_EQ(item.digest, (platform::DataDigest{c.kind, bytes}));
    // Written again (a recovery writes its phase), it keeps its kind's name.
    const std::string again = journal_text(*parsed);
    const bool old = c.kind == DigestKind::sha256;
    EXPECT_NE(again.find(strfmt(R"("{}": "{}")", old ? "sha256" : "blake3", hex)), std::string::npos) << again;
    EXPECT_EQ(again.find(old ? "blake3" : "sha256"), std::string::npos) << again;
    auto reread = parse_journal(again);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(reread->items[0].digest, item.digest);
  }
}

}  // namespace
}  // namespace marsolin::migration
