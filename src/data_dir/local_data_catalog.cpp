#include "data_dir/local_data_catalog.h"

#include <array>

namespace marsolin::data_dir {
namespace {

constexpr std::array<std::wstring_view, 1> k_logs_kept = {L"shell_icons.log"};
constexpr std::array<std::wstring_view, 1> k_reg_backups_kept = {L"shell_icons"};

const CatalogRow k_rows[] = {
    {"install_history",
     "安装历史缓存",
     "用于辅助卸载残留识别，删除后会重新学习历史安装路径。",
     L"install_history.json",
     ItemKind::file,
     {},
     "可安全清理，但卸载残留模块的历史识别信号会重新建立。"},
    {"logs", "清理日志", "记录历史清理明细，仅用于回看操作记录。", L"logs", ItemKind::folder, k_logs_kept,
     std::nullopt},
    {"reg_backups", "注册表备份", "右键菜单和注册表清理前生成的备份文件。", L"reg_backups", ItemKind::folder,
     k_reg_backups_kept, "删除后无法再通过这些备份回溯旧注册表清理操作。"},
    {"shell_icon_logs",
     "虚拟磁盘操作记录",
     "记录虚拟磁盘删除、恢复和防复活操作，便于确认处理过哪些入口。",
     L"logs/shell_icons.log",
     ItemKind::file,
     {},
     std::nullopt},
    {"shell_icon_backups",
     "虚拟磁盘注册表备份",
     "外壳图标清理操作前保存的注册表和权限备份，可用于恢复入口。",
     L"reg_backups/shell_icons",
     ItemKind::folder,
     {},
     "删除后无法再通过备份恢复已移除的虚拟磁盘入口。"},
    {"driver_backups",
     "驱动备份",
     "旧驱动清理前导出的驱动包备份，文件可能较大。",
     L"driver_backups",
     ItemKind::folder,
     {},
     "删除后将无法使用这些备份手动恢复已清理的驱动包。默认不会勾选。"},
};

constexpr std::string_view k_snapshot_id = "disk_growth_snapshots";
constexpr std::string_view k_snapshot_stem = "disk_growth_";

bool growth_name(std::string_view lower) {
  return lower.starts_with(k_snapshot_stem) && (lower.ends_with(".json") || lower.ends_with(".files"));
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::span<const CatalogRow> catalog() { return k_rows; }

const CatalogRow* find_catalog_row(std::string_view id) {
  for (const auto& row : k_rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::optional<char> snapshot_name_drive(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (growth_name(lower)) return 'C';
  if (lower.size() > 2 && lower[0] >= 'a' && lower[0] <= 'z' && lower[1] == '_' && growth_name(lower.substr(2))) {
    return ascii_upper(lower[0]);
  }
  return std::nullopt;
}

std::optional<ItemRef> resolve_item_id(std::string_view id) {
  if (const CatalogRow* row = find_catalog_row(id)) return ItemRef{row, 0};
  if (id == k_snapshot_id) return ItemRef{nullptr, 'C'};
  if (id.size() == k_snapshot_id.size() + 2 && id.starts_with(k_snapshot_id) && id[k_snapshot_id.size()] == '_' &&
      ascii_letter(id.back())) {
    return ItemRef{nullptr, ascii_upper(id.back())};
  }
  return std::nullopt;
}

SnapshotTexts snapshot_texts(char drive) {
  std::string letter(1, drive);
  std::string lower(1, static_cast<char>(drive - 'A' + 'a'));
  return {std::string(k_snapshot_id) + "_" + lower, letter + " 盘磁盘变化分析快照",
          "用于 " + letter + " 盘磁盘变化分析的增长对比基线和分片明细。",
          "可安全清理；下次对应磁盘分析会重新建立基线，第二次扫描后才会重新显示变化对比。"};
}

}  // namespace marsolin::data_dir
