// The Windows side of the chat-scan benchmark: one scan of a fixture world,
// its figures as JSON on standard output.
//   social_bench <profile> [drive root...]
// The profile stands for USERPROFILE (its Documents holds the accounts); the
// drive roots are searched as the scan searches C: to Z:. "ms" is the scan's
// own time without Wine's start; "listings" the folders the searches listed
// and "searched" the distinct folders among them; "phases" the scan's own
// stage timings (detect: the searches, categorize: the walks).
#include <chrono>
#include <iostream>
#include <string>

#include "core/json.h"
#include "core/stage_timing.h"
#include "scanner/social_scanner/social_core.h"

int main(int argc, char** argv) {
  namespace social = marsolin::scanner::social;
  if (argc < 2) {
    std::cerr << "usage: social_bench <profile> [drive root...]\n";
    return 2;
  }
  social::SocialScanner ctx;
  ctx.user_profile = argv[1];
  ctx.documents = ctx.user_profile + "\\Documents";
  ctx.user_documents = ctx.documents;
  ctx.local_app_data = ctx.user_profile + "\\AppData\\Local";
  ctx.app_data = ctx.user_profile + "\\AppData\\Roaming";
  ctx.registry_prefix = L"Software\\MarsolinSocialBench\\";
  for (int i = 2; i < argc; ++i) ctx.drive_roots.emplace_back(argv[i]);
  auto start = std::chrono::steady_clock::now();
  auto result = social::scan_all(ctx);
  auto ms = marsolin::whole_ms_since(start);
  std::uint64_t files = 0, bytes = 0;
  for (const auto& c : result.categories) {
    files += c.file_count;
    bytes += c.total_size;
  }
  marsolin::Json out = {{"files", files},
                        {"bytes", bytes},
                        {"ms", ms},
                        {"listings", ctx.subdir_cache->listings.load()},
                        {"searched", ctx.subdir_cache->folders.size()}};
  for (const auto& phase : result.phase_durations) out["phases"][phase.stage] = phase.duration_ms;
  std::cout << out.dump() << "\n";
  return 0;
}
