#pragma once
// The folder-size ("hotspot") scan: the AppData scan, the whole-drive scan
// and the drill-down of one folder. Runs on the caller's (blocking) thread.
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/event_sink.h"
#include "scanner/hotspot/engine_selector.h"
#include "scanner/hotspot/hotspot_records.h"

namespace marsolin::scanner::hotspot {

// `app` may be null: no events then.
[[nodiscard]] Result<HotspotScanResult> scan_hotspot_folders(const HotspotScanSettings& settings, EventSink* app);
[[nodiscard]] Result<HotspotScanResult> scan_hotspot_folders(const HotspotScanSettings& settings, EventSink* app,
                                                             const HotspotEngineSetup& setup);

// Every measured sub-folder of one folder, largest first.
[[nodiscard]] Result<HotspotScanResult> scan_hotspot_path(std::string_view path);

// The parent of %APPDATA% (else of %LOCALAPPDATA%).
[[nodiscard]] Result<std::string> appdata_root();

}  // namespace marsolin::scanner::hotspot
