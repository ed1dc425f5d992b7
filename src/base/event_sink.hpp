#pragma once

// Where the core's events go: every window's page. The core never touches
// GTK; the shell supplies the real sink, tests a recording fake.

#include <string>
#include <string_view>

#include "base/event_names.hpp"
#include "base/json.hpp"

namespace deziv {

// Sends a named event with a JSON payload to every window. Callable from any
// thread; a failure to deliver is not reported.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // One line for the dashboard's activity list.
  void log(std::string_view line) { emit(kLogEvent, Json(std::string(line))); }
};

}  // namespace deziv
