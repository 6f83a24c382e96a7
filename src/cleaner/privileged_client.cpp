#include "cleaner/privileged_client.h"

#include <windows.h>

#include <chrono>

#include "core/log.h"
#include "platform/handle.h"
#include "platform/pipe_peer.h"
#include "platform/service_state.h"
#include "platform/text.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::commands::privileged_client");

using Clock = std::chrono::steady_clock;

class Deadline {
 public:
  explicit Deadline(unsigned ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
  DWORD remaining() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
  }

 private:
  Clock::time_point end_;
};

// Waits for one overlapped operation until the deadline; cancels it on time-out.
bool finish_io(HANDLE pipe, OVERLAPPED& ov, BOOL started, const Deadline& deadline, DWORD* transferred, DWORD* error) {
  if (!started) {
    DWORD e = ::GetLastError();
    if (e != ERROR_IO_PENDING) {
      *error = e;
      return false;
    }
    if (::WaitForSingleObject(ov.hEvent, deadline.remaining()) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &ov);
      ::GetOverlappedResult(pipe, &ov, transferred, TRUE);
      *error = WAIT_TIMEOUT;
      return false;
    }
  }
  if (!::GetOverlappedResult(pipe, &ov, transferred, FALSE)) {
    *error = ::GetLastError();
    return false;
  }
  return true;
}

// The pipe's server as the pipe reports it.
Result<PipeServer> server_of(HANDLE pipe) {
  auto id = platform::pipe_server_process(pipe);
  if (!id) return std::move(id).take_error();
  auto account = platform::process_account(*id);
  if (!account) return std::move(account).take_error();
  return PipeServer{*id, std::move(*account)};
}

Result<std::string> transact(std::string_view request, const std::wstring& name, const Deadline& deadline,
                             const ExpectedServer& expected) {
  platform::unique_handle pipe;
  for (;;) {
    // Identification only: whoever holds the pipe's other end may learn who
    // is calling, never act with this process's rights.
    pipe.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    DWORD e = ::GetLastError();
    if (e != ERROR_PIPE_BUSY) return err(strfmt("open failed ({})", e));
    DWORD left = deadline.remaining();
    if (left == 0 || !::WaitNamedPipeW(name.c_str(), left)) return err("no free instance");
  }
  // Before anything is sent: whoever made the pipe first must not answer.
  if (auto judged = judge_pipe_server(server_of(pipe.get()), expected()); !judged) {
    g_log.warn("特权服务管道的服务端不是本产品的服务: {}", judged.error());
    return std::move(judged).take_error();
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return err("message mode refused");

  platform::unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return err("no event");
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD done = 0, error = 0;
  BOOL started = ::WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), nullptr, &ov);
  if (!finish_io(pipe.get(), ov, started, deadline, &done, &error)) return err(strfmt("write failed ({})", error));
  if (done != request.size()) return err("short write");

  std::string reply(k_privileged_reply_limit, '\0');
  ov = OVERLAPPED{};
  ov.hEvent = event.get();
  ::ResetEvent(event.get());
  started = ::ReadFile(pipe.get(), reply.data(), static_cast<DWORD>(reply.size()), nullptr, &ov);
  // ERROR_MORE_DATA: the reply is longer than the buffer, so it is refused.
  if (!finish_io(pipe.get(), ov, started, deadline, &done, &error)) return err(strfmt("read failed ({})", error));
  reply.resize(done);
  return platform::to_utf8(platform::to_wide(reply));
}

}  // namespace

ExpectedServer privileged_service_server(std::wstring service) {
  return [service = std::move(service)]() -> Result<PipeServer> {
    auto id = platform::running_service_process(service);
    if (!id) return err("服务未在运行: " + id.error());
    return PipeServer{*id, k_local_system_sid};
  };
}

Result<void> judge_pipe_server(const Result<PipeServer>& actual, const Result<PipeServer>& expected) {
  if (!expected) return err("没有可信的服务端: " + expected.error());
  if (!actual) return err("无法确认管道的服务端: " + actual.error());
  if (actual->process_id != expected->process_id) {
    return err(strfmt("服务端进程 {} 不是服务的进程 {}", actual->process_id, expected->process_id));
  }
  if (actual->account_sid != expected->account_sid) {
    return err("服务端账户 " + actual->account_sid + " 不是 " + expected->account_sid);
  }
  return ok();
}

Result<std::string> send_privileged_request(std::string_view verb, std::initializer_list<std::string_view> fields,
                                            std::string_view pipe_name, unsigned timeout_ms,
                                            const ExpectedServer& expected) {
  auto request = build_privileged_request(verb, fields);
  if (!request) {
    g_log.error("特权服务请求被拒绝: {}", request.error());
    return err(k_request_field_invalid);
  }
  Deadline deadline(timeout_ms);
  auto reply =
      transact(*request, platform::to_wide(pipe_name), deadline, expected ? expected : privileged_service_server());
  if (!reply) {
    g_log.debug("特权服务请求失败: {}", reply.error());
    return err(k_service_not_running);
  }
  return reply;
}

}  // namespace marsolin::cleaner
