#pragma once
// A small pull reader for pnputil's XML reports. Unlike a tree parser it
// tells a self-closing element (<Driver/>) from an empty pair
// (<Driver></Driver>), which the report readers count differently.
// Comments, declarations, processing instructions, CDATA and document types
// are passed over; a mismatched end tag is an error. No operating system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::driver_cleanup {

enum class XmlEventKind { start, empty, end, text, eof };

struct XmlAttribute {
  std::string_view name;
  std::string value;  // references resolved
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::eof;
  std::string_view name;  // start, empty, end: the name as written (prefix included)
  std::string text;       // text: references resolved
  std::vector<XmlAttribute> attributes;

  // The name after the first ":" (the name itself without a prefix).
  std::string_view local_name() const;
  // The attribute by its local name; null when the element has none.
  const XmlAttribute* attribute(std::string_view local) const;
};

enum class XmlErrorKind {
  syntax,           // malformed markup, mismatched or missing end tags
  text,             // text that is not valid UTF-8
  attribute,        // a malformed attribute
  attribute_value,  // an attribute value whose references cannot be resolved
};

struct XmlError {
  XmlErrorKind kind = XmlErrorKind::syntax;
  std::string message;
};

std::string_view local_part(std::string_view name);

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view document);

  // The next event; false with `error` set when the document is malformed.
  // After eof every call answers eof again.
  bool next(XmlEvent& event, XmlError& error);

 private:
  bool fail(XmlError& error, XmlErrorKind kind, std::string message);
  bool skip_markup(XmlError& error, bool& skipped);
  bool read_tag(XmlEvent& event, XmlError& error);
  bool read_end_tag(XmlEvent& event, XmlError& error);

  std::string_view doc_;
  std::size_t at_ = 0;
  std::vector<std::string_view> open_;
  bool failed_ = false;
};

// Resolves the five entities and character references; false on an unknown
// or malformed reference.
bool resolve_references(std::string_view raw, std::string& out);

}  // namespace marsolin::driver_cleanup
