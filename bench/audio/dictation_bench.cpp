// What dictation costs on its hot paths, relative to copying the same
// samples.
//
// The processing thread handles one chunk per delivery of the microphone
// (10 ms at 48 kHz here): the level, the settings copy and the segmenter.
// The transcription worker turns each phrase (30 s at 48 kHz at the most)
// into a 16 kHz WAV inside the multipart body before it posts it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/capture_shared.hpp"
#include "audio/multipart_body.hpp"
#include "audio/phrase_segmenter.hpp"
#include "audio/wav_encoding.hpp"
#include "ratio_reporter.hpp"

namespace deziv {
namespace {

constexpr std::size_t kChunk = 480;  // 10 ms at 48 kHz
constexpr std::uint32_t kRate = 48000;

// Events go nowhere: the cost measured is the program's, not a sink's.
class NullSink : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

std::vector<float> speech_like(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = 0.2f * std::sin(static_cast<float>(i) * 0.05f);
  }
  return out;
}

void BM_ChunkCopyReference(benchmark::State& state) {
  const auto chunk = speech_like(kChunk);
  std::vector<float> phrase;
  phrase.reserve(kChunk * 3000);
  for (auto _ : state) {
    if (phrase.size() + kChunk > phrase.capacity()) phrase.clear();
    phrase.insert(phrase.end(), chunk.begin(), chunk.end());
    benchmark::DoNotOptimize(phrase.data());
  }
}

// One chunk as the processing thread handles it while recording in toggle
// mode: its level, the settings copy, and the segmenter, which appends it to
// the phrase and hands a phrase on every 30 s.
void BM_ProcessChunk(benchmark::State& state, Mode mode) {
  const auto chunk = speech_like(kChunk);
  CaptureShared shared;
  shared.settings.mode = mode;
  NullSink sink;
  auto [jobs, received] = make_channel<TranscriptionJob>();
  PhraseSegmenter segmenter(sink, jobs);
  for (auto _ : state) {
    const float level = chunk_rms(chunk);
    const Config settings = shared.settings_copy();
    segmenter.push(chunk, level, settings, true, kRate);
    while (received.try_recv()) {
    }
  }
}

void BM_PhraseCopyReference(benchmark::State& state) {
  const auto phrase = speech_like(30 * kRate);
  for (auto _ : state) {
    std::vector<float> copy(phrase.size());
    std::memcpy(copy.data(), phrase.data(), phrase.size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_PhraseToRequestBody(benchmark::State& state) {
  const auto phrase = speech_like(30 * kRate);
  for (auto _ : state) {
    auto body = build_multipart_body("en", encode_wav(resample_to_16k(phrase, kRate)));
    benchmark::DoNotOptimize(body.data());
  }
}

BENCHMARK(BM_ChunkCopyReference);
BENCHMARK_CAPTURE(BM_ProcessChunk, toggle, Mode::Toggle);
BENCHMARK_CAPTURE(BM_ProcessChunk, continuous, Mode::Continuous);
BENCHMARK(BM_PhraseCopyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhraseToRequestBody)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace deziv

int main(int argc, char** argv) {
  return deziv::run_benchmarks_with_ratios(
      argc, argv,
      {{"one 10 ms chunk, toggle mode", "BM_ProcessChunk/toggle", "BM_ChunkCopyReference"},
       {"one 10 ms chunk, continuous mode", "BM_ProcessChunk/continuous", "BM_ChunkCopyReference"},
       {"30 s phrase to request body", "BM_PhraseToRequestBody", "BM_PhraseCopyReference"}});
}
