// What a phrase's text and a settings change cost, relative to copying the
// same data.
//
// Every transcript is cleaned before it is delivered (1 KB is a long phrase:
// about 30 s of speech); every set_config and every start decodes the
// settings record from its JSON form.

#include <benchmark/benchmark.h>

#include <string>

#include "audio/replacements.hpp"
#include "audio/transcript_cleanup.hpp"
#include "ratio_reporter.hpp"
#include "settings/config.hpp"

namespace deziv {
namespace {

// About 1 KB of a recogniser's answer: words, runs of spaces and newlines,
// a bracketed tag and a few characters beyond ASCII.
std::string transcript_kilobyte() {
  const std::string piece =
      " So the   meeting moved to Thursday,\n and Zoë said the café [BLANK_AUDIO] opens at nine. ";
  std::string text;
  while (text.size() + piece.size() <= 1024) text += piece;
  return text;
}

void BM_TranscriptCopyReference(benchmark::State& state) {
  const std::string text = transcript_kilobyte();
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_CleanTranscript(benchmark::State& state, bool cleanup) {
  const std::string text = transcript_kilobyte();
  for (auto _ : state) {
    std::string cleaned = clean_transcript(text, cleanup);
    benchmark::DoNotOptimize(cleaned.data());
  }
}

// 200 rules, as many as a user with a long list keeps: words and phrases of
// which a few occur in the transcript.
std::vector<Replacement> two_hundred_rules() {
  std::vector<Replacement> rules{{"zoë", "Zoë"}, {"thursday", "Thursday"}, {"café", "Café"}};
  for (int i = 0; rules.size() < 200; ++i) {
    rules.push_back({"term" + std::to_string(i) + (i % 3 == 0 ? " phrase" : ""),
                     "Term " + std::to_string(i)});
  }
  return rules;
}

// What each phrase pays: the settings' rules are checked against those read
// for the last phrase, and applied to the cleaned text.
void BM_ApplyReplacements(benchmark::State& state) {
  const std::string text = clean_transcript(transcript_kilobyte(), true);
  const std::vector<Replacement> rules = two_hundred_rules();
  ReplacementsCache cache;
  for (auto _ : state) {
    std::string replaced = cache.rules_for(rules).apply(text);
    benchmark::DoNotOptimize(replaced.data());
  }
}

// The record as the dashboard sends it, every field set.
Json sent_config() {
  Config config;
  config.device = "Built-in Audio Analog Stereo";
  config.cue_device = "alsa_output.pci-0000_00_1f.3.analog-stereo";
  config.mode = Mode::Continuous;
  config.cue_sound = CueSound::Chime;
  return config_to_json(config);
}

void BM_ConfigCopyReference(benchmark::State& state) {
  const Json value = sent_config();
  for (auto _ : state) {
    Json copy(value);
    benchmark::DoNotOptimize(&copy);
  }
}

void BM_DecodeConfig(benchmark::State& state) {
  const Json value = sent_config();
  for (auto _ : state) {
    auto config = config_from_json(value);
    if (!config) {
      state.SkipWithError("the record did not decode");
      break;
    }
    benchmark::DoNotOptimize(&config);
  }
}

BENCHMARK(BM_TranscriptCopyReference);
BENCHMARK_CAPTURE(BM_CleanTranscript, cleanup, true);
BENCHMARK_CAPTURE(BM_CleanTranscript, trim_only, false);
BENCHMARK(BM_ApplyReplacements);
BENCHMARK(BM_ConfigCopyReference);
BENCHMARK(BM_DecodeConfig);

}  // namespace
}  // namespace deziv

int main(int argc, char** argv) {
  return deziv::run_benchmarks_with_ratios(
      argc, argv,
      {{"clean 1 KB transcript", "BM_CleanTranscript/cleanup", "BM_TranscriptCopyReference"},
       {"trim 1 KB transcript (clean-up off)", "BM_CleanTranscript/trim_only",
        "BM_TranscriptCopyReference"},
       {"200 replacements on a cleaned 1 KB transcript, against cleaning it",
        "BM_ApplyReplacements", "BM_CleanTranscript/cleanup"},
       {"decode the settings record", "BM_DecodeConfig", "BM_ConfigCopyReference"}});
}
