#include "shell/bridge_guard.h"

#include "core/strfmt.h"
#include "platform/random_text.h"

namespace marsolin::shell {

std::string token_failure_text(std::uint32_t status) {
  return "无法生成随机令牌: " + platform::generator_status_text(status);
}

Result<std::string> new_random_secret() { return platform::random_hex(32, "无法生成随机令牌: "); }

bool same_secret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  }
  return diff == 0;
}

bool is_api_path(std::string_view path) {
  for (std::string_view prefix : {"/ipc/", "/window/", "/app/"}) {
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return path == "/events" || path == "/ipc" || path == "/window" || path == "/app";
}

std::string_view refusal_text(Refusal r) {
  switch (r) {
    case Refusal::none: return "none";
    case Refusal::host: return "foreign Host";
    case Refusal::origin: return "foreign Origin";
    case Refusal::token: return "missing or wrong token";
  }
  return "unknown";
}

Redeemer sender_of(const platform::ClientEnd& end, bool elevated,
                   const std::function<bool(std::uint32_t process)>& of_window) {
  if (end.owner) return of_window(*end.owner) ? Redeemer::window : Redeemer::other;
  if (elevated && end.table_read && !end.listed) return Redeemer::other;
  return Redeemer::unknown;
}

BridgeGuard::BridgeGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

std::string BridgeGuard::origin() const { return strfmt("http://127.0.0.1:{}", port_); }

std::string BridgeGuard::launch_url(std::string_view code) const {
  return strfmt("http://127.0.0.1:{}/#code={}", port_, code);
}

bool BridgeGuard::own_host(std::string_view host) const {
  auto port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

Refusal BridgeGuard::check(const RequestFacts& request) const {
  // A foreign Host is how a rebound DNS name reaches a loopback server.
  if (!request.host || !own_host(*request.host)) return Refusal::host;
  if (request.origin) {
    auto o = *request.origin;
    constexpr std::string_view scheme = "http://";
    if (o.substr(0, scheme.size()) != scheme || !own_host(o.substr(scheme.size()))) return Refusal::origin;
  }
  if (is_api_path(request.path) && (!request.token || !same_secret(*request.token, token_))) return Refusal::token;
  return Refusal::none;
}

Result<std::string> LaunchCodes::issue() {
  auto code = new_random_secret();
  if (!code) return code;
  std::lock_guard lock(mutex_);
  live_ = *code;
  made_ = clock_();
  return code;
}

bool LaunchCodes::redeem(std::string_view code) {
  std::lock_guard lock(mutex_);
  if (!live_ || !same_secret(code, *live_)) return false;
  bool in_time = clock_() - made_ < k_life;
  live_.reset();
  return in_time;
}

}  // namespace marsolin::shell
