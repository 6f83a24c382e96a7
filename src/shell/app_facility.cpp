#include "shell/app_facility.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "shell/app_context.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/shell_user_start.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "shell/main_loop.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");

bool has_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

using platform::ascii_lower;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<void> check_open_url(std::string_view url) {
  if (url.empty() || has_blank_or_control(url)) return err("不支持打开此链接");
  auto lower = ascii_lower(url);
  for (std::string_view web : {"http://", "https://"}) {
    if (starts_with(lower, web)) {
      if (url.size() == web.size() || url[web.size()] == '/') return err("不支持打开此链接");
      return ok();
    }
  }
  for (std::string_view other : {"mailto:", "tel:"}) {
    if (starts_with(lower, other) && url.size() > other.size()) return ok();
  }
  return err("不支持打开此链接");
}

Result<std::filesystem::path> check_reveal_path(std::string_view path) {
  auto bad = [] { return err("无法在资源管理器中显示此项目"); };
  if (path.empty() || std::any_of(path.begin(), path.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
      })) {
    return bad();
  }
  std::string_view rest = path;
  bool extended = starts_with(rest, "\\\\?\\");
  if (extended) rest.remove_prefix(4);
  bool drive = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
               (rest[2] == '\\' || rest[2] == '/');
  bool unc = extended ? starts_with(ascii_lower(rest), "unc\\")
                      : rest.size() > 2 && rest[0] == '\\' && rest[1] == '\\' && rest[2] != '?' && rest[2] != '.';
  if (!drive && !unc) return bad();
  auto wide = platform::to_wide(path);
  if (!platform::attributes_as_given(wide)) return bad();
  return std::filesystem::path(wide);
}

Result<void> SystemAppFacility::open_url(const std::string& url) {
  auto wide = platform::to_wide(url);
  // Elevated, the link's handler is the user's own registration: the user starts it.
  if (facts_.is_elevated()) {
    if (auto opened = platform::open_as_shell_user(facts_, wide); !opened) {
      return err("无法打开链接: " + opened.error());
    }
    return ok();
  }
  auto outcome = facts_.shell_execute(L"open", wide, std::wstring(), {});
  if (outcome.started()) return ok();
  auto code = outcome.last_error ? outcome.last_error : static_cast<unsigned long>(outcome.instance);
  return err("无法打开链接: " + platform::os_error_text(code));
}

Result<void> SystemAppFacility::reveal_item(const std::filesystem::path& item) {
  if (auto shown = facts_.show_in_folder(item); !shown) {
    return err("无法在资源管理器中显示此项目: " + shown.error());
  }
  return ok();
}

Result<void> SystemAppFacility::start_new_copy() {
  auto exe = facts_.executable_path();
  if (!exe) return std::move(exe).take_error();
  auto line = platform::build_command_line(exe->wstring(), facts_.arguments());
  // The same program with the environment it runs with now.
  if (auto started = platform::start_own_copy(*exe, line); !started) {
    return err("无法重新启动: " + started.error());
  }
  return ok();
}

Result<Json> app_operation(AppFacility& app, MainLoop& loop, std::string_view op, const Json& body) {
  static const app::AppContext context;
  auto text_arg = [&body](const char* key) -> std::optional<std::string> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  if (op == "version") return Json(std::string(context.version));
  if (op == "identifier") return Json(std::string(context.identifier));
  if (op == "open_url") {
    auto url = text_arg("url");
    if (!url) return err("open_url needs a text `url`");
    if (auto checked = check_open_url(*url); !checked) {
      g_log.warn("拒绝打开链接: {}", *url);
      return std::move(checked).take_error();
    }
    if (auto opened = app.open_url(*url); !opened) return std::move(opened).take_error();
    return Json(nullptr);
  }
  if (op == "reveal_item") {
    auto path = text_arg("path");
    if (!path) return err("reveal_item needs a text `path`");
    auto item = check_reveal_path(*path);
    if (!item) return std::move(item).take_error();
    if (auto shown = app.reveal_item(*item); !shown) return std::move(shown).take_error();
    return Json(nullptr);
  }
  if (op == "exit") {
    int code = 0;
    if (body.is_object() && body.contains("code") && body["code"].is_number_integer()) code = body["code"].get<int>();
    loop.quit(code);
    return Json(nullptr);
  }
  if (op == "restart") {
    if (auto started = app.start_new_copy(); !started) return std::move(started).take_error();
    loop.quit(0);
    return Json(nullptr);
  }
  return err("unknown application operation: " + std::string(op));
}

}  // namespace marsolin::shell
