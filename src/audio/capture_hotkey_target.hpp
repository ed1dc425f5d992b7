#pragma once

// The dictation controls the global hotkey drives, on the capture object and
// the engine.

#include <memory>

#include "commands/hotkey_handler.hpp"

namespace deziv {

class Capture;
class Engine;

class CaptureHotkeyTarget final : public HotkeyTarget {
 public:
  CaptureHotkeyTarget(std::shared_ptr<Engine> engine, std::shared_ptr<Capture> capture);

  Mode mode() const override;
  bool armed() const override;
  void set_recording(bool active) override;
  void toggle_recording() override;
  void stop() override;
  // The engine, then the microphone, as start_listening does.
  Result<void> start_dictation() override;

 private:
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Capture> capture_;
};

}  // namespace deziv
