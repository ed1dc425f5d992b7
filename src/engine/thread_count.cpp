#include "engine/thread_count.hpp"

#include <sched.h>

#include <algorithm>

namespace deziv {

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

unsigned engine_thread_count(std::optional<unsigned> processors) {
  // More threads than this stop paying off for the recogniser and only take
  // the machine away from the rest of the desktop.
  constexpr unsigned kMaxThreads = 8;
  constexpr unsigned kUnknownCount = 4;
  if (!processors || *processors == 0) return kUnknownCount;
  return std::min(*processors, kMaxThreads);
}

}  // namespace deziv
