#include "disk_growth/growth_report.h"

#include "cleaner/path_judge.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::disk_growth {
namespace {

bool is_html_extension(const std::wstring& ext) {
  if (ext.size() != 5 || ext[0] != L'.') return false;
  std::wstring lowered;
  for (wchar_t c : ext.substr(1)) lowered.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
  return lowered == L"html";
}

}  // namespace

std::filesystem::path report_path_for(const std::filesystem::path& chosen) {
  if (is_html_extension(chosen.extension().native())) return chosen;
  std::filesystem::path path = chosen;
  path.replace_extension(L".html");
  return path;
}

Result<std::string> write_growth_report(const std::filesystem::path& chosen, std::string_view content,
                                        const cleaner::CleanerServices& cleaner) {
  std::filesystem::path path = report_path_for(chosen);
  std::string shown = platform::to_utf8(path.native());
  auto failed = [&](const std::string& why) { return err("写入磁盘空间变化 HTML 失败（" + shown + "）：" + why); };
  auto judged = cleaner::judge_path(shown, cleaner::JudgeOperation::overwrite, cleaner::read_protected_places(cleaner));
  if (!judged.passed()) return failed("拒绝写入受保护的位置（" + *judged.refusal + "）");
  // Through a temporary file and a rename: a write that fails midway (a full
  // disk) leaves the file already there whole.
  Result<void> written =
      path == chosen ? platform::write_file_atomic(path, content) : platform::write_new_file(path, content);
  if (!written) return failed(written.error());
  return shown;
}

}  // namespace marsolin::disk_growth
