#pragma once

// The seat's clipboard and primary selection, owned by a client that has no
// window in focus, through a data control protocol: ext-data-control-v1
// where the compositor offers it, else wlr-data-control (version 2 for the
// primary selection). The texts stay with this object, which answers the
// pasting applications' requests on the connection's event thread, until
// another client takes the selection over.

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"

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
