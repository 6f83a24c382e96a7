#pragma once
// Where an engine's progress goes. The command layer hands its application
// handle in; engines never see more of the application than this.
#include <string_view>

#include "core/json.h"

namespace marsolin {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event to every listener; never blocks on a slow one.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// For work nobody listens to (tests, tools).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace marsolin
