#pragma once
// Who may talk to the bridge: only the page this process opened. It carries
// the per-launch token (given to it in the launch URL's fragment), sends
// this server's own loopback Host and, when it sends an Origin at all, this
// server's own origin. Static assets need no token; everything else does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::shell {

inline constexpr std::string_view k_token_header = "X-Marsolin-Token";

// 32 random bytes from the system's generator as 64 lowercase hex characters.
Result<std::string> new_bridge_token();
// Why no token could be made: the generator's status as eight hex digits.
std::string token_failure_text(std::uint32_t status);

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b);

// The paths that reach the back end (commands, events, window, application).
bool is_api_path(std::string_view path);

struct RequestFacts {
  std::string_view path;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> token;
};

enum class Refusal { none, host, origin, token };
std::string_view refusal_text(Refusal r);

class BridgeGuard {
 public:
  BridgeGuard(std::string token, int port);

  Refusal check(const RequestFacts& request) const;
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The page's launch address with the token in its fragment.
  std::string launch_url() const;

 private:
  bool own_host(std::string_view host) const;

  std::string token_;
  int port_;
};

}  // namespace marsolin::shell
