#include "platform/wildcard.h"

#include <cstddef>

namespace marsolin::platform {
namespace {

using Kind = WildcardPiece::Kind;

std::size_t code_point_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Backtracking over the last "*" only: linear enough for names of a folder.
bool match_from(std::string_view name, const std::vector<WildcardPiece>& pieces) {
  std::size_t n = 0, p = 0;
  std::size_t star_piece = std::string_view::npos, star_name = 0;
  while (n < name.size() || p < pieces.size()) {
    if (p < pieces.size()) {
      const auto& piece = pieces[p];
      if (piece.kind == Kind::any_run) {
        star_piece = p++;
        star_name = n;
        continue;
      }
      if (piece.kind == Kind::any_one && n < name.size()) {
        n += code_point_length(static_cast<unsigned char>(name[n]));
        ++p;
        continue;
      }
      if (piece.kind == Kind::text && name.substr(n).starts_with(piece.text)) {
        n += piece.text.size();
        ++p;
        continue;
      }
    }
    if (star_piece == std::string_view::npos || star_name >= name.size()) return false;
    star_name += code_point_length(static_cast<unsigned char>(name[star_name]));
    n = star_name;
    p = star_piece + 1;
  }
  return true;
}

}  // namespace

void WildcardSegment::add_text(std::string_view text) {
  if (text.empty()) return;
  if (!pieces_.empty() && pieces_.back().kind == Kind::text) {
    pieces_.back().text += text;
  } else {
    pieces_.push_back({Kind::text, std::string(text)});
  }
}

void WildcardSegment::add_any_run() {
  // "**" within a segment means no more than "*".
  if (!pieces_.empty() && pieces_.back().kind == Kind::any_run) return;
  pieces_.push_back({Kind::any_run, {}});
}

void WildcardSegment::add_any_one() { pieces_.push_back({Kind::any_one, {}}); }

bool WildcardSegment::wild() const {
  for (const auto& p : pieces_) {
    if (p.kind != Kind::text) return true;
  }
  return false;
}

std::string WildcardSegment::text() const {
  std::string out;
  for (const auto& p : pieces_) out += p.text;
  return out;
}

WildcardSegment star_segment(std::string_view pattern) {
  WildcardSegment segment;
  std::size_t from = 0;
  for (;;) {
    auto at = pattern.find('*', from);
    segment.add_text(pattern.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return segment;
    segment.add_any_run();
    from = at + 1;
  }
}

bool segment_matches(std::string_view name, const WildcardSegment& segment) {
  return match_from(name, segment.pieces());
}

}  // namespace marsolin::platform
