#include "platform/random_text.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace marsolin::platform {

namespace {
constexpr char k_hex[] = "0123456789abcdef";
}  // namespace

std::string generator_status_text(std::uint32_t status) {
  std::string code = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) code.push_back(k_hex[(status >> shift) & 0xf]);
  return code;
}

Result<std::string> random_hex(std::size_t bytes, const char* failure) {
  std::vector<unsigned char> raw(bytes);
  NTSTATUS status =
      ::BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return err(failure + generator_status_text(static_cast<std::uint32_t>(status)));
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char b : raw) {
    out.push_back(k_hex[b >> 4]);
    out.push_back(k_hex[b & 0x0f]);
  }
  return out;
}

}  // namespace marsolin::platform
