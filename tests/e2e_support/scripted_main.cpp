// The app for the end-to-end page tests whose commands open a picker: the
// whole program as marsolin.exe runs it, with the dialog facility replaced
// by canned answers. Built only with the tests; marsolin.exe has no such hook.
//
// MARSOLIN_SCRIPTED_DIALOGS names a UTF-8 JSON file, read anew at every
// picker call, so a test can change the answer between two clicks:
//   {"files": [paths...], "folders": [paths...], "folder": path | null,
//    "save": path | null}
// A missing key answers "cancelled"; "hold": true keeps the picker open for
// good, as a user who never answers. Every call is appended to the file of
// the same name plus ".calls", one JSON line {"picker": …, "title": …}.
// Without the variable, or when the file cannot be read, a picker fails as
// the native one does when it cannot open.
//
// Folder moves make their junctions the system's way, which Wine cannot;
// with "links": "double" in the same file (read at every call) they go
// through the migration tests' link double (host symlinks) instead.
// MARSOLIN_SCRIPTED_DIE_AT_STEP=N ends the process at the Nth step of a
// folder move or restore that changes the disk, as a crash would.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "migration/link_double.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "shell/dialogs.h"

namespace {

using marsolin::err;
using marsolin::Json;
using marsolin::Result;

class ScriptedDialogs final : public marsolin::shell::Dialogs {
 public:
  explicit ScriptedDialogs(std::optional<std::filesystem::path> script) : script_(std::move(script)) {}

  Result<std::optional<std::string>> pick_folder(const std::string& title) override {
    auto answer = answer_for("folder", title);
    if (!answer) return std::move(answer).take_error();
    if (!answer->is_string()) return std::optional<std::string>{};
    return std::optional<std::string>{answer->get<std::string>()};
  }
  Result<std::vector<std::string>> pick_files(const std::string& title) override { return paths("files", title); }
  Result<std::vector<std::string>> pick_folders(const std::string& title) override { return paths("folders", title); }
  // The save dialog's own prompt is the user's: the script's path is taken as confirmed.
  Result<std::optional<std::string>> save_file(const marsolin::shell::SaveFileRequest& request) override {
    auto answer = answer_for("save", request.title);
    if (!answer) return std::move(answer).take_error();
    if (!answer->is_string()) return std::optional<std::string>{};
    return std::optional<std::string>{answer->get<std::string>()};
  }

 private:
  Result<std::vector<std::string>> paths(const char* picker, const std::string& title) {
    auto answer = answer_for(picker, title);
    if (!answer) return std::move(answer).take_error();
    std::vector<std::string> out;
    if (answer->is_array()) {
      for (const auto& p : *answer) {
        if (p.is_string()) out.push_back(p.get<std::string>());
      }
    }
    return out;
  }

  Result<Json> answer_for(const char* picker, const std::string& title) {
    auto answer = read_answer(picker, title);
    if (answer && answer->hold) {
      for (;;) ::Sleep(1000);
    }
    if (!answer) return std::move(answer).take_error();
    return std::move(answer->value);
  }

  struct Answer {
    Json value;
    bool hold = false;
  };

  Result<Answer> read_answer(const char* picker, const std::string& title) {
    std::lock_guard lock(lock_);
    if (!script_) return err("无法打开文件选择对话框: MARSOLIN_SCRIPTED_DIALOGS is not set");
    std::filesystem::path calls = *script_;
    calls += L".calls";
    auto log = marsolin::platform::read_file(calls);
    std::string line = Json{{"picker", picker}, {"title", title}}.dump() + "\n";
    (void)marsolin::platform::write_file(calls, (log ? *log : std::string()) + line);

    auto text = marsolin::platform::read_file(*script_);
    if (!text) return err("无法打开文件选择对话框: " + text.error());
    Json script = Json::parse(*text, nullptr, false);
    if (script.is_discarded() || !script.is_object())
      return err("无法打开文件选择对话框: the script is no JSON object");
    bool hold = script.contains("hold") && script["hold"].is_boolean() && script["hold"].get<bool>();
    return Answer{script.contains(picker) ? script[picker] : Json(), hold};
  }

  std::mutex lock_;
  std::optional<std::filesystem::path> script_;
};

class ScriptedLinks final : public marsolin::platform::DirectoryLinks {
 public:
  explicit ScriptedLinks(std::optional<std::filesystem::path> script) : script_(std::move(script)) {}

  Result<void> make(const std::filesystem::path& link, const std::filesystem::path& target) override {
    return current().make(link, target);
  }
  std::optional<std::wstring> target_of(const std::filesystem::path& link) override {
    auto& links = current();
    auto target = links.target_of(link);
    // A link the double made in an earlier run of the program (its table
    // went with that process): where the host link leads.
    if (!target && &links == &double_ && marsolin::platform::is_link_path(link)) {
      if (auto final = marsolin::platform::final_path(link)) return marsolin::platform::display_form(*final);
    }
    return target;
  }
  Result<void> remove(const std::filesystem::path& link) override { return current().remove(link); }
  Result<marsolin::platform::LinkFacts> facts_of(const std::filesystem::path& link) override {
    return current().facts_of(link);
  }
  Result<void> give_facts(const std::filesystem::path& link, const marsolin::platform::LinkFacts& facts) override {
    return current().give_facts(link, facts);
  }

 private:
  marsolin::platform::DirectoryLinks& current() {
    if (script_) {
      if (auto text = marsolin::platform::read_file(*script_)) {
        Json script = Json::parse(*text, nullptr, false);
        if (script.is_object() && script.value("links", std::string()) == "double") return double_;
      }
    }
    return marsolin::platform::native_directory_links();
  }

  std::optional<std::filesystem::path> script_;
  marsolin::migration::testing::LinkDouble double_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::optional<std::filesystem::path> script;
  if (auto name = marsolin::platform::environment_text(L"MARSOLIN_SCRIPTED_DIALOGS"); name && !name->empty()) {
    script = std::filesystem::path(marsolin::platform::to_wide(*name));
  }
  static ScriptedDialogs dialogs(script);
  // The process dies at the given step of a folder move or restore, as a
  // crash or a kill would end it.
  std::function<void(std::string_view, const std::filesystem::path&)> die;
  if (auto at = marsolin::platform::environment_text(L"MARSOLIN_SCRIPTED_DIE_AT_STEP"); at && !at->empty()) {
    // One count however often the hook is copied (a move hands it on to its copy).
    static std::atomic<int> count{0};
    die = [n = std::stoi(*at)](std::string_view, const std::filesystem::path&) {
      if (++count == n) ::TerminateProcess(::GetCurrentProcess(), 86);
    };
  }
  return marsolin::app::run(&dialogs, std::make_shared<ScriptedLinks>(script), std::move(die));
}
