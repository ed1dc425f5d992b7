// How much a cue costs to prepare and to play, relative to copying the same
// samples. Machines here are shared and noisy, so the ratios printed at the
// end are what to watch, not the absolute times.
//
// Rendering runs on the cue worker before playback (a 1.2 s glass preview at
// 48 kHz stereo is the largest); the conversion runs on the audio thread
// once per buffer and must stay close to a copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cues/cue_assets.hpp"
#include "cues/render_cue_sounds.hpp"
#include "playback/cue_output_callback.hpp"
#include "ratio_reporter.hpp"

namespace deziv {
namespace {

std::size_t preview_samples(CueSound style, std::uint16_t channels, std::uint32_t rate) {
  return render_cue_sounds(cue_preview_sounds(style), channels, rate, 1.0f).value().samples.size();
}

// Reference: a buffer of the rendered size filled from 16-bit samples, the
// least any rendering has to do.
void BM_CopyReference(benchmark::State& state, CueSound style) {
  const std::size_t n = preview_samples(style, 2, 48000);
  const std::vector<std::int16_t> source(n, 1234);
  for (auto _ : state) {
    std::vector<float> out(n);
    std::transform(source.begin(), source.end(), out.begin(),
                   [](std::int16_t s) { return s * 3.0517578125e-5f; });
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_RenderPreview(benchmark::State& state, CueSound style) {
  const auto sounds = cue_preview_sounds(style);
  for (auto _ : state) {
    auto cue = render_cue_sounds(sounds, 2, 48000, 0.8f);
    benchmark::DoNotOptimize(cue.value().samples.data());
  }
}

constexpr std::size_t kBufferSamples = 960;  // 10 ms at 48 kHz stereo

void BM_CallbackCopyReference(benchmark::State& state) {
  const std::vector<float> in(kBufferSamples, 0.25f);
  std::vector<float> out(kBufferSamples);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kBufferSamples * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// One buffer of a long cue converted to 16-bit; the sound is re-queued when
// it runs out so every iteration converts a full buffer.
void BM_CallbackToI16(benchmark::State& state) {
  auto [sender, receiver] = make_sound_queue<std::shared_ptr<QueuedSound>>();
  auto drain = std::make_shared<std::atomic<std::uint64_t>>(0);
  CueOutputCallback callback(std::move(receiver), 48000, 2, drain);
  const std::vector<float> samples(kBufferSamples * 1000, 0.25f);
  std::vector<std::int16_t> out(kBufferSamples);
  const auto now = std::chrono::steady_clock::now();
  OutputBuffer buffer{out.data(), kBufferSamples, SampleFormat::I16, now, now};
  std::size_t buffers_left = 0;
  for (auto _ : state) {
    if (buffers_left == 0) {
      state.PauseTiming();
      sender.send(std::make_shared<QueuedSound>(samples));
      buffers_left = 1000;
      state.ResumeTiming();
    }
    callback(buffer);
    --buffers_left;
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK_CAPTURE(BM_CopyReference, glass, CueSound::Glass);
BENCHMARK_CAPTURE(BM_RenderPreview, glass, CueSound::Glass);
BENCHMARK_CAPTURE(BM_CopyReference, standard, CueSound::Standard);
BENCHMARK_CAPTURE(BM_RenderPreview, standard, CueSound::Standard);
BENCHMARK(BM_CallbackCopyReference);
BENCHMARK(BM_CallbackToI16);

}  // namespace
}  // namespace deziv

int main(int argc, char** argv) {
  return deziv::run_benchmarks_with_ratios(
      argc, argv,
      {{"render glass preview (resampled)", "BM_RenderPreview/glass", "BM_CopyReference/glass"},
       {"render standard preview (same rate)", "BM_RenderPreview/standard",
        "BM_CopyReference/standard"},
       {"output callback, one buffer to 16-bit", "BM_CallbackToI16", "BM_CallbackCopyReference"}});
}
