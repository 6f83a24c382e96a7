#pragma once
// A message-mode pipe server standing in for the privileged service: one
// connection per reply, in order, each request kept and, when the test gives
// one, acted on before the reply (as the service would delete a value).
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pipe_peer.h"
#include "platform/text.h"
#include "scanner/registry/run_value_service.h"

namespace marsolin::registry::testing {

class PipeServer {
 public:
  explicit PipeServer(std::string reply) : PipeServer(std::vector<std::string>{std::move(reply)}) {}
  explicit PipeServer(std::vector<std::string> replies, std::function<void(const std::string&)> act = {})
      : replies_(std::move(replies)), act_(std::move(act)) {
    static std::atomic<int> n{0};
    name_ = "\\\\.\\pipe\\marsolin-run-value-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n++);
    thread_ = std::thread([this] {
      serve();
      finished_ = true;
    });
    // The first instance must exist before a client looks for it.
    for (int i = 0; i < 200 && !::WaitNamedPipeW(platform::to_wide(name_).c_str(), 10); ++i) ::Sleep(5);
  }

  ~PipeServer() {
    stopping_ = true;
    // Releases a server still waiting for its next client.
    for (int i = 0; i < 500 && !finished_; ++i) {
      HANDLE client = ::CreateFileW(platform::to_wide(name_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
      ::Sleep(10);
    }
    thread_.join();
  }
  // This process serves the pipe, so the client expects this process.
  PrivilegedChannel channel() const {
    return {name_, 3000, [] { return this_process_server(); }};
  }
  static Result<cleaner::PipeServer> this_process_server() {
    auto account = platform::process_account(::GetCurrentProcessId());
    if (!account) return std::move(account).take_error();
    return cleaner::PipeServer{::GetCurrentProcessId(), *account};
  }
  std::size_t served() const {
    std::lock_guard guard(lock_);
    return requests_.size();
  }
  // What the service received, in order; only read once the calls have returned.
  std::vector<std::string> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  std::string request() const {
    auto all = requests();
    return all.empty() ? std::string() : all.back();
  }

 private:
  HANDLE make_instance() const {
    return ::CreateNamedPipeW(platform::to_wide(name_).c_str(), PIPE_ACCESS_DUPLEX,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 8192,
                              8192, 0, nullptr);
  }

  void serve() {
    HANDLE pipe = make_instance();
    for (std::size_t i = 0; i < replies_.size() && pipe != INVALID_HANDLE_VALUE; ++i) {
      if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) break;
      if (stopping_) break;
      char buf[8192];
      DWORD got = 0;
      if (::ReadFile(pipe, buf, sizeof buf, &got, nullptr)) {
        std::lock_guard guard(lock_);
        requests_.emplace_back(buf, got);
      }
      if (act_) act_(std::string(buf, got));
      // The next instance is there before the client reads this reply and calls again.
      HANDLE next = i + 1 < replies_.size() ? make_instance() : INVALID_HANDLE_VALUE;
      DWORD put = 0;
      ::WriteFile(pipe, replies_[i].data(), static_cast<DWORD>(replies_[i].size()), &put, nullptr);
      ::FlushFileBuffers(pipe);
      ::DisconnectNamedPipe(pipe);
      ::CloseHandle(pipe);
      pipe = next;
    }
    if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
  }

  std::vector<std::string> replies_;
  std::function<void(const std::string&)> act_;
  std::string name_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
};

}  // namespace marsolin::registry::testing
