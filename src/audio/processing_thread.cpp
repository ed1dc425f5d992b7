#include "audio/processing_thread.hpp"

#include <algorithm>
#include <limits>

#include "audio/phrase_segmenter.hpp"

namespace deziv {

void run_processing_thread(std::stop_token stop, ProcessingThreadParts parts) {
  using Clock = std::chrono::steady_clock;
  // A stop ends the wait for the next chunk at once; the chunks still queued
  // are not processed.
  std::stop_callback end_wait(stop, [&chunks = parts.chunks] { chunks.close(); });
  PhraseSegmenter segmenter(*parts.events, std::move(parts.jobs));
  auto last_level = Clock::now();
  // The level last sent (NaN: none, or sent whatever comes next). The same
  // value again is not sent: a muted or digitally silent microphone would
  // otherwise wake both pages twelve times a second for nothing.
  constexpr float kNothingSent = std::numeric_limits<float>::quiet_NaN();
  float level_sent = kNothingSent;

  for (;;) {
    std::optional<AudioChunk> chunk = parts.chunks.recv_for(kChunkWait);
    if (!chunk) {
      if (parts.chunks.closed() || stop.stop_requested()) return;
      // A gap in the stream: the microphone may have been lost meanwhile and
      // the pages told 0, so the next level is sent whatever it is.
      level_sent = kNothingSent;
      continue;
    }
    if (stop.stop_requested()) return;

    std::uint32_t rate = parts.shared->sample_rate;
    if (rate == 0) rate = 1;
    const float level = chunk_rms(*chunk);

    const auto now = Clock::now();
    const float shown = std::min(level * kLevelGain, 1.0f);
    if (now - last_level >= kLevelInterval && shown != level_sent) {
      parts.events->emit(kLevelEvent, Json(shown));
      last_level = now;
      level_sent = shown;
    }

    const Config settings = parts.shared->settings_copy();
    segmenter.push(*chunk, level, settings, parts.shared->recording, rate);
  }
}

}  // namespace deziv
