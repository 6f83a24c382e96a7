// pnputil's reports through the pull reader and the four report readers.
// Besides crashes and undefined behaviour it stops at a broken promise of
// the reader: end tags that do not close the innermost open element, text or
// attribute values that are not UTF-8, an element left open at the end, or a
// reader that goes on after an error or after the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "driver_cleanup/driver_reports.h"
#include "driver_cleanup/xml_pull.h"

namespace dc = marsolin::driver_cleanup;

namespace {

void check_events(std::string_view doc) {
  dc::XmlPullReader reader(doc);
  dc::XmlEvent event;
  dc::XmlError error;
  std::vector<std::string> open;
  // Every event consumes at least one byte of the document.
  for (std::size_t events = 0; events <= doc.size() + 1; ++events) {
    if (!reader.next(event, error)) {
      if (error.message.empty()) std::abort();
      if (reader.next(event, error)) std::abort();
      return;
    }
    switch (event.kind) {
      case dc::XmlEventKind::start:
      case dc::XmlEventKind::empty:
        if (event.name.empty()) std::abort();
        for (std::size_t i = 0; i < event.attributes.size(); ++i) {
          if (!marsolin::is_valid_utf8(event.attributes[i].value)) std::abort();
          for (std::size_t j = 0; j < i; ++j) {
            if (event.attributes[j].name == event.attributes[i].name) std::abort();
          }
        }
        if (event.kind == dc::XmlEventKind::start) open.emplace_back(event.name);
        break;
      case dc::XmlEventKind::end:
        if (open.empty() || open.back() != event.name) std::abort();
        open.pop_back();
        break;
      case dc::XmlEventKind::text:
        if (open.empty() || event.text.empty() || !marsolin::is_valid_utf8(event.text)) std::abort();
        break;
      case dc::XmlEventKind::eof:
        if (!open.empty()) std::abort();
        if (!reader.next(event, error) || event.kind != dc::XmlEventKind::eof) std::abort();
        return;
    }
  }
  std::abort();  // more events than bytes: the reader stands still
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  check_events(doc);
  if (auto drivers = dc::read_driver_report(doc)) {
    for (const auto& p : *drivers) {
      if (!marsolin::is_valid_utf8(p.published_name) || !marsolin::is_valid_utf8(p.driver_version)) std::abort();
    }
  }
  (void)dc::read_device_report(doc);
  (void)dc::read_driver_listing(doc);
  auto devices = dc::read_device_listing(doc);
  (void)dc::count_device_matches(devices);
  return 0;
}
