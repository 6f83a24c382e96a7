#include "scanner/social_scanner/chat_rules.h"

#include <algorithm>
#include <initializer_list>

#include "platform/case_fold.h"

namespace marsolin::scanner::social {
namespace {

using List = std::initializer_list<std::string_view>;

const List k_database_folders{"\\msg\\database", "\\msg\\multi", "/msg/database", "/msg/multi",
                              "\\nt_msg",        "\\nt_db",      "/nt_msg",       "/nt_db",
                              "\\tdata\\",       "/tdata/",      "\\database\\",  "/database/"};
const List k_database_exceptions{"\\tdata\\user_data", "/tdata/user_data"};
const List k_database_extensions{"db", "db-wal", "db-shm", "sqlite", "sqlite-wal", "sqlite-shm"};
const List k_database_words{"msg", "database", "nt_msg", "nt_db", "tdata"};
const List k_document_extensions{"doc", "xls", "ppt", "pdf",  "csv",  "zip",  "rar", "psd",
                                 "apk", "exe", "msi", "docx", "xlsx", "pptx", "7z",  "ai"};
const List k_resource_markers{"\\emoji",  "\\face",    "\\expression",  "\\sticker", "\\skin",   "\\theme",
                              "\\lottie", "\\webview", "\\sdk_storage", "\\nt_temp", "\\avatar", "\\resource"};
const List k_moments_markers{"\\sns\\", "/sns/", "\\moments\\", "/moments/", "\\filestorage\\sns", "/filestorage/sns"};
const List k_media_extensions{"jpg", "jpeg", "png", "gif",  "bmp", "webp", "heic", "heif", "tiff", "ico",
                              "mp4", "avi",  "mov", "wmv",  "flv", "mkv",  "webm", "m4v",  "3gp",  "ts",
                              "mp3", "wav",  "aac", "flac", "ogg", "wma",  "m4a",  "dat",  "silk", "amr"};
const List k_media_folders{"\\image\\", "/image/", "\\video\\", "/video/",   "\\pic\\",
                           "/pic/",     "\\ptt\\", "/ptt/",     "\\audio\\", "/audio/"};
const List k_transfer_folders{
    "\\filestorage\\file\\", "/filestorage/file/", "\\filerecv\\",   "/filerecv/", "\\msgattach\\",
    "/msgattach/",           "\\file_storage\\",   "/file_storage/", "\\file\\",   "/file/"};

bool contains_any(std::string_view text, const List& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [text](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

bool is_one_of(std::string_view word, const List& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr ChatClass k_database{SocialCategoryId::chat_database, RiskLevel::critical};
constexpr ChatClass k_transfer{SocialCategoryId::file_transfer, RiskLevel::medium};
constexpr ChatClass k_media{SocialCategoryId::image_video, RiskLevel::low};
constexpr ChatClass k_temp{SocialCategoryId::temp_cache, RiskLevel::none};
constexpr ChatClass k_moments{SocialCategoryId::moments_cache, RiskLevel::none};

}  // namespace

ChatClass classify_chat_file(std::string_view path, std::string_view extension, SocialCategoryId hint) {
  // The first step that applies decides; the order carries the rules.
  if (!contains_any(path, k_database_exceptions) && contains_any(path, k_database_folders)) return k_database;
  if (is_one_of(extension, k_database_extensions) && contains_any(path, k_database_words)) return k_database;
  if (hint == SocialCategoryId::chat_database) return k_database;
  if (is_one_of(extension, k_document_extensions) && !contains_any(path, k_resource_markers)) return k_transfer;
  if (hint == SocialCategoryId::temp_cache) return k_temp;
  if (contains_any(path, k_moments_markers) || hint == SocialCategoryId::moments_cache) return k_moments;
  if (is_one_of(extension, k_media_extensions) || contains_any(path, k_media_folders) ||
      hint == SocialCategoryId::image_video) {
    return k_media;
  }
  if (contains_any(path, k_transfer_folders)) return k_transfer;
  if (hint == SocialCategoryId::file_transfer) return k_transfer;
  return k_temp;
}

std::string chat_lower(std::string_view text) { return platform::lower_full(text); }

std::string chat_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return chat_lower(file_name.substr(dot + 1));
}

std::string chat_path_key(std::string_view path) {
  std::string key = chat_lower(path);
  std::replace(key.begin(), key.end(), '/', '\\');
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace marsolin::scanner::social
