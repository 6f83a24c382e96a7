// The deep-junk path classifier: the cases that decide its rule order, and
// the promise that its pre-filter never turns away a path the rules place.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scanner/junk/deep_junk_classifier.h"

namespace marsolin::scanner::junk {
namespace {

TEST(DeepJunkClassifier, PlacesPathsByTheFirstRuleThatHolds) {
  struct Case {
    const char* path;
    int code;
  } cases[] = {
      {"D:\\data\\cache\\x.bin", 255},
      {"", 255},
      {"C:\\WINDOWS\\TEMP\\A.TMP", 0},
      {"c:\\windows\\temp\\a.tmp", 0},
      {"C:/Windows/Temp/a.tmp", 0},
      {"C:\\Windows\\SystemTemp\\x", 0},
      {"C:\\Users\\a\\AppData\\Local\\Temp\\x.tmp", 0},
      {"C:\\Windows\\System32\\d3d_cache\\x", 17},
      {"C:\\Users\\a\\AppData\\Local\\NVIDIA\\GLCache\\x", 17},
      {"C:\\ProgramData\\Microsoft\\Windows Defender\\Support\\x.log", 6},
      {"C:\\ProgramData\\Microsoft\\Windows Defender\\Scans\\mpcache-1.bin", 255},
      {"C:\\Windows.old\\Windows\\System32\\x.dll", 10},
      {"D:\\$WINDOWS.~BT\\Sources\\x", 10},
      {"C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache\\Cache_Data\\f_000001", 2},
      {"C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\IndexedDB\\x", 255},
      {"C:\\Users\\a\\AppData\\Roaming\\discord\\Cache\\x", 11},
      {"D:\\Games\\Steam\\steamapps\\shadercache\\1\\x", 12},
      {"C:\\Users\\a\\AppData\\Local\\CrashDumps\\app.exe.1.dmp", 11},
      {"C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue\\r\\x.wer", 14},
      {"C:\\Users\\a\\AppData\\Local\\cache", 255},
      {"C:\\Users\\a\\AppData\\Local\\my\\Cache_Data\\x", 255},
      {"C:\\Users\\a\\AppData\\LocalLow\\Game\\.cache\\x", 11},
      {"C:\\Windows\\MEMORY.DMP", 9},
      {"C:\\Windows\\LiveKernelReports\\x.dmp", 9},
      {"C:\\Windows\\Minidump\\x.dmp", 14},
      {"C:\\Windows\\Logs\\CBS\\CBS.log", 255},
      {"C:\\Windows\\Logs\\WindowsUpdate\\x.etl", 8},
      {"C:\\Windows\\Logs\\x.txt", 255},
      {"C:\\Windows\\Logs\\.log", 255},
      {"C:\\Windows\\Panther\\setup.xml", 8},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\Explorer\\thumbcache_256.db", 7},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\Explorer\\iconcache_.db", 7},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\Explorer\\IconCache.db", 7},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\Explorer\\thumbcache.db", 255},
      {"C:\\Users\\a\\AppData\\Local\\Packages\\App\\AC\\INetCache\\x", 255},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\INetCache\\IE\\x", 2},
      {"C:\\Windows\\Prefetch\\A.pf", 1},
      {"C:\\Windows\\SoftwareDistribution\\Download\\x.cab", 4},
      {"C:\\Windows\\SoftwareDistribution\\DeliveryOptimization\\x", 5},
      {"C:\\Windows\\Installer\\$PatchCache$\\x.msp", 15},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\WebCache\\V01.log", 11},
      {"C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\FontCache\\f.dat", 13},
      {"C:\\Users\\a\\AppData\\Local\\Microsoft\\Windows\\Clipboard\\x", 16},
      {"C:\\Program Files\\Google\\Chrome\\Application\\Cache\\x", 255},
      {"C:\\$Recycle.Bin\\S-1\\$RAB\\Temp\\x", 255},
      {"C:\\Windows\\System32\\config\\SYSTEM", 255},
      {"C:\\Windows\\notepad.exe", 255},
  };
  std::string scratch;
  for (const auto& c : cases) {
    EXPECT_EQ(int(classify_deep_junk_path(c.path, scratch)), c.code) << c.path;
  }
}

// Random paths built from markers, near-markers, separators and case: a
// path the pre-filter rejects must be one the rules reject too.
TEST(DeepJunkClassifier, PrefilterNeverRejectsWhatTheRulesPlace) {
  const char* pieces[] = {"appdata",
                          "local",
                          "temp",
                          "windows",
                          "programdata",
                          "windows.old",
                          "$windows.~bt",
                          "google",
                          "chrome",
                          "user data",
                          "cache",
                          "microsoft",
                          "edge",
                          "teams",
                          "steam",
                          "discord",
                          "slack",
                          "packages",
                          "explorer",
                          "thumbcache_1.db",
                          "logs",
                          "x.log",
                          "d3dscache",
                          "nvidia",
                          "dxcache",
                          "wer",
                          "crashdumps",
                          "mozilla",
                          "firefox",
                          "profiles",
                          "cache2",
                          "netease",
                          "cloudmusic",
                          "tencent",
                          "qqmusic",
                          "qqbrowser",
                          "memory.dmp",
                          "softwaredistribution",
                          "download",
                          "prefetch",
                          "appdat",
                          "window",
                          "c:",
                          "x",
                          ""};
  std::mt19937 rng(20261214);
  std::string scratch, normal;
  int placed = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string path;
    int count = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < count; ++i) {
      if (rng() % 8) path += (rng() % 3 == 0) ? '/' : '\\';
      std::string piece = pieces[rng() % std::size(pieces)];
      for (char& ch : piece) {
        if (rng() % 2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      path += piece;
    }
    normal.clear();
    for (char ch : path)
      normal.push_back(ch == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    std::uint8_t rules = deep_junk_rules(normal);
    if (rules != 255) ++placed;
    if (!deep_junk_prefilter(path)) {
      ASSERT_EQ(int(rules), 255) << path;
    }
    ASSERT_EQ(classify_deep_junk_path(path, scratch), deep_junk_prefilter(path) ? rules : 255) << path;
  }
  EXPECT_GT(placed, 1000);  // the mix does reach the rules
}

}  // namespace
}  // namespace marsolin::scanner::junk
