#pragma once

// The seat's clipboard and primary selection, owned by a client that has no
// window in focus, through a data control protocol: ext-data-control-v1
// where the compositor offers it, else wlr-data-control (version 2 for the
// primary selection). The texts stay with this object, which answers the
// pasting applications' requests on the connection's event thread, until
// another client takes the selection over.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

struct wl_registry;
struct wl_seat;

namespace deziv {

class WaylandSelections {
 public:
  virtual ~WaylandSelections() = default;
  // Whether the compositor still lets it set selections.
  virtual bool usable() const = 0;
  // Sends the requests that make the text the selection (or the primary
  // selection); the compositor has them once the caller's next round trip
  // is over.
  virtual Result<void> set(const std::string& text, bool primary) = 0;
  // Asks the holder of the clipboard for its text: the reading end of a pipe
  // that the holder fills and closes once the request has reached the
  // compositor (the caller's next flush); none when the clipboard is empty or
  // holds no text.
  virtual Result<std::optional<UniqueFd>> receive_text() = 0;
};

// The data control manager a registry announced.
struct DataControlGlobal {
  enum class Kind { Ext, Wlr } kind;
  std::uint32_t name;
  std::uint32_t version;
};

// Binds the manager and gets the seat's data device; its events go to the
// default queue, which the event thread dispatches.
std::unique_ptr<WaylandSelections> bind_selections(wl_registry* registry,
                                                   const DataControlGlobal& global, wl_seat* seat);

}  // namespace deziv
