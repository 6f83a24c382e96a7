#include "disk_health/storage_snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/json_fields.h"
#include "core/json_float.h"
#include "core/json_read.h"
#include "core/strfmt.h"
#include "core/string_bounds.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/drive_letter.h"

namespace marsolin::disk_health {
namespace {

// ---- strict reading ---------------------------------------------------------

// One field of a record, by key in an object or by position in an array;
// null and missing are absent.
class RecordReader {
 public:
  RecordReader(const Json& record, const char* const* keys) : record_(record), keys_(keys) {}

  const Json* at(std::size_t index) const {
    const Json* v = nullptr;
    if (record_.is_array()) {
      v = &record_[index];
    } else if (auto it = record_.find(keys_[index]); it != record_.end()) {
      v = &*it;
    }
    return v && !v->is_null() ? v : nullptr;
  }
  const char* key(std::size_t index) const { return keys_[index]; }

  Result<std::optional<std::string>> text(std::size_t i) const {
    const Json* v = at(i);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return err(type_mismatch(*v, "a string") + strfmt(" at `{}`", key(i)));
    return std::optional<std::string>(v->get<std::string>());
  }
  template <class T>
  Result<std::optional<T>> whole(std::size_t i, std::uint64_t max, std::string_view kind) const {
    const Json* v = at(i);
    if (!v) return std::optional<T>{};
    auto n = arg_unsigned(*v, max, kind);
    if (!n) return err(n.error() + strfmt(" at `{}`", key(i)));
    return std::optional<T>(static_cast<T>(*n));
  }
  std::optional<Json> loose(std::size_t i) const {
    const Json* v = at(i);
    return v ? std::optional<Json>(*v) : std::nullopt;
  }
  Result<std::optional<float>> number(std::size_t i) const {
    const Json* v = at(i);
    if (!v) return std::optional<float>{};
    if (!v->is_number()) return err(type_mismatch(*v, "f32") + strfmt(" at `{}`", key(i)));
    return std::optional<float>(static_cast<float>(v->get<double>()));
  }

 private:
  const Json& record_;
  const char* const* keys_;
};

constexpr const char* k_disk_keys[] = {"number",     "model",    "serial_number", "firmware_version",
                                       "media_type", "bus_type", "health_status", "operational_status",
                                       "size"};
constexpr const char* k_partition_keys[] = {"disk_number", "drive_letter", "volume_name", "file_system",
                                            "total_space", "used_space",   "free_space",  "usage_percent"};

Result<void> check_record(const Json& v, std::size_t count, const char* what) {
  if (v.is_object()) return ok();
  if (v.is_array()) {
    if (v.size() != count)
      return err(strfmt("invalid length {}, expected struct {} with {} elements", v.size(), what, count));
    return ok();
  }
  return err(type_mismatch(v, std::string("struct ") + what));
}

#define TAKE(target, expr)                              \
  do {                                                  \
    auto taken_ = (expr);                               \
    if (!taken_) return std::move(taken_).take_error(); \
    target = std::move(*taken_);                        \
  } while (false)

Result<RawPhysicalDisk> read_disk(const Json& v) {
  if (auto shaped = check_record(v, 9, "RawPhysicalDisk"); !shaped) return std::move(shaped).take_error();
  RecordReader r(v, k_disk_keys);
  RawPhysicalDisk d;
  TAKE(d.number, r.whole<std::uint32_t>(0, UINT32_MAX, "u32"));
  TAKE(d.model, r.text(1));
  TAKE(d.serial_number, r.text(2));
  TAKE(d.firmware_version, r.text(3));
  d.media_type = r.loose(4);
  d.bus_type = r.loose(5);
  d.health_status = r.loose(6);
  d.operational_status = r.loose(7);
  TAKE(d.size, r.whole<std::uint64_t>(8, UINT64_MAX, "u64"));
  return d;
}

Result<RawPartition> read_partition(const Json& v) {
  if (auto shaped = check_record(v, 8, "RawPartition"); !shaped) return std::move(shaped).take_error();
  RecordReader r(v, k_partition_keys);
  RawPartition p;
  TAKE(p.disk_number, r.whole<std::uint32_t>(0, UINT32_MAX, "u32"));
  TAKE(p.drive_letter, r.text(1));
  TAKE(p.volume_name, r.text(2));
  TAKE(p.file_system, r.text(3));
  TAKE(p.total_space, r.whole<std::uint64_t>(4, UINT64_MAX, "u64"));
  TAKE(p.used_space, r.whole<std::uint64_t>(5, UINT64_MAX, "u64"));
  TAKE(p.free_space, r.whole<std::uint64_t>(6, UINT64_MAX, "u64"));
  TAKE(p.usage_percent, r.number(7));
  return p;
}

// null: empty; an array: each a record; a lone record (an object, or one
// record written as the array of its values): a list of one.
template <class T>
Result<std::vector<T>> read_records(const Json* v, const char* name, Result<T> (*each)(const Json&)) {
  std::vector<T> out;
  if (!v || v->is_null()) return out;
  if (v->is_object()) {
    auto one = each(*v);
    if (!one) return err(one.error() + strfmt(" in `{}`", name));
    out.push_back(std::move(*one));
    return out;
  }
  if (!v->is_array()) return err(type_mismatch(*v, "a sequence") + strfmt(" at `{}`", name));
  for (const auto& item : *v) {
    auto r = each(item);
    if (!r) {
      auto one = each(*v);
      if (!one) return err(r.error() + strfmt(" in `{}`", name));
      return std::vector<T>{std::move(*one)};
    }
    out.push_back(std::move(*r));
  }
  return out;
}

// ---- labels -----------------------------------------------------------------

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_space(*text)) : std::string();
}

std::optional<std::uint32_t> code_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string value_text_of(const Json& v) {
  if (v.is_array()) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      const Json& e = v[i];
      out += e.is_array() || e.is_object() ? std::string("未知") : value_text(e);
    }
    return out;
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  if (v.is_string()) {
    std::string t(trim_space(v.get_ref<const std::string&>()));
    return t.empty() ? "未知" : t;
  }
  return "未知";
}

std::string_view operational_code_text(std::uint32_t code) {
  switch (code) {
    case 2: return "正常";
    case 3: return "降级";
    case 4: return "高负载";
    case 5: return "预测性故障";
    case 6: return "错误";
    case 7: return "不可恢复错误";
    case 10: return "已停止";
    case 11: return "服务中";
    case 12: return "无连接";
    case 13: return "通信中断";
    case 17: return "已完成";
    default: return {};
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    text.replace(at, from.size(), to);
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

Result<StorageSnapshot> parse_storage_snapshot(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::move(doc).take_error();
  const Json* disks = nullptr;
  const Json* partitions = nullptr;
  const Json* error = nullptr;
  if (doc->is_object()) {
    if (auto it = doc->find("physical_disks"); it != doc->end()) disks = &*it;
    if (auto it = doc->find("partitions"); it != doc->end()) partitions = &*it;
    if (auto it = doc->find("error"); it != doc->end()) error = &*it;
  } else if (doc->is_array()) {
    if (doc->size() > 3)
      return err(strfmt("invalid length {}, expected struct StorageSnapshot with 3 elements", doc->size()));
    if (doc->size() > 0) disks = &(*doc)[0];
    if (doc->size() > 1) partitions = &(*doc)[1];
    if (doc->size() > 2) error = &(*doc)[2];
  } else {
    return err(type_mismatch(*doc, "struct StorageSnapshot"));
  }
  StorageSnapshot s;
  TAKE(s.physical_disks, read_records<RawPhysicalDisk>(disks, "physical_disks", read_disk));
  TAKE(s.partitions, read_records<RawPartition>(partitions, "partitions", read_partition));
  if (error && !error->is_null()) {
    if (!error->is_string()) return err(type_mismatch(*error, "a string") + " at `error`");
    s.error = error->get<std::string>();
  }
  return s;
}

void to_json(Json& j, const DiskVolumeInfo& v) {
  j = Json{{"drive_letter", v.drive_letter}, {"volume_name", v.volume_name}, {"file_system", v.file_system},
           {"total_space", v.total_space},   {"used_space", v.used_space},   {"free_space", v.free_space}};
  j["usage_percent"] = std::isfinite(v.usage_percent) ? Json(json_f32(v.usage_percent)) : Json(nullptr);
}

void to_json(Json& j, const PhysicalDiskInfo& d) {
  j = Json{{"number", d.number ? Json(*d.number) : Json(nullptr)},
           {"model", d.model},
           {"serial_number", d.serial_number},
           {"firmware_version", d.firmware_version},
           {"media_type", d.media_type},
           {"bus_type", d.bus_type},
           {"health_status", d.health_status},
           {"operational_status", d.operational_status},
           {"size", d.size},
           {"drive_letters", d.drive_letters},
           {"volumes", d.volumes}};
}

std::string value_text(const std::optional<Json>& value) { return value ? value_text_of(*value) : "未知"; }

std::string media_type_label(const std::optional<Json>& value) {
  std::string text = value_text(value);
  std::string lowered = platform::ascii_lower(text);
  if (contains(lowered, "ssd")) return "SSD";
  if (contains(lowered, "hdd")) return "HDD";
  if (contains(lowered, "scm")) return "SCM";
  switch (code_of(text).value_or(UINT32_MAX)) {
    case 3: return "HDD";
    case 4: return "SSD";
    case 5: return "SCM";
    default: return "未知";
  }
}

std::string bus_type_label(const std::optional<Json>& value) {
  std::string text = value_text(value);
  std::string lowered = platform::ascii_lower(text);
  if (contains(lowered, "nvme")) return "NVMe";
  if (contains(lowered, "sata")) return "SATA";
  if (contains(lowered, "usb")) return "USB";
  if (contains(lowered, "scsi") || contains(lowered, "raid")) return "SCSI";
  if (contains(lowered, "ide") || contains(lowered, "hdc") || contains(lowered, "ata")) return "ATA";
  if (contains(lowered, "1394")) return "IEEE 1394";
  switch (code_of(text).value_or(UINT32_MAX)) {
    case 3: return "ATA";
    case 7: return "USB";
    case 8: return "RAID";
    case 10: return "SAS";
    case 11: return "SATA";
    case 14: return "虚拟磁盘";
    case 16: return "存储空间";
    case 17: return "NVMe";
    default: return "未知";
  }
}

std::string health_status_label(const std::optional<Json>& value) {
  std::string lowered = platform::ascii_lower(value_text(value));
  if (lowered == "0" || lowered == "healthy") return "Healthy";
  if (lowered == "1" || lowered == "warning") return "Warning";
  if (lowered == "2" || lowered == "3" || lowered == "failed" || lowered == "unhealthy") return "Unhealthy";
  return "Unknown";
}

std::string operational_status_label(const std::optional<Json>& value) {
  std::string text = value_text(value);
  std::string lowered = platform::ascii_lower(text);
  if (lowered == "ok" || lowered == "online") return "正常";
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto next = text.find(", ", at);
    std::string_view piece =
        std::string_view(text).substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (auto code = code_of(piece)) {
      if (auto label = operational_code_text(*code); !label.empty()) {
        if (!out.empty()) out += ", ";
        out += label;
      }
    }
    if (next == std::string::npos) break;
    at = next + 2;
  }
  return out.empty() ? "未知" : out;
}

Result<std::vector<PhysicalDiskInfo>> disks_of(const StorageSnapshot& snapshot) {
  if (snapshot.error && snapshot.physical_disks.empty()) return err(describe_disk_query_error(*snapshot.error));
  std::map<std::uint32_t, std::vector<DiskVolumeInfo>> volumes;
  for (const auto& p : snapshot.partitions) {
    if (!p.disk_number || !p.drive_letter) continue;
    auto letter = platform::drive_letter_in(*p.drive_letter);
    if (!letter) continue;
    DiskVolumeInfo v;
    v.drive_letter = std::string{*letter, ':'};
    v.volume_name = trimmed(p.volume_name);
    v.file_system = trimmed(p.file_system);
    v.total_space = p.total_space.value_or(0);
    v.used_space = p.used_space.value_or(0);
    v.free_space = p.free_space.value_or(0);
    v.usage_percent = p.usage_percent.value_or(0.0f);
    volumes[*p.disk_number].push_back(std::move(v));
  }
  std::vector<PhysicalDiskInfo> disks;
  for (const auto& raw : snapshot.physical_disks) {
    PhysicalDiskInfo d;
    d.number = raw.number;
    if (raw.number) {
      if (auto it = volumes.find(*raw.number); it != volumes.end()) {
        d.volumes = std::move(it->second);
        volumes.erase(it);
      }
    }
    for (const auto& v : d.volumes) d.drive_letters.push_back(v.drive_letter);
    d.model = trimmed(raw.model);
    d.serial_number = trimmed(raw.serial_number);
    d.firmware_version = trimmed(raw.firmware_version);
    d.media_type = media_type_label(raw.media_type);
    d.bus_type = bus_type_label(raw.bus_type);
    d.health_status = health_status_label(raw.health_status);
    d.operational_status = operational_status_label(raw.operational_status);
    d.size = raw.size.value_or(0);
    disks.push_back(std::move(d));
  }
  if (disks.empty()) return err("未发现可读取的物理磁盘");
  std::stable_sort(disks.begin(), disks.end(), [](const PhysicalDiskInfo& a, const PhysicalDiskInfo& b) {
    return a.number.value_or(UINT32_MAX) < b.number.value_or(UINT32_MAX);
  });
  return disks;
}

std::string clean_powershell_error(std::string_view text) {
  std::string_view rest = trim_space(text);
  if (auto objs = rest.find("<Objs"); objs != std::string_view::npos) rest.remove_prefix(objs);
  std::string collected;
  constexpr std::string_view open = "<S S=\"Error\">", close = "</S>";
  for (std::size_t at = 0;;) {
    auto start = rest.find(open, at);
    if (start == std::string_view::npos) break;
    start += open.size();
    auto end = rest.find(close, start);
    if (end == std::string_view::npos) break;
    collected.append(rest.substr(start, end - start)).push_back(' ');
    at = end + close.size();
  }
  std::string out = trim_space(collected).empty() ? std::string(rest) : collected;
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&amp;", "&");
  replace_all(out, "_x000D_", " ");
  replace_all(out, "_x000A_", " ");
  std::string joined;
  std::size_t i = 0;
  while (i < out.size()) {
    while (i < out.size() && ascii_space(out[i])) ++i;
    std::size_t start = i;
    while (i < out.size() && !ascii_space(out[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(out, start, i - start);
    }
  }
  return joined;
}

std::string describe_disk_query_error(std::string_view text) {
  return describe_cleaned_disk_query_error(clean_powershell_error(text));
}

std::string describe_cleaned_disk_query_error(const std::string& cleaned) {
  std::string lowered = platform::ascii_lower(cleaned);
  struct Hint {
    std::string_view code;
    std::string_view message;
  };
  static constexpr Hint hints[] = {
      {"0x80041031",
       "系统 WMI 存储信息不完整，无法读取磁盘列表。可尝试以管理员身份运行，或在系统服务中启用 Volume Shadow Copy、SMI "
       "服务后重试。"},
      {"0x8004100e", "系统 WMI 存储信息不完整，无法读取磁盘列表。可尝试以管理员身份运行，或重启系统后重试。"},
      {"0x80041010", "系统的 WMI 存储信息不完整，无法读取磁盘列表。可尝试以管理员身份运行后重试。"},
      {"0x80041013", "访问系统 WMI 信息超时，请稍后重试。"},
      {"0x80041003", "没有权限读取系统 WMI 信息，请以管理员身份运行后重试。"},
      {"0x80070005", "没有权限读取系统 WMI 信息，请以管理员身份运行后重试。"},
      {"0x80070422",
       "系统相关服务未启动，无法读取磁盘信息。请在系统服务中启用 Windows Management Instrumentation 后重试。"},
  };
  for (const auto& hint : hints) {
    if (contains(lowered, hint.code)) return std::string(hint.message);
  }
  if (cleaned.empty()) return "无法读取系统磁盘信息，请稍后重试。";
  std::size_t at = 0, chars = 0;
  while (at < cleaned.size() && chars < 180) {
    std::size_t length = 1;
    (void)decode_utf8_at(cleaned, at, length);
    at += length;
    ++chars;
  }
  if (at >= cleaned.size()) return "无法读取系统磁盘信息：" + cleaned;
  return "无法读取系统磁盘信息：" + cleaned.substr(0, at) + "…";
}

}  // namespace marsolin::disk_health
