// The environment a started tool gets, decided from the machine's set and the
// logon facts alone, and the cmd lines the starter lets through. What Wine
// cannot show (cmd's AutoRun, a real PowerShell's module search) rests on
// these decisions.
#include "platform/tool_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/string_bounds.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

LogonFacts facts(bool elevated) {
  LogonFacts f;
  f.windows_folder = L"C:\\Windows";
  f.system_folder = L"C:\\Windows\\system32";
  f.program_data = L"C:\\ProgramData";
  f.program_files = L"C:\\Program Files";
  f.program_files_x86 = L"C:\\Program Files (x86)";
  f.common_files = L"C:\\Program Files\\Common Files";
  f.common_files_x86 = L"C:\\Program Files (x86)\\Common Files";
  f.public_folder = L"C:\\Users\\Public";
  f.computer_name = L"DESK";
  f.user_name = L"ann";
  f.profile = L"C:\\Users\\ann";
  f.roaming_app_data = L"C:\\Users\\ann\\AppData\\Roaming";
  f.local_app_data = L"C:\\Users\\ann\\AppData\\Local";
  f.user_temp = L"C:\\Users\\ann\\AppData\\Local\\Temp";
  f.elevated = elevated;
  return f;
}

// The machine's set as Windows ships it.
std::vector<MachineVariable> windows_machine_set() {
  return {
      {L"ComSpec", L"%SystemRoot%\\system32\\cmd.exe", true},
      {L"OS", L"Windows_NT", false},
      {L"Path", L"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;%Unknown%\\bin", true},
      {L"PATHEXT", L".COM;.EXE;.BAT;.CMD", false},
      {L"PSModulePath",
       L"%ProgramFiles%\\WindowsPowerShell\\Modules;%SystemRoot%\\system32\\WindowsPowerShell\\v1.0\\Modules", true},
      {L"TEMP", L"%SystemRoot%\\TEMP", true},
      {L"TMP", L"%SystemRoot%\\TEMP", true},
      {L"USERNAME", L"SYSTEM", false},
      {L"windir", L"%SystemRoot%", true},
      {L"DriverData", L"C:\\Windows\\System32\\Drivers\\DriverData", false},
  };
}

std::optional<std::wstring> value(const ToolEnvironment& env, const wchar_t* name) {
  auto* v = env.find(name);
  return v ? std::optional<std::wstring>(*v) : std::nullopt;
}

TEST(ToolEnvironment, MachineValuesExpandedAgainstTheMachineAndLogonSet) {
  struct Case {
    bool elevated;
    const wchar_t* name;
    std::optional<std::wstring> expected;
  } cases[] = {
      {true, L"PATH", L"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem;%Unknown%\\bin"},
      {true, L"ComSpec", L"C:\\Windows\\system32\\cmd.exe"},
      // The system's module folder only: not even Program Files' modules.
      {true, L"PSModulePath", L"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules"},
      {true, L"windir", L"C:\\Windows"},
      {true, L"SystemRoot", L"C:\\Windows"},
      {true, L"SystemDrive", L"C:"},
      {true, L"OS", L"Windows_NT"},
      {true, L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
      {true, L"ALLUSERSPROFILE", L"C:\\ProgramData"},
      // The logon's user replaces the machine set's "SYSTEM".
      {true, L"USERNAME", L"ann"},
      {true, L"USERPROFILE", L"C:\\Users\\ann"},
      {true, L"HOMEDRIVE", L"C:"},
      {true, L"HOMEPATH", L"\\Users\\ann"},
      {true, L"LOCALAPPDATA", L"C:\\Users\\ann\\AppData\\Local"},
      // Elevated, a tool unpacks into the machine's temporary folder, not the user's.
      {true, L"TEMP", L"C:\\Windows\\TEMP"},
      {true, L"TMP", L"C:\\Windows\\TEMP"},
      {false, L"TEMP", L"C:\\Users\\ann\\AppData\\Local\\Temp"},
      {false, L"TMP", L"C:\\Users\\ann\\AppData\\Local\\Temp"},
      {false, L"PSModulePath", L"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules"},
  };
  for (const auto& c : cases) {
    auto env = tool_environment(windows_machine_set(), facts(c.elevated));
    EXPECT_EQ(value(env, c.name), c.expected) << to_utf8(c.name) << " " << (c.elevated ? "elevated" : "not elevated");
  }
}

TEST(ToolEnvironment, WhatTheMachineSetLacksComesFromTheSystemFolders) {
  auto env = tool_environment({{L"TEMP", L"%SystemRoot%\\TEMP", true}}, facts(true));
  EXPECT_EQ(value(env, L"Path"), L"C:\\Windows\\system32");
  EXPECT_EQ(value(env, L"ComSpec"), L"C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(value(env, L"TMP"), L"C:\\Windows\\Temp");
  EXPECT_EQ(value(env, L"TEMP"), L"C:\\Windows\\TEMP");
}

TEST(ToolEnvironment, ExpansionLeavesUnknownNamesAndLonePercentSigns) {
  ToolEnvironment env;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  env.set(L"A", L"x");
  env.set(L"Empty", L"");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  struct Case {
    const wchar_t* text;
    const wchar_t* expanded;
  } cases[] = {
      {L"%A%", L"x"},       {L"%a%\\%A%", L"x\\x"}, {L"100%", L"100%"}, {L"%%A%", L"%x"},
      {L"%B%%A%", L"%B%x"}, {L"%Empty%-", L"-"},    {L"%", L"%"},       {L"%%", L"%%"},
      {L"a%B%c", L"a%B%c"}, {L"%A", L"%A"},         {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(env.expand(c.text), c.expanded);
}

// GCC 12 reports false bounds in the inlined copies of the short strings here.
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
TEST(ToolEnvironment, BlockIsSortedWithoutRegardToCaseAndEndsTwice) {
  auto env = tool_environment({{L"b", L"2", false},
                               {L"A", L"1", false},
                               {L"PATH", L"first", false},
                               {L"Path", L"second", false},
                               {L"", L"no name", false},
                               {L"X=Y", L"bad name", false}},
                              LogonFacts{});
  std::wstring expected(L"A=1\0b=2\0Path=second\0\0", 21);
  EXPECT_EQ(env.block(), expected);
  EXPECT_EQ(ToolEnvironment().block(), std::wstring(2, L'\0'));
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

// Wine's cmd runs no AutoRun, so the line is what shows it: /D first, always.
TEST(ToolEnvironment, CmdAlwaysStartsWithSlashDFirst) {
  const std::wstring cmd = L"C:\\Windows\\system32\\cmd.exe";
  struct Case {
    std::wstring program;
    std::wstring line;
    std::wstring started;
  } cases[] = {
      {cmd, L"\"" + cmd + L"\" /D /C \"x\"", L"\"" + cmd + L"\" /D /C \"x\""},
      {cmd, L"cmd.exe /d /c x", L"cmd.exe /d /c x"},
      {cmd, L"\"" + cmd + L"\"  \t/D", L"\"" + cmd + L"\"  \t/D"},
      {cmd, L"\"" + cmd + L"\" /C \"x\"", L"\"" + cmd + L"\" /D /C \"x\""},
      {cmd, L"\"" + cmd + L"\" /C /D x", L"\"" + cmd + L"\" /D /C /D x"},
      {cmd, L"\"" + cmd + L"\" /D/C x", L"\"" + cmd + L"\" /D /D/C x"},
      {cmd, L"\"" + cmd + L"\"", L"\"" + cmd + L"\" /D"},
      {cmd, L"\"C:\\a b\\x.exe /D\" /C x", L"\"C:\\a b\\x.exe /D\" /D /C x"},
      {L"C:\\Windows\\system32\\CMD.EXE", L"CMD.EXE /c exit", L"CMD.EXE /D /c exit"},
      {L"C:\\Windows\\system32\\Cmd", L"Cmd", L"Cmd /D"},
      {L"C:\\Windows\\system32\\dism.exe", L"\"C:\\Windows\\system32\\dism.exe\" /online",
       L"\"C:\\Windows\\system32\\dism.exe\" /online"},
      {L"C:\\tools\\cmd.exe.bak", L"x /c", L"x /c"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_cmd_autorun(c.program, c.line), c.started) << to_utf8(c.line);
}

}  // namespace
}  // namespace marsolin::platform
