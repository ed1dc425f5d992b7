#pragma once

// Telling a phrase with speech in it from one without. The recogniser
// answers silence and room noise with made-up text ("Thank you.", "you"),
// which must never reach the user's document: a phrase below the silence
// floor is not sent at all, and a phrase with hardly any voiced audio whose
// answer is one of the recogniser's known silence phrases is dropped.

#include <cstdint>
#include <span>
#include <string_view>

namespace deziv {

inline constexpr const char* kNoSpeechHeard = "No speech heard.";

// The loudness measure: the RMS of the loudest 30 ms of a phrase.
inline constexpr float kLoudestWindowSeconds = 0.03f;
// -50 dBFS. Just below the voice threshold at the highest sensitivity
// (0.004, -48 dBFS), so whatever the detector could ever count as speech is
// sent. Measured: speech from espeak-ng peaks at -11 to -14 dBFS and at -41
// to -44 when played 30 dB softer; sox pink noise at -60 dB peaks at -70
// dBFS and at -50 dB at -60 dBFS.
inline constexpr float kSilenceFloor = 0.0031623f;
// Less voiced audio than this cannot hold a clearly spoken phrase.
inline constexpr float kLeastVoicedSeconds = 0.3f;

// RMS of the loudest window of kLoudestWindowSeconds (of the whole phrase
// when it is shorter); 0 for no samples.
float loudest_window_rms(std::span<const float> samples, std::uint32_t rate);

// Whether the phrase stays below the silence floor throughout.
bool below_silence_floor(std::span<const float> samples, std::uint32_t rate);

// Whether the recogniser's cleaned answer is exactly one of the phrases it
// makes up for silence.
bool is_silence_phrase(std::string_view text);

// Whether an answer is the recogniser's guess at silence: a known silence
// phrase for a phrase with less than kLeastVoicedSeconds of voiced audio.
// `cleaned` is the answer after clean-up.
bool is_answer_to_silence(std::string_view cleaned, float voiced_seconds);

}  // namespace deziv
