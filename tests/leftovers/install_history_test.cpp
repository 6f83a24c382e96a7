// The install history: its layout (read back by Python's json), malformed
// files replaced, an unreadable one left alone, and scans at once keeping
// each other's names.
#include "scanner/leftovers/install_history.h"

#include <gtest/gtest.h>

#include <thread>

#include "common.h"
#include "platform/files.h"
#include "scanner/leftovers/app_map.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::FixtureDir;
using marsolin::testing::read_text;
using marsolin::testing::write_text;
using Names = std::set<std::string>;

LeftoverScanServices history_only(const fs::path& data) {
  LeftoverScanServices s;
  s.registered_programs = [] { return std::vector<RegisteredValues>{}; };
  s.portable_roots = [] { return std::vector<fs::path>{}; };
  s.data_directory = [data] { return data; };
  return s;
}

TEST(InstallHistory, TheFileLayout) {
  EXPECT_EQ(install_history_text({}), "[]");
  EXPECT_EQ(install_history_text({"b", "a"}), "[\n  \"a\",\n  \"b\"\n]");
  FixtureDir dir("lo-history");
  auto data = dir / "data" / "nested";  // made with its parents
  exchange_install_history([&] { return data; }, read_history_file, {"zeta", "ǆemal 工具", "a\"b\\c"});
  const auto text = read_text(data / k_install_history_file);
  EXPECT_EQ(text, "[\n  \"a\\\"b\\\\c\",\n  \"zeta\",\n  \"ǆemal 工具\"\n]");
  write_text(testing::k_shared / "out" / "install_history.json", text);
}

TEST(InstallHistory, ParsingAcceptsOnlyAnArrayOfTexts) {
  struct Case {
    const char* text;
    std::optional<Names> names;
  } cases[] = {
      {" \r\n[\"a\", \"b\", \"a\"]\t\n", Names{"a", "b"}},
      {"[]", Names{}},
      {"{\"a\": 1}", std::nullopt},
      {"[\"a\", 1]", std::nullopt},
      {"[\"a\"] x", std::nullopt},
      {"[\"a\"][\"b\"]", std::nullopt},
      {"", std::nullopt},
      {"[\"\xff\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_install_history(c.text);
    EXPECT_EQ(parsed.has_value(), c.names.has_value());
    if (parsed && c.names) {
      EXPECT_EQ(*parsed, *c.names);
    }
  }
}

TEST(InstallHistory, AMalformedFileCountsAsEmptyAndIsReplacedByTheCurrentNames) {
  for (const char* bad : {"{\"oldname\": 1}", "[\"oldname\", 1]"}) {
    SCOPED_TRACE(bad);
    FixtureDir dir("lo-history");
    write_text(dir / k_install_history_file, bad);
    auto read = exchange_install_history([&] { return dir.path(); }, read_history_file, {"now"});
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(read_text(dir / k_install_history_file), "[\n  \"now\"\n]");
  }
}

TEST(InstallHistory, AFileThatCannotBeReadIsLeftAsItWas) {
  FixtureDir dir("lo-history");
  const std::string before = "[\n  \"learned\"\n]";
  write_text(dir / k_install_history_file, before);
  auto services = history_only(dir.path());
  services.read_history = [](const fs::path&) -> Result<std::optional<std::string>> {
    return err("另一个程序正在使用此文件，进程无法访问。 (os error 32)");
  };
  services.portable_roots = [&] { return std::vector<fs::path>{dir / "apps"}; };
  write_text(dir / "apps" / "Fresh" / "fresh.exe", "x");
  auto map = build_installed_app_map(services);
  EXPECT_EQ(map.known_folder_names, Names{"fresh"});
  EXPECT_TRUE(map.history_candidates.empty());
  EXPECT_EQ(read_text(dir / k_install_history_file), before);
  // The real reader tells a missing file (an empty history, written) from a present one.
  auto missing = read_history_file(dir / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(InstallHistory, TwoScansAtOnceKeepBothSetsOfNames) {
  FixtureDir dir("lo-history");
  write_text(dir / k_install_history_file, "[\"old\"]");
  // Each reader, once it has read, waits long enough for the other to read
  // the same file too, unless the exchanges take turns.
  std::atomic<int> read_count{0};
  auto slow_reader = [&](const fs::path& file) {
    auto got = read_history_file(file);
    ++read_count;
    for (int i = 0; i < 50 && read_count.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return got;
  };
  Names first_read, second_read;
  std::thread one([&] { first_read = exchange_install_history([&] { return dir.path(); }, slow_reader, {"alpha"}); });
  std::thread two([&] { second_read = exchange_install_history([&] { return dir.path(); }, slow_reader, {"beta"}); });
  one.join();
  two.join();
  auto final_names = parse_install_history(read_text(dir / k_install_history_file));
  ASSERT_TRUE(final_names);
  EXPECT_EQ(*final_names, (Names{"alpha", "beta", "old"}));
  EXPECT_EQ(first_read.size() + second_read.size(), 3u);  // one saw "old", the other "old" and the first's name
}

TEST(InstallHistory, ANameBecomesACandidateOnceItsProgramIsGone) {
  FixtureDir dir("lo-history");
  auto services = history_only(dir.path());
  std::vector<RegisteredValues> programs = {{.display_name = "Plovdak", .install_location = R"(C:\Apps\Plovdak)"}};
  services.registered_programs = [&] { return programs; };
  auto first = build_installed_app_map(services);
  EXPECT_TRUE(first.history_candidates.empty());  // no history yet
  EXPECT_TRUE(first.known_folder_names.contains("plovdak"));
  programs.clear();
  auto second = build_installed_app_map(services);
  EXPECT_EQ(second.history_candidates, (Names{"apps", "plovdak"}));
  EXPECT_EQ(uninstalled_app_for_name(second, "plovdak-cache"), "plovdak");
  auto third = build_installed_app_map(services);
  EXPECT_EQ(third.history_candidates, second.history_candidates);
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
