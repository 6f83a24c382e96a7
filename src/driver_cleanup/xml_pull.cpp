#include "driver_cleanup/xml_pull.h"

#include "core/utf8.h"

namespace marsolin::driver_cleanup {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

bool is_name_start(char c) { return is_name_char(c) && c != '-' && c != '.' && !(c >= '0' && c <= '9'); }

bool parse_number(std::string_view digits, int base, std::uint32_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * base + static_cast<std::uint32_t>(d);
    if (value > 0x10FFFF) return false;
  }
  return true;
}

}  // namespace

std::string_view local_part(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view XmlEvent::local_name() const { return local_part(name); }

const XmlAttribute* XmlEvent::attribute(std::string_view local) const {
  for (const auto& a : attributes) {
    if (local_part(a.name) == local) return &a;
  }
  return nullptr;
}

bool resolve_references(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out.push_back(raw[i++]);
      continue;
    }
    auto semi = raw.find(';', i);
    if (semi == std::string_view::npos) return false;
    auto ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref.size() > 1 && ref[0] == '#') {
      std::uint32_t cp = 0;
      bool hex = ref[1] == 'x';
      if (!parse_number(ref.substr(hex ? 2 : 1), hex ? 16 : 10, cp)) return false;
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      append_utf8(out, cp);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

XmlPullReader::XmlPullReader(std::string_view document) : doc_(document) {
  if (doc_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

bool XmlPullReader::fail(XmlError& error, XmlErrorKind kind, std::string message) {
  failed_ = true;
  error.kind = kind;
  error.message = std::move(message) + " (offset " + std::to_string(at_) + ")";
  return false;
}

// Comments, CDATA, document types, declarations and processing
// instructions: `skipped` tells whether the markup at the cursor was one.
bool XmlPullReader::skip_markup(XmlError& error, bool& skipped) {
  skipped = true;
  auto rest = doc_.substr(at_);
  auto skip_to = [&](std::string_view close, const char* what) {
    auto end = doc_.find(close, at_);
    if (end == std::string_view::npos) return fail(error, XmlErrorKind::syntax, std::string("unclosed ") + what);
    at_ = end + close.size();
    return true;
  };
  if (rest.starts_with("<!--")) return skip_to("-->", "comment");
  if (rest.starts_with("<![CDATA[")) return skip_to("]]>", "CDATA section");
  if (rest.starts_with("<?")) return skip_to("?>", "processing instruction");
  if (rest.starts_with("<!")) {
    // A document type may hold an internal subset in brackets.
    int brackets = 0;
    for (std::size_t i = at_ + 2; i < doc_.size(); ++i) {
      char c = doc_[i];
      if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        at_ = i + 1;
        return true;
      }
    }
    return fail(error, XmlErrorKind::syntax, "unclosed declaration");
  }
  skipped = false;
  return true;
}

bool XmlPullReader::read_end_tag(XmlEvent& event, XmlError& error) {
  std::size_t i = at_ + 2;
  std::size_t start = i;
  while (i < doc_.size() && is_name_char(doc_[i])) ++i;
  auto name = doc_.substr(start, i - start);
  while (i < doc_.size() && is_space(doc_[i])) ++i;
  if (name.empty() || i >= doc_.size() || doc_[i] != '>') return fail(error, XmlErrorKind::syntax, "malformed end tag");
  if (open_.empty() || open_.back() != name) {
    return fail(error, XmlErrorKind::syntax,
                "mismatched end tag </" + std::string(name) + ">" +
                    (open_.empty() ? std::string() : ", expected </" + std::string(open_.back()) + ">"));
  }
  open_.pop_back();
  at_ = i + 1;
  event.kind = XmlEventKind::end;
  event.name = name;
  return true;
}

bool XmlPullReader::read_tag(XmlEvent& event, XmlError& error) {
  std::size_t i = at_ + 1;
  if (i >= doc_.size() || !is_name_start(doc_[i])) return fail(error, XmlErrorKind::syntax, "malformed start tag");
  std::size_t start = i;
  while (i < doc_.size() && is_name_char(doc_[i])) ++i;
  event.name = doc_.substr(start, i - start);
  for (;;) {
    bool spaced = false;
    while (i < doc_.size() && is_space(doc_[i])) {
      ++i;
      spaced = true;
    }
    if (i >= doc_.size()) return fail(error, XmlErrorKind::syntax, "unclosed start tag");
    if (doc_[i] == '>') {
      event.kind = XmlEventKind::start;
      open_.push_back(event.name);
      at_ = i + 1;
      return true;
    }
    if (doc_[i] == '/') {
      if (i + 1 >= doc_.size() || doc_[i + 1] != '>') return fail(error, XmlErrorKind::syntax, "malformed start tag");
      event.kind = XmlEventKind::empty;
      at_ = i + 2;
      return true;
    }
    at_ = i;
    if (!spaced || !is_name_start(doc_[i])) return fail(error, XmlErrorKind::attribute, "malformed attribute");
    std::size_t name_start = i;
    while (i < doc_.size() && is_name_char(doc_[i])) ++i;
    auto name = doc_.substr(name_start, i - name_start);
    while (i < doc_.size() && is_space(doc_[i])) ++i;
    if (i >= doc_.size() || doc_[i] != '=') return fail(error, XmlErrorKind::attribute, "attribute without a value");
    ++i;
    while (i < doc_.size() && is_space(doc_[i])) ++i;
    if (i >= doc_.size() || (doc_[i] != '"' && doc_[i] != '\'')) {
      return fail(error, XmlErrorKind::attribute, "unquoted attribute value");
    }
    char quote = doc_[i++];
    auto close = doc_.find(quote, i);
    if (close == std::string_view::npos) return fail(error, XmlErrorKind::attribute, "unclosed attribute value");
    auto raw = doc_.substr(i, close - i);
    if (raw.find('<') != std::string_view::npos) return fail(error, XmlErrorKind::attribute, "'<' in attribute value");
    for (const auto& a : event.attributes) {
      if (a.name == name) return fail(error, XmlErrorKind::attribute, "duplicate attribute " + std::string(name));
    }
    XmlAttribute attribute{name, {}};
    at_ = i;
    if (!is_valid_utf8(raw) || !resolve_references(raw, attribute.value)) {
      return fail(error, XmlErrorKind::attribute_value, "undecodable value of attribute " + std::string(name));
    }
    event.attributes.push_back(std::move(attribute));
    i = close + 1;
  }
}

bool XmlPullReader::next(XmlEvent& event, XmlError& error) {
  event.kind = XmlEventKind::eof;
  event.name = {};
  event.text.clear();
  event.attributes.clear();
  if (failed_) return fail(error, XmlErrorKind::syntax, "reading after an error");
  for (;;) {
    if (at_ >= doc_.size()) {
      if (!open_.empty())
        return fail(error, XmlErrorKind::syntax, "unclosed element <" + std::string(open_.back()) + ">");
      return true;
    }
    if (doc_[at_] != '<') {
      auto end = doc_.find('<', at_);
      if (end == std::string_view::npos) end = doc_.size();
      auto raw = doc_.substr(at_, end - at_);
      if (!is_valid_utf8(raw)) return fail(error, XmlErrorKind::text, "text is not valid UTF-8");
      if (!resolve_references(raw, event.text)) return fail(error, XmlErrorKind::syntax, "malformed reference in text");
      at_ = end;
      if (open_.empty()) {
        // Only white space may stand outside the root element.
        for (char c : event.text) {
          if (!is_space(c)) return fail(error, XmlErrorKind::syntax, "text outside the root element");
        }
        event.text.clear();
        continue;
      }
      event.kind = XmlEventKind::text;
      return true;
    }
    bool skipped = false;
    if (!skip_markup(error, skipped)) return false;
    if (skipped) continue;
    if (at_ + 1 < doc_.size() && doc_[at_ + 1] == '/') return read_end_tag(event, error);
    return read_tag(event, error);
  }
}

}  // namespace marsolin::driver_cleanup
