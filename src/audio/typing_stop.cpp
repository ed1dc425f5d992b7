#include "audio/typing_stop.hpp"

namespace deziv {

std::stop_token TypingStop::next_text() {
  std::lock_guard lock(mutex_);
  // A text that was stopped keeps its own source; the new one starts unset.
  if (!closed_) current_ = std::stop_source();
  return current_.get_token();
}

void TypingStop::stop_typing() {
  std::lock_guard lock(mutex_);
  current_.request_stop();
}

void TypingStop::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  current_.request_stop();
}

}  // namespace deziv
