#include "shell/event_hub.h"

#include <algorithm>

namespace marsolin::shell {

std::string sse_frame(std::string_view event, const Json& payload) {
  Json message = Json::object();
  message["event"] = std::string(event);
  message["payload"] = payload;
  // Replaces invalid UTF-8 instead of throwing: a stray byte in a path must not lose the event.
  return "data: " + message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

EventStream::Next EventStream::next(std::string& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(lock_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !queue_.empty(); });
  if (closed_) return Next::closed;
  if (queue_.empty()) return Next::timeout;
  for (auto& frame : queue_) out += frame;
  queue_.clear();
  return Next::data;
}

void EventStream::push(const std::string& frame) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    if (queue_.size() >= max_queued_) {
      // A reader this far behind would only see stale progress: drop it.
      closed_ = true;
      queue_.clear();
    } else {
      queue_.push_back(frame);
    }
  }
  ready_.notify_all();
}

void EventStream::close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    queue_.clear();
  }
  ready_.notify_all();
}

bool EventStream::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}

std::shared_ptr<EventStream> EventHub::subscribe() {
  auto stream = std::make_shared<EventStream>(max_queued_);
  std::lock_guard lock(lock_);
  if (closed_) {
    stream->close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventHub::publish(std::string_view event, const Json& payload) {
  auto frame = sse_frame(event, payload);
  std::lock_guard lock(lock_);
  std::erase_if(streams_, [&frame](const std::weak_ptr<EventStream>& weak) {
    auto stream = weak.lock();
    if (!stream || stream->closed()) return true;
    stream->push(frame);
    return false;
  });
}

void EventHub::close_all() {
  std::lock_guard lock(lock_);
  closed_ = true;
  for (auto& weak : streams_) {
    if (auto stream = weak.lock()) stream->close();
  }
  streams_.clear();
}

std::size_t EventHub::open_streams() {
  std::lock_guard lock(lock_);
  std::erase_if(streams_, [](const std::weak_ptr<EventStream>& weak) {
    auto stream = weak.lock();
    return !stream || stream->closed();
  });
  return streams_.size();
}

}  // namespace marsolin::shell
