// The strict readers of snapshot records and shard lines: what each refuses
// and with which words, and what the good ones read back, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/json_read.h"

#include "disk_growth/snapshot.h"
#include "disk_growth/snapshot_json.h"

namespace marsolin::disk_growth {
namespace {

struct Refused {
  const char* name;
  std::string text;
  std::string error;
};

std::string line(const std::string& body) { return "{" + body + "}"; }
const std::string k_good_line = R"("parent":"c:/a","name":"x","size":1,"modified":2)";

TEST(ShardLineReader, RefusesEachBrokenLineWithItsText) {
  const Refused cases[] = {
      {"empty", "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"white space only", "  ",
       "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"truncated mid-line", R"({"parent":"c:/a","name":"x","si)",
       "[json.exception.parse_error.101] parse error at line 1, column 32: syntax error while parsing object key - "
       "invalid string: missing closing quote; last read: '\"si'; expected string literal"},
      {"truncated mid-string", R"({"parent":"c:/a)",
       "[json.exception.parse_error.101] parse error at line 1, column 16: syntax error while parsing value - invalid "
       "string: missing closing quote; last read: '\"c:/a'"},
      {"truncated mid-number", R"({"parent":"c:/a","name":"x","size":12)",
       "[json.exception.parse_error.101] parse error at line 1, column 38: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"truncated mid-escape", R"({"parent":"c:/a\u00)",
       "[json.exception.parse_error.101] parse error at line 1, column 20: syntax error while parsing value - invalid "
       "string: '\\u' must be followed by 4 hex digits; last read: '\"c:/a\\u00'"},
      {"truncated after a key", R"({"parent")",
       "[json.exception.parse_error.101] parse error at line 1, column 10: syntax error while parsing object separator "
       "- unexpected end of input; expected ':'"},
      {"no closing brace", R"({"parent":"c:/a","name":"x","size":1)",
       "[json.exception.parse_error.101] parse error at line 1, column 37: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"size as text", line(R"("parent":"c:/a","name":"x","size":"1")"),
       "invalid type: string \"1\", expected u64 at `size`"},
      {"size fractional", line(R"("parent":"c:/a","name":"x","size":1.5)"),
       "invalid type: floating point `1.5`, expected u64 at `size`"},
      {"size with exponent", line(R"("parent":"c:/a","name":"x","size":1e3)"),
       "invalid type: floating point `1000.0`, expected u64 at `size`"},
      {"size negative", line(R"("parent":"c:/a","name":"x","size":-1)"),
       "invalid value: integer `-1`, expected u64 at `size`"},
      {"size true", line(R"("parent":"c:/a","name":"x","size":true)"),
       "invalid type: boolean `true`, expected u64 at `size`"},
      {"size null", line(R"("parent":"c:/a","name":"x","size":null)"), "invalid type: null, expected u64 at `size`"},
      {"size past u64", line(R"("parent":"c:/a","name":"x","size":18446744073709551616)"),
       "invalid type: floating point `18446744073709551616.0`, expected u64 at `size`"},
      {"size a list", line(R"("parent":"c:/a","name":"x","size":[1])"),
       "invalid type: sequence, expected u64 at `size`"},
      {"parent a number", line(R"("parent":5,"name":"x","size":1)"),
       "invalid type: integer `5`, expected a string at `parent`"},
      {"name an object", line(R"("parent":"c:/a","name":{},"size":1)"),
       "invalid type: map, expected a string at `name`"},
      {"modified fractional", line(R"("parent":"c:/a","name":"x","size":1,"modified":1.5)"),
       "invalid type: floating point `1.5`, expected i64 at `modified`"},
      {"modified as text", line(R"("parent":"c:/a","name":"x","size":1,"modified":"1")"),
       "invalid type: string \"1\", expected i64 at `modified`"},
      {"modified past i64", line(R"("parent":"c:/a","name":"x","size":1,"modified":9223372036854775808)"),
       "invalid value: 9223372036854775808 out of range for i64 at `modified`"},
      {"modified below i64", line(R"("parent":"c:/a","name":"x","size":1,"modified":-9223372036854775809)"),
       "invalid type: floating point `-9223372036854775808.0`, expected i64 at `modified`"},
      {"missing parent", line(R"("name":"x","size":1)"), "missing field `parent`"},
      {"missing name", line(R"("parent":"c:/a","size":1)"), "missing field `name`"},
      {"missing size", line(R"("parent":"c:/a","name":"x")"), "missing field `size`"},
      {"repeated parent", line(R"("parent":"c:/a","parent":"c:/b","name":"x","size":1)"), "duplicate field `parent`"},
      {"repeated unknown key", line(k_good_line + R"(,"x":1,"x":2)"), "duplicate field `x`"},
      {"repeated key spelt with an escape", line(k_good_line + R"(,"p\u0061rent":"c:/b")"), "duplicate field `parent`"},
      {"repeated key inside an unknown value", line(k_good_line + R"(,"x":{"a":1,"a":1})"), "duplicate field `a`"},
      {"repeated key after a wrong type", line(R"("size":"1","size":1,"parent":"c:/a","name":"x")"),
       "duplicate field `size`"},
      {"wrong type, then cut short", R"({"size":"1","parent":"c:/a")",
       "[json.exception.parse_error.101] parse error at line 1, column 28: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"wrong type, then trailing data", line(R"("size":"1","parent":"c:/a","name":"x")") + "x",
       "[json.exception.parse_error.101] parse error at line 1, column 40: syntax error while parsing value - invalid "
       "literal; last read: '\"x\"}x'; expected end of input"},
      {"two wrong types: the first in field order", line(R"("size":"1","parent":5,"name":"x")"),
       "invalid type: integer `5`, expected a string at `parent`"},
      {"trailing word", line(k_good_line) + " x",
       "[json.exception.parse_error.101] parse error at line 1, column 52: syntax error while parsing value - invalid "
       "literal; last read: '2} x'; expected end of input"},
      {"trailing object", line(k_good_line) + "{}",
       "[json.exception.parse_error.101] parse error at line 1, column 51: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"trailing comma", line(k_good_line) + ",",
       "[json.exception.parse_error.101] parse error at line 1, column 51: syntax error while parsing value - "
       "unexpected ','; expected end of input"},
      {"comma before the brace", "{" + k_good_line + ",}",
       "[json.exception.parse_error.101] parse error at line 1, column 51: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {"a list", "[]", "invalid type: sequence, expected a map"},
      {"a text", R"("x")", "invalid type: string \"x\", expected a map"},
      {"a number", "1", "invalid type: integer `1`, expected a map"},
      {"byte-order mark", "\xEF\xBB\xBF" + line(k_good_line), "expected value at line 1 column 1"},
      {"invalid UTF-8 byte",
       line(R"("parent":"c:/a","name":")"
            "\xFF"
            R"(","size":1)"),
       "stream did not contain valid UTF-8"},
      {"overlong UTF-8",
       line(R"("parent":"c:/a","name":")"
            "\xC0\xAF"
            R"(","size":1)"),
       "stream did not contain valid UTF-8"},
      {"UTF-8 surrogate",
       line(R"("parent":"c:/a","name":")"
            "\xED\xA0\x80"
            R"(","size":1)"),
       "stream did not contain valid UTF-8"},
      {"cut UTF-8 sequence",
       line(R"("parent":"c:/a","name":")"
            "\xE5\x90"
            R"(","size":1)"),
       "stream did not contain valid UTF-8"},
      {"raw control character",
       line(R"("parent":"c:/a","name":")"
            "\x01"
            R"(","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing value - invalid "
       "string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"<U+0001>'"},
      {"raw tab in a string",
       line(R"("parent":"c:/a","name":")"
            "\t"
            R"(","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 26: syntax error while parsing value - invalid "
       "string: control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"<U+0009>'"},
      {"unknown escape", line(R"("parent":"c:/a","name":"\x","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 27: syntax error while parsing value - invalid "
       "string: forbidden character after backslash; last read: '\"\\x'"},
      {"short unicode escape", line(R"("parent":"c:/a","name":"\u12","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 30: syntax error while parsing value - invalid "
       "string: '\\u' must be followed by 4 hex digits; last read: '\"\\u12\"'"},
      {"lone low surrogate", line(R"("parent":"c:/a","name":"\udc00","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 31: syntax error while parsing value - invalid "
       "string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"},
      {"high surrogate alone", line(R"("parent":"c:/a","name":"\ud800x","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 32: syntax error while parsing value - invalid "
       "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800x'"},
      {"high surrogate, then no low one", line(R"("parent":"c:/a","name":"\ud800\u0041","size":1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 37: syntax error while parsing value - invalid "
       "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\\u0041'"},
      {"NUL after the object, then invalid UTF-8", line(k_good_line) + std::string(1, '\0') + "\xFF",
       "stream did not contain valid UTF-8"},
      {"leading zero", line(R"("parent":"c:/a","name":"x","size":01)"),
       "[json.exception.parse_error.101] parse error at line 1, column 37: syntax error while parsing object - "
       "unexpected number literal; expected '}'"},
      {"plus sign", line(R"("parent":"c:/a","name":"x","size":+1)"),
       "[json.exception.parse_error.101] parse error at line 1, column 36: syntax error while parsing value - invalid "
       "literal; last read: '\"size\":+'"},
      {"bare minus", line(R"("parent":"c:/a","name":"x","size":-)"),
       "[json.exception.parse_error.101] parse error at line 1, column 37: syntax error while parsing value - invalid "
       "number; expected digit after '-'; last read: '-}'"},
      {"dot without digits", line(R"("parent":"c:/a","name":"x","size":1.)"),
       "[json.exception.parse_error.101] parse error at line 1, column 38: syntax error while parsing value - invalid "
       "number; expected digit after '.'; last read: '1.}'"},
      {"key without quotes", R"({parent:"c:/a","name":"x","size":1})",
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - "
       "invalid literal; last read: '{p'; expected string literal"},
      {"single quotes", R"({'parent':"c:/a","name":"x","size":1})",
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - "
       "invalid literal; last read: '{''; expected string literal"},
      {"misspelt literal", line(k_good_line + R"(,"x":nul)"),
       "[json.exception.parse_error.101] parse error at line 1, column 58: syntax error while parsing value - invalid "
       "literal; last read: '\"x\":nul}'"},
  };
  for (const auto& c : cases) {
    auto r = parse_shard_line(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

struct GoodLine {
  const char* name;
  std::string text;
  DiskFileShardEntry want;
  bool quick = true;  // false: a form the quick reader leaves to the document
};

TEST(ShardLineReader, ReadsGoodLinesExactly) {
  const GoodLine cases[] = {
      {"plain", line(k_good_line), {"c:/a", "x", 1, 2}},
      {"escapes",
       line(R"("parent":"c:/a\/b","name":"q\"b\\s\b\f\n\r\t\u0001\u001f\u00e9\u4e2d\ud83d\ude00\u0000z","size":1)"),
       {"c:/a/b",
        std::string("q\"b\\s\b\f\n\r\t\x01\x1f\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80") + std::string(1, '\0') + "z", 1,
        0}},
      {"raw UTF-8",
       line(R"("parent":"c:/文档","name":"报告 ✓ 😀.txt","size":3,"modified":4)"),
       {"c:/文档", "报告 ✓ 😀.txt", 3, 4}},
      {"negative modified", line(R"("parent":"c:/a","name":"x","size":1,"modified":-5)"), {"c:/a", "x", 1, -5}},
      {"widest numbers",
       line(R"("parent":"c:/a","name":"x","size":18446744073709551615,"modified":-9223372036854775808)"),
       {"c:/a", "x", UINT64_MAX, INT64_MIN}},
      {"largest modified",
       line(R"("parent":"c:/a","name":"x","size":0,"modified":9223372036854775807)"),
       {"c:/a", "x", 0, INT64_MAX}},
      {"minus zero", line(R"("parent":"c:/a","name":"x","size":-0,"modified":-0)"), {"c:/a", "x", 0, 0}},
      {"modified absent", line(R"("parent":"c:/a","name":"x","size":7)"), {"c:/a", "x", 7, 0}},
      {"any order, white space",
       " \t\r\n{ \"size\" : 1 ,\n\"modified\":2,\"name\" :\"x\", \"parent\":\"c:/a\" } \r\n",
       {"c:/a", "x", 1, 2}},
      {"unknown keys of every kind",
       line(
           R"("u":"s","parent":"c:/a","n":null,"t":true,"f":false,"name":"x","d":-1.5e-3,"size":1,"o":{"a":[1,{"b":{}}],"c":[]},"l":[[],{}])"),
       {"c:/a", "x", 1, 0},
       false},
      // The parser takes a NUL byte outside a string for the end of the text.
      {"NUL after the object", line(k_good_line) + std::string(1, '\0') + "x", {"c:/a", "x", 1, 2}},
      {"empty texts", line(R"("parent":"","name":"","size":0)"), {"", "", 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = parse_shard_line(c.text);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->parent, c.want.parent) << c.name;
    EXPECT_EQ(r->name, c.want.name) << c.name;
    EXPECT_EQ(r->size, c.want.size) << c.name;
    EXPECT_EQ(r->modified, c.want.modified) << c.name;
    DiskFileShardEntry quick;
    EXPECT_EQ(quick_read_shard_line(c.text, quick), c.quick) << c.name;
  }
}

std::string record(const std::string& entries, const std::string& rest = R"(,"version":2)") {
  return R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[)" +
         entries + "]" + rest + "}";
}
const std::string k_entry = R"({"path":"c:/","size":1,"depth":0,"modified":3})";

TEST(SnapshotRecordReader, RefusesEachBrokenRecordWithItsText) {
  const Refused cases[] = {
      {"empty", "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"truncated mid-entries", record(k_entry).substr(0, 110),
       "[json.exception.parse_error.101] parse error at line 1, column 111: syntax error while parsing object key - "
       "invalid string: missing closing quote; last read: '\"'; expected string literal"},
      {"truncated in an entry's string", R"({"timestamp":1,"entries":[{"path":"c:/)",
       "[json.exception.parse_error.101] parse error at line 1, column 39: syntax error while parsing value - invalid "
       "string: missing closing quote; last read: '\"c:/'"},
      {"truncated mid-number", R"({"timestamp":12)",
       "[json.exception.parse_error.101] parse error at line 1, column 16: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"trailing data", record(k_entry) + "]",
       "[json.exception.parse_error.101] parse error at line 1, column 156: syntax error while parsing value - "
       "unexpected ']'; expected end of input"},
      {"two records", record(k_entry) + record(k_entry),
       "[json.exception.parse_error.101] parse error at line 1, column 156: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"a list", "[]", "invalid type: sequence, expected a map"},
      {"missing timestamp",
       R"({"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[],"version":2})",
       "missing field `timestamp`"},
      {"missing entries",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","version":2})",
       "missing field `entries`"},
      {"missing version", record(k_entry, ""), "missing field `version`"},
      {"timestamp fractional",
       R"({"timestamp":1.0,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[],"version":2})",
       "invalid type: floating point `1.0`, expected i64 at `timestamp`"},
      {"timestamp past i64",
       R"({"timestamp":9223372036854775808,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[],"version":2})",
       "invalid value: 9223372036854775808 out of range for i64 at `timestamp`"},
      {"date a number",
       R"({"timestamp":1,"date":1,"total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[],"version":2})",
       "invalid type: integer `1`, expected a string at `date`"},
      {"total_size negative",
       R"({"timestamp":1,"date":"d","total_size":-1,"total_files_scanned":1,"root_path":"C:\\","entries":[],"version":2})",
       "invalid value: integer `-1`, expected u64 at `total_size`"},
      {"total_files_scanned text",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":"1","root_path":"C:\\","entries":[],"version":2})",
       "invalid type: string \"1\", expected u64 at `total_files_scanned`"},
      {"root_path null",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":null,"entries":[],"version":2})",
       "invalid type: null, expected a string at `root_path`"},
      {"entries an object",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":{},"version":2})",
       "invalid type: map, expected a sequence at `entries`"},
      {"entry a number", record("1"), "invalid type: integer `1`, expected struct DiskSnapshotEntry"},
      {"entry a list", record("[]"), "invalid type: sequence, expected struct DiskSnapshotEntry"},
      {"entry without path", record(R"({"size":1,"depth":0})"), "missing field `path`"},
      {"entry without size", record(R"({"path":"c:/","depth":0})"), "missing field `size`"},
      {"entry without depth", record(R"({"path":"c:/","size":1})"), "missing field `depth`"},
      {"depth 256", record(R"({"path":"c:/","size":1,"depth":256})"),
       "invalid value: integer `256`, expected u8 at `depth`"},
      {"depth negative", record(R"({"path":"c:/","size":1,"depth":-1})"),
       "invalid value: integer `-1`, expected u8 at `depth`"},
      {"entry modified fractional", record(R"({"path":"c:/","size":1,"depth":0,"modified":0.5})"),
       "invalid type: floating point `0.5`, expected i64 at `modified`"},
      {"second entry broken", record(k_entry + R"(,{"path":"c:/a","size":"1","depth":1})"),
       "invalid type: string \"1\", expected u64 at `size`"},
      {"entry fields checked in order", record(R"({"depth":300,"size":-1,"path":1})"),
       "invalid type: integer `1`, expected a string at `path`"},
      {"repeated key inside an entry", record(R"({"path":"c:/","path":"c:/","size":1,"depth":0})"),
       "duplicate field `path`"},
      {"file_entries an object", record(k_entry, R"(,"file_entries":{},"version":2)"),
       "invalid type: map, expected a sequence at `file_entries`"},
      {"file entry without size", record(k_entry, R"(,"file_entries":[{"path":"c:/x"}],"version":2)"),
       "missing field `size`"},
      {"file entry a text", record(k_entry, R"(,"file_entries":["c:/x"],"version":2)"),
       "invalid type: string \"c:/x\", expected struct FileSnapshotEntry"},
      {"version 256", record(k_entry, R"(,"version":256)"), "invalid value: integer `256`, expected u8 at `version`"},
      {"version text", record(k_entry, R"(,"version":"2")"), "invalid type: string \"2\", expected u8 at `version`"},
      {"repeated version", record(k_entry, R"(,"version":2,"version":2)"), "duplicate field `version`"},
      {"root_path wrong and entry wrong: root_path first",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":5,"entries":[{"path":1,"size":1,"depth":0}],"version":2})",
       "invalid type: integer `5`, expected a string at `root_path`"},
      {"version wrong and timestamp wrong: timestamp first",
       R"({"version":"x","timestamp":"x","date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[]})",
       "invalid type: string \"x\", expected i64 at `timestamp`"},
      {"entry wrong and duplicate later: the duplicate",
       record(R"({"path":1,"size":1,"depth":0})", R"(,"version":2,"date":"e")"), "duplicate field `date`"},
      {"invalid UTF-8 in the root path",
       R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:)"
       "\xC3"
       R"(","entries":[],"version":2})",
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = parse_disk_snapshot(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(SnapshotRecordReader, ReadsGoodRecordsExactly) {
  auto r = parse_disk_snapshot(
      " {\"root_path\":\"C:\\\\\",\"extra\":{\"entries\":[1]},\"entries\":[{\"modified\":-7,\"depth\":255,\"path\":"
      "\"c:/\\u6587\\\"q\\\"\",\"size\":18446744073709551615},{\"path\":\"c:/文档\",\"size\":0,\"depth\":1,"
      "\"other\":[1.5]}],\"version\":2,\"timestamp\":-9223372036854775808,\"date\":\"2025-03-01 "
      "09:45:12\",\"total_size\":18446744073709551615,\"total_files_scanned\":0,\"file_entries\":[{\"path\":\"c:/"
      "x\",\"size\":5,\"modified\":-1},{\"size\":6,\"path\":\"c:/y\"}]}\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->timestamp, INT64_MIN);
  EXPECT_EQ(r->date, "2025-03-01 09:45:12");
  EXPECT_EQ(r->total_size, UINT64_MAX);
  EXPECT_EQ(r->total_files_scanned, 0u);
  EXPECT_EQ(r->root_path, "C:\\");
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[0].path, "c:/文\"q\"");
  EXPECT_EQ(r->entries[0].size, UINT64_MAX);
  EXPECT_EQ(r->entries[0].depth, 255);
  EXPECT_EQ(r->entries[0].modified, -7);
  EXPECT_EQ(r->entries[1].path, "c:/文档");
  EXPECT_EQ(r->entries[1].size, 0u);
  EXPECT_EQ(r->entries[1].depth, 1);
  EXPECT_EQ(r->entries[1].modified, 0);
  ASSERT_EQ(r->file_entries.size(), 2u);
  EXPECT_EQ(r->file_entries[0].path, "c:/x");
  EXPECT_EQ(r->file_entries[0].size, 5u);
  EXPECT_EQ(r->file_entries[0].modified, -1);
  EXPECT_EQ(r->file_entries[1].path, "c:/y");
  EXPECT_EQ(r->file_entries[1].modified, 0);
  EXPECT_EQ(r->version, 2);

  auto empty = parse_disk_snapshot(record("", R"(,"version":0)"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_TRUE(empty->file_entries.empty());
  EXPECT_EQ(empty->version, 0);
}

// Lines broken at random: whatever the quick reader takes, the document
// reader takes too, with the same values.
bool same_as_document(const std::string& text, const DiskFileShardEntry& quick) {
  auto doc = parse_json_document(text);
  if (!doc || !doc->is_object()) return false;
  const Json& o = *doc;
  auto whole = [](const Json& v, std::int64_t& out) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(v.get<std::uint64_t>());
      return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.get<std::int64_t>();
    return true;
  };
  if (!o.contains("parent") || !o["parent"].is_string() || o["parent"].get<std::string>() != quick.parent) return false;
  if (!o.contains("name") || !o["name"].is_string() || o["name"].get<std::string>() != quick.name) return false;
  if (!o.contains("size")) return false;
  const Json& size = o["size"];
  bool size_same = size.is_number_unsigned()
                       ? size.get<std::uint64_t>() == quick.size
                       : size.is_number_integer() && size.get<std::int64_t>() == 0 && quick.size == 0;
  if (!size_same) return false;
  std::int64_t modified = 0;
  if (o.contains("modified") && !whole(o["modified"], modified)) return false;
  return modified == quick.modified;
}

TEST(ShardLineReader, QuickReaderNeverTakesWhatTheDocumentRefuses) {
  const std::string seeds[] = {
      line(k_good_line),
      line(
          R"("parent":"c:/\u00e9\"","name":"a\\b\ud83d\ude00\n","size":18446744073709551615,"modified":-9223372036854775808)"),
      line(R"("size":0,"x":"y","name":"名字","t":true,"parent":"c:/","n":null,"i":-12)"),
  };
  const std::string alphabet =
      std::string("{}[]\",:\\u0123456789abcdefABCDEF.-+eE tfnrl\t\r\n\x7f\xc3\xa9\xed\xa0\x80\xff") +
      std::string(1, '\0') + "\x01";
  std::mt19937 random(20251216);
  std::size_t taken = 0;
  for (int round = 0; round < 30'000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0 && !text.empty(); --edits) {
      std::size_t at = random() % text.size();
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0: text[at] = c; break;
        case 1: text.erase(at, 1); break;
        case 2: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.resize(at); break;
      }
    }
    DiskFileShardEntry quick;
    if (!quick_read_shard_line(text, quick)) continue;
    ++taken;
    ASSERT_TRUE(same_as_document(text, quick)) << testing::PrintToString(text);
  }
  EXPECT_GT(taken, 1000u);  // the edits leave enough lines whole to matter
}

// Every name a file can have, and then some: the marks, every control
// character, DEL, slashes, and UTF-8 of two, three and four bytes.
std::vector<std::string> tricky_names() {
  std::vector<std::string> names = {"",
                                    "plain.txt",
                                    "say \"hi\".txt",
                                    "back\\slash\\",
                                    "a/b",
                                    "\x7f",
                                    "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
                                    std::string("nul\0in", 6)};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  names.push_back(controls);
  return names;
}

TEST(SnapshotWriter, ShardLinesAreTheDocumentsOwnBytes) {
  for (const auto& name : tricky_names()) {
    for (auto [size, modified] :
         {std::pair<std::uint64_t, std::int64_t>{0, 0}, {UINT64_MAX, INT64_MIN}, {7, INT64_MAX}}) {
      std::string line;
      ASSERT_TRUE(append_shard_line(line, "c:/" + name, name, size, modified)) << name;
      EXPECT_EQ(line, Json(DiskFileShardEntry{"c:/" + name, name, size, modified}).dump()) << name;
      auto back = parse_shard_line(line);
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(back->name, name);
    }
  }
}

TEST(SnapshotWriter, RecordsAreTheDocumentsOwnBytes) {
  DiskSnapshot s;
  s.timestamp = INT64_MIN;
  s.date = "2025-03-01 09:45:12";
  s.total_size = UINT64_MAX;
  s.total_files_scanned = 3;
  s.root_path = "C:\\";
  for (const auto& name : tricky_names()) {
    s.entries.push_back({"c:/" + name, 5, 255, -1});
    s.file_entries.push_back({"c:/" + name + "/f", UINT64_MAX, INT64_MAX});
  }
  s.version = 2;
  std::string text;
  ASSERT_TRUE(append_disk_snapshot(text, s));
  EXPECT_EQ(text, Json(s).dump());
  DiskSnapshot back;
  ASSERT_TRUE(quick_read_disk_snapshot(text, back));
  EXPECT_EQ(back.entries, s.entries);
  ASSERT_EQ(back.file_entries.size(), s.file_entries.size());
  EXPECT_EQ(back.file_entries.back().path, s.file_entries.back().path);
  EXPECT_EQ(back.timestamp, s.timestamp);
  EXPECT_EQ(back.total_size, s.total_size);

  DiskSnapshot empty;
  text.clear();
  ASSERT_TRUE(append_disk_snapshot(text, empty));
  EXPECT_EQ(text, Json(empty).dump());
}

// Text that is not UTF-8 is left to the document's dump, whose refusal the
// store passes on.
TEST(SnapshotWriter, TextThatIsNotUtf8IsNotWritten) {
  for (std::string bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "cut \xE4\xB8"}) {
    std::string line;
    EXPECT_FALSE(append_shard_line(line, "c:/", bad, 1, 1));
    EXPECT_THROW((void)Json(DiskFileShardEntry{"c:/", bad, 1, 1}).dump(), Json::exception);
    DiskSnapshot s;
    s.root_path = bad;
    std::string text;
    EXPECT_FALSE(append_disk_snapshot(text, s));
  }
}

}  // namespace
}  // namespace marsolin::disk_growth
