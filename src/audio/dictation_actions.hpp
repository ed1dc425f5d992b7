#pragma once

// What a later launch of the program asks of the running one: the hotkey's
// press and release and the power button, from a shortcut of the desktop's
// own where the program cannot grab keys itself (a Wayland session, for
// one). `zelvik-deziv --toggle` and its siblings.

#include <memory>
#include <optional>
#include <string_view>

#include "audio/dictation.hpp"
#include "base/channel.hpp"
#include "base/event_sink.hpp"
#include "base/stoppable_thread.hpp"

namespace deziv {

enum class DictationAction {
  // One stroke of the hotkey: a press and a release in toggle and continuous
  // mode; in push-to-talk mode, where a stroke would record nothing, it
  // starts or ends the phrase as toggle mode does.
  Toggle,
  // The power button: switches dictation on or off.
  Start,
  Stop,
  // The hotkey pressed and released, for shortcuts that report both.
  PttPress,
  PttRelease,
};

// The action a command-line argument asks for ("--toggle", "--start",
// "--stop", "--ptt-press", "--ptt-release"), if any.
std::optional<DictationAction> dictation_action_for(std::string_view argument);

// Carries out one action; blocks while a start waits for the engine. A start
// that fails is logged.
void perform_dictation_action(Dictation& dictation, EventSink& events, DictationAction action);

// Carries out actions one at a time, in the order they came, on a thread of
// its own: a release never overtakes its press, and a start that waits for
// the engine holds up neither the main loop nor the next launch.
class DictationActionQueue {
 public:
  DictationActionQueue(std::shared_ptr<Dictation> dictation, std::shared_ptr<EventSink> events);
  ~DictationActionQueue();
  DictationActionQueue(const DictationActionQueue&) = delete;
  DictationActionQueue& operator=(const DictationActionQueue&) = delete;

  void push(DictationAction action);
  // Drops the actions not begun, waits for the one in progress (which a
  // closed dictation ends at once) and ends the thread. Later pushes are
  // dropped.
  void stop();

 private:
  Sender<DictationAction> sender_;
  StoppableThread thread_;
};

}  // namespace deziv
