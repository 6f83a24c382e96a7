#pragma once
// Sends one call through a dispatcher and waits for its single answer.
#include <atomic>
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

// Waits until the dispatcher has let go of the call's responder: from then on
// no second answer can come, so the count of answers is final.
inline Answer call(const CommandTable& table, const std::string& name, Json args = Json::object(),
                   std::shared_ptr<AppHandle> app = nullptr) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  auto future = promise->get_future();
  auto released = std::make_shared<std::promise<void>>();
  auto released_future = released->get_future();
  // Destroyed with the last copy of the responder.
  std::shared_ptr<void> on_release(nullptr, [released](void*) { released->set_value(); });
  Answer out;
  out.dispatched =
      dispatch(table, Invocation{name, std::move(args), std::move(app), [promise, count, on_release](Reply r) {
                                   if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
                                 }});
  on_release.reset();
  if (!out.dispatched) return out;
  if (future.wait_for(std::chrono::seconds(20)) == std::future_status::ready) out.reply = future.get();
  released_future.wait_for(std::chrono::seconds(20));
  out.answers = count->load();
  return out;
}

inline std::string error_of(const Answer& a) {
  return a.reply && !a.reply->ok && a.reply->value.is_string() ? a.reply->value.get<std::string>() : "<no error>";
}

}  // namespace marsolin::ipc::testing
