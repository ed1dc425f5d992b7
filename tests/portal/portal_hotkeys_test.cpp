#include "lib/portal_hotkeys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "portal_desktop.hpp"

namespace deziv {
namespace {

using testing::PortalDesktop;
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;
constexpr KeyState P = KeyState::Pressed;
constexpr KeyState R = KeyState::Released;
using States = std::vector<KeyState>;

// What the handler and the notices were given, in order.
class Recorder {
 public:
  void key(KeyState state) {
    {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
    }
    changed_.notify_all();
  }
  void notice(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      notices_.push_back(line);
    }
    changed_.notify_all();
  }

  // Waits for at least `count` key events; returns all of them.
  States wait_for_keys(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return states_.size() >= count; });
    return states_;
  }
  std::vector<std::string> wait_for_notices(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return notices_.size() >= count; });
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  States states_;
  std::vector<std::string> notices_;
};

Accelerator parsed(const char* text) {
  return parse_accelerator(text).value();
}

struct PortalHotkeysTest : ::testing::Test {
  // The stand-in answers at once; a loaded machine may still take seconds.
  std::unique_ptr<PortalHotkeys> start_service(std::chrono::milliseconds answer_wait = kDeadline) {
    return std::make_unique<PortalHotkeys>(
        [this](KeyState state) { recorder.key(state); },
        [this](const std::string& line) { recorder.notice(line); }, answer_wait);
  }

  PortalDesktop desktop;
  Recorder recorder;
};

TEST_F(PortalHotkeysTest, BindingAsksForTheAcceleratorAndKeepsTheDesktopsTrigger) {
  EXPECT_TRUE(portal_hotkeys_available());
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("CommandOrControl+Shift+F4")).ok());

  auto binds = desktop.calls("GlobalShortcuts.BindShortcuts");
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0]["shortcuts"], Json::parse(R"([["dictate", {"description": "Dictate",
                                         "preferred_trigger": "CTRL+SHIFT+F4"}]])"));
  EXPECT_EQ(service->trigger_description(), "Ctrl+Shift+F4 (stand-in)");

  // The user picks other keys in the desktop's settings.
  desktop.change_trigger("Alt+F9");
  EXPECT_EQ(recorder.wait_for_notices(1),
            std::vector<std::string>{"the desktop's shortcut is now Alt+F9"});
  EXPECT_EQ(service->trigger_description(), "Alt+F9");

  // A new accelerator needs a session of its own: the old one is closed.
  ASSERT_TRUE(service->register_hotkey(parsed("F8")).ok());
  binds = desktop.calls("GlobalShortcuts.BindShortcuts");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[1]["shortcuts"][0][1]["preferred_trigger"], "F8");
  EXPECT_NE(binds[1]["session"], binds[0]["session"]);
  auto closed = desktop.calls("Session.Close");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["session"], binds[0]["session"]);

  service->unregister_all();
  EXPECT_EQ(service->trigger_description(), "");
  EXPECT_EQ(desktop.calls("Session.Close").size(), 2u);
}

// Absence of events is shown without waiting on the clock: signals that must
// not count are followed by ones that must, and only those may arrive.
TEST_F(PortalHotkeysTest, ActivatedAndDeactivatedArePressAndReleaseOnceEach) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());

  // A desktop that repeats Activated while the keys are held.
  desktop.activate("dictate");
  desktop.activate("dictate");
  desktop.activate("dictate");
  desktop.deactivate("dictate");
  desktop.deactivate("dictate");
  // Another application's shortcut id is none of ours.
  desktop.activate("other");
  desktop.deactivate("other");
  desktop.activate("dictate");
  desktop.deactivate("dictate");
  EXPECT_EQ(recorder.wait_for_keys(4), (States{P, R, P, R}));
}

TEST_F(PortalHotkeysTest, EndingTheSessionWhileHeldReleasesTheKey) {
  auto service = start_service();
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  desktop.activate("dictate");
  EXPECT_EQ(recorder.wait_for_keys(1), (States{P}));
  ASSERT_TRUE(service->register_hotkey(parsed("F5")).ok());
  EXPECT_EQ(recorder.wait_for_keys(2), (States{P, R}));

  // The old session's signals no longer count; the new one's do.
  desktop.activate("dictate");
  EXPECT_EQ(recorder.wait_for_keys(3), (States{P, R, P}));
  // The desktop ends the session itself.
  desktop.close_sessions();
  EXPECT_EQ(recorder.wait_for_keys(4), (States{P, R, P, R}));
  EXPECT_EQ(recorder.wait_for_notices(1),
            std::vector<std::string>{
                "the desktop ended the global shortcut; set the hotkey again to bind it"});
}

// A desktop that asks the user first must not hold up the caller (the
// settings page, start-up) for as long as the user takes.
TEST_F(PortalHotkeysTest, AnAnswerThatTakesLongerComesAsANotice) {
  desktop.set_delay("GlobalShortcuts.BindShortcuts", 2s);
  auto service = start_service(200ms);
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  EXPECT_EQ(service->trigger_description(), "");
  EXPECT_EQ(recorder.wait_for_notices(1),
            std::vector<std::string>{"the desktop's global shortcuts (Ctrl+Shift+F4 (stand-in))"});
  EXPECT_EQ(service->trigger_description(), "Ctrl+Shift+F4 (stand-in)");
  desktop.activate("dictate");
  desktop.deactivate("dictate");
  EXPECT_EQ(recorder.wait_for_keys(2), (States{P, R}));
}

TEST_F(PortalHotkeysTest, ARefusedBindingIsAnErrorAndBindsNothing) {
  struct Case {
    const char* method;
    unsigned response;
    const char* error;
  };
  const Case cases[] = {
      {"GlobalShortcuts.BindShortcuts", 1, "the shortcut was cancelled on the desktop"},
      {"GlobalShortcuts.BindShortcuts", 2, "the desktop refused the shortcut"},
      {"GlobalShortcuts.CreateSession", 2, "the desktop refused the shortcut"},
  };
  auto service = start_service();
  for (const Case& c : cases) {
    desktop.set_response(c.method, c.response);
    auto registered = service->register_hotkey(parsed("F4"));
    ASSERT_FALSE(registered.ok()) << c.method;
    EXPECT_EQ(registered.error(), c.error) << c.method;
    EXPECT_EQ(service->trigger_description(), "") << c.method;
    desktop.set_response(c.method, 0);
  }
  ASSERT_TRUE(service->register_hotkey(parsed("F4")).ok());
  desktop.activate("dictate");
  desktop.deactivate("dictate");
  EXPECT_EQ(recorder.wait_for_keys(2), (States{P, R}));
}

TEST(PortalHotkeysWithoutShortcuts, ADesktopWithoutTheInterfaceIsNotAvailable) {
  PortalDesktop desktop(testing::PortalOffers{.global_shortcuts = false, .remote_desktop = true});
  EXPECT_FALSE(portal_hotkeys_available());
}

}  // namespace
}  // namespace deziv
