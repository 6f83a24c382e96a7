#pragma once
// The loopback HTTP server between the page and the back end: commands
// (`POST /ipc/<command>`), the event stream (`GET /events`), window and
// application operations (`POST /window/<op>`, `POST /app/<op>`), the
// exchange of a launch code for the token (`POST /launch`) and the embedded
// page. Bound to 127.0.0.1 only; every request is checked by the bridge
// guard first.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "ipc/dispatcher.h"
#include "shell/assets.h"
#include "shell/bridge_guard.h"

namespace marsolin::shell {

class AppFacility;
class EventHub;
class MainLoop;
class Window;

struct BridgeParts {
  MainLoop& loop;  // runs command dispatch and window operations
  EventHub& events;
  Window& window;
  AppFacility& app;
  std::shared_ptr<ipc::AppHandle> handle;  // given to every command
  std::function<bool(ipc::Invocation&&)> dispatch;
  std::span<const Asset> assets;
  LaunchCodes::Clock clock = LaunchCodes::monotonic_now;  // how old a launch code is
  std::chrono::seconds idle_limit{2};                     // a connection silent this long is closed
  // With a window, who holds the client end of a connection from
  // <client address>:<client port> to this server's port: a code sent by
  // another process is refused and stays alive for the window. None
  // (headless): any holder of the code.
  std::function<Redeemer(std::string_view client_address, int client_port, int server_port)> redeemer = nullptr;
  // Told after a code bought the token (the window's start page goes then).
  std::function<void()> redeemed = nullptr;
};

class BridgeServer {
 public:
  explicit BridgeServer(BridgeParts parts);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:<port> for this process alone; false when it is taken.
  bool bind(int port);
  // Binds any free loopback port; 0 when none could be had.
  int bind_any();
  int port() const;

  // Starts answering on a thread of its own, admitting requests that carry `token`.
  void start(std::string token);
  // The page's address with a fresh one-time code (the one before is dead).
  Result<std::string> launch_url();
  // Ends the event streams and the server; waits for its thread. Requests
  // still waiting for a command's answer are answered that the app is ending.
  void stop();
  // The same, for the program's end: waits at most `patience`, then leaves
  // the server's threads to die with the process (false then).
  bool stop_within(std::optional<std::chrono::milliseconds> patience);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace marsolin::shell
