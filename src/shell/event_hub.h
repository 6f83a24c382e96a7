#pragma once
// Fan-out of back-end events to every open event stream of the page. A
// publisher (often a scan thread) only appends to each stream's queue; a
// stream that falls too far behind is dropped, and the page reconnects.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marsolin::shell {

// One event as the stream carries it: `data: {"event":…,"payload":…}` and a blank line.
std::string sse_frame(std::string_view event, const Json& payload);

class EventStream {
 public:
  enum class Next { data, timeout, closed };
  explicit EventStream(std::size_t max_queued) : max_queued_(max_queued) {}

  // Waits up to `wait` for queued frames and moves all of them into `out`.
  Next next(std::string& out, std::chrono::milliseconds wait);
  void close();
  bool closed() const;

 private:
  friend class EventHub;
  void push(const std::string& frame);

  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  std::size_t max_queued_;
  bool closed_ = false;
};

class EventHub {
 public:
  explicit EventHub(std::size_t max_queued_per_stream = 1024) : max_queued_(max_queued_per_stream) {}

  std::shared_ptr<EventStream> subscribe();
  // Never waits for a reader.
  void publish(std::string_view event, const Json& payload);
  // Ends every stream (shutdown).
  void close_all();
  std::size_t open_streams();

 private:
  std::mutex lock_;
  std::vector<std::weak_ptr<EventStream>> streams_;
  std::size_t max_queued_;
  bool closed_ = false;
};

}  // namespace marsolin::shell
