#pragma once

// The settings record the dashboard sends with set_config, and its JSON form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace deziv {

enum class Mode { PushToTalk, Toggle, Continuous };
enum class OutputMode { Clipboard, Paste, Type };
enum class Ducking { Off, Mute, Duck };
// Declaration order indexes the compiled-in cue sounds.
enum class CueSound { Glass, Click, Standard, Chime, Orbit };
// Where speech is recognised: by the whisper-server child on this machine, or
// by a server the user runs elsewhere.
enum class EngineLocation { Local, Remote };
// How the remote server is spoken to: whisper-server's own /inference, or the
// /v1/audio/transcriptions interface of OpenAI-compatible servers.
enum class RemoteApi { WhisperServer, OpenAi };

// A word or phrase of the transcript (`from`, matched as whole words without
// regard to letter case) and the text that takes its place.
struct Replacement {
  std::string from;
  std::string to;

  bool operator==(const Replacement&) const = default;
};

struct Config {
  std::optional<std::string> device;  // input device name; none = system default
  Mode mode = Mode::Toggle;
  std::string language = "en";  // empty or "auto": the server's own default
  OutputMode output = OutputMode::Paste;
  bool cleanup = true;
  float vad_sensitivity = 0.6f;
  std::uint32_t silence_ms = 700;
  std::string model_id = "base.en";
  bool hide_widget_when_idle = false;
  Ducking ducking = Ducking::Off;
  bool play_cues = true;
  float cue_volume = 1.0f;
  CueSound cue_sound = CueSound::Glass;
  std::optional<std::string> cue_device;  // output device for cues; none = default
  // The user's own words and names, which the recogniser is asked to expect.
  std::vector<std::string> vocabulary;
  // Applied in list order to every transcript after clean-up.
  std::vector<Replacement> replacements;
  EngineLocation engine_location = EngineLocation::Local;
  // The remote server's base address, such as "https://gpu-box.lan:8443".
  std::string remote_url;
  RemoteApi remote_api = RemoteApi::WhisperServer;
  // The model an "openai" server is asked for.
  std::string remote_model = "whisper-1";
  // A CA certificate trusted beside the system's, for a server whose
  // certificate a home-made authority signed; empty: the system's alone.
  std::string remote_ca_file;
  // Whether speech may travel over plain http at all.
  bool remote_allow_http = false;
  // Whether a paste puts the clipboard's earlier text back afterwards.
  bool restore_clipboard = false;

  bool operator==(const Config&) const = default;
};

// Lower-case wire names, in declaration order.
inline constexpr std::array<std::string_view, 3> kModeNames{"push_to_talk", "toggle",
                                                            "continuous"};
inline constexpr std::array<std::string_view, 3> kOutputModeNames{"clipboard", "paste", "type"};
inline constexpr std::array<std::string_view, 3> kDuckingNames{"off", "mute", "duck"};
inline constexpr std::array<std::string_view, 5> kCueSoundNames{"glass", "click", "standard",
                                                                "chime", "orbit"};
inline constexpr std::array<std::string_view, 2> kEngineLocationNames{"local", "remote"};
inline constexpr std::array<std::string_view, 2> kRemoteApiNames{"whisper-server", "openai"};

inline std::string_view wire_name(Mode v) { return kModeNames[static_cast<int>(v)]; }
inline std::string_view wire_name(OutputMode v) { return kOutputModeNames[static_cast<int>(v)]; }
inline std::string_view wire_name(Ducking v) { return kDuckingNames[static_cast<int>(v)]; }
inline std::string_view wire_name(CueSound v) { return kCueSoundNames[static_cast<int>(v)]; }
inline std::string_view wire_name(EngineLocation v) {
  return kEngineLocationNames[static_cast<int>(v)];
}
inline std::string_view wire_name(RemoteApi v) { return kRemoteApiNames[static_cast<int>(v)]; }

// The JSON object with every key in declaration order; `replacements` is a
// list of {"from", "to"} objects.
Json config_to_json(const Config& config);

// Decodes the JSON form: an object (unknown keys skipped, the seven keys
// mode..modelId required, the rest defaulted) or the first fourteen values
// (device..cueDevice) as an array in declaration order. The error is the decoder's text, for example
// "missing field `mode`".
Result<Config> config_from_json(const Json& value);

}  // namespace deziv
