#include "driver_cleanup/driver_reports.h"

#include <charconv>

#include "core/strfmt.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "driver_cleanup/xml_pull.h"

namespace marsolin::driver_cleanup {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_space(text)); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Lines end at "\n"; a "\r" before it is dropped.
template <class F>
void for_each_line(std::string_view text, F&& line) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto one = text.substr(0, end);
    if (one.ends_with('\r')) one.remove_suffix(1);
    line(one);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string xml_error_text(const XmlError& e) {
  switch (e.kind) {
    case XmlErrorKind::text: return "解析 pnputil XML 文本失败: " + e.message;
    case XmlErrorKind::attribute: return "解析 pnputil XML 属性失败: " + e.message;
    case XmlErrorKind::attribute_value: return "解析 pnputil XML 属性值失败: " + e.message;
    case XmlErrorKind::syntax: break;
  }
  return "解析 pnputil XML 失败: " + e.message;
}

std::string* text_field(DriverPackageInfo& p, std::string_view element) {
  if (element == "OriginalName") return &p.original_name;
  if (element == "ProviderName") return &p.provider_name;
  if (element == "ClassName") return &p.class_name;
  if (element == "DriverVersion") return &p.driver_version;
  if (element == "SignerName") return &p.signer_name;
  if (element == "FamilyId") return &p.family_id;
  if (element == "DriverPackageId") return &p.driver_package_id;
  return nullptr;
}

// Labels of the text listing with white space and "_" removed, ASCII lower-cased.
std::string normalise_label(std::string_view label) {
  std::string out;
  for (std::size_t at = 0, n = 0; at < label.size(); at += n) {
    std::uint32_t c = decode_utf8_at(label, at, n);
    if (c == '_' || (c != k_invalid_code_point && is_unicode_space(c))) continue;
    auto piece = label.substr(at, n);
    for (char ch : piece) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  return out;
}

enum class Label { none, published, original, provider, class_name, version, signer, package_id, family, files };

Label label_of(const std::string& normalised) {
  struct Entry {
    const char* text;
    Label label;
  };
  static const Entry table[] = {
      {"publishedname", Label::published},
      {"发布名称", Label::published},
      {"发布的名称", Label::published},
      {"originalname", Label::original},
      {"原始名称", Label::original},
      {"providername", Label::provider},
      {"提供商名称", Label::provider},
      {"提供程序名称", Label::provider},
      {"classname", Label::class_name},
      {"类名", Label::class_name},
      {"driverversion", Label::version},
      {"驱动版本", Label::version},
      {"驱动程序版本", Label::version},
      {"signername", Label::signer},
      {"签名名称", Label::signer},
      {"签名者名称", Label::signer},
      {"driverpackageid", Label::package_id},
      {"驱动包id", Label::package_id},
      {"驱动程序包id", Label::package_id},
      {"familyid", Label::family},
      {"系列id", Label::family},
      {"驱动系列id", Label::family},
      {"driverfiles", Label::files},
      {"驱动文件", Label::files},
      {"驱动程序文件", Label::files},
  };
  for (const auto& e : table) {
    if (normalised == e.text) return e.label;
  }
  return Label::none;
}

std::string* listing_field(DriverPackageInfo& p, Label label) {
  switch (label) {
    case Label::original: return &p.original_name;
    case Label::provider: return &p.provider_name;
    case Label::class_name: return &p.class_name;
    case Label::version: return &p.driver_version;
    case Label::signer: return &p.signer_name;
    case Label::package_id: return &p.driver_package_id;
    case Label::family: return &p.family_id;
    default: return nullptr;
  }
}

bool starts_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

bool ascii_iequal(std::string_view a, std::string_view b) { return ascii_lower_text(a) == ascii_lower_text(b); }

}  // namespace

std::string ascii_lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string pnputil_error_detail(const PnputilOutput& run) {
  std::string joined = trimmed(run.stdout_text) + " " + trimmed(run.stderr_text);
  auto text = trimmed(joined);
  if (text.empty()) return "pnputil 未返回详细错误信息";
  auto lower = ascii_lower_text(text);
  if (contains(lower, "microsoft pnp utility") && contains(lower, "/enum-drivers") &&
      (contains(lower, "/format") || contains(lower, "/output-file"))) {
    return "pnputil 不支持当前命令参数或 XML 输出格式，已尝试兼容模式";
  }
  return text;
}

Result<std::vector<DriverPackageInfo>> read_driver_report(std::string_view xml) {
  std::vector<DriverPackageInfo> packages;
  std::optional<DriverPackageInfo> current;
  std::string collecting, buffer;
  bool in_device = false;
  XmlPullReader reader(xml);
  XmlEvent e;
  XmlError error;
  for (;;) {
    if (!reader.next(e, error)) return err(xml_error_text(error));
    auto name = e.local_name();
    switch (e.kind) {
      case XmlEventKind::eof: return packages;  // a package still open is dropped
      case XmlEventKind::start:
        if (name == "Driver") {
          current = DriverPackageInfo{};
          if (const auto* a = e.attribute("DriverName")) current->published_name = a->value;
          collecting.clear();
          break;
        }
        if (!current) break;
        if (name == "Device") {
          ++current->device_count;
          in_device = true;
        } else if (name == "File") {
          ++current->file_count;
        } else if (name == "Status" || text_field(*current, name)) {
          collecting = std::string(name);
          buffer.clear();
        }
        break;
      case XmlEventKind::empty:
        // A self-closing Driver adds no package.
        if (!current) break;
        if (name == "Device") {
          ++current->device_count;
          in_device = false;
        } else if (name == "File") {
          ++current->file_count;
        }
        break;
      case XmlEventKind::text:
        if (!collecting.empty()) buffer += e.text;
        break;
      case XmlEventKind::end:
        if (!collecting.empty() && name == collecting) {
          if (current) {
            auto value = trimmed(buffer);
            if (name == "Status") {
              auto word = ascii_lower_text(value);
              if (in_device && (word == "started" || word == "running")) ++current->active_device_count;
            } else if (auto* field = text_field(*current, name)) {
              *field = value;
            }
          }
          collecting.clear();
          buffer.clear();
        }
        if (name == "Device") {
          in_device = false;
        } else if (name == "Driver" && current) {
          packages.push_back(std::move(*current));
          current.reset();
        }
        break;
    }
  }
}

std::vector<DriverPackageInfo> read_driver_listing(std::string_view text) {
  std::vector<DriverPackageInfo> packages;
  std::optional<DriverPackageInfo> current;
  bool file_list = false;
  for_each_line(text, [&](std::string_view line) {
    auto content = trim_space(line);
    if (content.empty()) return;
    auto colon = content.find(':');
    Label label = Label::none;
    std::string value;
    if (colon != std::string_view::npos) {
      label = label_of(normalise_label(content.substr(0, colon)));
      value = trimmed(content.substr(colon + 1));
    }
    if (label == Label::published && !value.empty()) {
      if (current) packages.push_back(std::move(*current));
      current = DriverPackageInfo{};
      current->published_name = value;
      file_list = false;
    } else if (label == Label::files && current) {
      current->file_count = 0;
      file_list = true;
    } else if (label != Label::none && label != Label::published && label != Label::files && !value.empty() &&
               current) {
      *listing_field(*current, label) = value;
      file_list = false;
    } else if (label == Label::none || value.empty() || !current) {
      if (current && file_list && starts_indented(line) && current->file_count != UINT64_MAX) ++current->file_count;
    }
  });
  if (current) packages.push_back(std::move(*current));
  return packages;
}

Result<std::vector<DeviceDriverMatch>> read_device_report(std::string_view xml) {
  std::vector<DeviceDriverMatch> devices;
  std::optional<DeviceDriverMatch> open;
  std::string captured, buffer, driver;
  bool matching = false;
  XmlPullReader reader(xml);
  XmlEvent e;
  XmlError error;
  for (;;) {
    if (!reader.next(e, error)) return err(xml_error_text(error));
    auto name = e.local_name();
    switch (e.kind) {
      case XmlEventKind::eof: return devices;
      case XmlEventKind::empty: break;  // self-closing elements take no part
      case XmlEventKind::start:
        if (name == "Device") {
          open = DeviceDriverMatch{};
        } else if (name == "DriverName") {
          const auto* a = e.attribute("DriverName");
          if (a && !a->value.empty()) {
            driver = a->value;
            matching = true;
          } else {
            captured = "DriverName";
            buffer.clear();
            matching = false;
          }
        } else if (name == "Status") {
          captured = "Status";
          buffer.clear();
        }
        break;
      case XmlEventKind::text:
        if (!captured.empty()) buffer += e.text;
        break;
      case XmlEventKind::end:
        if (!captured.empty() && name == captured) {
          auto value = trimmed(buffer);
          if (name == "DriverName") {
            if (driver.empty()) driver = value;
          } else {
            if (matching) {
              if (open) {
                if (contains(value, "Outranked")) {
                  open->outranked_drivers.push_back(driver);
                } else if (contains(value, "BestRanked/Installed") || value == "BestRanked") {
                  open->installed_driver = driver;
                }
              }
              driver.clear();
            }
            matching = false;
          }
          captured.clear();
          buffer.clear();
        }
        if (name == "DriverName" && !matching && !driver.empty()) {
          if (open) open->installed_driver = driver;
          driver.clear();
        } else if (name == "Device" && open) {
          devices.push_back(std::move(*open));
          open.reset();
        }
        break;
    }
  }
}

std::vector<DeviceDriverMatch> read_device_listing(std::string_view text) {
  std::vector<DeviceDriverMatch> devices;
  bool pending = false, in_matching = false;
  std::string installed;
  std::vector<std::string> matches;
  auto flush = [&] {
    if (pending && !installed.empty()) {
      DeviceDriverMatch device{installed, {}};
      for (auto& m : matches) {
        if (!ascii_iequal(m, installed)) device.outranked_drivers.push_back(m);
      }
      devices.push_back(std::move(device));
    }
    installed.clear();
    matches.clear();
    pending = false;
  };
  for_each_line(text, [&](std::string_view line) {
    auto content = trim_space(line);
    if (content.empty()) return;
    // White space removed at the end only: the indentation still tells.
    auto raw = line.substr(0, static_cast<std::size_t>(content.data() - line.data()) + content.size());
    if (content.starts_with("Instance ID:")) {
      flush();
      pending = true;
      in_matching = false;
    } else if (content.starts_with("Matching Drivers:")) {
      in_matching = true;
    } else if (content.starts_with("Driver Name:")) {
      auto value = trimmed(content.substr(12));
      if (value.empty()) return;
      if (in_matching && starts_indented(raw)) {
        matches.push_back(value);
      } else if (installed.empty()) {
        installed = value;
      }
    } else {
      in_matching = in_matching && starts_indented(raw);
    }
  });
  flush();
  return devices;
}

std::optional<std::string> published_name_key(std::string_view name) {
  auto key = ascii_lower_text(trim_space(name));
  if (key.size() < 8 || !key.starts_with("oem") || !key.ends_with(".inf")) return std::nullopt;
  for (std::size_t i = 3; i + 4 < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
  }
  return key;
}

DeviceMatchCounts count_device_matches(const std::vector<DeviceDriverMatch>& devices) {
  DeviceMatchCounts counts;
  counts.device_match_data_available = true;
  for (const auto& d : devices) {
    if (auto key = published_name_key(d.installed_driver)) ++counts.installed_device_counts[*key];
    for (const auto& o : d.outranked_drivers) {
      if (auto key = published_name_key(o)) ++counts.outranked_device_counts[*key];
    }
  }
  return counts;
}

std::optional<DriverVersion> parse_driver_version(std::string_view text) {
  std::string_view last;
  for (std::size_t at = 0, n = 0; at < text.size();) {
    std::uint32_t c = decode_utf8_at(text, at, n);
    if (c != k_invalid_code_point && is_unicode_space(c)) {
      at += n;
      continue;
    }
    std::size_t start = at;
    while (at < text.size()) {
      c = decode_utf8_at(text, at, n);
      if (c != k_invalid_code_point && is_unicode_space(c)) break;
      at += n;
    }
    last = text.substr(start, at - start);
  }
  if (last.empty()) return std::nullopt;
  DriverVersion version;
  for (;;) {
    auto dot = last.find('.');
    auto part = last.substr(0, dot);
    if (part.starts_with('+')) part.remove_prefix(1);
    std::uint64_t n = 0;
    if (part.empty() || part[0] == '+' || part[0] == '-') return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.push_back(n);
    if (dot == std::string_view::npos) break;
    last.remove_prefix(dot + 1);
  }
  return version;
}

int compare_versions(const DriverVersion& a, const DriverVersion& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string family_key(const DriverPackageInfo& info) {
  auto key = ascii_lower_text(trim_space(info.family_id));
  if (key.empty()) key = ascii_lower_text(trim_space(info.original_name));
  return key;
}

FamilyVersions build_family_versions(const std::vector<DriverPackageInfo>& packages) {
  FamilyVersions families;
  for (const auto& p : packages) {
    auto version = parse_driver_version(p.driver_version);
    auto key = family_key(p);
    if (!version || key.empty()) continue;
    families[key].push_back(std::move(*version));
  }
  return families;
}

DriverPackage classify_driver_package(const DriverPackageInfo& info, const DeviceMatchCounts& counts,
                                      const FamilyVersions& families) {
  DriverPackage p;
  p.info = info;
  auto version = parse_driver_version(info.driver_version);
  auto key = family_key(info);
  bool newer = false;
  if (version) {
    auto found = families.find(key);
    if (found != families.end()) {
      for (const auto& v : found->second) newer = newer || compare_versions(v, *version) > 0;
    }
  }
  auto lookup = ascii_lower_text(info.published_name);
  auto count_of = [&](const std::map<std::string, std::uint64_t>& map) {
    auto found = map.find(lookup);
    return found == map.end() ? 0 : found->second;
  };
  p.installed_device_count = count_of(counts.installed_device_counts);
  p.outranked_device_count = count_of(counts.outranked_device_counts);
  if (p.outranked_device_count > 0 && p.installed_device_count == 0 && info.active_device_count == 0) {
    p.status = "old_confirmed";
    p.actionable = true;
    p.reason = strfmt("在 {} 个设备的匹配列表中被更高排名驱动替代，当前没有设备使用此包", p.outranked_device_count);
  } else if (info.active_device_count > 0) {
    p.status = "in_use";
    p.actionable = false;
    p.reason = strfmt("有 {} 个设备处于活动状态，不能删除正在使用的驱动包", info.active_device_count);
  } else if (key.empty() || !version) {
    p.status = "unknown";
    p.actionable = true;
    p.reason = "未关联设备，但版本信息不完整，请确认后再删除";
  } else if (newer) {
    p.status = "recommended";
    p.actionable = true;
    p.reason = "未关联设备，且同一驱动族存在更新版本";
  } else {
    p.status = "no_newer_version";
    p.actionable = true;
    p.reason = "未关联设备，未发现更高版本；删除后将从 Driver Store 移除该包";
  }
  return p;
}

bool asks_for_reboot(std::string_view text) {
  auto lower = ascii_lower_text(text);
  return contains(lower, "restart") || contains(lower, "reboot") || contains(text, "重启");
}

}  // namespace marsolin::driver_cleanup
