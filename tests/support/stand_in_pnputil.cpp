// The stand-in's pnputil: a small driver store kept in a fixture folder,
// listed, exported, deleted from and added to as pnputil does it. Its
// reports and listings are the templates of one folder (support/pnputil),
// filled from the store.
//
// The store: one folder per package, named by its published name
// ("oem12.inf"), holding "info.txt" and the package's files in "files".
// info.txt has "Key: value" lines: OriginalName, ProviderName, ClassName,
// DriverVersion, SignerName, FamilyId, DriverPackageId; "Device: <status>"
// once per device that has the package installed; "Outranked: <n>" devices
// that list it as outranked; "Flags:" any of
//   keep-on-delete   /delete-driver exits 0 but the package stays
//   fail-but-delete  /delete-driver removes it but exits 5
//   reboot           /delete-driver asks for a REBOOT
//   export-no-inf    /export-driver leaves the INF file out
// Files in the store's own folder change the tool:
//   encoding         "utf16le", "utf16le-bom" or "oem": how it prints
//   no-xml           "/format" is unknown: the usage text, exit code 1
//   chinese          the text listing has Chinese labels
//   no-devices       "/enum-devices" fails in both forms (exit code 1)
// A package with a device of any status is bound: /delete-driver refuses it
// unless /force is given. A deleted package is kept in the store's
// folder "deleted"; /add-driver brings back the ones whose INF (OriginalName)
// it is given, and appends each INF's bytes it read to "installed.txt".
#include "support/stand_in_pnputil.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace stand_in {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::map<std::string, std::string> vars;
  std::map<std::string, std::vector<Item>> lists;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string trim(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string fill(std::string line, const std::vector<const Item*>& scope) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto close = line.find('}', i);
    if (line[i] != '{' || close == std::string::npos) {
      out.push_back(line[i]);
      continue;
    }
    auto key = line.substr(i + 1, close - i - 1);
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
      if (auto found = (*it)->vars.find(key); found != (*it)->vars.end()) {
        out += found->second;
        break;
      }
    }
    i = close;
  }
  return out;
}

// "@each <list>" ... "@end <list>" repeats its lines for every item of the list.
void render(const std::vector<std::string>& lines, std::size_t from, std::size_t to, std::vector<const Item*>& scope,
            std::string& out) {
  for (std::size_t i = from; i < to; ++i) {
    if (lines[i].rfind("@each ", 0) == 0) {
      auto name = lines[i].substr(6);
      std::size_t end = i + 1;
      while (end < to && lines[end] != "@end " + name) ++end;
      const auto& items = scope.back()->lists.count(name) ? scope.back()->lists.at(name) : std::vector<Item>{};
      for (const auto& item : items) {
        scope.push_back(&item);
        render(lines, i + 1, end, scope, out);
        scope.pop_back();
      }
      i = end;
      continue;
    }
    out += fill(lines[i], scope) + "\r\n";
  }
}

std::string render_template(const fs::path& file, const Item& root) {
  auto lines = lines_of(slurp(file));
  std::vector<const Item*> scope{&root};
  std::string out;
  render(lines, 0, lines.size(), scope, out);
  return out;
}

struct Package {
  std::string name;
  fs::path folder;
  std::map<std::string, std::string> info;
  std::vector<std::string> devices;
  int outranked = 0;
  std::string flags;
  bool has(const std::string& flag) const { return (" " + flags + " ").find(" " + flag + " ") != std::string::npos; }
};

Package read_package(const fs::path& folder) {
  Package p;
  p.folder = folder;
  p.name = folder.filename().string();
  for (const auto& line : lines_of(slurp(folder / "info.txt"))) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    if (key == "Device") {
      p.devices.push_back(value);
    } else if (key == "Outranked") {
      p.outranked = std::stoi(value);
    } else if (key == "Flags") {
      p.flags = value;
    } else {
      p.info[key] = value;
    }
  }
  return p;
}

std::vector<Package> read_store(const fs::path& store) {
  std::vector<Package> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store, ec)) {
    if (e.is_directory() && fs::exists(e.path() / "info.txt")) out.push_back(read_package(e.path()));
  }
  std::sort(out.begin(), out.end(), [](const Package& a, const Package& b) { return a.name < b.name; });
  return out;
}

Item drivers_item(const std::vector<Package>& packages) {
  Item root;
  auto& drivers = root.lists["driver"];
  for (const auto& p : packages) {
    Item d;
    d.vars = p.info;
    d.vars["name"] = p.name;
    for (std::size_t i = 0; i < p.devices.size(); ++i) {
      d.lists["device"].push_back(
          {{{"instance", "ROOT\\" + p.name + "\\" + std::to_string(i)}, {"status", p.devices[i]}}, {}});
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p.folder / "files", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file())
        d.lists["file"].push_back(
            {{{"file", "C:\\Windows\\System32\\DriverStore\\FileRepository\\" + it->path().filename().string()}}, {}});
    }
    drivers.push_back(std::move(d));
  }
  return root;
}

// Devices that have a package installed, and devices that list it as outranked
// (their own driver is machine.inf, which no count takes).
Item devices_item(const std::vector<Package>& packages) {
  Item root;
  auto& devices = root.lists["device"];
  for (const auto& p : packages) {
    for (std::size_t i = 0; i < p.devices.size(); ++i) {
      Item d{{{"instance", "ROOT\\" + p.name + "\\" + std::to_string(i)}, {"installed", p.name}}, {}};
      d.lists["match"].push_back({{{"name", p.name}, {"rank", "BestRanked/Installed"}}, {}});
      devices.push_back(std::move(d));
    }
    for (int i = 0; i < p.outranked; ++i) {
      Item d{{{"instance", "ROOT\\OUTRANKED\\" + p.name + "\\" + std::to_string(i)}, {"installed", "machine.inf"}}, {}};
      d.lists["match"].push_back({{{"name", "machine.inf"}, {"rank", "BestRanked/Installed"}}, {}});
      d.lists["match"].push_back({{{"name", p.name}, {"rank", "Outranked"}}, {}});
      devices.push_back(std::move(d));
    }
  }
  return root;
}

std::string encode(const fs::path& store, const std::string& text) {
  auto how = trim(slurp(store / "encoding"));
  if (how.empty()) return text;
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  if (how == "oem") {
    int m = ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
  }
  std::string out = how == "utf16le-bom" ? "\xFF\xFE" : "";
  for (wchar_t c : wide) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return out;
}

// Arguments arrive as UTF-8; a narrow path would be read in the ANSI code page.
fs::path utf8_path(const std::string& text) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return fs::path(wide);
}

bool has_arg(const std::vector<std::string>& args, const std::string& name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

}  // namespace

int run_pnputil(const std::vector<std::string>& given, const fs::path& store, const fs::path& templates,
                std::string& out) {
  std::vector<std::string> args;
  for (const auto& a : given) args.push_back(lower(a));
  auto answer = [&](const std::string& text, int code) {
    out = encode(store, text);
    return code;
  };
  auto usage = [&] { return answer(slurp(templates / "usage.txt"), 1); };
  if (args.empty()) return usage();
  bool xml = has_arg(args, "/format");
  if (xml && fs::exists(store / "no-xml")) return usage();
  const auto& command = args[0];
  if (command == "/enum-devices" && fs::exists(store / "no-devices")) {
    return answer("Failed to enumerate devices: The device enumeration service is not available.\r\n", 1);
  }
  if (command == "/enum-drivers" || command == "/enum-devices") {
    auto packages = read_store(store);
    auto item = command == "/enum-drivers" ? drivers_item(packages) : devices_item(packages);
    std::string base = command == "/enum-drivers" ? "driver" : "device";
    if (xml) {
      std::ofstream(utf8_path(given[std::find(args.begin(), args.end(), "/output-file") - args.begin() + 1]),
                    std::ios::binary)
          << render_template(templates / (base + "-report.xml"), item);
      return answer("", 0);
    }
    auto name = base + (base == "driver" && fs::exists(store / "chinese") ? "-listing-zh.txt" : "-listing.txt");
    return answer(render_template(templates / name, item), 0);
  }
  if (command == "/export-driver" && given.size() == 3) {
    auto folder = store / args[1];
    if (!fs::exists(folder / "info.txt"))
      return answer("Failed to export driver package: The system cannot find the file specified.\r\n", 2);
    auto p = read_package(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder / "files", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      auto target = utf8_path(given[2]) / fs::relative(it->path(), folder / "files");
      if (it->is_directory()) {
        fs::create_directories(target, ec);
      } else if (!(p.has("export-no-inf") && lower(it->path().extension().string()) == ".inf")) {
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      }
    }
    return answer("Exporting driver package: " + p.name + "\r\nDriver package exported successfully.\r\n", 0);
  }
  if (command == "/delete-driver" && given.size() >= 2) {
    auto folder = store / args[1];
    if (!fs::exists(folder / "info.txt"))
      return answer("Failed to delete driver package: The system cannot find the file specified.\r\n", 2);
    auto p = read_package(folder);
    if (!p.devices.empty() && !has_arg(args, "/force")) {
      return answer(
          "Failed to delete driver package: One or more devices are presently installed using the specified INF.\r\n",
          1);
    }
    std::string reboot = p.has("reboot") ? "System REBOOT is needed to complete the operation.\r\n" : "";
    if (p.has("keep-on-delete")) return answer("Driver package deleted successfully.\r\n" + reboot, 0);
    // Kept aside, so that adding its INF back restores it.
    std::error_code ec;
    fs::create_directories(store / "deleted", ec);
    fs::remove_all(store / "deleted" / args[1], ec);
    fs::rename(folder, store / "deleted" / args[1], ec);
    if (ec) fs::remove_all(folder, ec);
    if (p.has("fail-but-delete")) return answer("Failed to delete driver package: Access is denied.\r\n" + reboot, 5);
    return answer("Driver package deleted successfully.\r\n" + reboot, 0);
  }
  if (command == "/add-driver" && given.size() >= 2) {
    auto named = utf8_path(given[1]);
    // A pattern adds every INF below its folder; a file name adds that file alone.
    bool pattern = given[1].find('*') != std::string::npos;
    auto root = pattern ? named.parent_path() : named;
    int count = 0;
    std::error_code ec;
    std::vector<fs::path> infs;
    if (!pattern) {
      if (fs::is_regular_file(named, ec)) infs.push_back(named);
    } else {
      for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file() && lower(it->path().extension().string()) == ".inf") infs.push_back(it->path());
      }
    }
    for (const auto& inf : infs) {
      ++count;
      std::ofstream(store / "installed.txt", std::ios::binary | std::ios::app) << slurp(inf) << "\n";
      std::error_code none;
      for (const auto& gone : fs::directory_iterator(store / "deleted", none)) {
        if (lower(read_package(gone.path()).info["OriginalName"]) == lower(inf.filename().string())) {
          fs::rename(gone.path(), store / gone.path().filename(), none);
          break;
        }
      }
    }
    std::ofstream(store / "added.txt", std::ios::binary) << count;
    return answer("Total driver packages:  " + std::to_string(count) +
                      "\r\nAdded driver packages:  " + std::to_string(count) + "\r\n",
                  0);
  }
  return usage();
}

}  // namespace stand_in
