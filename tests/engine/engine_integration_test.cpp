// The engine host against real processes on the fixed ports: the whisper.cpp
// server with a generated model, stand-in servers, and a second lock holder.

#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>

#include "engine/child_process.hpp"
#include "engine/engine.hpp"
#include "engine/loopback_listener.hpp"
#include "engine/stale_engine_sweep.hpp"
#include "engine/thread_count.hpp"
#include "support/engine_port_server.hpp"
#include "support/engine_test_support.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::bind_engine_port;
using testing::FakeAppHandle;
using testing::phase_event;
using testing::phases;
using testing::process_exists;
using testing::ScriptedEngineDir;
using testing::TempDir;
using testing::wait_until;

const std::filesystem::path kTestModel = DEZIV_TEST_MODEL;
// Compared as a whole, both as the returned error and as the message of the error phase.
const std::string kAlreadyRunning =
    "Another Zelvik Deziv is already running on this machine. Close it first — only one Deziv "
    "can dictate at a time.";

// Claims the lock port itself to find out. The listener is a temporary that closes at the end of
// the statement, so a free port is free again on return, but an engine must not be claiming it at
// that moment.
bool lock_port_free() {
  return listen_on_loopback(kRuntimeLockPort).ok();
}

// Half a second of a 440 Hz tone as 16-bit mono 16 kHz WAV.
std::string tone_wav() {
  constexpr std::uint32_t kRate = 16000;
  // 8000 samples of two bytes each, so 16000 bytes of sound.
  constexpr std::uint32_t kSamples = kRate / 2;
  std::string wav;
  // Appends the bytes as they lie in memory. WAV numbers are little-endian, so this relies on a
  // little-endian machine, and the type of the argument decides how many bytes are written, which
  // is why the types are spelled out below.
  auto put = [&](auto value) { wav.append(reinterpret_cast<const char*>(&value), sizeof value); };
  wav += "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header and 16000 of sound
  // make 16044, and 36 + 16000 = 16036 is written.
  put(std::uint32_t{36 + kSamples * 2});
  wav += "WAVEfmt ";
  put(std::uint32_t{16});
  put(std::uint16_t{1});
  put(std::uint16_t{1});
  put(kRate);
  // Bytes per second: 16000 samples of 2 bytes give 32000. The next two values, 2 bytes per frame
  // and 16 bits per sample, have to agree with it.
  put(std::uint32_t{kRate * 2});
  put(std::uint16_t{2});
  put(std::uint16_t{16});
  wav += "data";
  put(std::uint32_t{kSamples * 2});
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    // The peak of 8000 is about a quarter of the 16-bit range, so the cast cannot overflow.
    put(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate)));
  }
  return wav;
}

// Gives a test its models and an app handle that records events; the test builds its own Engine on
// an engine folder of its choice. The ports are fixed, so two of these tests cannot run side by
// side on one machine.
class EngineIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(DEZIV_REAL_ENGINE_DIR "/whisper-server"))
        << "whisper-server is missing: run scripts/fetch-engine";
    ASSERT_TRUE(std::filesystem::exists(kTestModel));
    // Two model files with different ids, both the generated model.
    std::filesystem::copy_file(kTestModel, models_.path() / "first.bin");
    std::filesystem::copy_file(kTestModel, models_.path() / "second.bin");
  }

  std::filesystem::path model(const char* name) const { return models_.path() / name; }

  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  TempDir models_;
};

// Takes one engine through a first start, a repeated start, a change of model and a shutdown. The
// launches recorded by the engine folder show whether a new process was made, which the phase
// events alone could not prove.
TEST_F(EngineIntegration, StartsTheRealServerKeepsItForTheSameModelAndRestartsItForAnother) {
  auto dir = ScriptedEngineDir::real_server();
  Engine engine(app_, dir.path());

  ASSERT_TRUE(engine.start(model("first.bin"), "tiny.en").ok());
  EXPECT_EQ(
      app_->payloads("voice://engine-phase"),
      (std::vector<Json>{phase_event("tiny.en", "loading"), phase_event("tiny.en", "ready")}));
  // The exact text pins down the order of the keys and that message is sent as null and not left
  // out.
  EXPECT_EQ(app_->payloads("voice://engine-phase")[0].dump(),
            R"({"modelId":"tiny.en","phase":"loading","message":null})");
  EXPECT_TRUE(engine.is_running());
  EXPECT_EQ(engine.loaded_model(), "tiny.en");
  EXPECT_FALSE(lock_port_free()) << "a running engine holds the runtime lock";
  // The thread count comes from the same functions the program has, so the expected arguments fit
  // a machine with any number of processors.
  EXPECT_EQ(dir.arguments(),
            (std::vector<std::string>{
                "-m", model("first.bin").string(), "--host", "127.0.0.1", "--port", "5292", "-t",
                std::to_string(engine_thread_count(available_processors()))}));

  // The server is usable for transcription at the base URL.
  httplib::Client client(engine.base_url());
  // Two minutes, as a transcription may be slow on a busy machine; the second argument is the
  // microseconds part.
  client.set_read_timeout(120, 0);
  // The sound is sent as a file part with a name and a type, and response_format as a plain form
  // field, so both of those are empty.
  httplib::MultipartFormDataItems form{{"file", tone_wav(), "phrase.wav", "audio/wav"},
                                       {"response_format", "json", "", ""}};
  auto answer = client.Post("/inference", form);
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_TRUE(Json::parse(answer->body).contains("text")) << answer->body;

  // The same model again: success at once, nothing sent, no new server.
  ASSERT_EQ(dir.launches().size(), 1u);
  // The process id is kept to show later that the server was replaced and that the old one is
  // gone.
  const pid_t first = dir.launches()[0];
  app_->clear();
  ASSERT_TRUE(engine.start(model("first.bin"), "tiny.en").ok());
  EXPECT_TRUE(app_->events().empty());
  EXPECT_EQ(dir.launches().size(), 1u);

  // Another model replaces the server.
  ASSERT_TRUE(engine.start(model("second.bin"), "base.en").ok());
  EXPECT_EQ(phases(*app_), (std::vector<std::string>{"base.en:loading", "base.en:ready"}));
  ASSERT_EQ(dir.launches().size(), 2u);
  const pid_t second = dir.launches()[1];
  EXPECT_NE(second, first);
  EXPECT_FALSE(process_exists(first)) << "the old server was reaped";
  EXPECT_TRUE(process_exists(second));
  EXPECT_EQ(engine.loaded_model(), "base.en");
  // Index 1 is the value after "-m", now from the latest launch.
  EXPECT_EQ(dir.arguments()[1], model("second.bin").string());

  engine.shutdown();
  EXPECT_FALSE(engine.is_running());
  EXPECT_EQ(engine.loaded_model(), std::nullopt);
  EXPECT_FALSE(process_exists(second));
  EXPECT_TRUE(lock_port_free()) << "shutdown releases the runtime lock";
}

// The two engines share this process but have separate folders and app handles, so what either one
// launches or sends can be told apart.
TEST_F(EngineIntegration, ASecondInstanceGivesUpAfterTheLockClaimAndLeavesTheFirstAlone) {
  auto first_dir = ScriptedEngineDir::real_server();
  auto first_app = std::make_shared<FakeAppHandle>();
  Engine first(first_app, first_dir.path());
  ASSERT_TRUE(first.start(model("first.bin"), "tiny.en").ok());
  // at throws when no launch was recorded, where an index would read past the end.
  const pid_t server = first_dir.launches().at(0);

  auto second_dir = ScriptedEngineDir::real_server();
  Engine second(app_, second_dir.path());
  // The pauses add up to 7 * 200 = 1400 ms, and the limit of 1350 below leaves 50 ms of slack. The
  // steady clock does not jump when the system time is set.
  const auto began = std::chrono::steady_clock::now();
  auto outcome = second.start(model("second.bin"), "base.en");
  const auto took = std::chrono::steady_clock::now() - began;

  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kAlreadyRunning);
  EXPECT_EQ(app_->payloads("voice://engine-phase"),
            (std::vector<Json>{phase_event("base.en", "loading"),
                               phase_event("base.en", "error", kAlreadyRunning)}));
  // Eight attempts with seven 200 ms pauses between them.
  EXPECT_GE(took, 1350ms);
  EXPECT_FALSE(second.is_running());
  EXPECT_TRUE(second_dir.launches().empty()) << "nothing is launched without the lock";

  EXPECT_TRUE(first.is_running());
  EXPECT_EQ(first.loaded_model(), "tiny.en");
  EXPECT_TRUE(process_exists(server));
  EXPECT_FALSE(lock_port_free());
  // Still just the loading and ready phases of its own start: the second instance's attempt has
  // not reached the first app.
  EXPECT_EQ(first_app->payloads("voice://engine-phase").size(), 2u);
}

// start blocks on another thread while this one shuts the engine down, so shutdown must not wait
// for start to finish first. The future is declared after the engine, and its destructor waits for
// the thread, so the engine outlives the call even when an assertion ends the test early.
TEST_F(EngineIntegration, StoppingDuringTheReadinessWaitEndsTheStart) {
  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path());
  auto start =
      std::async(std::launch::async, [&] { return engine.start(model("first.bin"), "tiny.en"); });

  // Both conditions are needed: the engine may count as running before the script has noted its
  // launch, and the index below would then read an empty list.
  ASSERT_TRUE(wait_until([&] { return engine.is_running() && !dir.launches().empty(); }));
  const pid_t server = dir.launches()[0];
  engine.shutdown();  // what stop_engine does after stopping capture

  ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
  auto outcome = start.get();
  ASSERT_FALSE(outcome.ok());
  // A requested stop has its own wording, unlike the "stopped unexpectedly" of a server that ends
  // by itself.
  EXPECT_EQ(outcome.error(), "whisper-server exited during startup.");
  EXPECT_EQ(app_->payloads("voice://engine-phase").back(),
            phase_event("tiny.en", "error", "whisper-server exited during startup."));
  EXPECT_FALSE(engine.is_running());
  EXPECT_EQ(engine.loaded_model(), std::nullopt);
  EXPECT_FALSE(process_exists(server));
  EXPECT_TRUE(lock_port_free());
}

TEST_F(EngineIntegration, StoppingWhileAnotherInstanceHoldsTheLockEndsTheStartWithoutALaunch) {
  // The lock is nothing more than the listening port, so a bare listener can play the other
  // instance.
  auto other_instance = listen_on_loopback(kRuntimeLockPort);
  ASSERT_TRUE(other_instance.ok());
  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path());
  auto start =
      std::async(std::launch::async, [&] { return engine.start(model("first.bin"), "tiny.en"); });
  // The loading phase shows that the start is under way, so the shutdown does not come before it.
  ASSERT_TRUE(wait_until([&] { return !app_->payloads("voice://engine-phase").empty(); }));
  engine.shutdown();  // the program is quitting

  // Without waiting out the claim's attempts (1.4 s in all).
  ASSERT_EQ(start.wait_for(1s), std::future_status::ready);
  EXPECT_FALSE(start.get().ok());
  EXPECT_TRUE(dir.launches().empty());
  EXPECT_FALSE(engine.is_running());
}

// A stand-in server on the engine port that answers every probe, for engines
// whose whisper-server is a process that never answers itself.
class AnsweringPort {
 public:
  AnsweringPort() {
    server_.Post("/inference", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    // Binding happens here and serving on the thread, so the port is taken and bound() has its
    // answer when the constructor returns.
    bound_ = server_.bind_to_port(kEngineHost, kEnginePort);
    if (bound_) serving_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~AnsweringPort() {
    // stop makes listen_after_bind return so that the join can finish. Destroying a thread that is
    // still joinable would end the whole test program.
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }
  bool bound() const { return bound_; }

 private:
  httplib::Server server_;
  std::thread serving_;
  bool bound_ = false;
};

// Covers a server that dies after it was ready. Readiness comes from the port and the process from
// the script, so the process can be killed while the port keeps answering, and the engine must
// notice the end of the process itself.
TEST_F(EngineIntegration, AServerThatEndsByItselfIsReportedAtOnceAndTheNextStartLaunchesAnother) {
  AnsweringPort port;
  ASSERT_TRUE(port.bound());
  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path());
  // Atomic because the listener runs on another thread while this one polls the count.
  std::atomic<int> listener_calls = 0;
  engine.set_exit_listener([&] {
    // The engine already counts as stopped when its listener hears of it.
    EXPECT_FALSE(engine.is_running());
    ++listener_calls;
  });
  ASSERT_TRUE(engine.start(model("first.bin"), "tiny.en").ok());
  // The port answers before the script has noted its launch.
  ASSERT_TRUE(wait_until([&] { return dir.launches().size() == 1; }));
  const pid_t first = dir.launches()[0];

  app_->clear();
  ::kill(first, SIGKILL);
  const std::string stopped = "The speech engine stopped unexpectedly (killed by SIGKILL)";
  // The error phase has to be sent before the listener is called, since the events are read as
  // soon as the count changes, without another wait.
  ASSERT_TRUE(wait_until([&] { return listener_calls == 1; }));
  EXPECT_EQ(app_->payloads("voice://engine-phase"),
            std::vector<Json>{phase_event("tiny.en", "error", stopped)});
  EXPECT_FALSE(engine.is_running());
  EXPECT_EQ(engine.loaded_model(), std::nullopt);
  EXPECT_FALSE(process_exists(first)) << "the ended server was reaped";
  // Unlike shutdown, a crash keeps the lock, so no other instance can step in before the next
  // start.
  EXPECT_FALSE(lock_port_free()) << "this instance still holds the runtime lock";

  // The same model starts a new server now.
  app_->clear();
  ASSERT_TRUE(engine.start(model("first.bin"), "tiny.en").ok());
  EXPECT_EQ(phases(*app_), (std::vector<std::string>{"tiny.en:loading", "tiny.en:ready"}));
  EXPECT_TRUE(wait_until([&] { return dir.launches().size() == 2; }));
  EXPECT_TRUE(engine.is_running());

  // Stops asked for are no news.
  engine.stop();
  ASSERT_TRUE(engine.start(model("second.bin"), "base.en").ok());
  engine.shutdown();
  // The count stays at 1 from the kill: neither stop nor shutdown calls the listener.
  EXPECT_EQ(listener_calls, 1);
  // Two starts since the last clear, each with a loading and a ready phase, make four.
  EXPECT_EQ(app_->payloads("voice://engine-phase").size(), 4u) << "no other error phase";
}

TEST_F(EngineIntegration, AServerThatEndsWhileLoadingFailsTheStartAtOnceWithItsLastWords) {
  // The half second keeps the process alive into the readiness wait. It then writes its error and
  // an empty line; the expected message quotes the last line that has text and the exit status 3,
  // and leaves out the earlier "loading the model".
  auto dir = ScriptedEngineDir(
      "sh -c 'echo loading the model >&2; sleep 0.5; "
      "echo \"error: failed to load model\" >&2; echo >&2; exit 3'");
  Engine engine(app_, dir.path());
  std::atomic<bool> listener_called = false;
  engine.set_exit_listener([&] { listener_called = true; });

  auto start =
      std::async(std::launch::async, [&] { return engine.start(model("first.bin"), "tiny.en"); });
  // The readiness wait alone would last at least 30 s.
  ASSERT_EQ(start.wait_for(15s), std::future_status::ready);
  auto outcome = start.get();
  const std::string stopped =
      "The speech engine stopped unexpectedly (exit status 3: error: failed to load model)";
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), stopped);
  EXPECT_EQ(app_->payloads("voice://engine-phase"),
            (std::vector<Json>{phase_event("tiny.en", "loading"),
                               phase_event("tiny.en", "error", stopped)}));
  // A server lost during start is reported through the returned error and the error phase. Calling
  // the listener as well would announce the same failure twice.
  EXPECT_FALSE(listener_called) << "the failed start is the report";
  EXPECT_FALSE(engine.is_running());
  EXPECT_TRUE(lock_port_free());
}

// The readiness probe asks whether the server handles the path, not whether it likes the request,
// so even a status of 500 ends the wait.
TEST_F(EngineIntegration, AnyAnswerButNotFoundCountsAsReady) {
  httplib::Server fake;
  fake.Post("/inference",
            [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  // Bound before the thread exists, so a failed assertion here leaves no running thread behind.
  ASSERT_TRUE(bind_engine_port(fake));
  std::thread serving([&] { fake.listen_after_bind(); });

  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path());
  auto outcome = engine.start(model("first.bin"), "tiny.en");
  // The server is stopped and its thread joined before the checks, whatever the outcome of the
  // start.
  fake.stop();
  serving.join();

  EXPECT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(phases(*app_), (std::vector<std::string>{"tiny.en:loading", "tiny.en:ready"}));
}

TEST_F(EngineIntegration, FailuresBeforeTheLaunchReleaseTheLockAndSayWhatIsMissing) {
  TempDir empty_dir;
  auto scripted = ScriptedEngineDir::silent_server();
  TempDir not_executable;
  // The file is written without permission to execute, so launching it fails with EACCES, the
  // error the third case expects.
  std::ofstream(not_executable.path() / "whisper-server") << "not a program";
  const auto missing_model = models_.path() / "absent.bin";

  struct Case {
    const char* name;
    std::filesystem::path engine_dir;
    std::filesystem::path model;
    std::string error;
  };
  // Each case has one thing wrong and the rest in order, so the message shows which check failed.
  // All of them fail after the loading phase, which is why an error phase has to follow.
  const Case cases[] = {
      {"no executable", empty_dir.path(), model("first.bin"),
       "Transcription engine not found at " + (empty_dir.path() / "whisper-server").string() +
           ". Run `scripts/fetch-engine`."},
      {"no model file", scripted.path(), missing_model,
       "Model file not found: " + missing_model.string()},
      {"executable cannot run", not_executable.path(), model("first.bin"),
       "Couldn't launch whisper-server: " + std::string(std::strerror(EACCES))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_->clear();
    // An engine gets its folder when it is built, so each case needs a new one. It is gone before
    // the next case checks the lock.
    Engine engine(app_, c.engine_dir);
    auto outcome = engine.start(c.model, "small");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(app_->payloads("voice://engine-phase"),
              (std::vector<Json>{phase_event("small", "loading"),
                                 phase_event("small", "error", c.error)}));
    EXPECT_FALSE(engine.is_running());
    EXPECT_TRUE(lock_port_free());
  }
  // The case without a model file had a working script, so an empty list proves that the model is
  // checked before the launch.
  EXPECT_TRUE(scripted.launches().empty());
}

// A harmless process that the system knows by the name whisper-server: a
// copy of sleep in `dir`, so that its executable is a file of that folder.
ChildProcess start_stray_server(const std::filesystem::path& dir) {
  // copy_file throws when the target exists, so a folder can hold one such server.
  std::filesystem::copy_file("/bin/sleep", dir / "whisper-server");
  // The sleep of 300 seconds is far longer than a test needs, so an early end can be put down to
  // the sweep.
  auto stray = ChildProcess::spawn(dir / "whisper-server", {"whisper-server", "300"});
  EXPECT_TRUE(stray.ok());
  return std::move(stray).value();
}

// True if the process ended by a signal within the waiting time, false if it exited by itself or
// is still running. try_wait also collects the ended child. The status is read only after the wait
// has succeeded, when it is sure to hold a value.
bool killed(ChildProcess& process) {
  std::optional<int> status;
  return wait_until([&] { return (status = process.try_wait()).has_value(); }) &&
         WIFSIGNALED(*status);
}

// Two processes of the same name run from different folders, and the same sweep is called twice:
// first with the lock held, when nothing may be killed, then with it free, when the one from our
// folder must go.
TEST_F(EngineIntegration, TheStartupSweepKillsOnlyThisInstallationsServersAndOnlyWithoutALock) {
  TempDir ours;
  TempDir elsewhere;
  auto stray = start_stray_server(ours.path());
  // The user's own whisper-server, from another folder and on another port.
  auto users = start_stray_server(elsewhere.path());
  {
    // The lock lasts until the end of this block, so the second sweep below finds the port free
    // again.
    auto other_instance = listen_on_loopback(kRuntimeLockPort);
    ASSERT_TRUE(other_instance.ok());
    sweep_stale_engines(ours.path() / "whisper-server");
    // An empty result from try_wait means that the process is still running.
    EXPECT_EQ(stray.try_wait(), std::nullopt) << "another instance's server survives";
  }

  sweep_stale_engines(ours.path() / "whisper-server");
  EXPECT_TRUE(killed(stray));
  EXPECT_EQ(users.try_wait(), std::nullopt) << "the user's own server survives";
}

// Another program's server on the engine port, bound as whisper-server binds:
// beside the connections of earlier servers that wait out their close. It
// runs as `executable`, a copy of Debian's Python (found by its home).
ChildProcess start_port_holder(const std::filesystem::path& executable) {
  std::filesystem::copy_file("/usr/bin/python3", executable);
  // With SO_REUSEPORT, another server of the same user that sets it too could bind the same port,
  // so a failed bind is no sure sign of this holder. The flush is needed because Python holds back
  // output to a pipe, and the reader below would wait for it.
  const std::string listen =
      "import socket, time\n"
      "s = socket.socket()\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)\n"
      "s.bind(('127.0.0.1', " + std::to_string(kEnginePort) + "))\n"
      "s.listen()\n"
      "print('listening', flush=True)\n"
      "time.sleep(300)\n";
  int ready[2];
  // O_CLOEXEC keeps both ends out of other child processes, where a stray copy of the write end
  // would hold the pipe open.
  EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  UniqueFd ready_read(ready[0]);
  SpawnOptions options;
  options.stdout_fd = ready[1];
  ::setenv("PYTHONHOME", "/usr", 1);
  // PYTHONHOME is set just around this call, so the holder inherits it and processes started later
  // do not.
  auto holder = ChildProcess::spawn(executable, {executable.filename().string(), "-c", listen},
                                    options);
  ::unsetenv("PYTHONHOME");
  ::close(ready[1]);
  EXPECT_TRUE(holder.ok()) << holder.error();
  // The whole line, which may come in pieces: the holder must not write to
  // a closed pipe.
  std::string line;
  // Reads byte by byte up to the newline. If the holder dies first, the loop stops at end of file,
  // which can be reached because this process has closed its own write end above.
  for (char c = 0; c != '\n' && ::read(ready_read.get(), &c, 1) == 1;) line += c;
  EXPECT_EQ(line, "listening\n") << "the holder never listened";
  return std::move(holder).value();
}

TEST_F(EngineIntegration, TheStartupSweepKillsAServerOfAnotherFolderThatHoldsTheEnginePort) {
  // A leftover of another installation of the program, still on the engine
  // port: whatever its folder, the next server could not have the port.
  TempDir elsewhere;
  // It has the server's name but another folder, like the survivor of the previous sweep test;
  // holding the engine port is what makes the difference.
  auto leftover = start_port_holder(elsewhere.path() / "whisper-server");

  TempDir ours;
  sweep_stale_engines(ours.path() / "whisper-server");
  EXPECT_TRUE(killed(leftover));
}

// A start, unlike the sweep, does not clear the port: it reports the holder and gives up before
// launching anything.
TEST_F(EngineIntegration, AStartFailsAtOnceWhileAnotherProgramHoldsTheEnginePort) {
  TempDir elsewhere;
  // The name is not whisper-server, so this stands for a program that has nothing to do with the
  // engine.
  auto holder = start_port_holder(elsewhere.path() / "other-server");
  auto dir = ScriptedEngineDir::silent_server();
  Engine engine(app_, dir.path());

  auto outcome = engine.start(model("first.bin"), "tiny.en");

  // The message names the whole base URL, so the user can see which port to free.
  const std::string expected =
      "Another program is holding http://127.0.0.1:5292. Close whatever is using that port and "
      "try again.";
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), expected);
  EXPECT_TRUE(dir.launches().empty());
  EXPECT_FALSE(engine.is_running());
  // The failed start must give the lock back, or this idle instance would keep others from
  // dictating.
  EXPECT_TRUE(lock_port_free());
  EXPECT_EQ(holder.try_wait(), std::nullopt) << "the other program is left alone";
}

}  // namespace
}  // namespace deziv
