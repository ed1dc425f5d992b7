/*
 * Gives command tests a complete core to work on. Tests run commands through surface, steer app
 * and input, and read the state changes that reached the cue channel with cue_states or
 * wait_for_cue_states. A thread of the fixture receives those requests and shares the recorded
 * list with the test under mutex_. The destructor releases the objects, closes the channel and
 * joins the thread, in that order.
 */
#pragma once

// The core's shared objects wired to fakes: a recording application handle,
// an engine folder with nothing in it, and a stand-in cue worker that records
// requests and answers syncs at once.

#include <filesystem>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "audio/capture.hpp"
#include "audio/capture_commands.hpp"
#include "commands/command_surface.hpp"
#include "commands/core_commands.hpp"
#include "engine/engine.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

class CoreFixture {
 public:
  CoreFixture() {
    auto [sender, receiver] = make_channel<CueRequest>();
    // Runs before any object holds the sender, so even a request made while the core is being
    // built finds its receiver.
    cue_thread_ = std::thread([this, receiver = std::move(receiver)]() mutable {
      // Ends when recv yields no request, which is how closing the channel stops the thread.
      while (auto request = receiver.recv()) {
        if (auto* sync = std::get_if<CueSync>(&*request)) {
          // Syncs and previews carry a reply channel; without an answer, code that waits on it
          // would be stuck. Other kinds of request are dropped.
          sync->reply.send({});
        } else if (auto* state = std::get_if<CueStateChanged>(&*request)) {
          {
            std::lock_guard lock(mutex_);
            cue_states_.push_back(*state);
          }
          // Notified after the lock is released, so a woken waiter can take the mutex at once.
          cue_changed_.notify_all();
        } else if (auto* preview = std::get_if<CuePreview>(&*request)) {
          preview->reply.send(Result<void>{});
        }
      }
    });
    core.app = app;
    core.engine = std::make_shared<Engine>(app, engine_dir.path());
    core.cues = std::make_shared<CueSender>(std::move(sender));
    core.capture = std::make_shared<Capture>(app, core.engine, std::make_shared<CaptureShared>(),
                                             Sender<TranscriptionJob>(), core.cues, input);
    // A reference of the fixture's own, because the destructor empties core before it closes the
    // channel.
    cues_ = core.cues;
    core.overlay_enabled = std::make_shared<std::atomic<bool>>(true);
    surface = std::make_unique<CommandSurface>(core, std::make_shared<WorkerPool>(2));
    add_core_commands(*surface);
    add_capture_commands(*surface);
  }

  ~CoreFixture() {
    surface.reset();
    core = {};
    // The capture object holds a sender too; closing ends the stand-in worker.
    cue_close();
    // Joining before the close would wait forever. The thread also uses mutex_ and cue_states_,
    // which are destroyed after this body.
    cue_thread_.join();
  }

  std::vector<CueStateChanged> cue_states() const {
    std::lock_guard lock(mutex_);
    return cue_states_;
  }

  // Counts all states since construction, not further ones, so it returns at once if enough have
  // come already. False means that 10 seconds passed first.
  bool wait_for_cue_states(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return cue_changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return cue_states_.size() >= count; });
  }

  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
  // Declared before core, so it is destroyed after it and the engine's folder object outlives
  // core's own reference to the engine.
  TempDir engine_dir;
  CoreState core;
  std::unique_ptr<CommandSurface> surface;

 private:
  void cue_close() {
    if (cues_) cues_->close();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cue_changed_;
  std::vector<CueStateChanged> cue_states_;
  std::shared_ptr<CueSender> cues_ = nullptr;
  std::thread cue_thread_;
};

}  // namespace deziv::testing
