#pragma once
// Sends one call through a dispatcher and waits for its single answer.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "ipc/dispatcher.h"

namespace marsolin::ipc::testing {

struct Answer {
  bool dispatched = false;
  std::optional<Reply> reply;  // empty when no answer came (or none expected)
  int answers = 0;
};

inline Answer call(const CommandTable& table, const std::string& name, Json args = Json::object(),
                   std::shared_ptr<AppHandle> app = nullptr) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  auto future = promise->get_future();
  Invocation inv{name, std::move(args), std::move(app), [promise, count](Reply r) {
                   if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
                 }};
  Answer out;
  out.dispatched = dispatch(table, std::move(inv));
  if (!out.dispatched) return out;
  if (future.wait_for(std::chrono::seconds(20)) == std::future_status::ready) out.reply = future.get();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a second answer would show here
  out.answers = count->load();
  return out;
}

inline std::string error_of(const Answer& a) {
  return a.reply && !a.reply->ok && a.reply->value.is_string() ? a.reply->value.get<std::string>() : "<no error>";
}

}  // namespace marsolin::ipc::testing
