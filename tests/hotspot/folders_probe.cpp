// The Windows side of the oracle tests: runs one engine and prints what it
// measured as JSON on standard output.
//   sizes <root> <listing depth> <0|1 system stores>   the walk of one folder
//   drive <letter> <walk|auto>                           the whole-drive map and the engine that made it
//   scan <letter>                                        the whole-drive scan with its events
//   dups <letter>                                        the duplicate sets and what the search read
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/json.h"
#include "scanner/duplicates/duplicate_finder.h"
#include "scanner/hotspot/hotspot.h"
#include "scanner/hotspot/engine_selector.h"
#include "scanner/hotspot/walk_sizes.h"
#include "test_drive.h"

namespace hs = marsolin::scanner::hotspot;
namespace dup = marsolin::scanner::duplicates;
using marsolin::Json;

namespace {

Json map_json(const hs::FolderSizeMap& map) {
  Json out = Json::object();
  for (const auto& [path, t] : map) out[path] = {t.total_size, t.file_count};
  return out;
}

int usage() {
  std::cerr << "usage: folders_probe sizes <root> <depth> <stores> | drive <letter> <walk|auto> | scan <letter> | "
               "dups <letter>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  Json out;
  if (mode == "sizes" && argc == 5) {
    static const std::atomic<bool> never{false};
    auto w = hs::walk_directory_sizes(argv[2], static_cast<std::uint8_t>(std::atoi(argv[3])), never,
                                      std::string(argv[4]) == "1");
    out = {{"root", {w.root_totals.total_size, w.root_totals.file_count}}, {"folders", map_json(w.folders)}};
  } else if (mode == "drive" && argc == 4) {
    char letter = argv[2][0];
    auto setup = hs::default_hotspot_engine_setup();
    const auto& system = marsolin::scanner::mft::system_volume_facts();
    marsolin::scanner::mft::FixedVolumeFacts unelevated(false, system.file_system(letter));
    if (std::string(argv[3]) == "walk") setup.facts = &unelevated;
    std::atomic<bool> cancel{false};
    hs::DriveMeasureRequest request{letter, marsolin::scanner::drive_root(letter), 6, &cancel, nullptr};
    auto choice = hs::select_hotspot_engine(request, setup);
    out = {{"engine", choice.engine == hs::HotspotEngine::Mft ? "mft" : "walk"},
           {"volume_index", true},
           {"map", map_json(choice.map)}};
  } else if (mode == "scan") {
    hs::HotspotScanSettings settings;
    settings.full_scan = true;
    settings.drive_letter = argv[2][0];
    settings.size_threshold = 1 << 20;
    marsolin::testing::EventLog log;
    auto result = hs::scan_hotspot_folders(settings, &log);
    if (!result) {
      std::cerr << result.error() << "\n";
      return 1;
    }
    Json events = Json::array();
    for (auto& [name, payload] : log.events()) events.push_back({{"event", name}, {"payload", payload}});
    out = {{"result", *result}, {"events", events}};
  } else if (mode == "dups") {
    dup::DuplicateScanStats stats;
    auto groups = dup::find_duplicate_files(argv[2][0], &stats);
    out = {{"groups", groups},
           {"stats",
            {{"candidates", stats.candidates},
             {"same_size_files", stats.same_size_files},
             {"same_file_paths", stats.same_file_paths},
             {"hashed_files", stats.hashed_files},
             {"bytes_read", stats.bytes_read}}}};
  } else {
    return usage();
  }
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
