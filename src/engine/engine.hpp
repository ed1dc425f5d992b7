#pragma once

// The host of the one whisper-server child process. It starts the server with
// a model, waits until it answers, reports the progress as engine phases, stops
// it, and holds the machine-wide runtime lock: only the instance listening on
// 127.0.0.1:5293 may dictate. A server that ends without being asked is
// noticed at once: the engine counts as stopped, sends the phase "error" and
// tells its listener.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "base/event_sink.hpp"
#include "engine/child_exit_watch.hpp"
#include "engine/child_process.hpp"
#include "engine/output_tail.hpp"
#include "engine/speech_engine.hpp"

namespace deziv {

inline constexpr const char* kEngineHost = "127.0.0.1";
inline constexpr std::uint16_t kEnginePort = 5292;
inline constexpr std::uint16_t kRuntimeLockPort = 5293;


// A second instance gives up the lock claim after about 1.4 s.
inline constexpr int kLockClaimAttempts = 8;
inline constexpr std::chrono::milliseconds kLockClaimPause{200};
// How long a start waits for the server to answer: by default at least 30 s,
// the time a slow machine takes to load the largest model.
struct ReadinessWait {
  int attempts = 60;
  std::chrono::milliseconds probe_limit{800};
  std::chrono::milliseconds pause{500};
};

class Engine final : public SpeechEngine {
 public:
  Engine(std::shared_ptr<EventSink> events, std::filesystem::path engine_dir,
         ReadinessWait readiness = {});
  // Shuts down: a server still running is killed rather than left behind.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts whisper-server with the model and blocks until it answers. Starting
  // the model that already runs succeeds at once. Starts never overlap. A
  // stop or shutdown meanwhile makes the start fail at once.
  Result<void> start(const std::filesystem::path& model_path,
                     const std::string& model_id) override;
  // Kills and reaps the server, if any; the runtime lock is kept.
  void stop();
  // Stops and releases the runtime lock. Returns once the listener has
  // finished hearing of an end it was told of just before (unless called from
  // the listener), so an owner that lets the engine go right after does not
  // leave the last reference on the engine's own thread.
  void shutdown() override;
  // Whether a server was started and has neither been stopped nor ended.
  bool is_running() const override;
  std::optional<std::string> loaded_model() const override;
  bool binary_present() const override;
  std::string base_url() const override;
  const std::filesystem::path& engine_dir() const { return engine_dir_; }
  std::filesystem::path executable() const;

  // Called on a thread of the engine after a running server has ended
  // without being asked to and its phase "error" has gone out. Not called
  // for a server that ends while it loads: its start fails instead.
  void set_exit_listener(std::function<void()> listener) override;

 private:
  Result<void> claim_runtime_lock(std::uint64_t stops_at_start);
  void release_runtime_lock();
  Result<void> launch(const std::filesystem::path& model_path, const std::string& model_id,
                      std::uint64_t stops_at_start);
  Result<void> wait_until_ready(std::uint64_t stops_at_start);
  // Waits up to `pause`; true when a stop came meanwhile (or before) or the
  // server has ended.
  bool wait_for_stop(std::uint64_t stops_at_start, std::chrono::milliseconds pause);
  Result<void> finish_loading(Result<void> outcome);
  std::string exit_during_loading() const;
  void on_child_exit(std::uint64_t launch);
  void send_phase(const std::string& model_id, const char* phase,
                  const std::optional<std::string>& message);

  std::shared_ptr<EventSink> events_;
  const std::filesystem::path engine_dir_;
  const ReadinessWait readiness_;

  // Lock order: start_guard_ first, then at most one of the others at a time.
  std::mutex start_guard_;
  // The server and the model it was started with change together.
  mutable std::mutex child_mutex_;
  std::optional<ChildProcess> child_;
  // What the server writes on its standard error, for the message when it
  // ends by itself.
  std::shared_ptr<OutputTail> output_;
  std::optional<std::string> current_model_;
  // Counts launches; the exit watch reports a server by its launch number.
  std::uint64_t launches_ = 0;
  // From the launch to the end of the readiness wait; an end meanwhile is
  // kept here for the start to report.
  bool loading_ = false;
  std::optional<std::string> loading_exit_;
  // Counts stops, so that a start can tell that one came while it waited;
  // announced on `child_changed_`, as is a server's end.
  std::uint64_t stops_ = 0;
  std::condition_variable child_changed_;
  std::mutex runtime_lock_mutex_;
  UniqueFd runtime_lock_;
  std::mutex listener_mutex_;
  std::function<void()> exit_listener_;
  // Last, so that its thread ends before anything it uses goes.
  ChildExitWatch exit_watch_;
};

}  // namespace deziv
