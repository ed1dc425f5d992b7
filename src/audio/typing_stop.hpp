#pragma once

// The way to end typing in progress from another thread. Typing a long text
// key by key takes seconds; once dictation goes off or the program ends, the
// keys still to come must not reach the focused window, and the thread that
// types must be free for what comes next. Delivery takes a token for each
// text it types and checks it between two keys; the dictation controller
// trips it.

#include <mutex>
#include <stop_token>

namespace deziv {

class TypingStop {
 public:
  // The token for a text about to be typed: requested by the next
  // stop_typing(), or at once after close().
  std::stop_token next_text();

  // Ends the text being typed now. A text typed later is typed in full.
  void stop_typing();

  // Ends the text being typed now and every later one: the program is
  // ending.
  void close();

 private:
  // Guards only the swap of the source; requesting a stop runs no callback
  // of ours.
  std::mutex mutex_;
  std::stop_source current_;
  bool closed_ = false;
};

}  // namespace deziv
