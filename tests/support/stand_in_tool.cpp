// A stand-in for a Windows tool that Wine lacks (dism, pnputil, powercfg,
// cleanmgr, powershell) or that a test must control. Copied under the tool's
// name, it reads what to do from "<its name>.stand-in" beside it, so the code
// under test starts it exactly as it starts the real tool.
//
// The script, one statement a line ("#" starts a comment; a file name is
// relative to the script's folder):
//   case <text>        the statements up to the next "case" run only when an
//                      argument equals <text> (ASCII case ignored); "case *"
//                      always. Only the first matching case runs; statements
//                      before the first case run every time.
//   record <file>      appends {"line": <command line>, "args": [<arguments>]}
//                      as one JSON line (arguments as CommandLineToArgvW reads them)
//   record-env <file>  appends {"env": {<name>: <value>, …}} as one JSON line: the
//                      whole environment it was started with
//   out <file>         copies the file's bytes to standard output
//   err <file>         ... to standard error
//   out-text <text>    writes the text (escapes \r \n \t \\ \xHH) to standard output
//   err-text <text>    ... to standard error
//   fill-out <n> <c>   writes n bytes of the character c to standard output
//   fill-err <n> <c>   ... to standard error
//   sleep <ms>
//   spawn-holder <ms> <file>
//                      starts a copy of itself that keeps standard output and
//                      error open for <ms> and writes that copy's process id to <file>
//   write-pid <file>   writes its own process id to <file>
//   exit <code>        ends now with that code (the end of the script exits 0)
//   reg-dword <key> <name> <n>
//                      sets a DWORD value (key "HKLM\\…" or "HKCU\\…"), creating the key
//   reg-delete <key> <name>
//                      removes a value (a missing one is no error)
//   sparse-file <bytes> <path>
//                      makes (or resizes) a sparse file of that length
//   remove-file <path>  deletes a file (a missing one is no error)
//   write-text <path> <text>
//                      replaces a file's bytes with the text (escapes as out-text),
//                      as another program changing it while the tool runs
//   reg-values <key> <name> <file>
//                      appends {"key": <sub-key>, "value": <DWORD or null>} as one
//                      JSON line for each sub-key of <key>, in registry order
//                      (cleanmgr's view of its saved selection)
//   follow-start-page <file>
//                      as a browser started with "--app=<address>": reads the
//                      page a file address names and takes the launch address
//                      it forwards to (an http address is taken as it is),
//                      trades its code for the token (POST /launch), tries the
//                      token on POST /app/launch_url and appends {"app", "page",
//                      "url", "status", "body", "token_status", "page_kept"} as one
//                      JSON line ("page": the page's text, null when it could not
//                      be read; "page_kept": the page still there after the trade)
//   pnputil <store> <templates>
//                      acts as pnputil over the driver store in the folder
//                      <store> (stand_in_pnputil.cpp), its reports made from
//                      the templates in <templates>, and ends (folders may be absolute)
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include "support/stand_in_pnputil.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 't') out.push_back('\t');
    else if (c == 'x' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

void write_all(DWORD which, const std::string& bytes) {
  HANDLE h = ::GetStdHandle(which);
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 16));
    if (!::WriteFile(h, bytes.data() + at, chunk, &wrote, nullptr) || wrote == 0) return;
    at += wrote;
  }
}

std::string read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool equals_ascii_nocase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

void spawn_holder(const std::wstring& self, const std::string& ms, const std::wstring& pid_file) {
  std::wstring line = L"\"" + self + L"\" --stand-in-hold " + widen(ms);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // The standard handles a process is given are inheritable by its children.
  for (HANDLE h : {si.hStdOutput, si.hStdError}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
    write_all(STD_ERROR_HANDLE, "stand-in: cannot start the holder\n");
    std::exit(3);
  }
  std::ofstream(std::filesystem::path(pid_file), std::ios::binary) << pi.dwProcessId;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

bool reg_root(const std::string& key, HKEY& root, std::wstring& sub) {
  std::size_t slash = key.find('\\');
  std::string head = key.substr(0, slash);
  if (head == "HKLM") root = HKEY_LOCAL_MACHINE;
  else if (head == "HKCU") root = HKEY_CURRENT_USER;
  else return false;
  sub = slash == std::string::npos ? std::wstring() : widen(key.substr(slash + 1));
  return true;
}

std::wstring absolute_or_beside(const std::wstring& folder, const std::string& path) {
  if (path.size() > 2 && (path[1] == ':' || (path[0] == '\\' && path[1] == '\\'))) return widen(path);
  return folder + widen(path);
}

int run_statement(const std::wstring& folder, const std::string& verb, const std::string& rest);

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// POSTs the JSON body to 127.0.0.1:<port><path>; the status and the body.
std::pair<int, std::string> post_local(int port, const std::string& path, const std::string& body,
                                       const std::string& token = {}) {
  WSADATA wsa{};
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return {0, "no winsock"};
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(static_cast<u_short>(port));
  to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return {0, "no connection"};
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\n" +
                        (token.empty() ? std::string() : "X-Marsolin-Token: " + token + "\r\n") +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(s, request.data(), static_cast<int>(request.size()), 0);
  std::string answer;
  char chunk[4096];
  for (int got; (got = ::recv(s, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(got));
  ::closesocket(s);
  int status = answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
  auto head_end = answer.find("\r\n\r\n");
  return {status, head_end == std::string::npos ? std::string() : answer.substr(head_end + 4)};
}

void follow_start_page(const std::vector<std::wstring>& args, const std::wstring& record_file) {
  std::string app;
  for (const auto& a : args) {
    if (a.rfind(L"--app=", 0) == 0) app = narrow(a.substr(6));
  }
  std::string page = "null", url = app, page_path;
  constexpr std::string_view file_scheme = "file:///";
  if (app.rfind(file_scheme, 0) == 0) {
    std::string path = percent_decoded(app.substr(file_scheme.size()));
    std::replace(path.begin(), path.end(), '/', '\\');
    page_path = path;
    std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
    url.clear();
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      std::string text = all.str();
      page = json_string(text);
      auto at = text.find("http://127.0.0.1:");
      if (at != std::string::npos) url = text.substr(at, text.find_first_of("\"'", at) - at);
    }
  }
  int status = 0, token_status = 0;
  std::string body;
  auto port_at = url.find("127.0.0.1:"), code_at = url.find("#code=");
  if (port_at != std::string::npos && code_at != std::string::npos) {
    int port = std::atoi(url.c_str() + port_at + 10);
    std::tie(status, body) = post_local(port, "/launch", "{\"code\":\"" + url.substr(code_at + 6) + "\"}");
    // {"ok":"<token>"}
    auto token_at = body.find("\"ok\":\"");
    if (status == 200 && token_at != std::string::npos) {
      std::string token = body.substr(token_at + 6, body.find('"', token_at + 6) - token_at - 6);
      token_status = post_local(port, "/app/launch_url", "{}", token).first;
    }
  }
  bool page_kept = false;
  if (!page_path.empty()) {
    page_kept = ::GetFileAttributesW(widen(page_path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::ofstream(std::filesystem::path(record_file), std::ios::binary | std::ios::app)
      << "{\"app\": " << json_string(app) << ", \"page\": " << page << ", \"url\": " << json_string(url)
      << ", \"status\": " << status << ", \"body\": " << json_string(body) << ", \"token_status\": " << token_status
      << ", \"page_kept\": " << (page_kept ? "true" : "false") << "}\n";
}

}  // namespace

int wmain() {
  int argc = 0;
  const wchar_t* line = ::GetCommandLineW();
  wchar_t** argv = ::CommandLineToArgvW(line, &argc);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  ::LocalFree(argv);
  if (args.size() == 2 && args[0] == L"--stand-in-hold") {
    ::Sleep(static_cast<DWORD>(std::stoul(args[1])));
    return 0;
  }

  const std::wstring self = own_path();
  const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
  std::wstring script = self;
  if (auto dot = script.find_last_of(L'.'); dot != std::wstring::npos && dot > folder.size()) script.resize(dot);
  script += L".stand-in";
  std::ifstream in(std::filesystem::path(script), std::ios::binary);
  if (!in) {
    write_all(STD_ERROR_HANDLE, "stand-in: no script " + narrow(script) + "\n");
    return 2;
  }

  bool in_case = false, taken = false, running = true;
  std::string text;
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    std::string verb = text.substr(0, text.find(' '));
    std::string rest = text.size() > verb.size() ? text.substr(verb.size() + 1) : std::string();
    if (verb == "case") {
      if (taken) break;
      in_case = true;
      running = rest == "*";
      for (const auto& a : args) running = running || equals_ascii_nocase(a, widen(rest));
      taken = running;
      continue;
    }
    if (in_case && !running) continue;
    std::string first = rest.substr(0, rest.find(' '));
    std::string second = rest.size() > first.size() ? rest.substr(first.size() + 1) : std::string();
    if (verb == "record") {
      std::string record = "{\"line\": " + json_string(narrow(line)) + ", \"args\": [";
      for (std::size_t i = 0; i < args.size(); ++i) record += (i ? ", " : "") + json_string(narrow(args[i]));
      std::ofstream(std::filesystem::path(folder + widen(rest)), std::ios::binary | std::ios::app) << record << "]}\n";
    } else if (verb == "record-env") {
      std::string record = "{\"env\": {";
      wchar_t* block = ::GetEnvironmentStringsW();
      bool first_entry = true;
      for (const wchar_t* at = block; at && *at; at += std::wcslen(at) + 1) {
        std::wstring entry(at);
        // A name may begin with '=' (the per-drive folders "=C:=C:\").
        auto equals = entry.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        record += (first_entry ? "" : ", ") + json_string(narrow(entry.substr(0, equals))) + ": " +
                  json_string(narrow(entry.substr(equals + 1)));
        first_entry = false;
      }
      if (block) ::FreeEnvironmentStringsW(block);
      std::ofstream(std::filesystem::path(folder + widen(rest)), std::ios::binary | std::ios::app) << record << "}}\n";
    } else if (verb == "out" || verb == "err") {
      write_all(verb == "out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, read_file(folder + widen(rest)));
    } else if (verb == "out-text" || verb == "err-text") {
      write_all(verb == "out-text" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, unescape(rest));
    } else if (verb == "fill-out" || verb == "fill-err") {
      write_all(verb == "fill-out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                std::string(std::stoull(first), second.empty() ? 'x' : second[0]));
    } else if (verb == "sleep") {
      ::Sleep(static_cast<DWORD>(std::stoul(rest)));
    } else if (verb == "spawn-holder") {
      spawn_holder(self, first, folder + widen(second));
    } else if (verb == "write-pid") {
      std::ofstream(std::filesystem::path(folder + widen(rest)), std::ios::binary) << ::GetCurrentProcessId();
    } else if (verb == "follow-start-page") {
      follow_start_page(args, folder + widen(rest));
    } else if (verb == "pnputil") {
      auto place = [&](const std::string& p) {
        bool absolute = (p.size() > 1 && p[1] == ':') || p.rfind("\\\\", 0) == 0;
        return std::filesystem::path(absolute ? widen(p) : folder + widen(p));
      };
      std::vector<std::string> given;
      for (const auto& a : args) given.push_back(narrow(a));
      std::string out;
      int code = stand_in::run_pnputil(given, place(first), place(second), out);
      write_all(STD_OUTPUT_HANDLE, out);
      return code;
    } else if (verb == "exit") {
      return static_cast<int>(std::stoul(rest));
    } else if (int code = run_statement(folder, verb, rest); code != 0) {
      return code;
    }
  }
  return 0;
}

namespace {

// The statements that change the system around the tool, as powercfg does.
int run_statement(const std::wstring& folder, const std::string& verb, const std::string& rest) {
  std::string first = rest.substr(0, rest.find(' '));
  std::string second = rest.size() > first.size() ? rest.substr(first.size() + 1) : std::string();
  if (verb == "reg-dword" || verb == "reg-delete") {
    HKEY root{};
    std::wstring sub;
    std::string name = second.substr(0, second.find(' '));
    std::string value = second.size() > name.size() ? second.substr(name.size() + 1) : std::string();
    if (!reg_root(first, root, sub)) return 2;
    HKEY key{};
    if (::RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 4;
    LSTATUS done = ERROR_SUCCESS;
    if (verb == "reg-dword") {
      DWORD n = static_cast<DWORD>(std::stoul(value));
      done = ::RegSetValueExW(key, widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    } else {
      done = ::RegDeleteValueW(key, widen(name).c_str());
      if (done == ERROR_FILE_NOT_FOUND) done = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    return done == ERROR_SUCCESS ? 0 : 4;
  }
  if (verb == "sparse-file") {
    std::wstring path = absolute_or_beside(folder, second);
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    DWORD ignored = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = static_cast<LONGLONG>(std::stoull(first));
    bool sized = ::SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    ::CloseHandle(h);
    return sized ? 0 : 4;
  }
  if (verb == "reg-values") {
    HKEY root{};
    std::wstring sub;
    std::string name = second.substr(0, second.find(' '));
    std::string file = second.size() > name.size() ? second.substr(name.size() + 1) : std::string();
    if (!reg_root(first, root, sub)) return 2;
    HKEY key{};
    if (::RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 4;
    std::ofstream out(std::filesystem::path(absolute_or_beside(folder, file)), std::ios::binary | std::ios::app);
    for (DWORD i = 0;; ++i) {
      wchar_t child[256];
      DWORD length = 256;
      if (::RegEnumKeyExW(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DWORD n = 0, size = sizeof n, type = 0;
      bool has = ::RegGetValueW(key, child, widen(name).c_str(), RRF_RT_REG_DWORD, &type, &n, &size) == ERROR_SUCCESS;
      out << "{\"key\": " << json_string(narrow(std::wstring(child, length)))
          << ", \"value\": " << (has ? std::to_string(n) : std::string("null")) << "}\n";
    }
    ::RegCloseKey(key);
    return 0;
  }
  if (verb == "write-text") {
    std::ofstream(std::filesystem::path(absolute_or_beside(folder, first)), std::ios::binary | std::ios::trunc)
        << unescape(second);
    return 0;
  }
  if (verb == "remove-file") {
    std::wstring path = absolute_or_beside(folder, rest);
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return 4;
    return 0;
  }
  write_all(STD_ERROR_HANDLE, "stand-in: unknown statement " + verb + "\n");
  return 2;
}

}  // namespace
