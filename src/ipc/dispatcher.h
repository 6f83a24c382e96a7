#pragma once
// The command bridge's one entry: a call names a command and carries a JSON
// object of arguments; it is answered exactly once, with a JSON value or an
// error text. Synchronous commands run on the calling thread, asynchronous
// ones on the worker pool.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/strfmt.h"
#include "ipc/app_handle.h"
#include "ipc/args.h"

namespace marsolin::ipc {

struct Reply {
  bool ok = false;
  Json value;  // the answer, or the error text as a JSON string

  static Reply answer(Json v) { return {true, std::move(v)}; }
  static Reply reject(std::string text) { return {false, Json(std::move(text))}; }
};

using Responder = std::function<void(Reply)>;

struct Invocation {
  std::string name;
  Json args = Json::object();
  std::shared_ptr<AppHandle> app;
  Responder respond;
};

enum class Mode { sync, async };

struct ArgInfo {
  std::string_view key;
  std::string_view kind;
  bool optional = false;
};

struct CommandEntry {
  std::string_view name;
  Mode mode = Mode::sync;
  std::vector<ArgInfo> args;
  // Takes the arguments, runs the body and answers; the mode says on which thread.
  std::function<void(Invocation&)> run;
};

class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandEntry> entries);
  const CommandEntry* find(std::string_view name) const;  // exact, case-sensitive
  std::span<const CommandEntry> entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;  // sorted by name
};

// The program's 124 commands (command_table.cpp).
const CommandTable& command_table();

// Returns false for a name that is not a command (the caller answers then).
bool dispatch(const CommandTable& table, Invocation&& call);
bool command_dispatcher(Invocation&& call);
// The answer the bridge gives for a name that is not a command.
std::string command_not_found(std::string_view name);

// ---- building entries --------------------------------------------------

template <class T>
struct Arg {
  std::string_view key;
};
template <class T>
struct Arg<std::optional<T>> {
  std::string_view key;
};

template <class T>
Arg<T> arg(std::string_view key) {
  return {key};
}
template <class T>
Arg<std::optional<T>> opt(std::string_view key) {
  return {key};
}

namespace detail {

template <class T>
struct ArgTaker {
  static constexpr bool optional = false;
  static constexpr const char* kind = ArgConvert<T>::kind;
  static Result<T> take(std::string_view command, std::string_view key, const Json& args) {
    const Json* v = nullptr;
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) v = &*it;
    }
    if (!v) return err(strfmt("command {} missing required key {}", command, key));
    return ArgConvert<T>::from(*v);
  }
};

template <class T>
struct ArgTaker<std::optional<T>> {
  static constexpr bool optional = true;
  static constexpr const char* kind = ArgConvert<T>::kind;
  static Result<std::optional<T>> take(std::string_view, std::string_view key, const Json& args) {
    if (!args.is_object()) return std::optional<T>{};
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<T>{};
    auto v = ArgConvert<T>::from(*it);
    if (!v) return std::move(v).take_error();
    return std::optional<T>{std::move(*v)};
  }
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);
Reply panic_reply(std::exception_ptr failure);

template <class R>
Reply to_reply(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (is_result<T>::value) {
    if (!result) return Reply::reject(std::move(result).take_error().text);
    if constexpr (std::is_same_v<T, Result<void>>) {
      return Reply::answer(nullptr);
    } else {
      return Reply::answer(Json(std::move(*result)));
    }
  } else {
    return Reply::answer(Json(std::forward<R>(result)));
  }
}

// Takes the arguments in table order; the first failure rejects the call and
// the later ones are never looked at.
template <class Body, class... T, std::size_t... I>
void take_and_run(std::string_view name, Body& body, const std::tuple<Arg<T>...>& specs, Invocation& call,
                  std::index_sequence<I...>) {
  std::tuple<std::optional<T>...> values;
  std::string failure;
  auto take_one = [&](auto index_constant) {
    constexpr std::size_t k = decltype(index_constant)::value;
    using V = std::tuple_element_t<k, std::tuple<T...>>;
    std::string_view key = std::get<k>(specs).key;
    auto v = ArgTaker<V>::take(name, key, call.args);
    if (!v) {
      failure = invalid_args(key, name, v.error());
      return false;
    }
    std::get<k>(values).emplace(std::move(*v));
    return true;
  };
  (void)take_one;  // unused by commands without arguments
  bool all = (true && ... && take_one(std::integral_constant<std::size_t, I>{}));
  if (!all) {
    call.respond(Reply::reject(std::move(failure)));
    return;
  }
  Reply reply;
  try {
    if constexpr (std::is_invocable_v<Body&, AppHandle&, T...>) {
      reply = to_reply(body(*call.app, std::move(*std::get<I>(values))...));
    } else {
      reply = to_reply(body(std::move(*std::get<I>(values))...));
    }
  } catch (...) {
    reply = panic_reply(std::current_exception());
  }
  call.respond(std::move(reply));
}

template <class Body, class... T>
CommandEntry make_entry(std::string_view name, Mode mode, Body body, Arg<T>... specs) {
  CommandEntry e;
  e.name = name;
  e.mode = mode;
  (e.args.push_back(ArgInfo{specs.key, ArgTaker<T>::kind, ArgTaker<T>::optional}), ...);
  e.run = [name, body = std::move(body), specs = std::make_tuple(specs...)](Invocation& call) mutable {
    take_and_run(name, body, specs, call, std::index_sequence_for<T...>{});
  };
  return e;
}

}  // namespace detail

// A command that runs to completion on the calling thread.
template <class Body, class... T>
CommandEntry sync_command(std::string_view name, Body body, Arg<T>... args) {
  return detail::make_entry(name, Mode::sync, std::move(body), args...);
}

// A command that runs as a task on the worker pool; its arguments are read there.
template <class Body, class... T>
CommandEntry async_command(std::string_view name, Body body, Arg<T>... args) {
  return detail::make_entry(name, Mode::async, std::move(body), args...);
}

}  // namespace marsolin::ipc
