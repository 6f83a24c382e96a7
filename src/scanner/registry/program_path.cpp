#include "scanner/registry/program_path.h"

#include <algorithm>

#include "core/trim.h"
#include "platform/case_fold.h"

namespace marsolin::registry {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::ascii_lower(text.substr(0, prefix.size())) == platform::ascii_lower(prefix);
}

bool is_drive_path(std::string_view p) {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '\\';
}

bool is_unc_path(std::string_view p) { return p.starts_with("\\\\"); }

// "." and ".." resolved, doubled separators folded; the root is kept.
std::string normalized(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  std::size_t root_len = is_unc_path(path) ? 2 : (is_drive_path(path) ? 3 : 0);
  std::string root = path.substr(0, root_len);
  std::vector<std::string> parts;
  std::size_t at = root_len;
  while (at <= path.size()) {
    std::size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    at = end + 1;
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// CreateProcess runs "name.exe" for a name without an extension.
std::string with_exe(std::string path) {
  auto slash = path.rfind('\\');
  auto name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (name.find('.') == std::string_view::npos) path += ".exe";
  return path;
}

// The full paths one name of the command line stands for.
void add_candidate(std::string text, const ProgramPlaces& places, bool service, std::vector<std::string>& out) {
  if (text.empty()) return;
  std::replace(text.begin(), text.end(), '/', '\\');
  std::vector<std::string> full;
  if (is_drive_path(text) || is_unc_path(text)) {
    full.push_back(text);
  } else if (places.windows.empty()) {
    return;
  } else if (text.starts_with('\\')) {
    full.push_back(places.windows.substr(0, 2) + text);
  } else if (service) {
    // The service manager takes a relative image path from the Windows folder.
    full.push_back(places.windows + "\\" + text);
  } else if (text.find('\\') == std::string::npos) {
    // A bare name: only the machine's own folders, never the user's PATH.
    full.push_back(places.windows + "\\System32\\" + text);
    full.push_back(places.windows + "\\" + text);
  } else {
    return;  // relative to a current folder nobody can name
  }
  for (auto& f : full) out.push_back(normalized(with_exe(std::move(f))));
}

}  // namespace

std::vector<std::string> program_candidates(std::string_view command, const ProgramPlaces& places, bool service) {
  std::string text(trim_space(command));
  if (service) {
    if (starts_with_ci(text, "\\SystemRoot\\")) {
      text = places.windows + text.substr(std::string_view("\\SystemRoot").size());
    } else if (text.starts_with("\\??\\")) {
      text = text.substr(4);
    }
  }
  text = std::string(trim_space(expand_percent_vars(text, places.variables)));
  std::vector<std::string> out;
  if (text.starts_with('"')) {
    auto end = text.find('"', 1);
    add_candidate(text.substr(1, end == std::string::npos ? std::string::npos : end - 1), places, service, out);
    return out;
  }
  // Only the first line runs (a multi-string's later parts are not its arguments).
  text = text.substr(0, text.find_first_of("\r\n"));
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == ' ' || text[at] == '\t') {
      if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t')
        add_candidate(text.substr(0, at), places, service, out);
    }
  }
  return out;
}

std::optional<std::string> started_program(std::string_view command, const ProgramPlaces& places, bool service) {
  if (!places.is_file) return std::nullopt;
  for (const auto& candidate : program_candidates(command, places, service)) {
    if (places.is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool in_system_folder(std::string_view path, const ProgramPlaces& places) {
  if (places.windows.empty()) return false;
  auto lower = platform::lower_full(normalized(std::string(path)));
  auto windows = platform::lower_full(normalized(places.windows));
  return lower.starts_with(windows + "\\system32\\") || lower.starts_with(windows + "\\syswow64\\");
}

bool is_system_service_image(std::string_view image_path, const ProgramPlaces& places) {
  auto candidates = program_candidates(image_path, places, true);
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string& c) { return in_system_folder(c, places); });
}

}  // namespace marsolin::registry
