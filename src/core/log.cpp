#include "core/log.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace marsolin::diag {
namespace {

std::once_flag g_init_once;

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::shared_ptr<spdlog::sinks::stderr_sink_mt> shared_sink() {
  static auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  return sink;
}

std::shared_ptr<spdlog::logger> logger_for(const std::string& target) {
  init();
  if (auto existing = spdlog::get(target)) return existing;
  static std::mutex create_lock;
  std::lock_guard guard(create_lock);
  if (auto existing = spdlog::get(target)) return existing;
  auto created = std::make_shared<spdlog::logger>(target, shared_sink());
  // initialize_logger applies the levels read from SPDLOG_LEVEL to this name.
  spdlog::initialize_logger(created);
  return created;
}

}  // namespace

void init() {
  std::call_once(g_init_once, [] {
    spdlog::set_level(spdlog::level::info);
    spdlog::cfg::load_env_levels();
    spdlog::set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n] %v");
  });
}

bool Logger::enabled(Level level) const { return logger_for(target_)->should_log(to_spdlog(level)); }

void Logger::write(Level level, std::string_view message) const {
  logger_for(target_)->log(to_spdlog(level), "{}", message);
}

}  // namespace marsolin::diag
