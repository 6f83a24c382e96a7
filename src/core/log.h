#pragma once
// Diagnostics: one logger per module, named after its target
// ("varnwick_lib::cleaner::enhanced_delete"), writing to standard error with
// the level filter from SPDLOG_LEVEL. The logging library stays inside log.cpp.
#include <string>
#include <string_view>

#include "core/strfmt.h"

namespace marsolin::diag {

enum class Level { trace, debug, info, warn, error };

// Sets up the standard-error back end and reads SPDLOG_LEVEL; call first.
void init();

class Logger {
 public:
  explicit Logger(std::string_view target) : target_(target) {}

  const std::string& target() const { return target_; }
  bool enabled(Level level) const;
  void write(Level level, std::string_view message) const;

  template <class... A>
  void debug(std::string_view pattern, const A&... a) const {
    log(Level::debug, pattern, a...);
  }
  template <class... A>
  void info(std::string_view pattern, const A&... a) const {
    log(Level::info, pattern, a...);
  }
  template <class... A>
  void warn(std::string_view pattern, const A&... a) const {
    log(Level::warn, pattern, a...);
  }
  template <class... A>
  void error(std::string_view pattern, const A&... a) const {
    log(Level::error, pattern, a...);
  }

 private:
  template <class... A>
  void log(Level level, std::string_view pattern, const A&... a) const {
    if (!enabled(level)) return;
    if constexpr (sizeof...(A) == 0) {
      write(level, pattern);
    } else {
      write(level, strfmt(pattern, a...));
    }
  }

  std::string target_;
};

}  // namespace marsolin::diag
