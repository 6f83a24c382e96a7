#include "system_slim/os_version.h"

#include <gtest/gtest.h>

#include "../support/scratch.h"
#include "system_slim/system_drive.h"

namespace marsolin::system_slim {
namespace {

TEST(OsVersionText, EditionDisplayVersionAndBuild) {
  struct Case {
    WindowsVersionValues v;
    std::string text;
  };
  const Case cases[] = {
      {{"Windows 10 Pro", "23H2", "22631", 4317}, "Windows 11 Pro 23H2 (Build 22631.4317)"},
      {{"Windows 10 Pro", "22H2", "19045", 5011}, "Windows 10 Pro 22H2 (Build 19045.5011)"},
      {{"Windows 10 Home", "", "21999", 1}, "Windows 10 Home (Build 21999.1)"},
      {{"Windows 10 Home", "", "22000", 1}, "Windows 11 Home (Build 22000.1)"},
      {{"Windows 10 Home", "", "+22000", 0}, "Windows 11 Home (Build +22000.0)"},
      {{"Windows 10 Home", "", "22000 ", 0}, "Windows 10 Home (Build 22000 .0)"},  // not a number
      {{"Windows 10 Home", "", "", 7}, "Windows 10 Home (Build .7)"},
      {{"Windows 10 / Windows 10 N", "", "26100", 0}, "Windows 11 / Windows 11 N (Build 26100.0)"},
      {{"Windows Server 2022", "21H2", "20348", 2}, "Windows Server 2022 21H2 (Build 20348.2)"},
      {{"", "23H2", "22631", 4317}, "Windows"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_version_text(c.v), c.text);
}

TEST(ParseBuildNumber, DigitsWithAnOptionalPlusOnly) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"22631", 22631u},           {"+22000", 22000u},           {"0", 0u},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt},         {" 22000", std::nullopt},     {"-1", std::nullopt},
      {"22000a", std::nullopt},    {"++1", std::nullopt},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(parse_build_number(text), n) << text;
}

TEST(SystemDriveLetter, FirstAsciiLetterOfSystemDrive) {
  const std::pair<std::optional<std::wstring>, char> cases[] = {
      {L"d:", 'D'}, {L"C:", 'C'}, {std::nullopt, 'C'}, {L"::", 'C'}, {L"1E:", 'E'}, {L"é:F", 'F'},
  };
  for (const auto& [value, letter] : cases) {
    test_support::ScopedVariable v(L"SYSTEMDRIVE", value);
    EXPECT_EQ(system_drive_letter(), letter) << (value ? "set" : "unset");
  }
}

}  // namespace
}  // namespace marsolin::system_slim
