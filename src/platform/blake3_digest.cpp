#include "platform/blake3_digest.h"

#include <blake3.h>

#include <new>
#include <utility>

namespace marsolin::platform {

// The hasher keeps a stack of 55 chaining values (about 1.9 KB): on the heap,
// so moving a digest moves a pointer.
struct Blake3::State {
  blake3_hasher hasher;
};

namespace {

// The C library finds the processor's instruction sets on first use and
// keeps them in a plain global; finding them once here, under the guard of
// a function-local static, leaves every later thread only reading it.
void find_instruction_sets_once() {
  static const bool found = [] {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, sizeof out);
    return true;
  }();
  (void)found;
}

}  // namespace

Blake3::Blake3(std::unique_ptr<State> state) : state_(std::move(state)) {}
Blake3::Blake3(Blake3&& other) noexcept = default;
Blake3& Blake3::operator=(Blake3&& other) noexcept = default;
Blake3::~Blake3() = default;

Result<Blake3> Blake3::start() {
  find_instruction_sets_once();
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return err("BLAKE3 内存不足");
  blake3_hasher_init(&state->hasher);
  return Blake3(std::move(state));
}

Result<void> Blake3::update(std::span<const std::uint8_t> bytes) {
  if (!state_) return err("BLAKE3 已结束");
  blake3_hasher_update(&state_->hasher, bytes.data(), bytes.size());
  return ok();
}

Result<Blake3Digest> Blake3::finish() {
  if (!state_) return err("BLAKE3 已结束");
  Blake3Digest digest{};
  blake3_hasher_finalize(&state_->hasher, digest.data(), digest.size());
  state_.reset();
  return digest;
}

}  // namespace marsolin::platform
