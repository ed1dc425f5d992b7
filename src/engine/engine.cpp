#include "engine/engine.hpp"

#include <sys/wait.h>

#include <system_error>
#include <utility>
#include <vector>

#include "engine/engine_dir.hpp"
#include "engine/loopback_listener.hpp"
#include "engine/output_tail.hpp"
#include "engine/port_sockets.hpp"
#include "engine/readiness_probe.hpp"
#include "engine/thread_count.hpp"

namespace deziv {
namespace {

const std::string kAlreadyRunning =
    "Another Zelvik Deziv is already running on this machine. Close it first — only one Deziv "
    "can dictate at a time.";
const std::string kExitedDuringStartup = "whisper-server exited during startup.";
const std::string kNotReadyInTime = "whisper-server did not become ready in time.";

// A server that exits with an error status has said why, last, on its
// standard error; one killed by a signal has not, and its last line is
// something else.
std::string unexpected_exit_text(std::optional<int> wait_status,
                                 const std::optional<std::string>& last_line) {
  std::string text = "The speech engine stopped unexpectedly (" + describe_child_end(wait_status);
  if (last_line && wait_status && WIFEXITED(*wait_status) && WEXITSTATUS(*wait_status) != 0) {
    text += ": " + *last_line;
  }
  return text + ")";
}

// How long an ended server's last words may take to arrive through the pipe.
constexpr std::chrono::milliseconds kLastWordsPatience{500};

}  // namespace

Engine::Engine(std::shared_ptr<EventSink> events, std::filesystem::path engine_dir,
               ReadinessWait readiness)
    : events_(std::move(events)),
      engine_dir_(std::move(engine_dir)),
      readiness_(readiness),
      exit_watch_([this](std::uint64_t launch) { on_child_exit(launch); }) {}

Engine::~Engine() {
  shutdown();
}

std::filesystem::path Engine::executable() const {
  return engine_dir_ / kEngineExecutable;
}

Result<void> Engine::start(const std::filesystem::path& model_path, const std::string& model_id) {
  std::lock_guard guard(start_guard_);

  if (is_running() && loaded_model() == model_id) return {};
  std::uint64_t stops_at_start = 0;
  {
    std::lock_guard lock(child_mutex_);
    stops_at_start = stops_;
  }

  send_phase(model_id, "loading", std::nullopt);

  auto outcome = claim_runtime_lock(stops_at_start);
  if (outcome) {
    stop();
    ++stops_at_start;  // that stop is the start's own
    // A server of another program on the port would answer in place of
    // ours, or share the port with it.
    if (port_held_by_another_process(kEnginePort)) {
      outcome = fail("Another program is holding " + base_url() +
                     ". Close whatever is using that port and try again.");
    }
  }
  if (outcome) outcome = launch(model_path, model_id, stops_at_start);
  if (outcome) outcome = wait_until_ready(stops_at_start);
  outcome = finish_loading(std::move(outcome));

  if (!outcome) {
    release_runtime_lock();
    send_phase(model_id, "error", outcome.error());
    return outcome;
  }
  send_phase(model_id, "ready", std::nullopt);
  return {};
}

Result<void> Engine::claim_runtime_lock(std::uint64_t stops_at_start) {
  std::lock_guard lock(runtime_lock_mutex_);
  if (runtime_lock_.valid()) return {};
  for (int attempt = 1;; ++attempt) {
    auto claim = listen_on_loopback(kRuntimeLockPort);
    if (claim.ok()) {
      runtime_lock_ = std::move(claim.socket);
      return {};
    }
    if (!claim.address_in_use()) {
      return fail("Couldn't claim the Deziv runtime lock: " + claim.description);
    }
    if (attempt == kLockClaimAttempts) return fail(kAlreadyRunning);
    // The other holder may be an instance of ours that is just exiting.
    if (wait_for_stop(stops_at_start, kLockClaimPause)) return fail(kExitedDuringStartup);
  }
}

void Engine::release_runtime_lock() {
  std::lock_guard lock(runtime_lock_mutex_);
  runtime_lock_.reset();
}

Result<void> Engine::launch(const std::filesystem::path& model_path, const std::string& model_id,
                            std::uint64_t stops_at_start) {
  std::error_code error;
  const auto program = std::filesystem::absolute(executable(), error);
  if (error || !std::filesystem::exists(std::filesystem::symlink_status(program, error))) {
    return fail("Transcription engine not found at " + executable().string() + ". Run `" +
                kEngineFetchCommand + "`.");
  }
  (void)std::filesystem::status(model_path, error);
  if (error) return fail("Model file not found: " + model_path.string());
  // The server runs in the engine folder, so a relative model path would point
  // somewhere else there.
  const auto model = std::filesystem::absolute(model_path, error);
  if (error) return fail("Model file not found: " + model_path.string());

  const std::string threads = std::to_string(engine_thread_count(available_processors()));
  const std::vector<std::string> arguments{
      kEngineExecutable,           "-m", model.string(), "--host", kEngineHost, "--port",
      std::to_string(kEnginePort), "-t", threads};
  UniqueFd tail_writer;
  auto tail = OutputTail::open(tail_writer);
  if (!tail) return fail("Couldn't launch whisper-server: " + tail.error());
  SpawnOptions options;
  options.working_dir = engine_dir_;
  options.end_with_parent = true;
  options.stderr_fd = tail_writer.get();
  auto child = ChildProcess::spawn(program, arguments, options);
  tail_writer.reset();  // the server's own copy is the only writer now
  if (!child) return fail("Couldn't launch whisper-server: " + child.error());

  std::lock_guard lock(child_mutex_);
  // Stopped while it was being launched: the new server goes at once (with
  // the ChildProcess, which kills and reaps it).
  if (stops_ != stops_at_start) return fail(kExitedDuringStartup);
  child_ = std::move(child).value();
  output_ = std::shared_ptr<OutputTail>(std::move(tail).value());
  current_model_ = model_id;
  ++launches_;
  loading_ = true;
  loading_exit_.reset();
  // Under the lock: a stop cannot close the descriptor before the watch has
  // its own copy.
  exit_watch_.watch(child_->pidfd(), launches_);
  return {};
}

bool Engine::wait_for_stop(std::uint64_t stops_at_start, std::chrono::milliseconds pause) {
  std::unique_lock lock(child_mutex_);
  return child_changed_.wait_for(lock, pause, [&] {
    return stops_ != stops_at_start || (loading_ && !child_);
  });
}

Result<void> Engine::wait_until_ready(std::uint64_t stops_at_start) {
  const std::string probe_url = base_url() + "/inference";
  bool foreign_answer = false;
  for (int attempt = 0; attempt < readiness_.attempts; ++attempt) {
    switch (probe_server(probe_url, readiness_.probe_limit)) {
      case ProbeAnswer::Answered:
        return {};
      case ProbeAnswer::NotFound:
        foreign_answer = true;
        break;
      case ProbeAnswer::None:
        break;
    }
    if (!is_running() || wait_for_stop(stops_at_start, readiness_.pause)) {
      return fail(exit_during_loading());
    }
  }
  if (foreign_answer) {
    return fail("Another process is holding " + base_url() +
                " and isn't the transcription engine. Close whatever is using that port and "
                "try again.");
  }
  return fail(kNotReadyInTime);
}

// The loading ends with the readiness wait, in one step with the last look at
// the server: a server that ends after it is reported by the exit watch, one
// that ended before it fails the start.
Result<void> Engine::finish_loading(Result<void> outcome) {
  std::lock_guard lock(child_mutex_);
  loading_ = false;
  if (outcome && !child_) {
    return fail(loading_exit_ ? *loading_exit_ : kExitedDuringStartup);
  }
  return outcome;
}

std::string Engine::exit_during_loading() const {
  std::lock_guard lock(child_mutex_);
  return loading_exit_ ? *loading_exit_ : kExitedDuringStartup;
}

void Engine::on_child_exit(std::uint64_t launch) {
  // The server's last words first, outside the lock: they may still be on
  // their way through the pipe.
  std::shared_ptr<OutputTail> output;
  {
    std::lock_guard lock(child_mutex_);
    if (!child_ || launch != launches_) return;
    output = output_;
  }
  const auto last_line = output ? output->last_line(kLastWordsPatience) : std::nullopt;
  std::string text;
  std::optional<std::string> model;
  {
    std::lock_guard lock(child_mutex_);
    // A server stopped on purpose is no longer recorded; a replaced one has
    // an older launch number.
    if (!child_ || launch != launches_) return;
    // It has ended, so the wait only collects its status.
    text = unexpected_exit_text(child_->wait(), last_line);
    child_.reset();
    output_.reset();
    model.swap(current_model_);
    if (loading_) {
      loading_exit_ = text;
      child_changed_.notify_all();
      return;
    }
  }
  send_phase(model.value_or(""), "error", text);
  std::function<void()> listener;
  {
    std::lock_guard lock(listener_mutex_);
    listener = exit_listener_;
  }
  if (listener) listener();
}

void Engine::set_exit_listener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  exit_listener_ = std::move(listener);
}

void Engine::stop() {
  std::optional<ChildProcess> child;
  std::shared_ptr<OutputTail> output;
  {
    std::lock_guard lock(child_mutex_);
    child.swap(child_);
    output.swap(output_);
    current_model_.reset();
    ++stops_;
  }
  child_changed_.notify_all();
  // Killed and reaped outside the lock: is_running() already answers false.
  if (child) child->kill_and_reap();
}

void Engine::shutdown() {
  stop();
  release_runtime_lock();
  exit_watch_.wait_for_handler();
}

bool Engine::is_running() const {
  std::lock_guard lock(child_mutex_);
  return child_.has_value();
}

std::optional<std::string> Engine::loaded_model() const {
  std::lock_guard lock(child_mutex_);
  return current_model_;
}

bool Engine::binary_present() const {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(executable(), error));
}

std::string Engine::base_url() const {
  return std::string("http://") + kEngineHost + ":" + std::to_string(kEnginePort);
}

void Engine::send_phase(const std::string& model_id, const char* phase,
                        const std::optional<std::string>& message) {
  Json payload = Json::object();
  payload["modelId"] = model_id;
  payload["phase"] = phase;
  payload["message"] = message ? Json(*message) : Json(nullptr);
  events_->emit(kEnginePhaseEvent, payload);
}

}  // namespace deziv
