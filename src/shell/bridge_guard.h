#pragma once
// Who may talk to the bridge: only the page this process opened. It carries
// the per-launch token (which it got once for the one-time code in its launch
// URL), sends this server's own loopback Host and, when it sends an Origin at
// all, this server's own origin. Static assets and the code's exchange need
// no token; everything else does.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/loopback_peer.h"

namespace marsolin::shell {

inline constexpr std::string_view k_token_header = "X-Marsolin-Token";

inline constexpr std::string_view k_launch_path = "/launch";

// 32 random bytes from the system's generator as 64 lowercase hex characters:
// the session token and the launch codes.
Result<std::string> new_random_secret();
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
  // The page's launch address with a one-time code in its fragment.
  std::string launch_url(std::string_view code) const;

 private:
  bool own_host(std::string_view host) const;

  std::string token_;
  int port_;
};

// Who sent a launch code, as far as the system tells: a process of the
// window's browser, another process, or unknown (Wine names no connection's
// owner).
enum class Redeemer { unknown, window, other };

// Who sent a code, from the client's end of its connection in the system's
// table and whether a process is the window's. Elevated, a connection the
// table (which lists the machine's every connection) does not list is taken
// for another process's: only the owner a row names can be the window.
Redeemer sender_of(const platform::ClientEnd& end, bool elevated,
                   const std::function<bool(std::uint32_t process)>& of_window);

// The browser is started on a one-time code, never on the token: every
// process of the user can read a browser's command line. A code buys the
// token once, within its life; a new code ends the one before.
class LaunchCodes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds k_life{30};
  static std::chrono::steady_clock::time_point monotonic_now() { return std::chrono::steady_clock::now(); }

  explicit LaunchCodes(Clock clock = monotonic_now) : clock_(std::move(clock)) {}

  Result<std::string> issue();
  // True for the live code, once; the code is dead afterwards either way.
  bool redeem(std::string_view code);

 private:
  std::mutex mutex_;
  Clock clock_;
  std::optional<std::string> live_;
  std::chrono::steady_clock::time_point made_{};
};

}  // namespace marsolin::shell
