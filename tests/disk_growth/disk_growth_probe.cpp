// The Windows side of the disk-growth oracle: scans a mapped drive through
// the command dispatcher and prints the answer and its events as JSON.
//   scan <letter> <data dir> [maxChangeEntries]   one scan_disk_growth
//   twice <letter> <data dir>                     two scans of the drive at once
//   hold <letter> <data dir> <lines>              a scan whose save stops after that many
//                                                 shard lines, prints HELD and waits to be ended
//   calls <letter> <data dir> <file>              each call of the file's JSON list, answered in
//                                                 order: {"command": name, "args": {...}} through
//                                                 the dispatcher, {"changed": folder, "limit": n}
//                                                 collect_changed_files over the two newest snapshots
//   report <path> <bytes>                         the HTML report of that many bytes written to the path
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "commands/recording_app.h"
#include "core/json.h"
#include "disk_growth/growth_report.h"
#include "disk_growth/scan_pipeline.h"
#include "disk_growth/snapshot_files.h"
#include "platform/files.h"
#include "ipc/dispatcher.h"
#include "platform/text.h"

namespace dg = marsolin::disk_growth;
using marsolin::Json;

namespace {

marsolin::ipc::Services services_for(const std::string& data_dir) {
  marsolin::ipc::Services services;
  std::filesystem::path dir(marsolin::platform::to_wide(data_dir));
  services.cleaner.data_dir = [dir]() -> marsolin::Result<std::filesystem::path> { return dir; };
  return services;
}

Json call(const std::string& name, Json args, std::shared_ptr<marsolin::ipc::AppHandle> app) {
  auto promise = std::make_shared<std::promise<marsolin::ipc::Reply>>();
  auto future = promise->get_future();
  marsolin::ipc::Invocation inv{name, std::move(args), std::move(app),
                                [promise](marsolin::ipc::Reply r) { promise->set_value(std::move(r)); }};
  marsolin::ipc::dispatch(marsolin::ipc::command_table(), std::move(inv));
  auto reply = future.get();
  return reply.ok ? Json{{"ok", reply.value}} : Json{{"err", reply.value}};
}

Json scan(const std::string& letter, const std::string& data_dir, const char* max_entries) {
  auto app = std::make_shared<marsolin::testing::RecordingApp>(services_for(data_dir));
  Json args{{"driveLetter", letter}};
  if (max_entries) args["maxChangeEntries"] = std::atoi(max_entries);
  Json out{{"answer", call("scan_disk_growth", args, app)}, {"events", Json::array()}};
  for (auto& [name, payload] : app->events()) out["events"].push_back({{"event", name}, {"payload", payload}});
  return out;
}

Json changed_files(const std::string& letter, const std::string& data_dir, const Json& call_spec) {
  auto where = dg::snapshot_dir(std::filesystem::path(marsolin::platform::to_wide(data_dir)), letter);
  if (!where) return {{"err", where.error()}};
  auto pair = dg::load_latest_two_snapshots(*where);
  if (!pair || !*pair) return {{"err", pair ? std::string("fewer than two snapshots") : pair.error()}};
  const auto& p = **pair;
  auto changed =
      dg::collect_changed_files(p.previous_path, p.previous, p.current_path, p.current,
                                call_spec["changed"].get<std::string>(), call_spec["limit"].get<std::uint64_t>());
  if (!changed) return {{"err", changed.error()}};
  Json rows = Json::array();
  for (const auto& c : changed->changes) rows.push_back({c.path, c.old_size, c.new_size, c.modified});
  return {{"ok", {{"total", changed->total}, {"changes", rows}}}};
}

Json calls(const std::string& letter, const std::string& data_dir, const std::string& file) {
  auto text = marsolin::platform::read_file(std::filesystem::path(marsolin::platform::to_wide(file)));
  if (!text) return {{"err", text.error()}};
  auto app = std::make_shared<marsolin::testing::RecordingApp>(services_for(data_dir));
  Json answers = Json::array();
  for (const auto& c : Json::parse(*text)) {
    answers.push_back(c.contains("changed") ? changed_files(letter, data_dir, c)
                                            : call(c["command"].get<std::string>(), c["args"], app));
  }
  return answers;
}

int usage() {
  std::cerr << "usage: disk_growth_probe scan|twice|hold <letter> <data dir> [...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "report") {
    std::string content(std::strtoull(argv[3], nullptr, 10), 'r');
    auto written = dg::write_growth_report(std::filesystem::path(marsolin::platform::to_wide(argv[2])), content, {});
    std::string text = (written ? Json{{"ok", *written}} : Json{{"err", written.error()}}).dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (argc < 4) return usage();
  std::string mode = argv[1], letter = argv[2], data_dir = argv[3];
  Json out;
  if (mode == "scan") {
    out = scan(letter, data_dir, argc > 4 ? argv[4] : nullptr);
  } else if (mode == "twice") {
    auto a = std::async(std::launch::async, [&] { return scan(letter, data_dir, nullptr); });
    auto b = std::async(std::launch::async, [&] { return scan(letter, data_dir, nullptr); });
    out = {{"first", a.get()["answer"]}, {"second", b.get()["answer"]}};
  } else if (mode == "hold" && argc == 5) {
    std::uint64_t held_at = std::strtoull(argv[4], nullptr, 10);
    auto services = services_for(data_dir);
    services.disk_growth.after_shard_line = [held_at](std::uint64_t lines) {
      if (lines != held_at) return;
      std::fputs("HELD\n", stdout);
      std::fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    marsolin::NullEventSink sink;
    auto r = dg::run_disk_growth_scan(&sink, letter, std::nullopt, services.cleaner, services.disk_growth);
    out = {{"unexpected", r ? "finished" : r.error()}};
  } else if (mode == "calls" && argc == 5) {
    out = calls(letter, data_dir, argv[4]);
  } else {
    return usage();
  }
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
