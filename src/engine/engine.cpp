#include "engine/engine.hpp"

namespace deziv {

Engine::Engine(std::shared_ptr<EventSink> events, std::filesystem::path engine_dir)
    : events_(std::move(events)), engine_dir_(std::move(engine_dir)) {}

Engine::~Engine() = default;

Result<void> Engine::start(const std::filesystem::path&, const std::string&) {
  return fail("whisper-server did not become ready in time.");
}

void Engine::stop() {
  std::lock_guard lock(model_mutex_);
  current_model_.reset();
}

void Engine::shutdown() { stop(); }

bool Engine::is_running() const { return false; }

std::optional<std::string> Engine::loaded_model() const {
  std::lock_guard lock(model_mutex_);
  return current_model_;
}

bool Engine::binary_present() const {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(engine_dir_ / "whisper-server", error));
}

std::string Engine::base_url() const { return "http://127.0.0.1:5292"; }

}  // namespace deziv
