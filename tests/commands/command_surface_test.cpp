/*
 * Registers small handlers on a CommandSurface and calls them by name with JSON text. A call
 * passes through name lookup, parsing and argument checks before the handler runs, either at once
 * or on the worker pool. Each stage's failure comes back as an error whose exact wording is
 * compared. Handlers write to locals of the test by reference, which works because call() returns
 * after they finish.
 */
#include "commands/command_surface.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace deziv {
namespace {

TEST(CommandSurface, UnknownNamesAndBadJsonRunNothing) {
  CommandSurface surface(std::make_shared<WorkerPool>(2));
  bool ran = false;
  surface.add("probe", Runs::AtOnce, {}, [&](const Invocation&) -> CommandResult {
    ran = true;
    return Json(nullptr);
  });
  EXPECT_EQ(surface.call("Status").error(), "command Status not found");
  EXPECT_FALSE(surface.call("probe", "{not json").ok());
  EXPECT_FALSE(ran);
  // Empty argument text is accepted for a command without parameters, unlike malformed JSON.
  EXPECT_TRUE(surface.call("probe", "").ok());
  EXPECT_TRUE(ran);
}

TEST(CommandSurface, ArgumentsAreCheckedInDeclarationOrderBeforeTheHandler) {
  CommandSurface surface(std::make_shared<WorkerPool>(2));
  int calls = 0;
  surface.add<std::string, bool>(
      "pair", Runs::Worker, {"first", "second"},
      [&](const Invocation&, std::string first, bool second) -> CommandResult {
        ++calls;
        return Json::array({first, second});
      });
  EXPECT_EQ(surface.call("pair", R"({"second":3})").error(),
            "command pair missing required key first");
  // Both values have the wrong type; only the first declared one is reported.
  EXPECT_EQ(surface.call("pair", R"({"first":1,"second":3})").error(),
            "invalid args `first` for command `pair`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(surface.call("pair", R"({"first":"a"})").error(),
            "command pair missing required key second");
  // An array has no keys, so it fails like an object lacking the first key.
  EXPECT_EQ(surface.call("pair", "[1,2]").error(), "command pair missing required key first");
  EXPECT_EQ(calls, 0);
  // The undeclared key "third" is ignored.
  EXPECT_EQ(surface.call("pair", R"({"first":"a","second":true,"third":0})").value(),
            Json::array({"a", true}));
}

TEST(CommandSurface, WorkerCommandsRunOffTheCallingThreadAndReportTaskFailures) {
  CommandSurface surface(std::make_shared<WorkerPool>(2));
  std::thread::id ran_on;
  surface.add("where", Runs::Worker, {}, [&](const Invocation&) -> CommandResult {
    ran_on = std::this_thread::get_id();
    return Json(nullptr);
  });
  // The last argument is the prefix put before the exception's text.
  surface.add(
      "explode", Runs::Worker, {},
      [](const Invocation&) -> CommandResult { throw std::runtime_error("boom"); },
      "listen start task failed: ");
  ASSERT_TRUE(surface.call("where").ok());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(surface.call("explode").error(), "listen start task failed: boom");
}

}  // namespace
}  // namespace deziv
