#pragma once
// Hibernation: the slimming line of the hibernation file and the switch
// through powercfg, confirmed against the registry and the file.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "platform/child_process.h"
#include "platform/system_facts.h"
#include "platform/tool_lookup.h"
#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

// Where the state lives; tests point it at a key and a file of their own.
struct HibernationPlaces {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Power";
  std::wstring value = L"HibernateEnabled";
  std::wstring file = L"C:\\hiberfil.sys";
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// What a switch needs besides the flag; a default value is the running system.
struct HibernationSwitch {
  platform::SystemFacts* facts = nullptr;       // none: the real process
  const platform::ToolLookup* tools = nullptr;  // none: powercfg cannot be found
  const Clock* clock = nullptr;                 // none: the real clock
  Sleeper sleep;                                // none: a real sleep
  HibernationPlaces places;
};

inline constexpr int k_release_checks = 20;
inline constexpr std::chrono::milliseconds k_release_pause{100};

// The value when it is a DWORD (exactly 1: on), else whether the file exists.
bool is_hibernation_enabled(const HibernationPlaces& places = {});

// The "hibernation" item of the slimming list.
SystemSlimItem hibernation_status(const HibernationPlaces& places = {});

// Up to 20 checks, a pause after each one that finds the file still held;
// true once hibernation reads off and the file is gone.
bool wait_hiberfil_released(const HibernationPlaces& places, const Sleeper& sleep);

// powercfg /hibernate on|off from the system folder, its output captured.
Result<platform::ChildOutput> powercfg_hibernate(const platform::ToolLookup* tools, bool on);

// Switches hibernation with "system-slim:progress" events; the result text
// or the error text for the page.
Result<std::string> set_hibernation(EventSink& sink, const HibernationSwitch& how, bool enable);

}  // namespace marsolin::system_slim
