#pragma once

// Plays cues on one output stream that stays open between cues. Each cue is
// rendered for the stream, handed to its callback and waited for; a failed
// attempt is retried once on a freshly opened stream.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "cues/cue_assets.hpp"
#include "playback/cue_output_callback.hpp"
#include "sound/audio_output.hpp"

namespace deziv {

inline constexpr const char* kCueVolumeZero =
    "Cue volume is zero; raise Sound volume to hear the preview.";
inline constexpr const char* kNoAudioOutput =
    "No audio output is available. Connect speakers or a headset and try again.";
inline constexpr const char* kCueCallbackStopped = "Cue output callback stopped";
inline constexpr const char* kOutputNotResponding =
    "Audio output stopped responding; retrying the output connection.";
inline constexpr const char* kOutputDisconnected = "Audio output disconnected during the cue.";

class CuePlayer {
 public:
  explicit CuePlayer(std::shared_ptr<AudioOutput> output);
  ~CuePlayer();
  CuePlayer(const CuePlayer&) = delete;
  CuePlayer& operator=(const CuePlayer&) = delete;

  // Plays the sounds one after another on `device` (or the system default)
  // and returns once they have been heard. This is the only place cues are
  // played.
  Result<void> play_cue_sounds(const std::optional<std::string>& device, float volume,
                               std::span<const CueAssetBytes> sounds);

  // Closes the stream, if one is open.
  void close();

  bool has_stream() const { return stream_ != nullptr; }

 private:
  struct OpenStream;

  Result<std::string> choose_device(const std::optional<std::string>& wanted);
  Result<void> ensure_stream(const std::string& device);
  Result<std::unique_ptr<OpenStream>> open_stream(const std::string& device);
  Result<void> play_once(float volume, std::span<const CueAssetBytes> sounds);

  std::shared_ptr<AudioOutput> output_;
  std::unique_ptr<OpenStream> stream_;
};

}  // namespace deziv
