#include "audio/processing_thread.hpp"

#include <algorithm>

#include "audio/phrase_segmenter.hpp"

namespace deziv {

void run_processing_thread(ProcessingThreadParts parts) {
  using Clock = std::chrono::steady_clock;
  PhraseSegmenter segmenter(*parts.events, std::move(parts.jobs));
  auto last_level = Clock::now();

  for (;;) {
    std::optional<AudioChunk> chunk = parts.chunks.recv_for(kChunkWait);
    if (!chunk) {
      if (parts.chunks.closed() || *parts.stop) return;
      continue;
    }
    if (*parts.stop) return;

    std::uint32_t rate = parts.shared->sample_rate;
    if (rate == 0) rate = 1;
    const float level = chunk_rms(*chunk);

    const auto now = Clock::now();
    if (now - last_level >= kLevelInterval) {
      parts.events->emit("voice://level", Json(std::min(level * kLevelGain, 1.0f)));
      last_level = now;
    }

    const Config settings = parts.shared->settings_copy();
    segmenter.push(*chunk, level, settings, parts.shared->recording, rate);
  }
}

}  // namespace deziv
