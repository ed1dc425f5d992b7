/*
 * Maps command-line arguments to dictation actions and carries them out through the controller's
 * hotkey and power-button methods. The queue's thread takes actions from a channel one by one, so
 * pushing does not wait for the action itself. Shutting down depends on the order of steps in
 * stop().
 */
#include "audio/dictation_actions.hpp"

#include <utility>

namespace deziv {

std::optional<DictationAction> dictation_action_for(std::string_view argument) {
  if (argument == "--toggle") return DictationAction::Toggle;
  if (argument == "--start") return DictationAction::Start;
  if (argument == "--stop") return DictationAction::Stop;
  if (argument == "--ptt-press") return DictationAction::PttPress;
  if (argument == "--ptt-release") return DictationAction::PttRelease;
  return std::nullopt;
}

void perform_dictation_action(Dictation& dictation, EventSink& events, DictationAction action) {
  switch (action) {
    case DictationAction::Toggle:
      // Here a press and release would start and end recording within one action, so the flag is
      // flipped directly.
      if (dictation.settings().mode == Mode::PushToTalk) {
        dictation.toggle_recording();
        return;
      }
      dictation.on_hotkey(KeyState::Pressed);
      dictation.on_hotkey(KeyState::Released);
      return;
    case DictationAction::Start:
      if (auto started = dictation.start(); !started) events.log(started.error());
      return;
    case DictationAction::Stop:
      dictation.stop();
      return;
    case DictationAction::PttPress:
      dictation.on_hotkey(KeyState::Pressed);
      return;
    case DictationAction::PttRelease:
      dictation.on_hotkey(KeyState::Released);
      return;
  }
}

DictationActionQueue::DictationActionQueue(std::shared_ptr<Dictation> dictation,
                                           std::shared_ptr<EventSink> events) {
  auto [sender, receiver] = make_channel<DictationAction>();
  sender_ = std::move(sender);
  thread_ = StoppableThread([dictation = std::move(dictation), events = std::move(events),
                             receiver = std::move(receiver)](std::stop_token stop) mutable {
    while (auto action = receiver.recv()) {
      // After a stop request the loop keeps receiving but skips the actions, and ends once the
      // channel is closed and empty.
      if (stop.stop_requested()) continue;
      perform_dictation_action(*dictation, *events, *action);
    }
  });
}

DictationActionQueue::~DictationActionQueue() { stop(); }

void DictationActionQueue::push(DictationAction action) { sender_.send(action); }

void DictationActionQueue::stop() {
  // The stop request precedes the close, so that actions still queued are skipped rather than
  // performed. Without the close, the thread would stay blocked in recv() and the join would not
  // return.
  thread_.request_stop();
  sender_.close();
  thread_.join();
}

}  // namespace deziv
