// The bridge server over real loopback HTTP: commands, events, window and
// application operations, assets, and the refusals of foreign callers.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/http.h"

#include "ipc/app_handle.h"
#include "platform/loopback_peer.h"
#include "shell/app_facility.h"
#include "shell/bridge_server.h"
#include "shell/event_hub.h"
#include "shell/main_loop.h"
#include "shell/window.h"

namespace marsolin::shell {
namespace {

using namespace std::chrono_literals;

const std::string k_token(64, 'c');

class FakeApp final : public AppFacility {
 public:
  std::vector<std::string> opened;
  int restarts = 0;
  Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    return ok();
  }
  Result<void> reveal_item(const std::filesystem::path&) override { return ok(); }
  Result<void> start_new_copy() override {
    ++restarts;
    return ok();
  }
};

class HubHandle final : public ipc::AppHandle {
 public:
  explicit HubHandle(EventHub& hub) : hub_(hub) {}
  void emit(std::string_view event, const Json& payload) override { hub_.publish(event, payload); }

 private:
  EventHub& hub_;
};

const unsigned char k_index[] = {'<', 'h', '1', '>'};
const unsigned char k_script[] = {'j', 's'};
const Asset k_assets[] = {
    {"/index.html", "text/html; charset=utf-8", "no-cache", k_index, sizeof k_index},
    {"/assets/index-1a2b.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable", k_script,
     sizeof k_script},
};

// A command that runs until released, as a long scan or an open picker does.
std::atomic<bool> g_holding{false};
std::atomic<bool> g_release{false};

ipc::CommandTable test_commands(std::atomic<DWORD>& sync_thread) {
  using namespace ipc;
  return CommandTable({
      sync_command(
          "echo", [](std::string text) { return text; }, arg<std::string>("text")),
      sync_command("where_sync_runs",
                   [&sync_thread] {
                     sync_thread = ::GetCurrentThreadId();
                     return true;
                   }),
      async_command(
          "announce",
          [](AppHandle& app, std::string name) {
            app.emit(name, Json{{"n", 1}});
            return true;
          },
          arg<std::string>("name")),
      async_command("hold",
                    [] {
                      g_holding = true;
                      while (!g_release) ::Sleep(10);
                      return true;
                    }),
  });
}

class BridgeServerTest : public ::testing::Test {
 protected:
  // `bound`: launch codes are bound to a window, whose processes `sender_` says the sender is among.
  explicit BridgeServerTest(std::chrono::seconds idle_limit = std::chrono::seconds(2), bool bound = false)
      : window_([this](std::string_view e, const Json& p) { events_.publish(e, p); }, [this] { loop_.quit(0); }),
        handle_(std::make_shared<HubHandle>(events_)),
        table_(test_commands(sync_thread_)),
        server_(BridgeParts{
            loop_, events_, window_, app_, handle_,
            [this](ipc::Invocation&& call) { return ipc::dispatch(table_, std::move(call)); }, k_assets,
            [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_ms_.load())); },
            idle_limit,
            bound ? std::function<Redeemer(std::string_view, int, int)>(
                        [this](std::string_view client_address, int client_port, int server_port) {
                          asked_.push_back({std::string(client_address), client_port, server_port});
                          return sender_.load();
                        })
                  : nullptr,
            [this] { ++redeemed_; }}) {}

  void SetUp() override {
    port_ = server_.bind_any();
    ASSERT_GT(port_, 0);
    server_.start(k_token);
    main_ = std::thread([this] {
      main_thread_ = ::GetCurrentThreadId();
      exit_code_ = loop_.run();
    });
  }

  void TearDown() override {
    loop_.quit(0);
    if (main_.joinable()) main_.join();
    server_.stop();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_decompress(false);
    c.set_read_timeout(20, 0);
    return c;
  }
  httplib::Headers with_token(std::string token = k_token) { return {{"X-Marsolin-Token", std::move(token)}}; }

  Json post(const std::string& path, const Json& body) {
    auto c = client();
    auto res = c.Post(path, with_token(), body.dump(), "application/json");
    if (!res) return Json("<no response>");
    EXPECT_EQ(res->status, 200) << path;
    return Json::parse(res->body);
  }

  MainLoop loop_;
  EventHub events_;
  VirtualWindow window_;
  FakeApp app_;
  std::shared_ptr<HubHandle> handle_;
  std::atomic<DWORD> sync_thread_{0};
  ipc::CommandTable table_;
  std::atomic<long long> clock_ms_{1'000'000};  // the server's monotonic clock, moved by the tests
  BridgeServer server_;
  int port_ = 0;
  std::thread main_;
  std::atomic<DWORD> main_thread_{0};
  std::atomic<int> exit_code_{-1};
  std::atomic<Redeemer> sender_{Redeemer::unknown};
  struct Asked {
    std::string client_address;
    int client_port;
    int server_port;
  };
  std::vector<Asked> asked_;  // what the window's binding was asked, in order
  std::atomic<int> redeemed_{0};
};

TEST_F(BridgeServerTest, CommandsAnswerOkOrErrAndSyncOnesRunOnTheMainThread) {
  EXPECT_EQ(post("/ipc/echo", {{"text", "空间"}}), (Json{{"ok", "空间"}}));
  EXPECT_EQ(post("/ipc/nope", Json::object()), (Json{{"err", "Command nope not found"}}));
  auto missing = post("/ipc/echo", Json::object());
  ASSERT_TRUE(missing.contains("err"));
  EXPECT_NE(missing["err"].get<std::string>().find("missing required key text"), std::string::npos);

  EXPECT_EQ(post("/ipc/where_sync_runs", Json::object()), (Json{{"ok", true}}));
  EXPECT_EQ(sync_thread_.load(), main_thread_.load());

  auto c = client();
  auto bad = c.Post("/ipc/echo", with_token(), "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(Json::parse(bad->body).contains("err"));
  auto empty = c.Post("/ipc/where_sync_runs", with_token(), "", "application/json");
  ASSERT_TRUE(empty);
  EXPECT_EQ(Json::parse(empty->body), (Json{{"ok", true}}));
}

// Requests written by hand on one kept-alive connection: the HTTP client
// always announces a POST's length.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    sock_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD patience = 20'000;  // far past the server's own read timeout
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = ::htons(static_cast<u_short>(port));
    at.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    connected_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~RawConnection() { ::closesocket(sock_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  SOCKET handle() const { return sock_; }

  bool send_only(const std::string& text) {
    return ::send(sock_, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
  }
  // Whether the server has closed the connection: an end of stream is
  // waiting to be read (anything the server wrote first is read past).
  bool closed_now() {
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(sock_, &readable);
      timeval now{0, 0};
      if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
      if (!receive()) return true;
    }
  }
  // Waits for the server to close the connection; false when it stays open
  // for the socket's whole read timeout.
  bool wait_closed() {
    while (receive()) {}
    return ::WSAGetLastError() != WSAETIMEDOUT;
  }

  // Sends the request and reads one response: its status line and body.
  std::pair<std::string, std::string> exchange(const std::string& request) {
    if (::send(sock_, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
      return {"<send failed>", ""};
    }
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return {"<no response>", buffer_};
    }
    std::string head = buffer_.substr(0, end);
    std::size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    while (buffer_.size() < end + 4 + length) {
      if (!receive()) return {"<cut short>", buffer_};
    }
    std::string body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return {head.substr(0, head.find("\r\n")), body};
  }

 private:
  bool receive() {
    char chunk[4096];
    int n = ::recv(sock_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  SOCKET sock_ = INVALID_SOCKET;
  bool connected_ = false;
  std::string buffer_;
};

TEST_F(BridgeServerTest, APostWithoutLengthHasAnEmptyBodyAndTheConnectionGoesOn) {
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  const std::string head = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Marsolin-Token: " + k_token + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    Json answer;
  } cases[] = {
      // Nothing announced: no body, answered at once, not after a read timeout.
      {"no length", "POST /ipc/where_sync_runs HTTP/1.1\r\n" + head + "\r\n", Json{{"ok", true}}},
      {"chunked",
       "POST /ipc/echo HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n" +
           "7\r\n{\"text\"\r\n6\r\n:\"ok\"}\r\n0\r\n\r\n",
       Json{{"ok", "ok"}}},
      {"length", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 13\r\n\r\n{\"text\":\"hi\"}",
       Json{{"ok", "hi"}}},
      {"no length again", "POST /window/inner_size HTTP/1.1\r\n" + head + "\r\n", Json()},
  };
  for (auto& c : cases) {
    auto [status, body] = connection.exchange(c.request);
    ASSERT_EQ(status, "HTTP/1.1 200 OK") << c.what << ": " << body;
    auto answer = Json::parse(body, nullptr, false);
    if (c.answer.is_null()) {
      EXPECT_TRUE(answer.contains("ok")) << c.what << ": " << body;
    } else {
      EXPECT_EQ(answer, c.answer) << c.what;
    }
  }
}

TEST_F(BridgeServerTest, BodiesAreReadWholeAndLengthsMustAgree) {
  const std::string head = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Marsolin-Token: " + k_token + "\r\n";
  const std::string trailing("{\"text\":\"a\"}\0{\"text\":\"b\"}", 25);
  const std::string bad_json = R"({"err":"invalid JSON body"})";
  struct Case {
    const char* what;
    std::string request;
    std::string status;
    std::string body;  // empty: not looked at
  } cases[] = {
      {"bytes after the value", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 25\r\n\r\n" + trailing,
       "HTTP/1.1 200 OK", bad_json},
      {"a NUL after the value",
       "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 13\r\n\r\n" + std::string("{\"text\":\"a\"}\0", 13),
       "HTTP/1.1 200 OK", bad_json},
      {"a second value",
       "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 24\r\n\r\n{\"text\":\"a\"}{\"text\":\"b\"}",
       "HTTP/1.1 200 OK", bad_json},
      {"two lengths",
       "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 12\r\nContent-Length: 25\r\n\r\n" + trailing,
       "HTTP/1.1 400 Bad Request", ""},
      {"an unreadable length", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 1x2\r\n\r\n{\"text\":\"a\"}",
       "HTTP/1.1 400 Bad Request", ""},
      {"the value alone", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 14\r\n\r\n{\"text\":\"a\"}\r\n",
       "HTTP/1.1 200 OK", R"({"ok":"a"})"},
  };
  for (auto& c : cases) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected()) << c.what;
    auto [status, body] = connection.exchange(c.request);
    EXPECT_EQ(status, c.status) << c.what << ": " << body;
    if (!c.body.empty()) {
      EXPECT_EQ(body, c.body) << c.what;
    }
  }
}

// Connections that open and then say nothing more, as any local program
// can make them without the token.
class BridgeUnderSilentCallers : public BridgeServerTest {
 protected:
  // Longer than the test takes, so every silent connection is still held when the call is made.
  BridgeUnderSilentCallers() : BridgeServerTest(std::chrono::seconds(20)) {}
};

TEST_F(BridgeUnderSilentCallers, ACallIsAnsweredBesideAHundredSilentConnections) {
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 100; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(silent.back()->connected()) << i;
    // Half a request head, never finished.
    ASSERT_TRUE(silent.back()->send_only("POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1"));
  }
  auto c = client();
  c.set_read_timeout(30, 0);
  auto res = c.Post("/ipc/echo", with_token(), R"({"text":"x"})", "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(Json::parse(res->body), (Json{{"ok", "x"}}));
  int closed = 0;
  for (auto& s : silent) closed += s->closed_now() ? 1 : 0;
  EXPECT_EQ(closed, 0) << "the call waited for silent connections to be closed";
}

// The server's end of `client`'s connection: the server runs in this
// process, so it is one of this process's sockets, known by its two ends.
SOCKET server_end_of(const RawConnection& client, int server_port) {
  sockaddr_in mine{};
  int size = sizeof mine;
  if (::getsockname(client.handle(), reinterpret_cast<sockaddr*>(&mine), &size) != 0) return INVALID_SOCKET;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    auto candidate = static_cast<SOCKET>(value);
    if (candidate == client.handle()) continue;
    sockaddr_in local{}, peer{};
    int local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (local.sin_family == AF_INET && ::ntohs(local.sin_port) == server_port && peer.sin_port == mine.sin_port) {
      return candidate;
    }
  }
  return INVALID_SOCKET;
}

// Idle connections stay open for as long as the test looks at them.
class BridgeWithLongPatience : public BridgeServerTest {
 protected:
  BridgeWithLongPatience() : BridgeServerTest(std::chrono::seconds(20)) {}
};

// An answer leaves in two writes, its head and its body. A client that keeps
// its connection (the page's browser) acknowledges the head only when its
// delayed-ACK timer fires, and with Nagle's wait the body would be held for
// that: some 40 ms on every call. Calls in a row on one connection are
// answered, and that connection's server end sends at once.
TEST_F(BridgeWithLongPatience, AKeptAliveConnectionAnswersCallsInARowWithoutHoldingThem) {
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  const std::string call = "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nX-Marsolin-Token: " + k_token + "\r\nContent-Length: 13\r\n\r\n{\"text\":\"hi\"}";
  // More than the five a connection carries by the library's own count.
  for (int n = 0; n < 8; ++n) {
    auto [status, body] = connection.exchange(call);
    ASSERT_EQ(status, "HTTP/1.1 200 OK") << "call " << n << ": " << body;
    EXPECT_EQ(Json::parse(body, nullptr, false), (Json{{"ok", "hi"}})) << "call " << n;
  }
  SOCKET server_end = server_end_of(connection, port_);
  ASSERT_NE(server_end, INVALID_SOCKET) << "the server's end of the connection is not among this process's sockets";
  DWORD no_delay = 0;
  int size = sizeof no_delay;
  ASSERT_EQ(::getsockopt(server_end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&no_delay), &size), 0)
      << ::WSAGetLastError();
  EXPECT_NE(no_delay, 0u) << "the server's end of a kept-alive connection waits for acknowledgements (Nagle)";
}

class BridgeWithShortPatience : public BridgeServerTest {
 protected:
  BridgeWithShortPatience() : BridgeServerTest(std::chrono::seconds(1)) {}
};

TEST_F(BridgeWithShortPatience, ASilentConnectionIsClosed) {
  const std::string head = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Marsolin-Token: " + k_token + "\r\n";
  struct Case {
    const char* what;
    std::string request;  // answered first when whole
    std::string silence;  // then sent, and nothing more
  } cases[] = {
      {"in its request head", "", "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1"},
      {"between requests", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 12\r\n\r\n{\"text\":\"a\"}", ""},
      {"in its body", "", "POST /ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 12\r\n\r\n{\"te"},
  };
  for (auto& c : cases) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected()) << c.what;
    if (!c.request.empty()) {
      ASSERT_EQ(connection.exchange(c.request).first, "HTTP/1.1 200 OK") << c.what;
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection.send_only(c.silence) || c.silence.empty()) << c.what;
    EXPECT_TRUE(connection.wait_closed()) << c.what << ": still open after 20 s";
    // The library's own limits are 5 s: a close well before shows the bridge's own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.what;
  }
}

TEST_F(BridgeServerTest, FortyEightCallersAtOnceAreAllAnswered) {
  constexpr int k_callers = 48;
  constexpr int k_calls = 40;
  std::atomic<int> ready{0};
  std::atomic<int> answered{0};
  std::mutex lock;
  std::vector<std::string> failures;
  std::vector<std::thread> callers;
  for (int i = 0; i < k_callers; ++i) {
    callers.emplace_back([&, i] {
      ++ready;
      while (ready < k_callers) std::this_thread::yield();
      for (int n = 0; n < k_calls; ++n) {
        // A connection of its own for every call, as a page that opens many at once.
        auto c = client();
        std::string text = std::to_string(i) + "." + std::to_string(n);
        auto res = c.Post("/ipc/echo", with_token(), Json{{"text", text}}.dump(), "application/json");
        if (res && res->status == 200 && Json::parse(res->body, nullptr, false) == Json{{"ok", text}}) {
          ++answered;
          continue;
        }
        std::lock_guard guard(lock);
        failures.push_back(text + ": " +
                           (res ? std::to_string(res->status) + " " + res->body : httplib::to_string(res.error())));
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered.load(), k_callers * k_calls);
  for (std::size_t i = 0; i < failures.size() && i < 5; ++i) ADD_FAILURE() << failures[i];
}

TEST_F(BridgeServerTest, RefusesCallersWithoutTokenOrFromElsewhere) {
  auto c = client();
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Headers headers;
  } cases[] = {
      {"no token", "POST", "/ipc/echo", {}},
      {"wrong token", "POST", "/ipc/echo", {{"X-Marsolin-Token", std::string(64, 'd')}}},
      {"foreign Host", "POST", "/ipc/echo", {{"X-Marsolin-Token", k_token}, {"Host", "evil.example"}}},
      {"foreign Origin", "POST", "/ipc/echo", {{"X-Marsolin-Token", k_token}, {"Origin", "http://evil.example"}}},
      {"events without token", "GET", "/events", {}},
      {"window without token", "POST", "/window/close", {}},
      {"app without token", "POST", "/app/exit", {}},
      {"page for a foreign Host", "GET", "/", {{"Host", "evil.example:80"}}},
  };
  for (const auto& k : cases) {
    auto res = std::string(k.method) == "GET" ? c.Get(k.path, k.headers)
                                              : c.Post(k.path, k.headers, R"({"text":"x"})", "application/json");
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, 403) << k.what;
    EXPECT_EQ(res->body, R"({"err":"forbidden"})") << k.what;
  }
  // Nothing refused reached the application: the loop still runs, the window is open.
  EXPECT_FALSE(loop_.quitting());
  auto same_origin =
      c.Post("/ipc/echo", {{"X-Marsolin-Token", k_token}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}},
             R"({"text":"x"})", "application/json");
  ASSERT_TRUE(same_origin);
  EXPECT_EQ(same_origin->status, 200);
}

// The code in a launch address, as the page reads it from the fragment.
std::string code_of(const std::string& url) {
  auto at = url.find("#code=");
  return at == std::string::npos ? std::string() : url.substr(at + 6);
}

TEST_F(BridgeServerTest, ALaunchCodeBuysTheTokenOnceWithinItsLife) {
  auto c = client();
  auto exchange = [&](const std::string& code) {
    auto res = c.Post("/launch", Json{{"code", code}}.dump(), "application/json");
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string("<no response>"));
  };
  const std::string forbidden = R"({"err":"forbidden"})";

  auto url = server_.launch_url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->rfind("http://127.0.0.1:" + std::to_string(port_) + "/#code=", 0), 0u) << *url;
  EXPECT_EQ(url->find(k_token), std::string::npos) << "the token is in the launch address";
  auto code = code_of(*url);
  ASSERT_EQ(code.size(), 64u) << *url;

  // A wrong code is refused and leaves the right one alive.
  EXPECT_EQ(exchange(std::string(64, '0')), std::make_pair(403, forbidden));
  EXPECT_EQ(exchange(code.substr(0, 63)), std::make_pair(403, forbidden));
  auto missing = c.Post("/launch", "{}", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 403);

  clock_ms_ += 29'999;
  auto first = exchange(code);
  EXPECT_EQ(first, std::make_pair(200, Json{{"ok", k_token}}.dump()));
  // The exchanged token works on a command.
  auto token = Json::parse(first.second)["ok"].get<std::string>();
  auto echoed = c.Post("/ipc/echo", with_token(token), R"({"text":"x"})", "application/json");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(Json::parse(echoed->body), (Json{{"ok", "x"}}));
  EXPECT_EQ(exchange(code), std::make_pair(403, forbidden)) << "a code used twice";

  // Thirty seconds after it was made a code is dead, and stays dead.
  auto late = server_.launch_url();
  ASSERT_TRUE(late);
  clock_ms_ += 30'000;
  EXPECT_EQ(exchange(code_of(*late)), std::make_pair(403, forbidden)) << "a code after 30 s";
  clock_ms_ -= 1;
  EXPECT_EQ(exchange(code_of(*late)), std::make_pair(403, forbidden)) << "an expired code came back";

  // A new code ends the one before.
  auto older = server_.launch_url();
  auto newer = server_.launch_url();
  ASSERT_TRUE(older && newer);
  EXPECT_NE(code_of(*older), code_of(*newer));
  EXPECT_EQ(exchange(code_of(*older)).first, 403);
  EXPECT_EQ(exchange(code_of(*newer)).first, 200);
}

class BoundLaunchTest : public BridgeServerTest {
 protected:
  BoundLaunchTest() : BridgeServerTest(std::chrono::seconds(2), true) {}
};

// With a window, a code is its window's: sent by another process it buys
// nothing and stays alive for the window. Where the system names no
// connection's owner (Wine), the code alone decides, as headless.
TEST_F(BoundLaunchTest, ACodeSentByAnotherProcessThanTheWindowsBuysNothing) {
  struct Case {
    const char* what;
    Redeemer sender;
    int status;
  } cases[] = {
      {"another process", Redeemer::other, 403},
      {"a process of the window", Redeemer::window, 200},
      {"the system cannot tell", Redeemer::unknown, 200},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto url = server_.launch_url();
    ASSERT_TRUE(url);
    sender_ = k.sender;
    auto res = c.Post("/launch", Json{{"code", code_of(*url)}}.dump(), "application/json");
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    if (k.status != 200) {
      EXPECT_EQ(redeemed_, 0) << k.what;
      // The window still redeems it.
      sender_ = Redeemer::window;
      res = c.Post("/launch", Json{{"code", code_of(*url)}}.dump(), "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200) << k.what << ": the refused sender spent the window's code";
    }
  }
  EXPECT_EQ(redeemed_, 3);
  // Asked about the client's end of the connection to this server, which the
  // system's table names: this process, or no one under Wine.
  ASSERT_FALSE(asked_.empty());
  for (const auto& [client_address, client_port, server_port] : asked_) {
    EXPECT_EQ(client_address, "127.0.0.1");
    EXPECT_EQ(server_port, port_);
    EXPECT_GT(client_port, 0);
    EXPECT_NE(client_port, port_);
    auto end = platform::loopback_client_process(client_address, client_port, server_port);
    if (end.owner) {
      EXPECT_EQ(*end.owner, ::GetCurrentProcessId());
    }
  }
}

TEST_F(BridgeServerTest, APageOfThisSessionGetsAFreshLaunchAddress) {
  auto answer = post("/app/launch_url", Json::object());
  ASSERT_TRUE(answer.contains("ok")) << answer;
  auto c = client();
  auto res = c.Post("/launch", Json{{"code", code_of(answer["ok"].get<std::string>())}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Without the token no code is handed out.
  auto refused = c.Post("/app/launch_url", "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST_F(BridgeServerTest, EventsReachAnOpenStream) {
  std::mutex lock;
  std::condition_variable changed;
  std::string received;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    auto c = client();
    c.Get("/events", with_token(), [&](const char* data, size_t len) {
      {
        std::lock_guard guard(lock);
        received.append(data, len);
      }
      changed.notify_all();
      return !stop.load();
    });
  });
  auto wait_for = [&](const std::string& text) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 20s, [&] { return received.find(text) != std::string::npos; });
  };
  ASSERT_TRUE(wait_for(": connected"));
  EXPECT_EQ(post("/ipc/announce", {{"name", "hotspot-scan:progress"}}), (Json{{"ok", true}}));
  EXPECT_TRUE(wait_for("data: {\"event\":\"hotspot-scan:progress\",\"payload\":{\"n\":1}}\n\n")) << received;
  EXPECT_EQ(post("/window/set_size", {{"width", 1000}, {"height", 700}}), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(wait_for("{\"event\":\"window:resized\",\"payload\":{\"width\":1000,\"height\":700}}")) << received;
  stop = true;
  events_.publish("x:y", Json::object());  // lets the reader see `stop`
  reader.join();
}

TEST_F(BridgeServerTest, HeadlessWindowOperations) {
  EXPECT_EQ(post("/window/inner_size", Json::object()), (Json{{"ok", {{"width", 860}, {"height", 720}}}}));
  EXPECT_EQ(post("/window/scale_factor", Json::object()), (Json{{"ok", 1.0}}));
  EXPECT_EQ(post("/window/current_monitor", Json::object())["ok"]["work_area"]["size"],
            (Json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(post("/window/maximize", Json::object()), (Json{{"ok", nullptr}}));
  EXPECT_EQ(post("/window/is_maximized", Json::object()), (Json{{"ok", true}}));
  EXPECT_EQ(post("/window/unmaximize", Json::object()), (Json{{"ok", nullptr}}));
  EXPECT_EQ(post("/window/outer_size", Json::object()), (Json{{"ok", {{"width", 860}, {"height", 720}}}}));
  // Below the minimum the window stops at it.
  EXPECT_EQ(post("/window/set_size", {{"width", 100}, {"height", 100}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(post("/window/inner_size", Json::object()), (Json{{"ok", {{"width", 820}, {"height", 690}}}}));
  EXPECT_EQ(post("/window/set_position", {{"x", -8}, {"y", 40}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(post("/window/outer_position", Json::object()), (Json{{"ok", {{"x", -8}, {"y", 40}}}}));
  EXPECT_TRUE(post("/window/set_size", {{"width", "wide"}, {"height", 1}}).contains("err"));
  EXPECT_TRUE(post("/window/fly", Json::object()).contains("err"));
  EXPECT_EQ(post("/window/close", Json::object()), (Json{{"ok", nullptr}}));
  main_.join();
  EXPECT_EQ(exit_code_.load(), 0);
}

TEST_F(BridgeServerTest, ApplicationOperations) {
  EXPECT_EQ(post("/app/version", Json::object()), (Json{{"ok", "2.76.0"}}));
  EXPECT_EQ(post("/app/identifier", Json::object()), (Json{{"ok", "com.internal.corvalde"}}));
  EXPECT_TRUE(post("/app/open_url", {{"url", "file:///C:/Windows/notepad.exe"}}).contains("err"));
  EXPECT_TRUE(post("/app/open_url", {{"url", "javascript:alert(1)"}}).contains("err"));
  EXPECT_EQ(post("/app/open_url", {{"url", "https://example.com/"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(app_.opened, std::vector<std::string>{"https://example.com/"});
  EXPECT_TRUE(post("/app/reveal_item", {{"path", "relative\\x"}}).contains("err"));
  EXPECT_EQ(post("/app/exit", {{"code", 3}}), (Json{{"ok", nullptr}}));
  main_.join();
  EXPECT_EQ(exit_code_.load(), 3);
}

TEST_F(BridgeServerTest, RestartStartsANewCopyAndEnds) {
  EXPECT_EQ(post("/app/restart", Json::object()), (Json{{"ok", nullptr}}));
  main_.join();
  EXPECT_EQ(app_.restarts, 1);
  EXPECT_EQ(exit_code_.load(), 0);
}

TEST_F(BridgeServerTest, ServesThePageCompressedWithItsTypeAndCaching) {
  auto c = client();
  struct Case {
    const char* path;
    const char* body;
    const char* mime;
    const char* cache;
  } cases[] = {
      {"/", "<h1>", "text/html; charset=utf-8", "no-cache"},
      {"/index.html", "<h1>", "text/html; charset=utf-8", "no-cache"},
      {"/junk-clean/details", "<h1>", "text/html; charset=utf-8", "no-cache"},
      {"/assets/index-1a2b.js", "js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
  };
  for (const auto& k : cases) {
    auto res = c.Get(k.path);
    ASSERT_TRUE(res) << k.path;
    EXPECT_EQ(res->status, 200) << k.path;
    EXPECT_EQ(res->body, k.body) << k.path;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "br") << k.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), k.mime) << k.path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), k.cache) << k.path;
  }
  // A command name never falls back to the page.
  auto get_command = c.Get("/ipc/echo", with_token());
  ASSERT_TRUE(get_command);
  EXPECT_EQ(get_command->status, 404);
}

TEST_F(BridgeServerTest, StoppingDoesNotWaitForACommandStillRunning) {
  g_holding = false;
  g_release = false;
  Json held;
  std::thread caller([&] { held = post("/ipc/hold", Json::object()); });
  for (int i = 0; i < 2000 && !g_holding; ++i) ::Sleep(10);
  ASSERT_TRUE(g_holding);

  loop_.quit(0);
  main_.join();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_.stop();
    stopped = true;
  });
  for (int i = 0; i < 3000 && !stopped; ++i) ::Sleep(10);
  EXPECT_TRUE(stopped) << "stop waited for the command";
  g_release = true;  // lets everything end either way
  stopper.join();
  caller.join();
  EXPECT_EQ(held, (Json{{"err", "应用程序正在退出"}}));
}

TEST_F(BridgeServerTest, ACallStillQueuedWhenTheLoopEndsIsAnsweredAtOnce) {
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  ASSERT_TRUE(loop_.post([&] {
    busy = true;
    while (!release) ::Sleep(10);
  }));
  for (int i = 0; i < 2000 && !busy; ++i) ::Sleep(10);
  ASSERT_TRUE(busy);
  std::atomic<bool> answered{false};
  Json queued;
  std::thread caller([&] {
    queued = post("/ipc/echo", {{"text", "x"}});
    answered = true;
  });
  ::Sleep(500);  // the call waits behind the busy main thread
  loop_.quit(0);
  release = true;
  main_.join();
  // The server is still serving: the dropped call must not wait for its stop.
  for (int i = 0; i < 500 && !answered; ++i) ::Sleep(10);
  EXPECT_TRUE(answered) << "the call waited for the server to stop";
  server_.stop();
  caller.join();
  EXPECT_EQ(queued, (Json{{"err", "应用程序正在退出"}}));
}

TEST_F(BridgeServerTest, ThePortIsThisProcessAlone) {
  MainLoop loop;
  EventHub hub;
  VirtualWindow window({}, {});
  FakeApp app;
  BridgeServer second(BridgeParts{loop, hub, window, app, handle_, {}, k_assets});
  EXPECT_FALSE(second.bind(port_));
}

}  // namespace
}  // namespace marsolin::shell
