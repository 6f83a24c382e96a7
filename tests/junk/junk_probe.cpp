// The Windows side of the junk oracle tests: sets the variables it is given
// inside this process (Wine overwrites those that come from Linux), runs one
// engine and prints what it found as JSON on standard output.
//   sid                                   the current user's SID
//   quick [VAR=value...]                  the quick scan of all categories
//   category <code> [VAR=value...]       the scan of one category
//   deep <letter> <depth> [walk|auto|cancel]  the deep scan of that one drive, with its events;
//                                         cancel: the table engine, cancelled at its first notice;
//                                         "volume_index": the table engine is in the build (always)
//   classify                              the deep-junk code of every path on standard input, one a line
//   table-compare <letter>                the table pass streamed and over the whole list, on that drive's
//                                         table; paths are given an unused letter so no walk adds to them
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "ipc/app_handle.h"
#include "core/json.h"
#include "platform/text.h"
#include "scanner/junk/deep_junk_classifier.h"
#include "scanner/junk/deep_junk_drive.h"
#include "scanner/junk/deep_junk_progress.h"
#include "scanner/junk/deep_junk_scan.h"
#include "scanner/junk/recycle_bin.h"
#include "support/fake_volumes.h"
#include "listed_deep_junk.h"
#include "scanner/junk/scan_engine.h"

namespace junk = marsolin::scanner::junk;
using marsolin::Json;

namespace {

class Events final : public marsolin::ipc::AppHandle {
 public:
  Json list = Json::array();
  std::mutex lock;
  bool cancel_on_first = false;
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard guard(lock);
    list.push_back({{"event", std::string(event)}, {"payload", payload}});
    if (cancel_on_first && payload.value("stage", "") == "mft") junk::deep_scan_cancelled().store(true);
  }
};

void set_variables(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (eq == std::string::npos) continue;
    auto name = marsolin::platform::to_wide(a.substr(0, eq));
    auto value = marsolin::platform::to_wide(a.substr(eq + 1));
    ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
}

Json file_rows(const std::vector<junk::MatchedFile>& files) {
  Json rows = Json::array();
  for (const auto& f : files) {
    rows.push_back({f.file.path, f.file.name, f.file.size, f.file.modified_time, f.code});
  }
  return rows;
}

// Both forms of the table pass over one drive's table, under a letter that
// names no drive (so the top-up walk finds nothing).
Json compare_table_passes(char letter) {
  namespace mft = marsolin::scanner::mft;
  char unused = 0;
  DWORD drives = ::GetLogicalDrives();
  for (char c = 'Z'; c >= 'D' && !unused; --c) {
    if (!(drives & (1u << (c - 'A')))) unused = c;
  }
  if (!unused) return {{"error", "no unused drive letter"}};
  auto volume = mft::open_ntfs_volume(letter);
  if (!volume) return {{"error", volume.error()}};
  auto listed = mft::read_mft_records(*volume);
  if (!listed) return {{"error", listed.error()}};
  junk::MftSource source = [letter](char, const mft::ProgressStep& step,
                                    const mft::RecordVisitor& visit) -> marsolin::Result<mft::MftReadStats> {
    auto v = mft::open_ntfs_volume(letter);
    if (!v) return std::move(v).take_error();
    return mft::read_mft_records(*v, step, visit);
  };
  junk::deep_scan_cancelled().store(false);
  auto streamed =
      junk::scan_drive_deep_junk_mft({unused, nullptr, std::chrono::steady_clock::now(), "", std::nullopt}, source);
  if (!streamed) return {{"error", streamed.error()}};
  return {{"records", listed->mft_records.size()},
          {"listed", file_rows(marsolin::testing::junk::listed_deep_junk(listed->mft_records, unused))},
          {"streamed", file_rows(streamed->files)}};
}

int usage() {
  std::cerr << "usage: junk_probe sid | quick [VAR=value...] | category <code> [VAR=value...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  Json out;
  if (mode == "sid") {
    const auto& sid = junk::current_user_sid();
    out = {{"sid", sid ? Json(*sid) : Json(nullptr)}};
  } else if (mode == "quick") {
    set_variables(argc, argv, 2);
    const auto& all = junk::all_categories();
    out = Json(junk::scan_categories_parallel({{all.begin(), all.end()}, 10}));
  } else if (mode == "category" && argc >= 3) {
    set_variables(argc, argv, 3);
    auto c = junk::category_from_code(static_cast<std::uint8_t>(std::stoul(argv[2])));
    if (!c) return usage();
    out = Json(junk::scan_category_files({{}, 10}, *c));
  } else if (mode == "deep" && (argc == 4 || argc == 5)) {
    char letter = argv[2][0];
    marsolin::test_support::FakeVolumes volumes;
    volumes.drives[letter] = {};
    auto setup = junk::default_deep_scan_setup();
    setup.volumes = &volumes;
    // walk: the drive reads as another file system, so the table is never tried.
    static const marsolin::scanner::mft::FixedVolumeFacts not_ntfs(true, "FAT32");
    if (argc == 4 || std::string(argv[4]) == "walk") setup.engines.facts = &not_ntfs;
    setup.recycle_bin = [](junk::CategoryResult&) {};
    junk::deep_scan_cancelled().store(false);
    junk::deep_scan_max_depth().store(static_cast<std::uint32_t>(std::stoul(argv[3])));
    Events events;
    events.cancel_on_first = argc == 5 && std::string(argv[4]) == "cancel";
    auto r = junk::run_deep_junk_scan(&events, setup);
    if (!r) {
      out = {{"error", r.error()}, {"events", events.list}};
    } else {
      out = {{"result", Json(*r)}, {"events", events.list}};
    }
    out["volume_index"] = true;
  } else if (mode == "table-compare" && argc == 3) {
    out = compare_table_passes(argv[2][0]);
  } else if (mode == "classify") {
    out = Json::array();
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(junk::classify_deep_junk_path(line));
    }
  } else {
    return usage();
  }
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
