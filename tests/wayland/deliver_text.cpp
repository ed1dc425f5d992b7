// Delivers texts the way the program does, through the desktop's text
// output, for the Wayland delivery test. One request a line on standard
// input, one answer a line on standard output ("ok", "clipboard only" or
// "error: ..."):
//   paste TEXT | type TEXT | clipboard TEXT   deliver in that mode
//   paste-restoring TEXT                      paste, then put the clipboard back
//   type-stopped MS TEXT                      type, asked to stop after MS ms
//   control-v                                 press the paste keys Ctrl+V
//   read-back N                               N times: set the clipboard, then
//                                             read it at once; "ok" when every
//                                             read had the text just set
//   window                                    the focused window's class
// It lives as long as its input, as the program does, so that a clipboard
// it set stays available to the other clients.

#include <chrono>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>

#include "audio/text_delivery.hpp"
#include "base/stoppable_thread.hpp"
#include "lib/desktop_text_output.hpp"

namespace {

using namespace deziv;

std::string answer(DesktopTextOutput& output, const std::string& request) {
  const auto space = request.find(' ');
  const std::string verb = request.substr(0, space);
  const std::string text = space == std::string::npos ? "" : request.substr(space + 1);
  if (verb == "paste" || verb == "type" || verb == "clipboard") {
    const OutputMode mode = verb == "paste"  ? OutputMode::Paste
                            : verb == "type" ? OutputMode::Type
                                             : OutputMode::Clipboard;
    auto delivered = deliver_text(output, text, mode);
    if (!delivered) return "error: " + delivered.error();
    return delivered.value() == Delivery::Done ? "ok" : "clipboard only";
  }
  if (verb == "paste-restoring") {
    auto delivered = deliver_text(output, text, OutputMode::Paste, {}, ClipboardAfterPaste::Restore);
    if (!delivered) return "error: " + delivered.error();
    return "ok";
  }
  if (verb == "read-back") {
    const int rounds = std::stoi(text);
    for (int round = 0; round < rounds; ++round) {
      const std::string expected = "round " + std::to_string(round);
      if (auto set = set_clipboard_text(output, expected); !set) return "error: " + set.error();
      auto clipboard = output.open_clipboard();
      if (!clipboard) return "error: " + clipboard.error();
      auto read = clipboard.value()->text();
      if (!read) return "error: " + read.error();
      if (read.value() != expected) {
        return "read " + read.value().value_or("nothing") + " after setting " + expected;
      }
    }
    return "ok";
  }
  if (verb == "type-stopped") {
    const auto gap = text.find(' ');
    const auto after = std::chrono::milliseconds(std::stoi(text.substr(0, gap)));
    std::stop_source stop;
    // Asks as the program's stop button does, from another thread.
    std::jthread asker([&stop, after](std::stop_token ended) {
      if (!wait_for_stop(ended, after)) stop.request_stop();
    });
    auto delivered = deliver_text(output, text.substr(gap + 1), OutputMode::Type, stop.get_token());
    if (!delivered) return "error: " + delivered.error();
    return stop.stop_requested() ? "stopped" : "ok";
  }
  auto keyboard = output.create_keyboard();
  if (!keyboard) return "error: " + keyboard.error();
  KeyboardSimulator& keys = *keyboard.value();
  if (verb == "window") {
    auto window = keys.focused_window_class();
    if (!window) return "error: " + window.error();
    return window.value().instance + " " + window.value().name;
  }
  if (verb == "control-v") {
    Result<void> step = keys.press(SimulatedKey::Control);
    if (step) step = keys.click(SimulatedKey::V);
    if (step) step = keys.release(SimulatedKey::Control);
    return step ? "ok" : "error: " + step.error();
  }
  return "error: unknown request " + verb;
}

}  // namespace

int main() {
  DesktopTextOutput output;
  std::string request;
  while (std::getline(std::cin, request)) {
    std::cout << answer(output, request) << std::endl;
  }
  return 0;
}
