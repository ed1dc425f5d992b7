#pragma once

// The named commands the pages invoke. Each subsystem adds its own commands,
// with a handler that holds only what it drives. Each command declares its
// arguments; missing or undecodable arguments are refused before the handler
// runs, and a command declared as a worker command runs on the worker pool so
// that the main loop stays free.

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/json.hpp"
#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "commands/arg_decoder.hpp"
#include "commands/worker_pool.hpp"

namespace deziv {

using CommandResult = Result<Json>;
using CommandReply = std::function<void(CommandResult)>;

enum class Runs { AtOnce, Worker };

// Who invoked a command: the label of the window whose page called it.
struct Invocation {
  std::string window;
};

class CommandSurface {
 public:
  explicit CommandSurface(std::shared_ptr<WorkerPool> pool);

  // Adds a command whose handler takes (const Invocation&, Args...)
  // and returns CommandResult. `keys` names the JSON argument of each Args in
  // order. For a worker command, an exception escaping the handler answers
  // `task_failure_prefix` followed by its description.
  template <typename... Args, typename Handler>
  void add(std::string name, Runs runs, std::array<std::string_view, sizeof...(Args)> keys,
           Handler handler, std::string task_failure_prefix = "");

  // Runs a command. `reply` is called exactly once: inside this call for
  // argument errors, unknown names and at-once commands, or later on a worker
  // thread for worker commands. `arguments` is the JSON text of the argument
  // object.
  void invoke(std::string_view name, std::string_view arguments, const Invocation& invocation,
              CommandReply reply);

  // Runs a command and waits for its answer (tests, and callers off the main
  // thread).
  CommandResult call(std::string_view name, std::string_view arguments = "{}",
                     const Invocation& invocation = {});

  bool has(std::string_view name) const { return commands_.count(name) > 0; }
  // The pool worker commands run on; other long work of the commands (model
  // downloads) runs there too.
  WorkerPool& pool() { return *pool_; }

 private:
  // Binds decoded arguments to the handler; the bound call is then run on the
  // right thread.
  using Bound = std::function<CommandResult()>;
  using Binder = std::function<Result<Bound>(const ParsedArguments&, const Invocation&)>;

  struct Command {
    Runs runs;
    Binder bind;
    std::string task_failure_prefix;
  };

  template <typename T>
  static Result<T> decode_argument(const ParsedArguments& arguments, std::string_view command,
                                   std::string_view key);

  std::shared_ptr<WorkerPool> pool_;
  std::map<std::string, Command, std::less<>> commands_;
};

template <typename T>
Result<T> CommandSurface::decode_argument(const ParsedArguments& arguments,
                                          std::string_view command, std::string_view key) {
  const Json& object = arguments.value;
  auto found = object.is_object() ? object.find(key) : object.end();
  if (!object.is_object() || found == object.end()) {
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
  }
  auto invalid = [&](const std::string& why) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + why);
  };
  if (auto duplicate = arguments.duplicate_keys.find(key);
      duplicate != arguments.duplicate_keys.end()) {
    return invalid("duplicate field `" + duplicate->second + "`");
  }
  auto decoded = ArgDecoder<T>::decode(*found);
  if (!decoded) return invalid(decoded.error());
  return std::move(decoded).value();
}

template <typename... Args, typename Handler>
void CommandSurface::add(std::string name, Runs runs,
                         std::array<std::string_view, sizeof...(Args)> keys, Handler handler,
                         std::string task_failure_prefix) {
  Binder bind = [name, keys, handler](const ParsedArguments& arguments,
                                            const Invocation& invocation) -> Result<Bound> {
    std::optional<Error> first_error;
    std::size_t index = 0;
    // Decode every argument in declaration order; the first failure wins.
    auto decode_one = [&](auto tag) {
      using T = typename decltype(tag)::type;
      std::optional<T> slot;
      if (!first_error) {
        auto decoded = decode_argument<T>(arguments, name, keys[index]);
        if (decoded) {
          slot.emplace(std::move(decoded).value());
        } else {
          first_error = Error{decoded.error()};
        }
      }
      ++index;
      return slot;
    };
    std::tuple<std::optional<Args>...> values{decode_one(std::type_identity<Args>{})...};
    (void)decode_one;  // unused by commands without arguments
    if (first_error) return *first_error;
    return Bound([handler, invocation, values = std::move(values)]() mutable {
      return std::apply([&](auto&... value) { return handler(invocation, std::move(*value)...); },
                        values);
    });
  };
  commands_[std::move(name)] = Command{runs, std::move(bind), std::move(task_failure_prefix)};
}

}  // namespace deziv
