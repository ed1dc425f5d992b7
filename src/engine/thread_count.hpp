#pragma once

// How many threads the recognition server may use.

#include <optional>

namespace deziv {

// Processors available to this program (its CPU affinity), if they can be
// counted.
std::optional<unsigned> available_processors();

// The available processors capped at 8, or 4 when the count is unknown.
unsigned engine_thread_count(std::optional<unsigned> processors);

}  // namespace deziv
