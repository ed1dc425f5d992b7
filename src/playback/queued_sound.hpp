#pragma once

#include <atomic>
#include <vector>

namespace deziv {

// A rendered cue handed to the output callback. The samples never change
// once queued; `done` is set by the callback after the last one was copied.
struct QueuedSound {
  explicit QueuedSound(std::vector<float> rendered) : samples(std::move(rendered)) {}

  const std::vector<float> samples;  // interleaved for the stream's channels
  std::atomic<bool> done{false};
};

}  // namespace deziv
