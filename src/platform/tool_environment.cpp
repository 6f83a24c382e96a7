#include "platform/tool_environment.h"

#include <algorithm>

namespace marsolin::platform {
namespace {

std::wstring key_of(std::wstring_view name) {
  std::wstring key(name);
  for (auto& c : key) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return key;
}

// A name the block can carry: not empty, no '=' (it ends the name) and no NUL.
bool usable_name(std::wstring_view name) {
  return !name.empty() && name.find_first_of(std::wstring_view(L"=\0", 2)) == std::wstring_view::npos;
}

std::wstring joined(std::wstring_view folder, std::wstring_view rest) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
  out.append(rest);
  return out;
}

}  // namespace

void ToolEnvironment::set(const std::wstring& name, const std::wstring& value) {
  if (!usable_name(name) || value.find(L'\0') != std::wstring::npos) return;
  by_key_[key_of(name)] = {name, value};
}

const std::wstring* ToolEnvironment::find(std::wstring_view name) const {
  auto at = by_key_.find(key_of(name));
  return at == by_key_.end() ? nullptr : &at->second.second;
}

std::wstring ToolEnvironment::block() const {
  std::wstring out;
  for (const auto& [key, entry] : by_key_) {
    out += entry.first + L"=" + entry.second;
    out.push_back(L'\0');
  }
  if (out.empty()) out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::wstring ToolEnvironment::expand(std::wstring_view text) const {
  std::wstring out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto open = text.find(L'%', at);
    if (open == std::wstring_view::npos) break;
    auto close = text.find(L'%', open + 1);
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::wstring* value = close > open + 1 ? find(text.substr(open + 1, close - open - 1)) : nullptr;
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // Unknown: the first '%' stays, and the second may open the next name.
      out.push_back(L'%');
      at = open + 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

std::wstring system_module_folder(std::wstring_view system_folder) {
  return joined(system_folder, L"WindowsPowerShell\\v1.0\\Modules");
}

ToolEnvironment tool_environment(const std::vector<MachineVariable>& machine, const LogonFacts& facts) {
  ToolEnvironment env;
  auto put = [&env](const wchar_t* name, const std::wstring& value) {
    if (!value.empty()) env.set(name, value);
  };
  put(L"SystemRoot", facts.windows_folder);
  put(L"windir", facts.windows_folder);
  if (facts.windows_folder.size() >= 2 && facts.windows_folder[1] == L':') {
    put(L"SystemDrive", facts.windows_folder.substr(0, 2));
  }
  put(L"ProgramData", facts.program_data);
  put(L"ALLUSERSPROFILE", facts.program_data);
  put(L"ProgramFiles", facts.program_files);
  put(L"ProgramW6432", facts.program_files);
  put(L"ProgramFiles(x86)", facts.program_files_x86);
  put(L"CommonProgramFiles", facts.common_files);
  put(L"CommonProgramW6432", facts.common_files);
  put(L"CommonProgramFiles(x86)", facts.common_files_x86);
  put(L"PUBLIC", facts.public_folder);
  put(L"COMPUTERNAME", facts.computer_name);

  for (const auto& v : machine) {
    if (!v.expandable) env.set(v.name, v.value);
  }
  for (const auto& v : machine) {
    if (v.expandable) env.set(v.name, env.expand(v.value));
  }

  put(L"USERNAME", facts.user_name);
  put(L"USERPROFILE", facts.profile);
  if (facts.profile.size() >= 2 && facts.profile[1] == L':') {
    put(L"HOMEDRIVE", facts.profile.substr(0, 2));
    put(L"HOMEPATH", facts.profile.size() > 2 ? facts.profile.substr(2) : std::wstring(L"\\"));
  }
  put(L"APPDATA", facts.roaming_app_data);
  put(L"LOCALAPPDATA", facts.local_app_data);
  if (!facts.elevated) {
    put(L"TEMP", facts.user_temp);
    put(L"TMP", facts.user_temp);
  }
  if (!facts.windows_folder.empty()) {
    // The machine's set normally has both; a tool without them writes into the working folder.
    for (const wchar_t* name : {L"TEMP", L"TMP"}) {
      if (!env.find(name)) env.set(name, joined(facts.windows_folder, L"Temp"));
    }
  }
  if (!facts.system_folder.empty()) {
    env.set(L"PSModulePath", system_module_folder(facts.system_folder));
    env.set(L"ComSpec", joined(facts.system_folder, L"cmd.exe"));
    if (!env.find(L"Path")) env.set(L"Path", facts.system_folder);
  }
  return env;
}

std::wstring without_cmd_autorun(std::wstring_view program, std::wstring_view command_line) {
  auto slash = program.find_last_of(L"\\/");
  auto name = key_of(slash == std::wstring_view::npos ? program : program.substr(slash + 1));
  if (name != L"CMD.EXE" && name != L"CMD") return std::wstring(command_line);
  // Past the program's own word (quoted or not), the first switch must be /D.
  std::size_t word_end = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    auto close = command_line.find(L'"', 1);
    word_end = close == std::wstring_view::npos ? command_line.size() : close + 1;
  } else {
    word_end = std::min(command_line.find_first_of(L" \t"), command_line.size());
  }
  auto at = command_line.find_first_not_of(L" \t", word_end);
  if (at != std::wstring_view::npos) {
    auto end = command_line.find_first_of(L" \t", at);
    auto first = key_of(command_line.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
    if (first == L"/D") return std::wstring(command_line);
  }
  std::wstring out(command_line.substr(0, word_end));
  out += L" /D";
  if (word_end < command_line.size()) out += command_line.substr(word_end);
  return out;
}

}  // namespace marsolin::platform
