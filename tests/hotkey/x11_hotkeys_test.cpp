#include "lib/x11_hotkeys.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/hotkey_commands.hpp"
#include "support/fake_app_handle.hpp"
#include "x_test_display.hpp"

namespace deziv {
namespace {

using testing::OtherXClient;
using testing::XvfbServer;
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;
constexpr KeyState P = KeyState::Pressed;
constexpr KeyState R = KeyState::Released;
using States = std::vector<KeyState>;

// Errors that reach the process-wide Xlib handler: the service must keep its
// own to itself, and the other client here makes no failing request.
std::atomic<int> g_process_wide_x_errors{0};
int count_process_wide_error(Display*, XErrorEvent*) {
  ++g_process_wide_x_errors;
  return 0;
}

// What the handler was given, in order.
class Recorder {
 public:
  void operator()(KeyState state) {
    {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
    }
    changed_.notify_all();
  }

  // Waits for at least `count` events; returns all of them.
  States wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return states_.size() >= count; });
    return states_;
  }

  States states() {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  States states_;
};

Accelerator parsed(const char* text) {
  return parse_accelerator(text).value();
}

struct X11HotkeysTest : ::testing::Test {
  X11HotkeysTest() {
    g_process_wide_x_errors = 0;
    XSetErrorHandler(count_process_wide_error);
  }
  ~X11HotkeysTest() override { XSetErrorHandler(nullptr); }

  std::unique_ptr<X11Hotkeys> start_service() {
    return std::make_unique<X11Hotkeys>([this](KeyState state) { recorder(state); },
                                        server.display());
  }

  // Whether another application can take the combination now; while the
  // service holds it, the other client's grab fails.
  static bool free_for_others(OtherXClient& other, const char* keysym, unsigned modifiers = 0) {
    int errors_before = g_process_wide_x_errors;
    other.grab_key(keysym, modifiers);
    return g_process_wide_x_errors == errors_before;
  }

  static void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    ASSERT_EQ(XvfbServer::run(arguments), 0);
  }

  XvfbServer server;
  Recorder recorder;
};

// Absence of events is shown without waiting on the clock: a key that must
// not fire is followed by one that must, and only the second one's press and
// release may arrive.

TEST_F(X11HotkeysTest, PressAndReleaseOfTheGrabbedKeyReachTheHandler) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());

  xdotool({"key", "F5", "F4"});
  EXPECT_EQ(recorder.wait_for(2), (States{P, R}));
  xdotool({"keydown", "F4"});
  EXPECT_EQ(recorder.wait_for(3), (States{P, R, P}));
  xdotool({"keyup", "F4"});
  EXPECT_EQ(recorder.wait_for(4), (States{P, R, P, R}));
}

TEST_F(X11HotkeysTest, KeysThatTypeNothingCanBeTheHotkey) {
  auto service = start_service();
  std::size_t events = 0;
  for (const char* key : {"Pause", "ScrollLock", "PrintScreen", "Numpad1", "MediaPlayPause"}) {
    const Accelerator accelerator = parsed(key);
    ASSERT_TRUE(service->register_hotkey(accelerator).ok()) << key;
    xdotool({"key", accelerator.keysym});
    events += 2;
    EXPECT_EQ(recorder.wait_for(events).size(), events) << key;
  }
}

TEST_F(X11HotkeysTest, AKeyHeldWhileTheServerRepeatsItIsOnePressAndOneRelease) {
  // First show that this server repeats a held key: a window with the focus
  // gets many presses of one held key.
  OtherXClient other(server.display());
  other.take_keyboard_focus();
  xdotool({"keydown", "a"});
  int presses = 0;
  int releases = 0;
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (presses < 5 && std::chrono::steady_clock::now() < deadline) {
    other.count_key_events(other.keycode("a"), presses, releases);
    std::this_thread::sleep_for(10ms);
  }
  xdotool({"keyup", "a"});
  ASSERT_GE(presses, 5) << "the X server does not repeat held keys";

  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  // Held for well over a second: dozens of repeats at this server's rate.
  xdotool({"keydown", "F4", "sleep", "1.5", "keyup", "F4"});
  xdotool({"key", "F4"});
  EXPECT_EQ(recorder.wait_for(4), (States{P, R, P, R}));
}

TEST_F(X11HotkeysTest, FiresWithCapsLockAndNumLockOn) {
  OtherXClient other(server.display());
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("CommandOrControl+Shift+D")).ok());

  xdotool({"key", "Caps_Lock", "Num_Lock"});
  ASSERT_EQ(other.locked_modifiers() & (LockMask | Mod2Mask), unsigned{LockMask | Mod2Mask});
  xdotool({"key", "ctrl+shift+d"});
  EXPECT_EQ(recorder.wait_for(2), (States{P, R}));
  EXPECT_EQ(other.locked_modifiers() & (LockMask | Mod2Mask), unsigned{LockMask | Mod2Mask});
}

TEST_F(X11HotkeysTest, AKeyTakenByAnotherApplicationIsRefusedWithAClearReason) {
  OtherXClient other(server.display());
  other.grab_key("F4");
  auto service = start_service();

  auto refused = service->register_hotkey(parsed("F4"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "F4 is already taken by another application");
  EXPECT_EQ(g_process_wide_x_errors.load(), 0);

  // The lock-state variants that were free are given back too.
  EXPECT_TRUE(free_for_others(other, "F4", LockMask));
  EXPECT_TRUE(free_for_others(other, "F4", LockMask | Mod2Mask));
}

TEST_F(X11HotkeysTest, UnregisterAllReleasesTheKey) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  service->unregister_all();

  OtherXClient other(server.display());
  EXPECT_TRUE(free_for_others(other, "F4"));
  // Registering the same key again succeeds once the other client lets go.
  XUngrabKey(other.display(), other.keycode("F4"), 0, DefaultRootWindow(other.display()));
  XSync(other.display(), False);
  EXPECT_TRUE(service->register_hotkey(parsed("F4")).ok());
}

TEST_F(X11HotkeysTest, ReleasingTheHotkeyWhileItsKeyIsHeldReportsTheReleaseOnce) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  xdotool({"keydown", "F4"});
  ASSERT_EQ(recorder.wait_for(1), (States{P}));
  // Push-to-talk would otherwise go on recording.
  service->unregister_all();
  EXPECT_EQ(recorder.wait_for(2), (States{P, R}));

  xdotool({"keyup", "F4"});
  ASSERT_TRUE(service->register_hotkey(parsed("F6")).ok());
  xdotool({"key", "F6"});
  EXPECT_EQ(recorder.wait_for(4), (States{P, R, P, R}));
}

TEST_F(X11HotkeysTest, SetHotkeyMovesTheGrabToTheNewCombination) {
  auto service = std::shared_ptr<X11Hotkeys>(start_service());
  CommandSurface surface(std::make_shared<WorkerPool>(1));
  add_hotkey_commands(surface, service, nullptr);
  register_default_hotkey(*service);

  auto set = surface.call("set_hotkey", R"({"accelerator":"CommandOrControl+Shift+D"})");
  ASSERT_TRUE(set.ok()) << set.error();
  xdotool({"key", "F4", "ctrl+shift+d"});
  EXPECT_EQ(recorder.wait_for(2), (States{P, R}));

  // The same combination again: released and grabbed anew.
  auto again = surface.call("set_hotkey", R"({"accelerator":"Ctrl+Shift+D"})");
  ASSERT_TRUE(again.ok()) << again.error();
  xdotool({"key", "ctrl+shift+d"});
  EXPECT_EQ(recorder.wait_for(4), (States{P, R, P, R}));

  // A text that does not parse leaves no hotkey at all: another application
  // can now take the old combination.
  auto invalid = surface.call("set_hotkey", R"({"accelerator":"Ctrl+Shift"})");
  ASSERT_FALSE(invalid.ok());
  OtherXClient other(server.display());
  EXPECT_TRUE(free_for_others(other, "d", ControlMask | ShiftMask));
}

TEST_F(X11HotkeysTest, ABlockedHandlerHoldsUpNeitherRegistrationNorLaterEvents) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool inside = false;
  bool let_go = false;
  X11Hotkeys service(
      [&](KeyState state) {
        std::unique_lock lock(mutex);
        if (!entered) {
          // Like a continuous-mode start waiting for the engine.
          entered = inside = true;
          changed.notify_all();
          changed.wait_for(lock, kDeadline, [&] { return let_go; });
          inside = false;
        }
        lock.unlock();
        recorder(state);
      },
      server.display());
  ASSERT_TRUE(service.register_hotkey(parsed("F4")).ok());
  xdotool({"key", "F4"});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return entered; }));
  }

  EXPECT_TRUE(service.register_hotkey(parsed("F6")).ok());
  xdotool({"key", "F6"});
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(inside) << "registering waited for the handler";
    let_go = true;
  }
  changed.notify_all();
  // The release of F4 and both events of F6, in order, after the first.
  EXPECT_EQ(recorder.wait_for(4), (States{P, R, P, R}));
}

TEST_F(X11HotkeysTest, StopReleasesTheGrabAndLaterRegistrationsFail) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  service->stop();

  OtherXClient other(server.display());
  EXPECT_TRUE(free_for_others(other, "F4"));
  auto after = service->register_hotkey(parsed("F5"));
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "the hotkey service has stopped");
  service->stop();
}

TEST(X11HotkeysWithoutDisplay, EveryRegistrationSaysWhichDisplayFailed) {
  X11Hotkeys service([](KeyState) {}, ":65000");
  auto refused = service.register_hotkey(parse_accelerator("F4").value());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "can't open the X display \":65000\"");
  service.unregister_all();
}

}  // namespace
}  // namespace deziv
