// Dictation with the remote engine chosen, against the suite's stand-in
// server: no local server and no model for it, the status it reports, its
// phrases, a switch of engine while dictation is on, and its commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/dictation.hpp"
#include "audio/remote_commands.hpp"
#include "audio/transcription_worker.hpp"
#include "audio/wav_encoding.hpp"
#include "fake_text_output.hpp"
#include "models/catalog.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_speech_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in_speech_server.hpp"

namespace deziv {
namespace {

using testing::FakeAppHandle;
using testing::FakeAudioInput;
using testing::FakeSpeechEngine;
using testing::FakeTextOutput;
using testing::StandInSpeechServer;

// Dictation and the worker parts are given the same app, engine, shared state and remote engine,
// so settings changed through dictation_ govern the phrases run through worker_. No worker thread
// runs: say_a_phrase hands a job straight to transcribe_job, past the job queue and the
// microphone.
class RemoteDictation : public ::testing::Test {
 protected:
  RemoteDictation() {
    auto [sender, receiver] = make_channel<TranscriptionJob>();
    input_->set_config(StreamFormat{SampleFormat::I16, 1, 16000});
    dictation_ = Dictation::create(
        app_, engine_, shared_, nullptr,
        std::make_shared<Capture>(app_, shared_, std::move(sender), input_), remote_);
    worker_.jobs = std::move(receiver);
    worker_.app = app_;
    worker_.engine = engine_;
    worker_.shared = shared_;
    worker_.output = output_;
    worker_.remote = remote_;
    // Lets a phrase start the local server when the engine was switched after dictation began. It
    // captures the fixture, so it may only run while dictation_ exists.
    worker_.start_local_engine = [this] { return dictation_->start_selected_engine(); };
    // Neither an engine executable nor a model: the remote engine needs none.
    engine_->set_binary_present(false);
    // Has to come after dictation_ is created, because choose reads and writes its settings.
    choose(EngineLocation::Remote);
  }
  ~RemoteDictation() override { dictation_->close(); }

  // Edits a copy of the current settings, so the fields not named here keep their values.
  // Clipboard output is what lets the tests read a transcript back from output_.
  void choose(EngineLocation location) {
    Config config = dictation_->settings();
    config.engine_location = location;
    config.remote_url = server_.url();
    config.remote_ca_file = server_.ca_file();
    config.output = OutputMode::Clipboard;
    dictation_->set_config(config);
  }

  // One second of sound, 16000 samples at 16 kHz. The voiced length is filled in by hand because
  // no segmenter has measured it. The call runs on the test's own thread, so its effects can be
  // checked as soon as it returns.
  void say_a_phrase() {
    TranscriptionJob job{std::vector<float>(16000, 0.25f), 16000};
    job.voiced_seconds = 1.0f;
    transcribe_job(worker_, job);
  }

  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Json& line : app_->payloads("voice://log")) lines.push_back(line.get<std::string>());
    return lines;
  }

  StandInSpeechServer server_;
  testing::TempDir data_home_;
  // Must stay declared after data_home_: members are initialised in declaration order and this one
  // reads its path.
  testing::ScopedEnv xdg_data_home_{"XDG_DATA_HOME", data_home_.path().string()};
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioInput> input_ = std::make_shared<FakeAudioInput>();
  std::shared_ptr<FakeSpeechEngine> engine_ = std::make_shared<FakeSpeechEngine>();
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  std::shared_ptr<FakeTextOutput> output_ = std::make_shared<FakeTextOutput>();
  // The key store in memory is why the commands test expects "memory" as the way the key is kept.
  std::shared_ptr<RemoteEngine> remote_ =
      std::make_shared<RemoteEngine>(std::make_shared<MemoryKeyStore>());
  std::shared_ptr<Dictation> dictation_;
  TranscriptionWorkerParts worker_;
};

TEST_F(RemoteDictation, StartsWithoutALocalServerOrModelAndRunsWhileTheServerAnswers) {
  // Choosing the remote engine is not enough to count as running; no request has been answered
  // yet.
  EXPECT_FALSE(dictation_->status_snapshot().engine_running);
  ASSERT_TRUE(dictation_->start().ok());
  EXPECT_TRUE(dictation_->armed());
  EXPECT_TRUE(engine_->started_models().empty());
  // The start's check was half a second of silence.
  ASSERT_EQ(server_.requests().size(), 1u);
  // A 44-byte WAV header, then 0.5 s at 16 kHz: 8000 samples of 2 bytes, or 16000 bytes.
  EXPECT_EQ(server_.requests()[0]["parts"]["file"]["size"], 44 + 16000);
  const StatusSnapshot status = dictation_->status_snapshot();
  EXPECT_TRUE(status.engine_running);
  EXPECT_EQ(status.model_id, std::nullopt);

  say_a_phrase();
  EXPECT_EQ(output_->clipboard(), "Hello from far away.");
  EXPECT_EQ(server_.requests().size(), 2u);

  // A server that has gone fails the start with its line, and the engine no
  // longer counts as running.
  dictation_->stop();
  Config config = dictation_->settings();
  // Port 1 on the loopback address stands for a server that does not answer. Only the start of the
  // error is compared, as the reason after the colon can differ between systems.
  config.remote_url = "https://127.0.0.1:1";
  dictation_->set_config(config);
  auto started = dictation_->start();
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().starts_with("Couldn't reach the speech server at 127.0.0.1: "))
      << started.error();
  EXPECT_FALSE(dictation_->armed());
  EXPECT_FALSE(dictation_->status_snapshot().engine_running);
}

TEST_F(RemoteDictation, ASwitchWhileOnTakesEffectAtTheNextPhrase) {
  ASSERT_TRUE(dictation_->start().ok());
  // To this machine: the next phrase starts the local server first (here
  // the fake's start fails for want of an engine, and the phrase says so).
  choose(EngineLocation::Local);
  say_a_phrase();
  EXPECT_EQ(logs().back(),
            "Transcription engine is missing. Reinstall Zelvik Deziv (or run "
            "`scripts/fetch-engine` in dev).");
  engine_->set_binary_present(true);
  auto model = model_path("base.en");
  ASSERT_TRUE(model.ok());
  std::filesystem::create_directories(model.value().parent_path());
  // The fake engine does not need a real model, so any content will do, but the directories must
  // exist before the stream can create the file.
  std::ofstream(model.value()) << "model";
  say_a_phrase();
  // A single entry: the earlier start, which failed for want of an engine, was not recorded.
  EXPECT_EQ(engine_->started_models(), std::vector<std::string>{"base.en"});
  EXPECT_EQ(server_.requests().size(), 1u);  // only the start's check

  // And back: the next phrase goes to the remote server, the local one is
  // left as it is.
  choose(EngineLocation::Remote);
  say_a_phrase();
  // One request from the start's check and one from this phrase, so switching back sent no check
  // of its own.
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(output_->clipboard(), "Hello from far away.");
}

TEST_F(RemoteDictation, Commands) {
  CommandSurface surface(std::make_shared<WorkerPool>(1));
  add_remote_engine_commands(surface, dictation_, remote_);

  // Dictation is never started in this test: the command reaches the server by itself, and its
  // outcome also goes out as a status event.
  auto tested = surface.call("test_remote_engine");
  ASSERT_TRUE(tested.ok()) << tested.error();
  EXPECT_EQ(tested.value()["ok"], true);
  // Position 0 means the detail begins with the transcript; whatever follows it is left open.
  EXPECT_EQ(tested.value()["detail"].get<std::string>().find("Hello from far away."), 0u);
  EXPECT_TRUE(tested.value()["latencyMs"].is_number_integer());
  EXPECT_TRUE(app_->payloads("voice://status").back()["engineRunning"]);

  EXPECT_EQ(surface.call("remote_key_present").value(), false);
  EXPECT_EQ(surface.call("remote_key_keeping").value(), "memory");
  ASSERT_TRUE(surface.call("set_remote_key", R"({"key":"k3y"})").ok());
  EXPECT_EQ(surface.call("remote_key_present").value(), true);
  ASSERT_TRUE(surface.call("test_remote_engine").ok());
  // The key set above is used by the very next request, without a restart.
  EXPECT_EQ(server_.requests().back()["authorization"], "Bearer k3y");
  // In the raw string \r\n are JSON escapes, so the parsed key holds a real line break, which
  // would end the authorization header early. It is refused when set, before any request carries
  // it.
  auto refused = surface.call("set_remote_key", R"({"key":"k3y\r\nX-Other: 1"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The key may hold only visible ASCII characters, without spaces.");
  // An empty key is accepted and removes the stored one.
  ASSERT_TRUE(surface.call("set_remote_key", R"({"key":""})").ok());
  EXPECT_EQ(surface.call("remote_key_present").value(), false);

  Config config = dictation_->settings();
  config.remote_url = "https://127.0.0.1:1";
  dictation_->set_config(config);
  auto failed = surface.call("test_remote_engine");
  // An unreachable server is a result, not a failed command: the call succeeds and "ok" inside its
  // value is false.
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed.value()["ok"], false);
  EXPECT_TRUE(failed.value()["detail"].get<std::string>().starts_with(
      "Couldn't reach the speech server at 127.0.0.1: "));
  // The earlier successful test had reported the engine as running; the failed one takes that
  // back.
  EXPECT_FALSE(app_->payloads("voice://status").back()["engineRunning"]);
}

}  // namespace
}  // namespace deziv
