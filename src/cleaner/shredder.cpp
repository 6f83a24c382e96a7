#include "cleaner/shredder.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "cleaner/path_guard.h"
#include "cleaner/path_judge.h"
#include "core/result.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

constexpr std::string_view k_protected[] = {
    "c:\\windows",     "c:\\program files", "c:\\program files (x86)",
    "c:\\programdata", "c:\\$recycle.bin",  "c:\\system volume information",
};

bool is_shred_protected(std::string_view lowered) {
  for (auto prefix : k_protected) {
    if (lowered.starts_with(prefix)) return true;
  }
  return false;
}

std::uint64_t fresh_seed() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint64_t>(ns) | 1u;
}

enum class FileOutcome { shredded, deferred, failed };

struct FileResult {
  FileOutcome outcome = FileOutcome::failed;
  std::string error;
};

// Elevated, SYSTEM would follow the path at the next start: nothing a
// non-administrator can write on its way is queued.
Result<void> register_reboot_delete(const std::wstring& path, const CleanerServices& services) {
  if (!services.boot_delete_allowed(path))
    return err("它所在的位置普通用户也能改动，不安排重启删除；关闭占用它的程序后可再试");
  if (::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return ok();
  DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED) return err("登记重启删除需要管理员权限，请以管理员身份重新打开本程序");
  return err("登记重启删除失败: " + platform::os_error_text(code));
}

Result<void> seek_start(HANDLE h) {
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return err("定位文件失败: " + platform::last_error_text());
  return ok();
}

Result<void> write_all(HANDLE h, const std::vector<unsigned char>& buf, std::size_t n) {
  DWORD put = 0;
  if (!::WriteFile(h, buf.data(), static_cast<DWORD>(n), &put, nullptr) || put != n) {
    return err("覆写失败: " + platform::last_error_text());
  }
  return ok();
}

Result<void> flush(HANDLE h) {
  if (!::FlushFileBuffers(h)) return err("写入磁盘失败: " + platform::last_error_text());
  return ok();
}

Result<void> overwrite_pass(HANDLE h, std::uint64_t length, std::vector<unsigned char>& buf, int pass) {
  if (pass < 3) std::fill(buf.begin(), buf.end(), pass == 1 ? 0x00 : 0xFF);
  if (auto s = seek_start(h); !s) return s;
  for (std::uint64_t left = length; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, k_shred_chunk));
    if (pass == 3) {
      std::uint64_t state = fresh_seed();
      for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(xorshift_step(state));
    }
    if (auto w = write_all(h, buf, n); !w) return w;
    left -= n;
  }
  return flush(h);
}

std::size_t char_count(std::wstring_view name) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 0xDC00 && name[i] <= 0xDFFF && i > 0 && name[i - 1] >= 0xD800 && name[i - 1] <= 0xDBFF) continue;
    ++n;
  }
  return n;
}

// A file the walk could not open: in use, it keeps its content until Windows
// deletes it at the next start.
FileResult not_opened(const std::wstring& path, const platform::WalkFailure& f, const CleanerServices& services) {
  if (f.code == platform::k_left_the_root) return {FileOutcome::failed, f.text};
  if (f.code != ERROR_SHARING_VIOLATION && f.code != ERROR_LOCK_VIOLATION) {
    return {FileOutcome::failed, "打开文件失败: " + f.text};
  }
  auto registered = register_reboot_delete(path, services);
  if (registered) return {FileOutcome::deferred, {}};
  return {FileOutcome::failed, "文件正在被其他程序使用，且" + registered.error()};
}

// Shreds the file a held walk has open: its data is written through a second
// handle on the very same file, and it is renamed and deleted through the
// walk's own handle, so nothing is reached by a path.
FileResult shred_held(const Judgement& j, const platform::HeldEntry& e, const CleanerServices& services,
                      ShredObserver* observer) {
  if (j.either(is_shred_protected)) return {FileOutcome::failed, "系统目录下的文件不做粉碎处理"};
  if (!j.passed()) return {FileOutcome::failed, "受保护的路径，不做粉碎处理: " + *j.refusal};
  const std::wstring path(e.path);
  if (e.link || (e.attributes & FILE_ATTRIBUTE_DIRECTORY)) return {FileOutcome::failed, "不是一个文件"};
  (void)platform::clear_held_protection(e.handle, e.attributes, FILE_ATTRIBUTE_READONLY);
  unsigned long code = 0;
  platform::unique_handle h = platform::reopen_held(e, GENERIC_WRITE, code);
  if (!h) {
    platform::WalkFailure f;
    f.code = code;
    f.text = platform::os_error_text(code);
    return not_opened(path, f, services);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size))
    return {FileOutcome::failed, "读取文件信息失败: " + platform::last_error_text()};
  auto length = static_cast<std::uint64_t>(size.QuadPart);
  if (length > 0) {
    std::vector<unsigned char> buf(k_shred_chunk);
    for (int pass = 1; pass <= 3; ++pass) {
      if (auto p = overwrite_pass(h.get(), length, buf, pass); !p) return {FileOutcome::failed, p.error()};
      if (observer) observer->on_step(ShredStep::pass_flushed, pass, path);
    }
    // The length goes only after the last pass is on disk.
    if (auto s = seek_start(h.get()); !s) return {FileOutcome::failed, s.error()};
    if (!::SetEndOfFile(h.get())) return {FileOutcome::failed, "截断文件失败: " + platform::last_error_text()};
    if (auto f = flush(h.get()); !f) return {FileOutcome::failed, f.error()};
    if (observer) observer->on_step(ShredStep::truncated_flushed, 0, path);
  }
  h.reset();

  std::wstring current = path;
  const std::size_t length_of_name = shred_name_length(char_count(e.name));
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring name = platform::to_wide(random_shred_name(length_of_name, fresh_seed()));
    if (platform::rename_held(e, name)) {
      current = std::filesystem::path(path).parent_path() / name;
      if (observer) observer->on_step(ShredStep::renamed, 0, current);
      break;
    }
  }
  if (platform::delete_held(e.handle) == 0) {
    if (observer) observer->on_step(ShredStep::deleted, 0, current);
    return {FileOutcome::shredded, {}};
  }
  auto registered = register_reboot_delete(current, services);
  if (registered) return {FileOutcome::deferred, {}};
  return {FileOutcome::failed, "删除文件失败，且" + registered.error()};
}

ShredResult record(std::string path, const FileResult& r) {
  return {std::move(path), r.outcome == FileOutcome::shredded, r.error, r.outcome == FileOutcome::deferred};
}

// A chosen file, opened where the judge found it.
FileResult shred_file(const Judgement& j, const CleanerServices& services, ShredObserver* observer) {
  if (j.either(is_shred_protected)) return {FileOutcome::failed, "系统目录下的文件不做粉碎处理"};
  if (!j.passed()) return {FileOutcome::failed, "受保护的路径，不做粉碎处理: " + *j.refusal};
  if (!platform::is_plain_file(j.lexical.win32)) return {FileOutcome::failed, "不是一个文件"};
  std::optional<FileResult> done;
  platform::HeldVisitor v;
  v.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    done = shred_held(j, e, services, observer);
    return 0;
  };
  auto failure = platform::walk_held(j.lexical.win32, v, removal_within(j, services));
  if (done) return *done;
  if (failure) return not_opened(j.lexical.win32, *failure, services);
  return {FileOutcome::failed, "不是一个文件"};
}

// Every file below the folder, however deep, is shredded through the held
// walk (links are neither entered nor shredded), each judged on its own like
// a chosen path; then links are removed as themselves and empty folders go,
// deepest first, each judged again before it goes. A file is never removed
// but by its shredding, so one whose shredding failed or was deferred stays.
void shred_folder(const Judgement& p, const ProtectedPlaces& places, const CleanerServices& services,
                  std::vector<ShredResult>& out, ShredObserver* observer) {
  bool any_deferred = false, any_kept = false, any_unreadable = false, any_file = false;
  // Nothing is pruned in a folder the shredder keeps out of.
  const bool prune = !p.either(is_shred_protected);
  auto passes = [&places](std::wstring_view path) {
    return judge_path(display_path(std::wstring(path)), JudgeOperation::shred, places).passed();
  };
  platform::HeldVisitor v;
  v.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    if (e.depth == 0 || ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !e.link)) return 0;
    if (e.link) {
      if (prune && passes(e.path)) (void)platform::delete_held(e.handle);
      return 0;
    }
    std::string text = display_path(std::wstring(e.path));
    auto r = shred_held(judge_path(text, JudgeOperation::shred, places), e, services, observer);
    any_file = true;
    any_deferred = any_deferred || r.outcome == FileOutcome::deferred;
    any_kept = any_kept || r.outcome != FileOutcome::shredded;
    out.push_back(record(text, r));
    return 0;
  };
  v.leave = [&](const platform::HeldEntry& e) -> unsigned long {
    if (prune && passes(e.path)) (void)platform::delete_held(e.handle);
    return 0;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    std::wstring at = f.path.native();
    if (f.kind == platform::WalkFailureKind::remove && f.code != platform::k_left_the_root &&
        platform::is_plain_file(at)) {
      // A file in use: judged like any other before it is queued.
      std::string text = display_path(at);
      Judgement j = judge_path(text, JudgeOperation::shred, places);
      FileResult r = !j.passed() || j.either(is_shred_protected)
                         ? FileResult{FileOutcome::failed, "受保护的路径，不做粉碎处理"}
                         : not_opened(j.lexical.win32, f, services);
      any_file = true;
      any_deferred = any_deferred || r.outcome == FileOutcome::deferred;
      any_kept = true;
      out.push_back(record(text, r));
    } else if (f.kind == platform::WalkFailureKind::remove && f.code != platform::k_left_the_root) {
      // A folder or link the walk could not open; it stays.
      any_kept = true;
    } else {
      any_unreadable = true;
      out.push_back({display_path(at), false, "无法读取文件夹: " + f.text, false});
    }
    return platform::WalkStep::skip;
  };
  if (auto failure = platform::walk_held(p.lexical.win32, v, removal_within(p, services))) {
    out.push_back({p.lexical.given, false, "无法读取文件夹: " + failure->text, false});
    return;
  }
  bool nothing_inside = !any_file && !any_unreadable;
  if (!platform::path_exists(p.lexical.win32)) {
    if (nothing_inside) out.push_back({p.lexical.given, true, {}, false});
    return;
  }
  if (!prune) {
    if (nothing_inside) out.push_back({p.lexical.given, true, {}, false});
    return;
  }
  // Files still in use keep the folder until the next start: register it too.
  if (any_deferred && register_reboot_delete(p.lexical.win32, services)) {
    if (!any_file) out.push_back({p.lexical.given, false, {}, true});
    return;
  }
  // Whatever stayed was reported file by file.
  if (any_kept || any_unreadable) return;
  out.push_back({p.lexical.given, false, "删除文件夹失败: " + platform::last_error_text(), false});
}

}  // namespace

void to_json(Json& j, const ShredResult& r) {
  j = Json{{"path", r.path}, {"success", r.success}, {"error", r.error}, {"deferred", r.deferred}};
}

std::uint64_t xorshift_step(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::string random_shred_name(std::size_t length, std::uint64_t seed) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    name.push_back(alphabet[static_cast<unsigned char>(xorshift_step(seed)) % alphabet.size()]);
  }
  return name;
}

std::size_t shred_name_length(std::size_t chars) { return std::clamp<std::size_t>(chars, 8, 32); }

std::vector<ShredResult> shred_targets(const CleanerServices& services, const std::vector<std::string>& paths,
                                       ShredObserver* observer) {
  std::vector<ShredResult> out;
  const ProtectedPlaces places = read_protected_places(services);
  for (const auto& given : paths) {
    Judgement j = judge_path(given, JudgeOperation::shred, places);
    if (j.lexical.problem == PathProblem::not_absolute) {
      out.push_back({given, false, "只接受完整的绝对路径", false});
      continue;
    }
    if (j.lexical.problem == PathProblem::volume_root) {
      out.push_back({given, false, "不允许粉碎整个驱动器", false});
      continue;
    }
    // Nothing the judge refused is touched, not even to read what it is.
    if (!j.passed()) {
      out.push_back({given, false, "受保护的路径，不做粉碎处理: " + *j.refusal, false});
      continue;
    }
    auto facts = platform::entry_facts(j.lexical.win32);
    if (facts && facts->is_link()) {
      out.push_back({given, false, "这是一个链接，不做粉碎处理", false});
      continue;
    }
    if (facts && facts->is_folder()) {
      shred_folder(j, places, services, out, observer);
      continue;
    }
    out.push_back(record(given, shred_file(j, services, observer)));
  }
  return out;
}

}  // namespace marsolin::cleaner
