#include "scanner/big_files/big_files_labels.h"

#include <initializer_list>

#include "platform/case_fold.h"

namespace marsolin::scanner::big_files {
namespace {

struct PathParts {
  std::string lower;
  std::string name;
  std::string ext;
};

PathParts parts_of(std::string_view path) {
  PathParts p;
  p.lower = platform::lower_full(path);
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
  auto cut = rest.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  if (cut == std::string_view::npos && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
  if (last == "..") last = {};
  p.name = platform::lower_full(last);
  auto dot = p.name.rfind('.');
  p.ext = dot == std::string::npos ? p.name : p.name.substr(dot + 1);
  return p;
}

bool has_any(const std::string& text, std::initializer_list<std::string_view> needles) {
  for (auto n : needles) {
    if (text.find(n) != std::string::npos) return true;
  }
  return false;
}

bool is_one_of(const std::string& text, std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (text == v) return true;
  }
  return false;
}

}  // namespace

std::string classify_file_location(std::string_view path) {
  const PathParts p = parts_of(path);
  const std::string& lower = p.lower;
  const std::string& ext = p.ext;
  if (has_any(lower, {"-updater\\", "\\updater\\"})) return "更新包";
  if (is_one_of(ext, {"vmdk", "vhdx", "vdi", "vhd"})) return "虚拟机磁盘";
  if (ext == "dmp") return "内存转储";
  if (is_one_of(ext, {"iso", "img"})) return "光盘镜像";
  if (is_one_of(ext, {"msi", "msix", "appx"})) return "安装包";
  if (is_one_of(ext, {"db", "sqlite", "mdf", "ldf", "accdb", "mdb"})) return "数据库文件";
  if (is_one_of(ext, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "zst", "cab"})) return "压缩包";
  if (ext == "log") return "日志文件";
  if (ext == "edb") return "系统索引";
  if (is_one_of(ext, {"exe", "dll", "ocx", "sys", "bin", "asar", "node", "pyd", "onnxe", "pdb", "so", "dylib"})) {
    return "程序组件";
  }
  if (is_one_of(ext, {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "txt", "md", "rtf"})) return "文档";
  if (has_any(lower, {"\\windows\\temp\\", "\\appdata\\local\\temp\\"})) return "系统临时文件";
  if (has_any(lower, {"\\windows\\softwaredistribution\\"})) return "Windows 更新缓存";
  if (has_any(lower, {"\\steam\\"})) return "Steam 游戏文件";
  if (has_any(lower, {"\\wechat files\\"})) return "微信文件";
  if (has_any(lower, {"\\chrome\\"})) return "Chrome 浏览器";
  if (has_any(lower, {"\\edge\\"})) return "Edge 浏览器";
  if (has_any(lower, {"\\firefox\\"})) return "Firefox 浏览器";
  if (has_any(lower, {"\\downloads\\"})) return "下载文件";
  if (has_any(lower, {"\\desktop\\"})) return "桌面文件";
  if (has_any(lower, {"\\recycle"}) || (p.name.size() >= 2 && p.name.compare(0, 2, "$r") == 0)) return "回收站";
  if (is_one_of(ext, {"mp4", "mkv", "avi", "mov", "wmv"})) return "视频文件";
  if (is_one_of(ext, {"mp3", "wav", "flac", "aac"})) return "音频文件";
  if (is_one_of(ext, {"jpg", "jpeg", "png", "gif", "bmp"})) return "图片文件";
  if (p.name.find('.') != std::string::npos) return "其他数据";
  return "未知数据";
}

std::uint8_t classify_file_risk(std::string_view path) {
  const PathParts p = parts_of(path);
  const std::string& lower = p.lower;
  const std::string& ext = p.ext;
  const std::string& name = p.name;
  if (has_any(lower, {"\\windows\\system32\\", "\\windows\\syswow64\\", "\\windows\\winsxs\\"})) return 5;
  if (is_one_of(name, {"pagefile.sys", "hiberfil.sys", "swapfile.sys", "ntoskrnl.exe", "bootsect.bak", "ntldr",
                       "bootmgr.efi", "bootmgr", "bootnxt"})) {
    return 5;
  }
  if (ext == "sys" && has_any(lower, {"\\system32\\", "\\syswow64\\", "\\drivers\\"})) return 5;
  if (is_one_of(name, {"sam", "software", "security", "system", "default", "ntuser.dat", "usrclass.dat"}) &&
      has_any(lower, {"\\config\\", "\\windows\\", "\\users\\"})) {
    return 5;
  }
  if (has_any(lower, {"\\windows\\softwaredistribution\\download\\"})) return 1;
  if (has_any(lower, {"\\windows\\temp\\"})) return 1;
  if (has_any(lower, {"\\appdata\\"}) && has_any(lower, {"-updater\\", "\\updater\\"})) return 1;
  if (has_any(lower, {"\\windows\\", "\\windows.old\\", "\\$windows.~bt\\", "\\$windows.~ws\\", "\\recovery\\",
                      "\\boot\\", "\\efi\\", "\\system volume information\\", "\\programdata\\microsoft\\windows",
                      "\\programdata\\microsoft\\crypto\\"})) {
    return 5;
  }
  if (has_any(lower, {"\\program files\\", "\\program files (x86)\\"}) &&
      is_one_of(ext, {"exe", "dll", "ocx", "msi"})) {
    return 4;
  }
  if (is_one_of(ext, {"db", "sqlite", "accdb", "mdf", "ldf", "mdb", "vmdk", "vhdx", "vdi", "vhd", "doc", "docx", "xls",
                      "xlsx", "ppt", "pptx", "pdf"})) {
    return 3;
  }
  if (is_one_of(ext, {"webm", "flac", "mp4", "mkv", "avi", "mov", "wmv", "flv", "m4v", "mp3", "wav"})) return 2;
  if (has_any(lower, {"\\downloads\\", "\\desktop\\"})) return 2;
  if (has_any(lower, {"\\temp\\", "\\tmp\\", "\\cache\\"})) return 1;
  if (is_one_of(ext, {"log", "tmp", "bak", "old", "dmp"})) return 1;
  if (is_one_of(ext, {"exe", "dll", "ocx", "sys", "bin", "asar", "node", "pyd", "onnxe", "pdb", "so", "dylib", "msi",
                      "msix", "appx"})) {
    return 4;
  }
  if (name.find('.') != std::string::npos) return 3;
  return 4;
}

}  // namespace marsolin::scanner::big_files
