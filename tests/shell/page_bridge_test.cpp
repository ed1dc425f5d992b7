// The page bridge in a real web view on a private X server, flooded by its
// page with large commands: every call must be answered and the program's
// process must live on. The replies' values are script values made in this
// process, where WebKit runs a script engine of its own for the messages; a
// reply made in a second engine beside it brought WebKit's allocator down
// within the first round.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/unique_fd.hpp"
#include "engine/child_process.hpp"
#include "hotkey/x_test_display.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::XvfbServer;

TEST(PageBridge, AnswersEveryCallOfAFloodOfLargeCommands) {
  // Nothing of the user's: no session bus, no data or cache folders.
  TempDir home;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/deziv-test-bus");
  ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  ScopedEnv cache("XDG_CACHE_HOME", (home.path() / "cache").string());
  ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  ScopedEnv no_accessibility("NO_AT_BRIDGE", "1");
  XvfbServer xvfb;

  // The flood runs in a process of its own: a crash there fails the test
  // with its signal and what the engine wrote, and this process still ends
  // the X server.
  const auto output = home.path() / "flood.log";
  UniqueFd log(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(log.get(), 0);
  SpawnOptions options;
  options.stdout_fd = log.get();
  options.stderr_fd = log.get();
  auto flood = ChildProcess::spawn(DEZIV_PAGE_FLOOD, {DEZIV_PAGE_FLOOD}, options);
  ASSERT_TRUE(flood) << flood.error();
  auto status = flood.value().wait();
  std::ifstream written(output);
  std::string report{std::istreambuf_iterator<char>(written), {}};

  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "the flood ended with " << describe_child_end(status) << ":\n"
      << report;
}

}  // namespace
}  // namespace deziv
