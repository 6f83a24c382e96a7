// The Windows side of the folder-size and duplicate benchmarks: one run of
// one engine, its figures as JSON on standard output.
//   dups <letter>             the duplicate search of a drive
//   sizes <root> <depth>      the folder-size walk (every file counted, folders listed to the depth)
//   bounded <root> <depth>    a walk that stops at the depth, as the walk did before every file counted
//   floor <root>              the floor: a minimal one-thread FindFirstFileExW walker
//   bigwalk <root> <letter>   the large-file scan's walk engine (top 100)
// Every answer carries "ms": the engine's own time, without Wine's start.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/json.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "floor_walk.h"
#include "scanner/big_files/big_files.h"
#include "scanner/duplicates/duplicate_finder.h"
#include "scanner/hotspot/walk_sizes.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: folders_bench dups <letter> | sizes <root> <depth> | bounded <root> <depth> | floor <root>"
                 " | bigwalk <root> <letter>\n";
    return 2;
  }
  std::string mode = argv[1];
  marsolin::Json out;
  auto start = std::chrono::steady_clock::now();
  if (mode == "dups") {
    marsolin::scanner::duplicates::DuplicateScanStats stats;
    auto groups = marsolin::scanner::duplicates::find_duplicate_files(argv[2][0], &stats);
    out = {{"groups", groups.size()},
           {"candidates", stats.candidates},
           {"hashed_files", stats.hashed_files},
           {"bytes_read", stats.bytes_read}};
  } else if (mode == "sizes" && argc == 4) {
    std::atomic<bool> never{false};
    auto w = marsolin::scanner::hotspot::walk_directory_sizes(argv[2], static_cast<std::uint8_t>(std::atoi(argv[3])),
                                                              never, true);
    out = {{"files", w.root_totals.file_count}, {"bytes", w.root_totals.total_size}, {"folders", w.folders.size()}};
  } else if (mode == "bounded" && argc == 4) {
    namespace p = marsolin::platform;
    std::atomic<std::uint64_t> files{0}, bytes{0};
    p::WalkVisitor visitor;
    visitor.entry = [&](const p::WalkEntry& e) {
      if (e.is_file()) {
        ++files;
        bytes += e.size;
      }
      return p::WalkStep::enter;
    };
    visitor.failure = [](const p::WalkFailure&) { return p::WalkStep::skip; };
    p::WalkOptions options;
    options.max_depth = static_cast<std::uint32_t>(std::atoi(argv[3]));
    p::walk_parallel(std::filesystem::path(p::to_wide(argv[2])), visitor, options);
    out = {{"files", files.load()}, {"bytes", bytes.load()}};
  } else if (mode == "floor") {
    auto counted = floor_walk(marsolin::platform::to_wide(argv[2]));
    out = {{"files", counted.files}, {"bytes", counted.bytes}};
  } else if (mode == "bigwalk" && argc == 4) {
    std::atomic<bool> never{false};
    auto found = marsolin::scanner::big_files::walk_largest_files(argv[2], argv[3][0], 100, nullptr, never);
    out = {{"entries", found.entries.size()}};
  } else {
    return 2;
  }
  out["ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
