#include "scanner/leftovers/install_history.h"

#include <mutex>

#include "core/json_read.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers");

// Read, merge and write of every scan of the process go one at a time.
std::mutex g_history_lock;

}  // namespace

Result<std::set<std::string>> parse_install_history(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_array()) return err("install history is not an array");
  std::set<std::string> names;
  for (const auto& item : *doc) {
    if (!item.is_string()) return err("install history holds a value that is not a text");
    names.insert(item.get<std::string>());
  }
  return names;
}

std::string install_history_text(const std::set<std::string>& names) {
  Json array = Json::array();
  for (const auto& name : names) array.push_back(name);
  return dump_pretty(array);
}

Result<std::optional<std::string>> read_history_file(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  if (text) return std::optional<std::string>(std::move(*text));
  if (!platform::attributes_of(file)) return std::optional<std::string>();
  return std::move(text).take_error();
}

std::set<std::string> exchange_install_history(const DataDirectoryFn& data_directory, const HistoryReader& read,
                                               const std::set<std::string>& known_now) {
  std::lock_guard lock(g_history_lock);
  const auto file_in = data_directory() / k_install_history_file;
  auto text = read(file_in);
  std::set<std::string> names;
  if (text && *text) {
    if (auto parsed = parse_install_history(**text)) names = std::move(*parsed);
  }
  if (!text) {
    g_log.warn("无法读取安装历史缓存 {}: {}", platform::to_utf8(file_in.native()), text.error());
    return names;
  }
  std::set<std::string> merged = names;
  merged.insert(known_now.begin(), known_now.end());
  const auto dir = data_directory();
  if (auto made = platform::make_dirs(dir); !made) {
    g_log.warn("无法创建数据目录 {}: {}", platform::to_utf8(dir.native()), made.error());
    return names;
  }
  const auto file_out = dir / k_install_history_file;
  if (auto written = platform::write_file_atomic(file_out, install_history_text(merged)); !written) {
    g_log.warn("无法保存安装历史缓存 {}. {}", platform::to_utf8(file_out.native()), written.error());
  }
  return names;
}

}  // namespace marsolin::scanner::leftovers
