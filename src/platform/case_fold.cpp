#include "platform/case_fold.h"

#include <windows.h>

#include <cstdint>

#include "platform/text.h"

namespace marsolin::platform {
namespace {

bool is_cased_letter(wchar_t c) { return ::IsCharAlphaW(c) != FALSE && (::IsCharUpperW(c) || ::IsCharLowerW(c)); }

}  // namespace

std::wstring lower_full(std::wstring_view wide) {
  if (wide.empty()) return {};
  std::wstring out(wide);
  int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                          out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (n != static_cast<int>(wide.size())) {
    // The mapping is one to one in UTF-16; should it ever not be, fall back to
    // the per-character form rather than comparing unlowered text.
    out.assign(wide);
    for (auto& c : out) c = static_cast<wchar_t>(reinterpret_cast<std::uintptr_t>(::CharLowerW(
                            reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<std::uint16_t>(c))))));
  }
  // A capital sigma that ends a word becomes the final small sigma.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != L'\u03A3') continue;
    bool after_letter = i > 0 && is_cased_letter(wide[i - 1]);
    bool before_letter = i + 1 < wide.size() && is_cased_letter(wide[i + 1]);
    if (after_letter && !before_letter) out[i] = L'\u03C2';
  }
  return out;
}

std::string lower_full(std::string_view utf8) { return to_utf8(lower_full(std::wstring_view(to_wide(utf8)))); }

}  // namespace marsolin::platform
