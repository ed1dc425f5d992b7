// Starts that only fail at the end of the readiness wait, shortened here to
// about 2 s.

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "engine/engine.hpp"
#include "engine/loopback_listener.hpp"
#include "support/engine_test_support.hpp"

namespace deziv {
namespace {

using testing::FakeAppHandle;
using testing::phase_event;
using testing::process_exists;
using testing::ScriptedEngineDir;
using testing::TempDir;

class EngineReadinessWait : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(model_) << "model"; }

  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  TempDir models_;
  std::filesystem::path model_ = models_.path() / "model.bin";
  static constexpr ReadinessWait kShortWait{.attempts = 8,
                                            .probe_limit = std::chrono::milliseconds(200),
                                            .pause = std::chrono::milliseconds(250)};
};

TEST_F(EngineReadinessWait, AProgramAnsweringNotFoundOnTheEnginePortIsReportedAsForeign) {
  httplib::Server foreign;  // answers 404 to every request
  ASSERT_TRUE(foreign.bind_to_port(kEngineHost, kEnginePort));
  std::thread serving([&] { foreign.listen_after_bind(); });

  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path(), kShortWait);
  auto outcome = engine.start(model_, "base.en");
  foreign.stop();
  serving.join();

  const std::string text =
      "Another process is holding http://127.0.0.1:5292 and isn't the transcription engine. "
      "Close whatever is using that port and try again.";
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), text);
  EXPECT_EQ(app_->payloads("voice://engine-phase"),
            (std::vector<Json>{phase_event("base.en", "loading"),
                               phase_event("base.en", "error", text)}));
  EXPECT_TRUE(listen_on_loopback(kRuntimeLockPort).ok()) << "the failed start released the lock";
}

TEST_F(EngineReadinessWait, AServerThatNeverAnswersIsLeftRunningUntilTheNextStop) {
  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path(), kShortWait);
  auto outcome = engine.start(model_, "base.en");

  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "whisper-server did not become ready in time.");
  EXPECT_EQ(app_->payloads("voice://engine-phase").back(),
            phase_event("base.en", "error", "whisper-server did not become ready in time."));
  EXPECT_TRUE(listen_on_loopback(kRuntimeLockPort).ok()) << "the failed start released the lock";

  // A server that loads late is still used: it stays recorded as running.
  EXPECT_TRUE(engine.is_running());
  EXPECT_EQ(engine.loaded_model(), "base.en");
  ASSERT_EQ(dir.launches().size(), 1u);
  const pid_t server = dir.launches()[0];
  EXPECT_TRUE(process_exists(server));

  engine.shutdown();
  EXPECT_FALSE(engine.is_running());
  EXPECT_FALSE(process_exists(server));
}

}  // namespace
}  // namespace deziv
