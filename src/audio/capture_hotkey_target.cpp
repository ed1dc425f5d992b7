/*
 * Forwards the hotkey's questions and orders to the capture object and the engine, keeping no
 * state of its own, so each call sees the current mode and armed flag.
 */
#include "audio/capture_hotkey_target.hpp"

#include "audio/capture.hpp"
#include "audio/prepare_dictation.hpp"
#include "engine/engine.hpp"

namespace deziv {

CaptureHotkeyTarget::CaptureHotkeyTarget(std::shared_ptr<Engine> engine,
                                         std::shared_ptr<Capture> capture)
    : engine_(std::move(engine)), capture_(std::move(capture)) {}

Mode CaptureHotkeyTarget::mode() const {
  return capture_->settings().mode;
}

bool CaptureHotkeyTarget::armed() const {
  return capture_->shared()->armed.load();
}

void CaptureHotkeyTarget::set_recording(bool active) {
  capture_->set_recording(active);
}

void CaptureHotkeyTarget::toggle_recording() {
  capture_->toggle_recording();
}

void CaptureHotkeyTarget::stop() {
  capture_->stop();
}

Result<void> CaptureHotkeyTarget::start_dictation() {
  // The namespace is needed: inside the class the plain name finds this member, which takes no
  // arguments.
  return deziv::start_dictation(*engine_, *capture_);
}

}  // namespace deziv
