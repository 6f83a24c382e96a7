#include "cleaner/leftover_whitelist_store.h"

#include <chrono>
#include <cstdio>

#include "cleaner/store_file.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::scanner {
namespace {

std::int64_t now_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every copy of the program, and every thread of this one, takes turns on the file.
template <class F>
auto under_lock(const std::filesystem::path& data_dir, F&& change) -> decltype(change()) {
  auto held = cleaner::lock_store(data_dir / k_leftover_whitelist_file, "卸载残留白名单");
  if (!held) return std::move(held).take_error();
  return change();
}

}  // namespace

std::string rfc3339_utc(std::int64_t unix_nanoseconds) {
  using namespace std::chrono;
  constexpr std::int64_t per_second = 1'000'000'000;
  std::int64_t seconds = unix_nanoseconds / per_second;
  std::int64_t fraction = unix_nanoseconds % per_second;
  if (fraction < 0) {
    fraction += per_second;
    --seconds;
  }
  sys_seconds moment{std::chrono::seconds(seconds)};
  auto day = floor<days>(moment);
  year_month_day date{day};
  hh_mm_ss<std::chrono::seconds> time{moment - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<unsigned>(time.hours().count()), static_cast<unsigned>(time.minutes().count()),
                static_cast<unsigned>(time.seconds().count()));
  std::string out = text;
  if (fraction != 0) {
    // As short as the value allows: milliseconds, microseconds or nanoseconds.
    int digits = fraction % 1'000'000 == 0 ? 3 : fraction % 1'000 == 0 ? 6 : 9;
    long long shown = digits == 3 ? fraction / 1'000'000 : digits == 6 ? fraction / 1'000 : fraction;
    std::snprintf(text, sizeof text, ".%0*lld", digits, shown);
    out += text;
  }
  return out + "+00:00";
}

Result<std::vector<LeftoverWhitelistEntry>> load_leftover_whitelist(const std::filesystem::path& data_dir) {
  return load_leftover_whitelist_from(data_dir / k_leftover_whitelist_file);
}

void remove_whitelist_path(std::vector<LeftoverWhitelistEntry>& list, std::string_view normal) {
  std::erase_if(list, [normal](const LeftoverWhitelistEntry& e) { return normalize_whitelist_path(e.path) == normal; });
}

Result<void> save_leftover_whitelist(const std::filesystem::path& file,
                                     const std::vector<LeftoverWhitelistEntry>& list) {
  auto folder = file.parent_path();
  if (folder.empty() || folder == file) return err("卸载残留白名单存储路径无效");
  if (auto made = platform::make_dirs(folder); !made) {
    return err(strfmt("创建卸载残留白名单目录失败 {}: {}", platform::to_utf8(folder.native()), made.error()));
  }
  std::string text;
  try {
    Json entries = Json::array();
    for (const auto& e : list) entries.push_back(Json(e));
    text = Json{{"version", 1}, {"entries", std::move(entries)}}.dump(2);
  } catch (const std::exception& e) {
    return err(strfmt("序列化卸载残留白名单失败: {}", e.what()));
  }
  // A list there that cannot be read or parsed is the user's all the same: never written over.
  auto old = cleaner::read_store_text(file, "卸载残留白名单");
  if (!old) return std::move(old).take_error();
  if (*old && !parse_leftover_whitelist_file(**old)) {
    return err(strfmt("保存卸载残留白名单失败 {}: 已有的文件无法解析，未写入", platform::to_utf8(file.native())));
  }
  if (auto written = replace_leftover_whitelist_file(file, text); !written) {
    return err(strfmt("保存卸载残留白名单失败 {}: {}", platform::to_utf8(file.native()), written.error()));
  }
  return ok();
}

Result<LeftoverWhitelistEntry> add_to_whitelist(const std::filesystem::path& data_dir, std::string_view path) {
  return under_lock(data_dir, [&]() -> Result<LeftoverWhitelistEntry> {
    std::filesystem::path given(platform::to_wide(path));
    if (!given.is_absolute()) return err(strfmt("白名单路径必须是绝对路径: {}", path));
    auto resolved = platform::final_path(given);
    if (!resolved) return err(strfmt("无法确认白名单路径 {}: {}", path, resolved.error()));
    std::string display = whitelist_display_path(platform::to_utf8(*resolved));
    auto list = load_leftover_whitelist(data_dir);
    if (!list) return std::move(list).take_error();
    std::string normal = normalize_whitelist_path(display);
    for (const auto& e : *list) {
      if (normalize_whitelist_path(e.path) == normal) return e;
    }
    LeftoverWhitelistEntry entry{display, rfc3339_utc(now_nanoseconds())};
    list->push_back(entry);
    if (auto saved = save_leftover_whitelist(data_dir / k_leftover_whitelist_file, *list); !saved) {
      return std::move(saved).take_error();
    }
    return entry;
  });
}

Result<void> remove_from_whitelist(const std::filesystem::path& data_dir, std::string_view path) {
  return under_lock(data_dir, [&]() -> Result<void> {
    auto list = load_leftover_whitelist(data_dir);
    if (!list) return std::move(list).take_error();
    auto before = list->size();
    remove_whitelist_path(*list, normalize_whitelist_path(path));
    if (list->size() == before) return ok();
    return save_leftover_whitelist(data_dir / k_leftover_whitelist_file, *list);
  });
}

}  // namespace marsolin::scanner
