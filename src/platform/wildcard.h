#pragma once
// Wildcard path segments: "*" any run of characters within one segment, "?"
// one character, letter case significant, the whole name must match. Which
// characters are wild is decided by whoever builds the segment, so a text
// that came from a variable can stay literal. No OS headers here.
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::platform {

struct WildcardPiece {
  enum class Kind { text, any_run, any_one };
  Kind kind = Kind::text;
  std::string text;  // UTF-8, Kind::text only
};

class WildcardSegment {
 public:
  void add_text(std::string_view text);
  void add_any_run();
  void add_any_one();

  bool wild() const;
  bool empty() const { return pieces_.empty(); }
  // The literal text of a segment that is not wild.
  std::string text() const;
  const std::vector<WildcardPiece>& pieces() const { return pieces_; }

 private:
  std::vector<WildcardPiece> pieces_;
};

// A pattern whose every "*" is wild and nothing else.
WildcardSegment star_segment(std::string_view pattern);

// One name against one segment; "?" takes one code point.
bool segment_matches(std::string_view name, const WildcardSegment& segment);

}  // namespace marsolin::platform
