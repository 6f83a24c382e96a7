#include "shell/bridge_server.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "core/json_read.h"
#include "core/log.h"
#include "core/tasks.h"
#include "platform/light_signal.h"
#include "shell/app_facility.h"
#include "shell/bridge_guard.h"
#include "shell/event_hub.h"
#include "shell/http.h"
#include "shell/main_loop.h"
#include "shell/window.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");

constexpr auto k_ping_interval = std::chrono::seconds(15);
// Each connection holds a worker while it is open (an event stream for as
// long as the page lives), so the pool must outnumber the idle connections
// any local program could open; workers start only when all are busy.
constexpr std::size_t k_connection_threads = 256;
constexpr std::size_t k_max_body = 64u * 1024u * 1024u;
constexpr std::size_t k_calls_per_connection = 100'000;
constexpr const char* k_json = "application/json; charset=utf-8";
constexpr auto k_stop_poll = std::chrono::milliseconds(50);
constexpr const char* k_page_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'";

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answer(httplib::Response& res, const Result<Json>& result) {
  Json body = Json::object();
  if (result) {
    body["ok"] = *result;
  } else {
    body["err"] = result.error();
  }
  res.status = 200;
  res.set_content(dump(body), k_json);
}

void answer_reply(httplib::Response& res, const ipc::Reply& reply) {
  Json body = Json::object();
  body[reply.ok ? "ok" : "err"] = reply.value;
  res.status = 200;
  res.set_content(dump(body), k_json);
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

// A body's end is known only from one readable length (RFC 9112 §6.3): the
// library would take the first of two that differ, or the digits before junk.
bool length_is_clear(const httplib::Request& req) {
  auto [first, last] = req.headers.equal_range("Content-Length");
  const std::string* seen = nullptr;
  for (auto it = first; it != last; ++it) {
    const auto& value = it->second;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
    if (seen && *seen != value) return false;
    seen = &value;
  }
  return true;
}

// Exclusive use of the address, and not inherited by the programs this one starts.
void private_socket(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
}

// The body as sent; none when it could not be read (the status is set then).
// A request with neither a length nor chunked coding has no body (RFC 9112
// §6.3): the server's own reader would wait for one until its read timeout.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
  std::string body;
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return body;
  // The page sends JSON only: form parts are read past and refused.
  if (req.is_multipart_form_data()) {
    (void)reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
    res.status = 415;
    return std::nullopt;
  }
  bool read = reader([&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  });
  if (!read) return std::nullopt;
  return body;
}

// One value with only white space around it: bytes after it are no less
// malformed than bytes missing.
Result<Json> parse_body(const std::string& body) {
  if (body.empty()) return Json::object();
  auto parsed = parse_json_document(body);
  if (!parsed) return err("invalid JSON body");
  return parsed;
}

// The server's connections run on a pool that grows as they come, up to
// its limit, where the library's own pool has a fixed number of workers.
class ConnectionWorkers final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    if (!pool_ || !pool_->post(std::move(fn))) g_log.error("无法为新连接安排线程");
  }
  void shutdown() override { pool_.reset(); }  // waits for the workers

 private:
  std::unique_ptr<tasks::ThreadPool> pool_ = std::make_unique<tasks::ThreadPool>(k_connection_threads);
};

// What a call handed to the main thread answers. The job holds it through a
// ticket: a job dropped unanswered (the loop ending) answers "nothing".
template <class T>
struct MainThreadAnswer {
  platform::LightSignal answered;
  std::atomic<bool> taken{false};
  std::optional<T> value;

  void give(std::optional<T> v) {
    if (taken.exchange(true)) return;
    value = std::move(v);
    answered.raise();
  }
};

template <class T>
struct MainThreadTicket {
  explicit MainThreadTicket(std::shared_ptr<MainThreadAnswer<T>> a) : answer(std::move(a)) {}
  MainThreadTicket(const MainThreadTicket&) = delete;
  MainThreadTicket& operator=(const MainThreadTicket&) = delete;
  ~MainThreadTicket() { answer->give(std::nullopt); }
  std::shared_ptr<MainThreadAnswer<T>> answer;
};

// Runs `job` on the main thread and waits for what it answers; gives up when
// the server is stopping (a command still running, a picker still open: the
// program ends without them).
template <class T>
std::optional<T> on_main_thread(MainLoop& loop, const std::atomic<bool>& stopping,
                                std::function<void(std::function<void(T)>)> job) {
  auto answer = std::make_shared<MainThreadAnswer<T>>();
  auto ticket = std::make_shared<MainThreadTicket<T>>(answer);
  // Only the job holds the ticket: dropped unanswered, it answers nothing at once.
  auto respond = [ticket = std::move(ticket)](T value) { ticket->answer->give(std::move(value)); };
  if (!loop.post([job = std::move(job), respond = std::move(respond)]() mutable { job(respond); })) return std::nullopt;
  while (!answer->answered.wait_for(k_stop_poll)) {
    if (stopping) return std::nullopt;
  }
  return std::move(answer->value);
}

}  // namespace

struct BridgeServer::Impl {
  explicit Impl(BridgeParts p) : parts(std::move(p)) {}

  void routes();
  void handle_ipc(const httplib::Request& req, httplib::Response& res, const std::string& raw);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  void handle_window(const httplib::Request& req, httplib::Response& res, const std::string& raw);
  void handle_app(const httplib::Request& req, httplib::Response& res, const std::string& raw);
  void handle_asset(const httplib::Request& req, httplib::Response& res);
  void handle_unknown_post(const httplib::Request& req, httplib::Response& res, const std::string& raw);
  void handle_launch(const httplib::Request& req, httplib::Response& res, const std::string& raw);
  Result<std::string> launch_url();

  BridgeParts parts;
  httplib::Server server;
  std::optional<BridgeGuard> guard;
  LaunchCodes codes{parts.clock};
  int port = 0;
  std::thread thread;
  std::atomic<bool> finished{false};
  std::atomic<bool> stopping{false};
};

void BridgeServer::Impl::routes() {
  server.new_task_queue = [] { return new ConnectionWorkers(); };
  // A connection that sends nothing, in its request's head or idle between
  // requests, is closed: silent ones cannot keep workers forever.
  server.set_read_timeout(parts.idle_limit);
  server.set_keep_alive_timeout(parts.idle_limit.count());
  server.set_socket_options(private_socket);
  // An answer leaves in two writes, its head and its body, and a client that
  // keeps its connection open acknowledges the head only after its delayed-ACK
  // timer: Nagle's wait would hold every body for it, some 40 ms a call.
  // Accepted connections take the option from the listening socket.
  server.set_tcp_nodelay(true);
  // The library closes a connection after five requests, and the page's
  // browser then opens another; an idle one is closed all the same.
  server.set_keep_alive_max_count(k_calls_per_connection);
  server.set_payload_max_length(k_max_body);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (stopping) {
      res.status = 503;
      res.set_content(R"({"err":"应用程序正在退出"})", k_json);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!length_is_clear(req)) {
      res.status = 400;
      res.set_header("Connection", "close");
      res.set_content(R"({"err":"bad request"})", k_json);
      return httplib::Server::HandlerResponse::Handled;
    }
    auto refusal = guard->check(
        RequestFacts{req.path, header(req, "Host"), header(req, "Origin"), header(req, k_token_header.data())});
    if (refusal == Refusal::none) return httplib::Server::HandlerResponse::Unhandled;
    g_log.warn("拒绝请求 {} {}: {}", req.method, req.path, refusal_text(refusal));
    res.status = 403;
    res.set_content(R"({"err":"forbidden"})", k_json);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Each POST reads its own body, so one that was never announced is not waited for.
  using PostHandler = void (Impl::*)(const httplib::Request&, httplib::Response&, const std::string&);
  auto post = [this](const std::string& pattern, PostHandler handler) {
    server.Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
      if (auto body = read_body(req, res, reader)) (this->*handler)(req, res, *body);
    });
  };
  post(std::string(k_launch_path), &Impl::handle_launch);
  post(R"(/ipc/([^/]+))", &Impl::handle_ipc);
  server.Get("/events", [this](const auto& req, auto& res) { handle_events(req, res); });
  post(R"(/window/([a-z_]+))", &Impl::handle_window);
  post(R"(/app/([a-z_]+))", &Impl::handle_app);
  post(R"(/.*)", &Impl::handle_unknown_post);
  server.Get(R"(/.*)", [this](const auto& req, auto& res) { handle_asset(req, res); });
}

void BridgeServer::Impl::handle_ipc(const httplib::Request& req, httplib::Response& res, const std::string& raw) {
  std::string name = req.matches[1];
  auto args = parse_body(raw);
  if (!args) return answer(res, args);
  auto reply =
      on_main_thread<ipc::Reply>(parts.loop, stopping, [this, name, args = std::move(*args)](auto respond) mutable {
        ipc::Invocation call{name, std::move(args), parts.handle, respond};
        if (!parts.dispatch(std::move(call))) respond(ipc::Reply::reject(ipc::command_not_found(name)));
      });
  if (!reply) return answer(res, err("应用程序正在退出"));
  answer_reply(res, *reply);
}

void BridgeServer::Impl::handle_events(const httplib::Request&, httplib::Response& res) {
  auto stream = parts.events.subscribe();
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
  auto first = std::make_shared<bool>(true);
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream, first](std::size_t, httplib::DataSink& sink) {
        std::string out;
        if (*first) {
          // Sent at once, so the page's fetch resolves before the first event.
          *first = false;
          out = ": connected\n\n";
          return sink.write(out.data(), out.size());
        }
        switch (stream->next(out, k_ping_interval)) {
          case EventStream::Next::data: return sink.write(out.data(), out.size());
          case EventStream::Next::timeout: out = ": ping\n\n"; return sink.write(out.data(), out.size());
          case EventStream::Next::closed: return false;
        }
        return false;
      },
      [stream](bool) { stream->close(); });
}

void BridgeServer::Impl::handle_window(const httplib::Request& req, httplib::Response& res, const std::string& raw) {
  std::string op = req.matches[1];
  auto body = parse_body(raw);
  if (!body) return answer(res, body);
  auto result = on_main_thread<Result<Json>>(parts.loop, stopping, [this, op, body = std::move(*body)](auto respond) {
    respond(window_operation(parts.window, op, body));
  });
  if (!result) return answer(res, err("应用程序正在退出"));
  answer(res, *result);
}

void BridgeServer::Impl::handle_app(const httplib::Request& req, httplib::Response& res, const std::string& raw) {
  std::string op = req.matches[1];
  auto body = parse_body(raw);
  if (!body) return answer(res, body);
  // A new page of this session (a second window, a reload the shell makes) needs a code of its own.
  if (op == "launch_url") {
    auto url = launch_url();
    if (!url) return answer(res, err(url.error()));
    res.set_header("Cache-Control", "no-store");
    return answer(res, Json(*url));
  }
  answer(res, app_operation(parts.app, parts.loop, op, *body));
}

void BridgeServer::Impl::handle_launch(const httplib::Request& req, httplib::Response& res, const std::string& raw) {
  auto body = parse_body(raw);
  const Json* code = body && body->is_object() && body->contains("code") ? &(*body)["code"] : nullptr;
  auto refuse = [&](std::string_view why) {
    g_log.warn("拒绝请求 {} {}: {}", req.method, req.path, why);
    res.status = 403;
    res.set_content(R"({"err":"forbidden"})", k_json);
  };
  // Asked before the code is spent: another process sending it must not end
  // the window's code.
  if (parts.redeemer && parts.redeemer(req.remote_addr, req.remote_port, port) == Redeemer::other) {
    return refuse("launch code sent by a process other than the window's");
  }
  if (!code || !code->is_string() || !codes.redeem(code->get_ref<const std::string&>())) {
    return refuse("used, expired or wrong launch code");
  }
  if (parts.redeemed) parts.redeemed();
  res.set_header("Cache-Control", "no-store");
  answer(res, Json(guard->token()));
}

Result<std::string> BridgeServer::Impl::launch_url() {
  if (!guard) return err("界面服务尚未启动");
  auto code = codes.issue();
  if (!code) return code;
  return guard->launch_url(*code);
}

void BridgeServer::Impl::handle_asset(const httplib::Request& req, httplib::Response& res) {
  const Asset* asset = is_api_path(req.path) ? nullptr : asset_for_path(parts.assets, req.path);
  if (!asset) {
    res.status = 404;
    res.set_content(R"({"err":"not found"})", k_json);
    return;
  }
  res.set_header("Content-Encoding", "br");
  res.set_header("Cache-Control", std::string(asset->cache_control));
  res.set_header("X-Content-Type-Options", "nosniff");
  if (asset->mime.rfind("text/html", 0) == 0) res.set_header("Content-Security-Policy", k_page_policy);
  res.set_content(reinterpret_cast<const char*>(asset->brotli), asset->brotli_size, std::string(asset->mime));
}

void BridgeServer::Impl::handle_unknown_post(const httplib::Request&, httplib::Response& res, const std::string&) {
  res.status = 404;
  res.set_content(R"({"err":"not found"})", k_json);
}

BridgeServer::BridgeServer(BridgeParts parts) : impl_(std::make_unique<Impl>(std::move(parts))) { impl_->routes(); }

BridgeServer::~BridgeServer() { stop(); }

bool BridgeServer::bind(int port) {
  if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
  impl_->port = port;
  return true;
}

int BridgeServer::bind_any() {
  int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 0;
  impl_->port = port;
  return port;
}

int BridgeServer::port() const { return impl_->port; }

void BridgeServer::start(std::string token) {
  impl_->guard.emplace(std::move(token), impl_->port);
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->finished = true;
  });
}

Result<std::string> BridgeServer::launch_url() { return impl_->launch_url(); }

void BridgeServer::stop() { (void)stop_within(std::nullopt); }

bool BridgeServer::stop_within(std::optional<std::chrono::milliseconds> patience) {
  if (!impl_) return true;
  impl_->stopping = true;
  impl_->parts.events.close_all();
  if (!impl_->thread.joinable()) return true;
  auto deadline = std::chrono::steady_clock::now() + patience.value_or(std::chrono::milliseconds(0));
  // The server only takes a stop once its thread has started listening.
  bool asked = false;
  while (!impl_->finished) {
    if (!asked && impl_->server.is_running()) {
      impl_->server.stop();
      asked = true;
    }
    if (patience && std::chrono::steady_clock::now() >= deadline) {
      // Connections idle in keep-alive hold the server's threads for seconds.
      // The listening socket is closed (or closes with the process): leave
      // the rest to the process's end.
      if (!asked) impl_->server.stop();
      impl_->thread.detach();
      // Never freed: its threads may still touch it until the process is gone.
      (void)impl_.release();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl_->thread.join();
  return true;
}

}  // namespace marsolin::shell
