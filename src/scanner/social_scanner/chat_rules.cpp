#include "scanner/social_scanner/chat_rules.h"

#include <algorithm>
#include <array>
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

// `marker` at `at` of `text`. Plain loops here and below: under Wine the C
// library's memchr and memcmp, which string_view::find ends in, go byte by
// byte through a call each, and this runs for every file of a scan.
bool has_at(std::string_view text, std::size_t at, std::string_view marker) {
  if (text.size() - at < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (text[at + i] != marker[i]) return false;
  }
  return true;
}

// A path with its separators found once: nearly every marker starts with
// one, so only those places need a look.
class MarkedPath {
 public:
  explicit MarkedPath(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' && text[i] != '/') continue;
      if (count_ == seps_.size()) {
        overflow_ = true;
        break;
      }
      seps_[count_++] = i;
    }
  }

  bool contains(std::string_view marker) const {
    if (marker.empty()) return true;
    if ((marker[0] == '\\' || marker[0] == '/') && !overflow_) {
      for (std::size_t k = 0; k < count_; ++k) {
        if (text_[seps_[k]] == marker[0] && has_at(text_, seps_[k], marker)) return true;
      }
      return false;
    }
    if (text_.size() < marker.size()) return false;
    for (std::size_t at = 0; at + marker.size() <= text_.size(); ++at) {
      if (text_[at] == marker[0] && has_at(text_, at, marker)) return true;
    }
    return false;
  }

  bool contains_any(const List& markers) const {
    return std::any_of(markers.begin(), markers.end(), [this](std::string_view m) { return contains(m); });
  }

 private:
  std::string_view text_;
  std::array<std::size_t, 64> seps_{};
  std::size_t count_ = 0;
  bool overflow_ = false;
};

bool is_one_of(std::string_view word, const List& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr ChatClass k_database{SocialCategoryId::chat_database, RiskLevel::critical};
constexpr ChatClass k_transfer{SocialCategoryId::file_transfer, RiskLevel::medium};
constexpr ChatClass k_media{SocialCategoryId::image_video, RiskLevel::low};
constexpr ChatClass k_temp{SocialCategoryId::temp_cache, RiskLevel::none};
constexpr ChatClass k_moments{SocialCategoryId::moments_cache, RiskLevel::none};

}  // namespace

ChatClass classify_chat_file(std::string_view path_text, std::string_view extension, SocialCategoryId hint) {
  MarkedPath path(path_text);
  // The first step that applies decides; the order carries the rules.
  if (!path.contains_any(k_database_exceptions) && path.contains_any(k_database_folders)) return k_database;
  if (is_one_of(extension, k_database_extensions) && path.contains_any(k_database_words)) return k_database;
  if (hint == SocialCategoryId::chat_database) return k_database;
  if (is_one_of(extension, k_document_extensions) && !path.contains_any(k_resource_markers)) return k_transfer;
  if (hint == SocialCategoryId::temp_cache) return k_temp;
  if (path.contains_any(k_moments_markers) || hint == SocialCategoryId::moments_cache) return k_moments;
  if (is_one_of(extension, k_media_extensions) || path.contains_any(k_media_folders) ||
      hint == SocialCategoryId::image_video) {
    return k_media;
  }
  if (path.contains_any(k_transfer_folders)) return k_transfer;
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
