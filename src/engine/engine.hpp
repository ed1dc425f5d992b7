#pragma once

// The host of the one whisper-server child process.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace deziv {

class Engine {
 public:
  Engine(std::shared_ptr<EventSink> events, std::filesystem::path engine_dir);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts whisper-server with the model and blocks until it answers.
  Result<void> start(const std::filesystem::path& model_path, const std::string& model_id);
  void stop();
  void shutdown();
  bool is_running() const;
  std::optional<std::string> loaded_model() const;
  bool binary_present() const;
  std::string base_url() const;
  const std::filesystem::path& engine_dir() const { return engine_dir_; }

 private:
  std::shared_ptr<EventSink> events_;
  std::filesystem::path engine_dir_;
  mutable std::mutex model_mutex_;
  std::optional<std::string> current_model_;
};

}  // namespace deziv
