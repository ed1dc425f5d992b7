#pragma once

// The recognition engine as dictation sees it: started with a model, asked
// whether it runs and where it answers, shut down, and heard from when it
// ends by itself. The whisper-server host (engine.hpp) is the real one;
// the dictation rules are tested against a fake.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace deziv {

// How to get the engine executable in a development checkout.
inline constexpr const char* kEngineFetchCommand = "scripts/fetch-engine";

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // Starts the engine with the model and blocks until it answers. Starting
  // the model that already runs succeeds at once. The error is the
  // user-facing text.
  virtual Result<void> start(const std::filesystem::path& model_path,
                             const std::string& model_id) = 0;
  // Stops the engine and gives up the right to dictate.
  virtual void shutdown() = 0;
  // Whether the engine was started and has neither been stopped nor ended.
  virtual bool is_running() const = 0;
  virtual std::optional<std::string> loaded_model() const = 0;
  // Whether the engine can be started at all (its executable is installed).
  virtual bool binary_present() const = 0;
  // The address that recognition requests go to, without a path.
  virtual std::string base_url() const = 0;
  // Called on a thread of the engine after a running engine has ended
  // without being asked to. Not called for an engine that ends while it
  // starts: its start fails instead.
  virtual void set_exit_listener(std::function<void()> listener) = 0;
};

}  // namespace deziv
