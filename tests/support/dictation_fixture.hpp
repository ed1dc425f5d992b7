#pragma once

// The dictation controller and its commands wired to fakes: a recording
// application handle, a microphone in memory, the engine host with an engine
// folder that has nothing in it, and a stand-in cue worker that records
// requests and answers syncs at once.

#include <filesystem>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "audio/capture.hpp"
#include "audio/dictation.hpp"
#include "audio/dictation_commands.hpp"
#include "commands/command_surface.hpp"
#include "engine/engine.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

class DictationFixture {
 public:
  DictationFixture() {
    auto [sender, receiver] = make_channel<CueRequest>();
    cue_thread_ = std::thread([this, receiver = std::move(receiver)]() mutable {
      while (auto request = receiver.recv()) {
        if (auto* sync = std::get_if<CueSync>(&*request)) {
          sync->reply.send({});
        } else if (auto* state = std::get_if<CueStateChanged>(&*request)) {
          {
            std::lock_guard lock(mutex_);
            cue_states_.push_back(*state);
          }
          cue_changed_.notify_all();
        } else if (auto* preview = std::get_if<CuePreview>(&*request)) {
          preview->reply.send(Result<void>{});
        }
      }
    });
    engine = std::make_shared<Engine>(app, engine_dir.path());
    cues = std::make_shared<CueSender>(std::move(sender));
    auto shared = std::make_shared<CaptureShared>();
    dictation = Dictation::create(
        app, engine, shared, cues,
        std::make_shared<Capture>(app, shared, Sender<TranscriptionJob>(), input));
    surface = std::make_unique<CommandSurface>(std::make_shared<WorkerPool>(2));
    add_dictation_commands(*surface, app, dictation);
  }

  ~DictationFixture() {
    surface.reset();
    dictation.reset();
    engine.reset();
    // The capture object holds a sender too; closing ends the stand-in worker.
    cue_close();
    cue_thread_.join();
  }

  std::vector<CueStateChanged> cue_states() const {
    std::lock_guard lock(mutex_);
    return cue_states_;
  }

  bool wait_for_cue_states(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return cue_changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return cue_states_.size() >= count; });
  }

  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
  TempDir engine_dir;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<CueSender> cues;
  std::shared_ptr<Dictation> dictation;
  std::unique_ptr<CommandSurface> surface;

 private:
  void cue_close() {
    if (cues) cues->close();
    cues.reset();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cue_changed_;
  std::vector<CueStateChanged> cue_states_;
  std::thread cue_thread_;
};

}  // namespace deziv::testing
