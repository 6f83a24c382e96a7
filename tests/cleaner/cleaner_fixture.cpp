// A second Windows process for the cleaner tests.
//   cleaner_fixture pipe <name> <reply as hex, or "-" for empty> [silent|close|echo]
//     serves one message-mode request on \\.\pipe\<name>; "silent" never
//     answers, "close" hangs up without a reply, "echo" answers the request.
//   cleaner_fixture args <out> [args...]
//     writes each argument it was given on a line of its own to <out>.
//   cleaner_fixture hold <path>
//     opens the file without delete sharing, writes <path>.held, and waits.
//   cleaner_fixture hold-nowrite <path>
//     the same, sharing read and delete but not write.
#include <windows.h>

#include <string>

namespace {

std::string from_hex(const std::wstring& hex) {
  std::string out;
  if (hex == L"-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::wstring(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

int serve_pipe(const std::wstring& name, const std::string& reply, const std::wstring& mode) {
  std::wstring full = L"\\\\.\\pipe\\" + name;
  HANDLE pipe = ::CreateNamedPipeW(full.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 3;
  char buf[16384];
  DWORD got = 0;
  ::ReadFile(pipe, buf, sizeof buf, &got, nullptr);
  if (mode == L"silent") {
    ::Sleep(20000);
    return 0;
  }
  if (mode == L"close") {
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
    return 0;
  }
  std::string answer = mode == L"echo" ? std::string(buf, got) : reply;
  DWORD put = 0;
  ::WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &put, nullptr);
  ::FlushFileBuffers(pipe);
  ::Sleep(200);
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
  return 0;
}

int hold(const std::wstring& path, DWORD share) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 2;
  HANDLE marker = ::CreateFileW((path + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ::CloseHandle(marker);
  ::Sleep(120000);
  ::CloseHandle(h);
  return 0;
}

}  // namespace

int write_args(int argc, wchar_t** argv) {
  std::wstring text;
  for (int i = 3; i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
  HANDLE out = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  DWORD put = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &put, nullptr);
  ::CloseHandle(out);
  return 7;
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"args") return write_args(argc, argv);
  if (argc >= 4 && std::wstring(argv[1]) == L"pipe") {
    return serve_pipe(argv[2], from_hex(argv[3]), argc >= 5 ? argv[4] : L"");
  }
  if (argc >= 3 && std::wstring(argv[1]) == L"hold") return hold(argv[2], FILE_SHARE_READ);
  if (argc >= 3 && std::wstring(argv[1]) == L"hold-nowrite") return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_DELETE);
  return 1;
}
