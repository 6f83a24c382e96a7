// The Windows side of the deep-pass oracle: runs scan_ai_model_assets
// through the command dispatcher over drive C: and one mapped drive, with
// the profile folder on that drive, and prints the answer and its events.
//   ai_models_probe <letter> <profile folder> <deep: 0|1>
#include <windows.h>

#include <future>
#include <iostream>
#include <string>

#include "commands/recording_app.h"
#include "core/json.h"
#include "ipc/dispatcher.h"
#include "platform/text.h"

using marsolin::Json;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: ai_models_probe <letter> <profile folder> <deep: 0|1>\n";
    return 2;
  }
  const char letter = argv[1][0];
  std::filesystem::path profile(marsolin::platform::to_wide(argv[2]));
  // Nothing of the prefix's own: the platform stores come from the drive.
  ::SetEnvironmentVariableW(L"OLLAMA_MODELS", nullptr);
  ::SetEnvironmentVariableW(L"HF_HOME", nullptr);
  ::SetEnvironmentVariableW(L"APPDATA", (profile / L"AppData" / L"Roaming").c_str());

  marsolin::ipc::Services services;
  services.ai_models.profile_folder = [profile] { return std::optional<std::filesystem::path>(profile); };
  // Under Wine every drive reads as NTFS: the scan sees C: and the test's drive only.
  services.ai_models.drive_letters = [letter] { return std::vector<char>{'C', letter}; };
  auto app = std::make_shared<marsolin::testing::RecordingApp>(services);

  auto promise = std::make_shared<std::promise<marsolin::ipc::Reply>>();
  auto future = promise->get_future();
  Json args = Json::object();
  if (argv[3][0] == '1') args["enableDeepDiscovery"] = true;
  marsolin::ipc::dispatch(marsolin::ipc::command_table(), marsolin::ipc::Invocation{"scan_ai_model_assets", args, app,
                                                                                    [promise](marsolin::ipc::Reply r) {
                                                                                      promise->set_value(std::move(r));
                                                                                    }});
  auto reply = future.get();
  Json out{{"answer", reply.ok ? Json{{"ok", reply.value}} : Json{{"err", reply.value}}}, {"events", Json::array()}};
  for (auto& [name, payload] : app->events()) out["events"].push_back({{"event", name}, {"payload", payload}});
  std::cout << out.dump() << std::endl;
  return 0;
}
