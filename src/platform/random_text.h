#pragma once
// Names and secrets no one else can guess: bytes from the system's
// generator, written as lower-case hex.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

// A status of the generator as "0x" and eight hex digits.
std::string generator_status_text(std::uint32_t status);

// `bytes` random bytes as 2 × `bytes` hex digits; fails only when the
// system's generator does, with `failure` and its status.
Result<std::string> random_hex(std::size_t bytes, const char* failure = "无法生成随机数: ");

}  // namespace marsolin::platform
