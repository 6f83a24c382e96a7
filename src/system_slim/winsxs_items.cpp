#include "system_slim/winsxs_items.h"

#include "core/strfmt.h"
#include "core/trim.h"
#include "core/utf8.h"

namespace marsolin::system_slim {
namespace {
constexpr std::size_t k_error_line_chars = 120;
}

std::string first_error_line(std::string_view error) {
  std::string_view text = trim_space(error);
  std::string_view line;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view candidate = trim_space(text.substr(0, lf));
    if (!candidate.empty()) {
      line = candidate;
      break;
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  std::size_t at = 0;
  for (std::size_t chars = 0; at < line.size() && chars < k_error_line_chars; ++chars) {
    std::size_t length = 1;
    decode_utf8_at(line, at, length);
    at += length;
  }
  if (at >= line.size()) return std::string(line);
  return std::string(line.substr(0, at)) + "…";
}

std::vector<SystemSlimItem> build_winsxs_items(const WinsxsAnalyzeResult& result, bool analyzing,
                                               const std::optional<std::string>& error) {
  const bool has_space = result.reclaimable_size > 0 || result.cleanup_recommended;
  const bool actionable = !analyzing && !(result.analysis_succeeded && !has_space);

  SystemSlimItem store;
  store.id = "winsxs";
  store.name = "系统组件存储";
  store.description = "执行 DISM 官方组件清理，释放 WinSxS 中已被替代的旧组件和临时组件数据";
  store.warning = "普通清理等同于 StartComponentCleanup，不会压缩系统更新基线，通常可安全执行";
  if (result.analysis_succeeded && has_space) {
    store.status_text = strfmt("DISM 建议清理，发现 {} 个可回收组件包", result.reclaimable_packages);
  } else if (result.analysis_succeeded) {
    store.status_text = "DISM 未发现明确可回收的组件包，当前无需执行组件清理";
  } else if (analyzing) {
    store.status_text = "首次分析通常需要 2-3 分钟，这段时间可以先处理其他项目";
  } else if (error && !trim_space(*error).empty()) {
    store.status_text = strfmt("未能读取组件存储信息：{}", first_error_line(*error));
  } else {
    store.status_text =
        "未能读取组件存储信息（通常是没有管理员权限，或 DISM 分析失败），以管理员身份重新检测可获取准确占用";
  }
  store.enabled = has_space;
  store.size = result.reclaimable_size;
  store.actionable = actionable;
  store.action_text = analyzing                   ? "分析中…"
                      : has_space                 ? "开始清理"
                      : result.analysis_succeeded ? "无需清理"
                                                  : "执行清理";
  store.analyzing = analyzing;

  SystemSlimItem reset;
  reset.id = "winsxs_resetbase";
  reset.name = "深度清理（ResetBase）";
  reset.description = "移除所有被替代的旧组件版本，包括普通清理为保留回滚能力而没有删除的部分";
  reset.warning = "会一并删除系统更新的回滚版本：执行后，当前已安装的 Windows 更新无法卸载";
  reset.status_text = "比普通清理更彻底：普通清理只删可以安全移除的旧版本，深度清理连回滚版本一起删";
  reset.enabled = false;
  reset.size = 0;
  reset.actionable = actionable;
  reset.action_text = analyzing ? "分析中…" : actionable ? "深度清理" : "无需清理";
  reset.analyzing = analyzing;
  return {store, reset};
}

}  // namespace marsolin::system_slim
