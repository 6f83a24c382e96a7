#include "shell/port_choice.h"

#include <windows.h>

#include <charconv>
#include <string>

#include "core/log.h"
#include "data_dir/data_dir.h"
#include "platform/files.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");
constexpr const wchar_t* k_copy_mark = L"Local\\com.internal.corvalde.shell";

}  // namespace

std::optional<std::filesystem::path> port_file(const data_dir::DataDirectory& data) {
  auto config = data.config_file();
  if (!config) return std::nullopt;
  return config->parent_path() / L"shell_port";
}

std::optional<int> load_port(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r' || digits.back() == ' ')) {
    digits.remove_suffix(1);
  }
  int port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1024 || port > 65535) return std::nullopt;
  return port;
}

void save_port(const std::filesystem::path& file, int port) {
  if (auto made = platform::make_dirs(file.parent_path()); !made) {
    g_log.warn("无法保存端口: {}", made.error());
    return;
  }
  if (auto written = platform::write_file_atomic(file, std::to_string(port)); !written) {
    g_log.warn("无法保存端口: {}", written.error());
  }
}

int bind_stable_port(int preferred, const PortBinder& binder) {
  if (binder.bind(preferred)) return preferred;
  if (binder.wait_for_other_copy && binder.wait_for_other_copy()) {
    // The old copy's socket can outlive its process by a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (binder.bind(preferred)) return preferred;
      ::Sleep(100);
    }
  }
  g_log.warn("端口 {} 已被占用，改用其他端口", preferred);
  return binder.bind_any();
}

bool wait_for_previous_copy(unsigned timeout_ms) {
  HANDLE mark = ::CreateMutexW(nullptr, FALSE, k_copy_mark);
  bool other = mark && ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (!mark) other = ::GetLastError() == ERROR_ACCESS_DENIED;  // held by a copy with other rights
  if (mark) {
    // Owned by whichever copy serves; an ended owner leaves it abandoned.
    DWORD waited = ::WaitForSingleObject(mark, other ? timeout_ms : 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      g_log.warn("另一个实例仍在运行");
    }
    // Kept open (and owned) until this process ends.
  }
  return other;
}

}  // namespace marsolin::shell
