#include "disk_growth/snapshot_json.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "core/utf8.h"

namespace marsolin::disk_growth {
namespace {

// ---- reading ----------------------------------------------------------------

// Walks one text by the grammar the document parser applies; every method
// answers false where that parser would refuse or where this reader gives up.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Only white space may follow. The parser also takes a NUL byte for the
  // end of the text; what lies after it must still be UTF-8.
  bool at_end() {
    skip_space();
    if (p_ == end_) return true;
    if (*p_ != '\0') return false;
    return is_valid_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
  }

  // A key without escapes (the store writes none), seen in place, and its colon.
  bool key(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    while (p_ < end_ && *p_ != '"') {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '\\' || c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
      } else if (!step_utf8(nullptr)) {
        return false;
      }
    }
    if (p_ == end_) return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return take(':');
  }

  bool text(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    for (;;) {
      const char* run = p_;
      while (p_ < end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!step_utf8(&out)) return false;
        continue;
      }
      if (!escape(out)) return false;
    }
  }

  bool unsigned_value(std::uint64_t max, std::uint64_t& out) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!integer(negative, magnitude)) return false;
    if (negative && magnitude != 0) return false;
    if (magnitude > max) return false;
    out = magnitude;
    return true;
  }

  bool signed_value(std::int64_t& out) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!integer(negative, magnitude)) return false;
    constexpr auto k_most = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
      if (magnitude > k_most + 1) return false;
      out = magnitude == k_most + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    } else {
      if (magnitude > k_most) return false;
      out = static_cast<std::int64_t>(magnitude);
    }
    return true;
  }

  // The value of a key the record does not name: texts, integers and
  // literals are passed over; lists, maps and fractions are left to the
  // document parser.
  bool skip_scalar() {
    skip_space();
    if (p_ == end_) return false;
    char c = *p_;
    if (c == '"') return text(scratch_);
    if (c == '-' || (c >= '0' && c <= '9')) {
      bool negative = false;
      std::uint64_t magnitude = 0;
      return integer(negative, magnitude);
    }
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
        p_ += word.size();
        return true;
      }
    }
    return false;
  }

  // `{`, then `on_key(key)` for each key (it reads the value), then `}`.
  template <class OnKey>
  bool object(OnKey on_key) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view k;
      if (!key(k) || !on_key(k)) return false;
    } while (take(','));
    return take('}');
  }

  template <class Each>
  bool list(Each each) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!each()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  // Sign, then 0 or digits without a leading zero, and neither fraction nor
  // exponent; a magnitude past 64 bits is left to the parser.
  bool integer(bool& negative, std::uint64_t& magnitude) {
    skip_space();
    negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    magnitude = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
        ++p_;
      }
    }
    return p_ == end_ || !(*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'));
  }

  // One well-formed UTF-8 sequence, copied to `out` when given.
  bool step_utf8(std::string* out) {
    std::size_t length = 0;
    if (decode_utf8_at(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0, length) == k_invalid_code_point)
      return false;
    if (out) out->append(p_, length);
    p_ += length;
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      out = out << 4 | digit;
    }
    return true;
  }

  bool escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t c = 0;
    if (!hex4(c)) return false;
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, c);
    return true;
  }

  const char* p_;
  const char* end_;
  std::string scratch_;
};

// The keys one object has given: the named ones by bit, the others by name
// (rare, so a plain list), each at most once.
class KeysSeen {
 public:
  bool named(unsigned bit) {
    if (bits_ & bit) return false;
    bits_ |= bit;
    return true;
  }
  bool other(std::string_view key) {
    for (auto seen : others_)
      if (seen == key) return false;
    others_.push_back(key);
    return true;
  }
  bool has(unsigned bits) const { return (bits_ & bits) == bits; }

 private:
  unsigned bits_ = 0;
  std::vector<std::string_view> others_;
};

bool read_folder_entry(Cursor& in, DiskSnapshotEntry& e) {
  KeysSeen seen;
  bool read = in.object([&](std::string_view k) {
    if (k == "path") return seen.named(1) && in.text(e.path);
    if (k == "size") return seen.named(2) && in.unsigned_value(UINT64_MAX, e.size);
    if (k == "depth") {
      std::uint64_t depth = 0;
      if (!seen.named(4) || !in.unsigned_value(255, depth)) return false;
      e.depth = static_cast<std::uint8_t>(depth);
      return true;
    }
    if (k == "modified") return seen.named(8) && in.signed_value(e.modified);
    return seen.other(k) && in.skip_scalar();
  });
  return read && seen.has(1 | 2 | 4);
}

bool read_file_entry(Cursor& in, FileSnapshotEntry& e) {
  KeysSeen seen;
  bool read = in.object([&](std::string_view k) {
    if (k == "path") return seen.named(1) && in.text(e.path);
    if (k == "size") return seen.named(2) && in.unsigned_value(UINT64_MAX, e.size);
    if (k == "modified") return seen.named(4) && in.signed_value(e.modified);
    return seen.other(k) && in.skip_scalar();
  });
  return read && seen.has(1 | 2);
}

// ---- writing ----------------------------------------------------------------

void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void append_number(std::string& out, std::int64_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// As the document's dump escapes: the two marks, the short escapes, other
// control characters as \u00xx, everything else (UTF-8 included) as is.
bool append_text(std::string& out, std::string_view s) {
  static constexpr char k_hex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end) {
      auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++p;
    }
    out.append(run, p);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      std::size_t length = 0;
      if (decode_utf8_at(std::string_view(p, static_cast<std::size_t>(end - p)), 0, length) == k_invalid_code_point)
        return false;
      out.append(p, length);
      p += length;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(k_hex[c >> 4]);
        out.push_back(k_hex[c & 15]);
    }
    ++p;
  }
  out.push_back('"');
  return true;
}

}  // namespace

bool quick_read_disk_snapshot(std::string_view text, DiskSnapshot& out) {
  out = DiskSnapshot{};
  Cursor in(text);
  KeysSeen seen;
  bool read = in.object([&](std::string_view k) {
    if (k == "timestamp") return seen.named(1) && in.signed_value(out.timestamp);
    if (k == "date") return seen.named(2) && in.text(out.date);
    if (k == "total_size") return seen.named(4) && in.unsigned_value(UINT64_MAX, out.total_size);
    if (k == "total_files_scanned") return seen.named(8) && in.unsigned_value(UINT64_MAX, out.total_files_scanned);
    if (k == "root_path") return seen.named(16) && in.text(out.root_path);
    if (k == "entries") {
      return seen.named(32) && in.list([&] {
        out.entries.emplace_back();
        return read_folder_entry(in, out.entries.back());
      });
    }
    if (k == "file_entries") {
      return seen.named(64) && in.list([&] {
        out.file_entries.emplace_back();
        return read_file_entry(in, out.file_entries.back());
      });
    }
    if (k == "version") {
      std::uint64_t version = 0;
      if (!seen.named(128) || !in.unsigned_value(255, version)) return false;
      out.version = static_cast<std::uint8_t>(version);
      return true;
    }
    return seen.other(k) && in.skip_scalar();
  });
  return read && seen.has(1 | 2 | 4 | 8 | 16 | 32 | 128) && in.at_end();
}

bool quick_read_shard_line(std::string_view text, DiskFileShardEntry& out) {
  out.size = 0;
  out.modified = 0;
  Cursor in(text);
  KeysSeen seen;
  bool read = in.object([&](std::string_view k) {
    if (k == "parent") return seen.named(1) && in.text(out.parent);
    if (k == "name") return seen.named(2) && in.text(out.name);
    if (k == "size") return seen.named(4) && in.unsigned_value(UINT64_MAX, out.size);
    if (k == "modified") return seen.named(8) && in.signed_value(out.modified);
    return seen.other(k) && in.skip_scalar();
  });
  return read && seen.has(1 | 2 | 4) && in.at_end();
}

bool append_shard_line(std::string& out, std::string_view parent, std::string_view name, std::uint64_t size,
                       std::int64_t modified) {
  out.append(R"({"parent":)");
  if (!append_text(out, parent)) return false;
  out.append(R"(,"name":)");
  if (!append_text(out, name)) return false;
  out.append(R"(,"size":)");
  append_number(out, size);
  out.append(R"(,"modified":)");
  append_number(out, modified);
  out.push_back('}');
  return true;
}

bool append_disk_snapshot(std::string& out, const DiskSnapshot& s) {
  out.append(R"({"timestamp":)");
  append_number(out, s.timestamp);
  out.append(R"(,"date":)");
  if (!append_text(out, s.date)) return false;
  out.append(R"(,"total_size":)");
  append_number(out, s.total_size);
  out.append(R"(,"total_files_scanned":)");
  append_number(out, s.total_files_scanned);
  out.append(R"(,"root_path":)");
  if (!append_text(out, s.root_path)) return false;
  out.append(R"(,"entries":[)");
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    const auto& e = s.entries[i];
    out.append(i == 0 ? R"({"path":)" : R"(,{"path":)");
    if (!append_text(out, e.path)) return false;
    out.append(R"(,"size":)");
    append_number(out, e.size);
    out.append(R"(,"depth":)");
    append_number(out, std::uint64_t{e.depth});
    out.append(R"(,"modified":)");
    append_number(out, e.modified);
    out.push_back('}');
  }
  out.append(R"(],"file_entries":[)");
  for (std::size_t i = 0; i < s.file_entries.size(); ++i) {
    const auto& f = s.file_entries[i];
    out.append(i == 0 ? R"({"path":)" : R"(,{"path":)");
    if (!append_text(out, f.path)) return false;
    out.append(R"(,"size":)");
    append_number(out, f.size);
    out.append(R"(,"modified":)");
    append_number(out, f.modified);
    out.push_back('}');
  }
  out.append(R"(],"version":)");
  append_number(out, std::uint64_t{s.version});
  out.push_back('}');
  return true;
}

}  // namespace marsolin::disk_growth
