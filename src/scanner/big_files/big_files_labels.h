#pragma once
// Where a large file comes from and how risky deleting it is, judged from
// its path alone.
#include <cstdint>
#include <string>
#include <string_view>

namespace marsolin::scanner::big_files {

// One of the 26 source labels ("安装包", "视频文件", …, "未知数据").
std::string classify_file_location(std::string_view path);

// 1 (safe to delete) to 5 (must not be deleted).
std::uint8_t classify_file_risk(std::string_view path);

}  // namespace marsolin::scanner::big_files
