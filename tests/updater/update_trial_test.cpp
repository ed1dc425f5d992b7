// The trial of an installed update: the new version stays only once it has
// proved itself, and the previous installation comes back otherwise.

#include "updater/update_trial.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.hpp"
#include "updater/test_package.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Version 2.0.0 just swapped in for 1.0.0, which the swap left in `staged`.
class UpdateTrialTest : public ::testing::Test {
 protected:
  UpdateTrialTest() {
    make_installation(installation_.dir, "program 2.0.0");
    make_installation(root_.path() / "staged", "program 1.0.0");
    // An older previous copy gives way.
    make_installation(previous_installation(installation_), "program 0.9.0");
    auto begun = begin_update_trial(installation_, root_.path() / "staged", "2.0.0", "1.0.0");
    EXPECT_TRUE(begun.ok()) << begun.error();
  }

  ~UpdateTrialTest() override {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  // A child standing for the new version: one that ends at once or one that
  // runs until it is ended.
  pid_t start_child(bool runs) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (runs) ::pause();
      ::_exit(1);
    }
    children_.push_back(child);
    return child;
  }

  std::string installed() { return read_text(installation_.executable()); }
  std::string kept() { return read_text(previous_installation(installation_) / "zelvik-deziv"); }

  TempDir root_;
  const Installation installation_{root_.path() / "zelvik-deziv"};
  std::vector<pid_t> children_;
};

TEST_F(UpdateTrialTest, AVersionThatEndsBeforeProvingItselfGivesWayToThePreviousOne) {
  EXPECT_EQ(kept(), "program 1.0.0");
  auto restored = watch_update_trial(installation_, start_child(false), 10s);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_TRUE(restored.value());
  EXPECT_EQ(installed(), "program 1.0.0");
  ASSERT_TRUE(read_update_trial(installation_));
  EXPECT_EQ(read_update_trial(installation_)->state, TrialState::Restored);

  // The restored version says so once, and the version that failed goes.
  EXPECT_EQ(settle_update_trial(installation_, "1.0.0"),
            "The update to 2.0.0 could not start; 1.0.0 was restored.");
  EXPECT_FALSE(fs::exists(previous_installation(installation_)));
  EXPECT_FALSE(read_update_trial(installation_));
  EXPECT_EQ(settle_update_trial(installation_, "1.0.0"), std::nullopt);
  EXPECT_EQ(installed(), "program 1.0.0");
}

TEST_F(UpdateTrialTest, AVersionNotThereInTimeIsEndedAndGivesWay) {
  const pid_t child = start_child(true);
  auto restored = watch_update_trial(installation_, child, 200ms);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_TRUE(restored.value());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), child) << "the child was ended";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(installed(), "program 1.0.0");
}

TEST_F(UpdateTrialTest, AVersionThatProvesItselfStaysAndThePreviousCopyGoesAtTheNextStart) {
  const pid_t child = start_child(true);
  std::thread pages_loaded([&] {
    std::this_thread::sleep_for(100ms);
    // Another version running (the previous one, say) marks nothing.
    EXPECT_EQ(settle_update_trial(installation_, "1.0.0"), std::nullopt);
    EXPECT_EQ(settle_update_trial(installation_, "2.0.0"), std::nullopt);
  });
  auto restored = watch_update_trial(installation_, child, 10s);
  pages_loaded.join();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(restored.value());
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the new version runs on";
  EXPECT_EQ(installed(), "program 2.0.0");
  EXPECT_EQ(kept(), "program 1.0.0");

  // Ending later changes nothing; the next start lets the previous copy go.
  ::kill(child, SIGKILL);
  EXPECT_EQ(watch_update_trial(installation_, child, 10s).value(), false);
  EXPECT_EQ(settle_update_trial(installation_, "2.0.0"), std::nullopt);
  EXPECT_FALSE(fs::exists(previous_installation(installation_)));
  EXPECT_FALSE(read_update_trial(installation_));
  EXPECT_EQ(installed(), "program 2.0.0");
}

}  // namespace
}  // namespace deziv
