#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <utility>

namespace marsolin::platform {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

std::string status_text(const char* what, NTSTATUS status) {
  auto code = static_cast<std::uint32_t>(status);
  const std::uint8_t be[4] = {std::uint8_t(code >> 24), std::uint8_t(code >> 16), std::uint8_t(code >> 8),
                              std::uint8_t(code)};
  return std::string(what) + " 失败 (NTSTATUS 0x" + to_hex(be) + ")";
}

// One provider for the process: its handle may create hashes on any thread.
Result<BCRYPT_ALG_HANDLE> provider() {
  static const std::pair<BCRYPT_ALG_HANDLE, NTSTATUS> opened = [] {
    BCRYPT_ALG_HANDLE alg = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return std::make_pair(alg, status);
  }();
  if (!succeeded(opened.second)) return err(status_text("BCryptOpenAlgorithmProvider", opened.second));
  return opened.first;
}

}  // namespace

Result<Sha256> Sha256::start() {
  auto alg = provider();
  if (!alg) return std::move(alg).take_error();
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(*alg, &hash, nullptr, 0, nullptr, 0, 0);
  if (!succeeded(status)) return err(status_text("BCryptCreateHash", status));
  return Sha256(hash);
}

Sha256::Sha256(Sha256&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    if (handle_) BCryptDestroyHash(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() {
  if (handle_) BCryptDestroyHash(handle_);
}

Result<void> Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!handle_) return err("SHA-256 已结束");
  while (!bytes.empty()) {
    ULONG part = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(bytes.size());
    NTSTATUS status = BCryptHashData(handle_, const_cast<PUCHAR>(bytes.data()), part, 0);
    if (!succeeded(status)) return err(status_text("BCryptHashData", status));
    bytes = bytes.subspan(part);
  }
  return ok();
}

Result<Sha256Digest> Sha256::finish() {
  if (!handle_) return err("SHA-256 已结束");
  Sha256Digest digest{};
  NTSTATUS status = BCryptFinishHash(handle_, digest.data(), static_cast<ULONG>(digest.size()), 0);
  BCryptDestroyHash(std::exchange(handle_, nullptr));
  if (!succeeded(status)) return err(status_text("BCryptFinishHash", status));
  return digest;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(k_digits[b >> 4]);
    out.push_back(k_digits[b & 15]);
  }
  return out;
}

}  // namespace marsolin::platform
