// The engine and dictation commands and the engine part of a dictation start,
// through the command surface, with the real whisper-server in the engine
// folder and models in a temporary data folder.

#include "engine/engine_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "audio/dictation.hpp"
#include "engine/engine.hpp"
#include "models/catalog.hpp"
#include "support/dictation_fixture.hpp"
#include "support/engine_test_support.hpp"

namespace deziv {
namespace {

using testing::DictationFixture;
using testing::FakeAppHandle;
using testing::phases;
using testing::TempDir;
using testing::write_executable;

// PrepareDictationNeedsTheEngineExecutable compares the whole text, so a change of wording in the
// engine has to be repeated here.
const char* const kMissingEngine =
    "Transcription engine is missing. Reinstall Zelvik Deziv (or run `scripts/fetch-engine` in "
    "dev).";

// Runs the command surface against a data folder and an engine folder that belong to one test. No
// server is there until a test calls install_engine, and no model until it calls download, so the
// failure cases come from leaving one of them out.
class EngineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests do not go on to
    // fail one by one for want of the server.
    ASSERT_TRUE(std::filesystem::exists(DEZIV_REAL_ENGINE_DIR "/whisper-server"))
        << "whisper-server is missing: run scripts/fetch-engine";
    // The old value is copied into a string first, because the pointer from getenv may no longer
    // be valid after setenv.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_home_ = old;
    ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
    add_engine_commands(*fixture_.surface, fixture_.engine);
  }
  void TearDown() override {
    // The server is stopped before the environment changes back, while the temporary folders it
    // runs from still exist.
    fixture_.engine->shutdown();
    if (saved_data_home_) {
      ::setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  // The fixture's engine folder gets the real server.
  void install_engine() {
    // exec keeps the process id, so the server stays a direct child of this process, which
    // server_child relies on. The quotes around the path and "$@" pass a folder or a model path
    // with spaces through unchanged.
    write_executable(fixture_.engine_dir.path() / "whisper-server",
                     "#!/bin/sh\nexec '" DEZIV_REAL_ENGINE_DIR "/whisper-server' \"$@\"\n");
  }

  // Puts the generated model on disk under the catalog file name of `id`.
  void download(std::string_view id) {
    // The path depends on XDG_DATA_HOME, so it lands in the temporary folder only after SetUp has
    // run.
    auto path = model_path(id);
    // A fatal failure here returns from this helper but not from the test that called it.
    ASSERT_TRUE(path.ok()) << path.error();
    // create_symlink throws when the link exists, so an id can be downloaded once until the folder
    // is emptied.
    std::filesystem::create_symlink(DEZIV_TEST_MODEL, path.value());
  }

  void select(const std::string& id) {
    // Works on a copy and hands the whole configuration back, so the other settings keep their
    // values.
    Config config = dictation().settings();
    config.model_id = id;
    dictation().set_config(config);
  }

  Dictation& dictation() { return *fixture_.dictation; }
  Engine& engine() { return *fixture_.engine; }
  FakeAppHandle& app() { return *fixture_.app; }
  CommandResult call(std::string_view name, std::string_view arguments = "{}") {
    return fixture_.surface->call(name, arguments);
  }

  // Declared before fixture_ and so destroyed after it: the model files outlive the engine that
  // may have them open.
  TempDir data_home_;
  // Stays empty when the variable was not set at all, so that TearDown removes it and does not
  // leave an empty value behind.
  std::optional<std::string> saved_data_home_;
  DictationFixture fixture_;
};

// Follows one engine from missing to running to stopped. The presence command is asked before and
// after the installation, which shows that its answer is looked up anew and not kept.
TEST_F(EngineCommands, StartEngineSelectsTheModelAndStopEngineStopsEverything) {
  EXPECT_EQ(call("engine_binary_present").value(), Json(false));
  install_engine();
  EXPECT_EQ(call("engine_binary_present").value(), Json(true));
  download("tiny.en");

  auto started = call("start_engine", R"({"modelId":"tiny.en"})");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), Json(nullptr));
  EXPECT_EQ(phases(app()), (std::vector<std::string>{"tiny.en:loading", "tiny.en:ready"}));
  EXPECT_EQ(dictation().settings().model_id, "tiny.en");
  // A start may send several statuses, and just the last one has to describe the final state.
  auto statuses = app().payloads("voice://status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back()["engineRunning"], true);
  EXPECT_EQ(statuses.back()["modelId"], "tiny.en");

  // From here on the recorded events are those of the stop alone. A stop that was asked for shows
  // up as a status, without an engine phase.
  app().clear();
  auto stopped = call("stop_engine");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value(), Json(nullptr));
  EXPECT_FALSE(engine().is_running());
  EXPECT_TRUE(app().payloads("voice://engine-phase").empty());
  statuses = app().payloads("voice://status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back()["engineRunning"], false);
  EXPECT_EQ(statuses.back()["modelId"], nullptr);
}

// The refusal has to come before the selection is stored and before a loading phase is sent:
// afterwards the model is still base.en, which no call here has chosen.
TEST_F(EngineCommands, StartEngineRefusesModelsThatAreNotOnDiskWithoutAnyEvent) {
  install_engine();
  download("tiny.en");
  struct Case {
    const char* model_id;
    const char* error;
  };
  // "small" is a catalog id without a file, while "Base.en" differs from the catalog's base.en
  // just in its capital letter, so ids are matched by exact case.
  for (const auto& [model_id, error] : {Case{"small", "Model 'small' isn't downloaded yet."},
                                        Case{"Base.en", "unknown model: Base.en"}}) {
    auto result = call("start_engine", std::string(R"({"modelId":")") + model_id + "\"}");
    ASSERT_FALSE(result.ok()) << model_id;
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_TRUE(app().events().empty());
  EXPECT_EQ(dictation().settings().model_id, "base.en");
  EXPECT_FALSE(engine().is_running());
}

// A selected model on disk wins. If its file is missing, the first downloaded model in catalog
// order is started and stored as the new selection. An id outside the catalog is an error even
// when another model could have been used.
TEST_F(EngineCommands, PrepareDictationFallsBackToTheFirstDownloadedModel) {
  install_engine();
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string_view> on_disk;
    std::optional<std::string> started;  // none: the start fails with `error`
    std::string error;
  };
  // The second case creates small before tiny.en and still expects tiny.en, so the order in which
  // files were made cannot explain the result.
  const Case cases[] = {
      {"selected model on disk", "base.en", {"base.en", "tiny.en"}, "base.en", ""},
      {"first downloaded in catalog order", "base.en", {"small", "tiny.en"}, "tiny.en", ""},
      {"only a later model", "small.en", {"large-v3-turbo"}, "large-v3-turbo", ""},
      {"nothing downloaded",
       "small",
       {},
       std::nullopt,
       "Model 'small' isn't downloaded yet — pick a model and download it first."},
      {"selected id not in the catalog",
       "medium",
       {"tiny.en"},
       std::nullopt,
       "unknown model: medium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the data folder between cases. Otherwise tiny.en of the first case would still be
    // there in the second, and creating its link again would throw.
    std::filesystem::remove_all(data_home_.path() / "com.zelvik.voice");
    for (auto id : c.on_disk) download(id);
    // Selecting comes before clear, so an event sent by the settings change does not count against
    // the start.
    select(c.selected);
    app().clear();

    auto outcome = dictation().start_selected_engine();
    if (c.started) {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(engine().loaded_model(), c.started);
      // The fallback is written to the settings: with small selected and tiny.en on disk, model_id
      // becomes tiny.en.
      EXPECT_EQ(dictation().settings().model_id, *c.started);
    } else {
      // Nothing in this loop stops the engine of an earlier case, so a failed start is checked by
      // its missing phase events and not by is_running.
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), c.error);
      EXPECT_EQ(dictation().settings().model_id, c.selected);
      EXPECT_TRUE(app().payloads("voice://engine-phase").empty());
    }
  }
}

// The whisper-server child of this test process (the fixture's engine
// folder runs it through a script that becomes the server).
std::optional<pid_t> server_child() {
  // Walks the numeric folders of /proc. A process may end between the listing and the read; its
  // text is then empty, no ')' is found and it is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name stands in parentheses and may itself contain one, so the last ')' ends it. In "1234
    // (whisper-server) S 1200 ..." the brackets are at 5 and 20, the name has 20 - 5 - 1 = 14
    // characters, and the text from 22 on yields state S and parent 1200.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    const auto name_start = text.find('(');
    std::istringstream rest(text.substr(name_end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() &&
        text.substr(name_start + 1, name_end - name_start - 1) == "whisper-server") {
      return std::stoi(id);
    }
  }
  return std::nullopt;
}

TEST_F(EngineCommands, AServerThatEndsByItselfSwitchesDictationOffUntilTheNextStart) {
  install_engine();
  download("base.en");
  auto started = call("start_listening");
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(dictation().shared()->armed);
  // Kept to tell the killed server from the one that the second start_listening launches.
  const std::optional<pid_t> server = server_child();
  ASSERT_TRUE(server);

  app().clear();
  ::kill(*server, SIGKILL);
  // The armed flag and the status event change on other threads at separate moments, so each has
  // its own wait.
  ASSERT_TRUE(testing::wait_until([&] { return !dictation().shared()->armed; }));
  ASSERT_TRUE(testing::wait_until([&] {
    auto statuses = app().payloads("voice://status");
    return !statuses.empty() && statuses.back()["armed"] == false;
  }));
  EXPECT_EQ(app().payloads("voice://engine-phase"),
            std::vector<Json>{testing::phase_event(
                "base.en", "error", "The speech engine stopped unexpectedly (killed by SIGKILL)")});
  // The page hears that the engine is gone before the stop cue has played.
  const auto statuses = app().payloads("voice://status");
  EXPECT_EQ(statuses.front()["engineRunning"], false);
  EXPECT_EQ(statuses.front()["armed"], true);

  started = call("start_listening");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(dictation().shared()->armed);
  EXPECT_TRUE(engine().is_running());
  EXPECT_NE(server_child(), server);
  // Ends the dictation through its own command before TearDown shuts the engine down.
  EXPECT_TRUE(call("stop_listening").ok());
}

// The selected model is on disk, so the executable is all that is missing, and the error has to
// come before any loading phase.
TEST_F(EngineCommands, PrepareDictationNeedsTheEngineExecutable) {
  download("base.en");
  auto outcome = dictation().start_selected_engine();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kMissingEngine);
  EXPECT_TRUE(app().events().empty());
}

}  // namespace
}  // namespace deziv
