/*
 * Runs commands by name. invoke looks the command up, parses and binds its arguments, then runs
 * the bound call on the calling thread or on the worker pool, and hands the outcome to the reply
 * callback. call wraps invoke and blocks until that reply arrives.
 */
#include "commands/command_surface.hpp"

namespace deziv {

CommandSurface::CommandSurface(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}

void CommandSurface::invoke(std::string_view name, std::string_view arguments,
                            const Invocation& invocation, CommandReply reply) {
  auto command = commands_.find(name);
  if (command == commands_.end()) {
    reply(fail("command " + std::string(name) + " not found"));
    return;
  }
  // An empty text counts as an object without arguments, since it would not parse as JSON.
  auto parsed = parse_arguments(arguments.empty() ? std::string_view("{}") : arguments);
  if (!parsed) {
    reply(fail("invalid args for command `" + std::string(name) + "`: " + parsed.error()));
    return;
  }
  auto bound = command->second.bind(parsed.value(), invocation);
  if (!bound) {
    reply(Error{bound.error()});
    return;
  }
  // Lookup, parsing and binding failures were answered above on the calling thread, so only a
  // bound call reaches the pool.
  if (command->second.runs == Runs::AtOnce) {
    reply(bound.value()());
    return;
  }
  pool_->post([call = std::move(bound).value(), prefix = command->second.task_failure_prefix,
               reply = std::move(reply)] {
    CommandResult result = fail("");
    // An exception becomes a failure reply, so the caller still gets an answer.
    try {
      result = call();
    } catch (const std::exception& error) {
      result = fail(prefix + error.what());
    } catch (...) {
      result = fail(prefix + "unknown failure");
    }
    reply(std::move(result));
  });
}

CommandResult CommandSurface::call(std::string_view name, std::string_view arguments,
                                   const Invocation& invocation) {
  auto [sender, receiver] = make_oneshot<CommandResult>();
  // Shared ownership lets the callback be copied while all copies use the one sender.
  auto shared_sender = std::make_shared<OneShotSender<CommandResult>>(std::move(sender));
  invoke(name, arguments, invocation,
         [shared_sender](CommandResult result) { shared_sender->send(std::move(result)); });
  auto result = receiver.wait();
  if (!result) return fail("command " + std::string(name) + " gave no answer");
  return std::move(*result);
}

}  // namespace deziv
