/*
 * Pins the JSON form of the settings and the status: key names, key order, defaults, number format
 * and the exact error texts. Text passes through parse_arguments, which also notes duplicate keys,
 * and its value then goes to config_from_json, which checks fields and types. Encoding is compared
 * as whole strings, so a renamed, moved or added key shows up as a failure. The object form of a
 * config may leave out optional keys, while the array form relies on position alone.
 */
#include <gtest/gtest.h>

#include "base/json_decode.hpp"
#include "settings/config.hpp"
#include "settings/status.hpp"

namespace deziv {
namespace {

// The error returned is the one from config_from_json. Inputs must be well-formed JSON, since a
// parse failure counts as a failed test here and not as a result to compare.
Result<Config> decode(std::string_view text) {
  auto parsed = parse_arguments(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return config_from_json(parsed.value().value);
}

TEST(ConfigJson, StartupDefaultsEncodeInTableOrderWithShortFloats) {
  // The floats are the delicate part: 0.6f widened to double would print as 0.6000000238418579,
  // and the volume must keep its decimal as 1.0.
  EXPECT_EQ(config_to_json(Config{}).dump(),
            R"({"device":null,"mode":"toggle","language":"en","output":"paste","cleanup":true,)"
            R"("vadSensitivity":0.6,"silenceMs":700,"modelId":"base.en",)"
            R"("hideWidgetWhenIdle":false,"ducking":"off","playCues":true,"cueVolume":1.0,)"
            R"("cueSound":"glass","cueDevice":null,"vocabulary":[],"replacements":[],)"
            R"("engineLocation":"local","remoteUrl":"","remoteApi":"whisper-server",)"
            R"("remoteModel":"whisper-1","remoteCaFile":"","remoteAllowHttp":false,)"
            R"("restoreClipboard":false})");
}

TEST(ConfigJson, FloatsPrintInShortestForm) {
  for (float value : {0.6f, 0.35f, 0.1f, 1.0f, 0.0f, 0.7f, 123.456f}) {
    Json json = json_float(value);
    // Exact equality is intended: the short text may drop digits only as long as it still leads
    // back to the same float. The longest value here, 123.456, takes seven characters, where the
    // plain widened double would need far more.
    EXPECT_EQ(static_cast<float>(json.get<double>()), value);
    EXPECT_LE(json.dump().size(), 8u) << json.dump();
  }
  EXPECT_EQ(json_float(0.35f).dump(), "0.35");
}

TEST(ConfigJson, EveryFieldSurvivesARoundTrip) {
  // Each field gets a value other than its default, because a field lost on the way would come
  // back as the default and go unnoticed. A field added to Config needs a line here for the same
  // reason.
  Config config;
  config.device = "hw:1,0";
  config.mode = Mode::Continuous;
  config.language = "";
  config.output = OutputMode::Type;
  config.cleanup = false;
  config.vad_sensitivity = 0.35f;
  // The largest u32, which would turn negative if it passed through a signed 32-bit integer.
  config.silence_ms = 4294967295u;
  config.model_id = "large-v3-turbo";
  config.hide_widget_when_idle = true;
  config.ducking = Ducking::Duck;
  config.play_cues = false;
  config.cue_volume = 0.25f;
  config.cue_sound = CueSound::Orbit;
  config.cue_device = "Speakers \"front\"";
  config.vocabulary = {"Zelvik", "Grüße", "kubectl"};
  // Covers line breaks that need escaping and an empty replacement, which must stay an entry with
  // empty text and not be dropped.
  config.replacements = {{"new paragraph", "\n\n"}, {"smiley", ":-)"}, {"um", ""}};
  config.restore_clipboard = true;
  config.engine_location = EngineLocation::Remote;
  config.remote_url = "https://gpu-box.lan:8443";
  config.remote_api = RemoteApi::OpenAi;
  config.remote_model = "Systran/faster-whisper-small";
  config.remote_ca_file = "/etc/ssl/home-ca.pem";
  config.remote_allow_http = true;
  auto decoded = config_from_json(config_to_json(config));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), config);
}

// The keys without which an object does not decode. Their values equal the defaults, so this text
// with nothing added must give Config{}.
const char* kRequired =
    R"("mode":"toggle","language":"en","output":"paste","cleanup":true,)"
    R"("vadSensitivity":0.6,"silenceMs":700,"modelId":"base.en")";

// The extra text comes after the required keys, and the later of two equal keys is the one
// decoded. Adding "silenceMs":0 therefore replaces the 700 above, which lets a case test a bad
// value for a required key.
std::string with_required(std::string extra) {
  return "{" + std::string(kRequired) + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(ConfigJson, SevenRequiredKeysDefaultTheRest) {
  auto decoded = decode(with_required(""));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), Config{});
}

TEST(ConfigJson, ArrayFormTakesValuesInDeclarationOrder) {
  // An array has no names, so the device, optional in an object, must hold its place with null.
  // Fields after the eighth take their defaults, such as the glass cue.
  auto eight = decode(R"([null,"push_to_talk","de","clipboard",false,0.5,300,"small"])");
  ASSERT_TRUE(eight.ok()) << eight.error();
  EXPECT_EQ(eight.value().mode, Mode::PushToTalk);
  EXPECT_EQ(eight.value().language, "de");
  EXPECT_EQ(eight.value().silence_ms, 300u);
  EXPECT_EQ(eight.value().cue_sound, CueSound::Glass);

  // Fourteen values is the full array, ending with the cue device. Vocabulary, replacements and
  // the remote settings can be given in the object form only.
  auto fourteen = decode(
      R"(["mic","toggle","en","paste",true,0.6,700,"base.en",true,"mute",false,0.5,"chime","out"])");
  ASSERT_TRUE(fourteen.ok()) << fourteen.error();
  EXPECT_EQ(fourteen.value().cue_device, "out");
  EXPECT_EQ(fourteen.value().ducking, Ducking::Mute);
  EXPECT_EQ(fourteen.value().cue_sound, CueSound::Chime);
}

struct DecodeCase {
  std::string input;
  std::string error;  // empty: decodes
};

TEST(ConfigJson, DecodingTable) {
  // Error texts are compared word for word. With several keys missing, the first in field order is
  // named: the second case lacks both mode and language and reports mode. Variant names are
  // case-sensitive. A whole number is accepted for a float, but 1 is no boolean and 700.5 no u32;
  // 4294967295 is the last silenceMs that fits. Unknown keys are ignored in the config and in a
  // replacement alike, yet a replacement, unlike the config, has no array form.
  const std::vector<DecodeCase> cases{
      {R"({"language":"en","output":"paste","cleanup":true,"vadSensitivity":0.6,)"
       R"("silenceMs":700,"modelId":"base.en"})",
       "missing field `mode`"},
      {R"({"output":"paste","cleanup":true,"vadSensitivity":0.6,"silenceMs":700,)"
       R"("modelId":"base.en"})",
       "missing field `mode`"},
      {R"({"mode":"toggle","output":"paste","cleanup":true,"vadSensitivity":0.6,)"
       R"("silenceMs":700,"modelId":"base.en"})",
       "missing field `language`"},
      {with_required(R"("mode":"Toggle")"),
       "unknown variant `Toggle`, expected one of `push_to_talk`, `toggle`, `continuous`"},
      {with_required(R"("silenceMs":-5)"), "invalid value: integer `-5`, expected u32"},
      {with_required(R"("silenceMs":700.5)"), "invalid type: floating point `700.5`, expected u32"},
      {with_required(R"("silenceMs":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_required(R"("silenceMs":4294967295)"), ""},
      {with_required(R"("silenceMs":0)"), ""},
      {with_required(R"("cleanup":1)"), "invalid type: integer `1`, expected a boolean"},
      {with_required(R"("playCues":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {with_required(R"("language":null)"), "invalid type: null, expected a string"},
      {with_required(R"("device":5)"), "invalid type: integer `5`, expected a string or null"},
      {with_required(R"("cueSound":"bell")"),
       "unknown variant `bell`, expected one of `glass`, `click`, `standard`, `chime`, `orbit`"},
      {with_required(R"("vadSensitivity":"high")"),
       "invalid type: string \"high\", expected f32"},
      {with_required(R"("vadSensitivity":1)"), ""},
      {with_required(R"("extra":{"anything":[1,2]})"), ""},
      {with_required(R"("language":"")"), ""},
      {with_required(R"("vocabulary":"Zelvik")"),
       "invalid type: string \"Zelvik\", expected a sequence"},
      {with_required(R"("vocabulary":["Zelvik",3])"), "invalid type: integer `3`, expected a string"},
      {with_required(R"("replacements":[{"from":"zelvik"}])"), "missing field `to`"},
      {with_required(R"("replacements":[["zelvik","Zelvik"]])"),
       "invalid type: sequence, expected struct Replacement"},
      {with_required(R"("vocabulary":[],"replacements":[{"from":"a","to":"b","x":1}])"), ""},
      {with_required(R"("engineLocation":"Remote")"),
       "unknown variant `Remote`, expected one of `local`, `remote`"},
      {with_required(R"("remoteApi":"whisper")"),
       "unknown variant `whisper`, expected one of `whisper-server`, `openai`"},
      {with_required(R"("remoteAllowHttp":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {with_required(R"("remoteUrl":null)"), "invalid type: null, expected a string"},
      {"42", "invalid type: integer `42`, expected struct Config"},
      {R"("toggle")", "invalid type: string \"toggle\", expected struct Config"},
      {R"([null,"toggle"])", "invalid length 2, expected struct Config with 14 elements"},
      {R"([null,"toggle","en","paste",true,0.6,700,"base.en",false,"off",true,1,"glass",null,1])",
       "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.input);
    if (c.error.empty()) {
      // gtest evaluates the streamed part only when the check fails, so error() is not called on a
      // decoded config.
      EXPECT_TRUE(decoded.ok()) << c.input << " -> " << decoded.error();
    } else {
      ASSERT_FALSE(decoded.ok()) << c.input;
      EXPECT_EQ(decoded.error(), c.error) << c.input;
    }
  }
}

TEST(ConfigJson, UnknownKeysAreNotKept) {
  auto decoded = decode(with_required(R"("colour":"blue")"));
  ASSERT_TRUE(decoded.ok());
  // Unknown keys are accepted but dropped, so decoding a config and encoding it again loses them.
  EXPECT_FALSE(config_to_json(decoded.value()).contains("colour"));
}

TEST(ParseArguments, RemembersTheFirstDuplicateKeyPerArgument) {
  auto parsed = parse_arguments(
      R"({"config":{"mode":"toggle","language":"en","mode":"continuous"},"other":{"a":1}})");
  ASSERT_TRUE(parsed.ok());
  // The map goes from the argument's name to the key repeated somewhere inside it. An argument
  // without a repeat has no entry at all.
  EXPECT_EQ(parsed.value().duplicate_keys.at("config"), "mode");
  EXPECT_FALSE(parsed.value().duplicate_keys.contains("other"));

  auto top = parse_arguments(R"({"active":true,"active":false})");
  ASSERT_TRUE(top.ok());
  // A repeated argument name has no enclosing argument, so it is filed under itself.
  EXPECT_EQ(top.value().duplicate_keys.at("active"), "active");

  // The same key in two sibling objects is no duplicate.
  auto siblings = parse_arguments(R"({"config":[{"a":1},{"a":2}]})");
  ASSERT_TRUE(siblings.ok());
  EXPECT_TRUE(siblings.value().duplicate_keys.empty());

  // Text that breaks off is an error, unlike a duplicate key, which still parses.
  EXPECT_FALSE(parse_arguments("{\"config\":").ok());
}

TEST(StatusSnapshot, EncodesFiveKeysInOrder) {
  StatusSnapshot status;
  status.armed = true;
  status.model_id = "tiny.en";
  EXPECT_EQ(status_to_json(status).dump(),
            R"({"armed":true,"recording":false,"busy":false,"engineRunning":false,)"
            R"("modelId":"tiny.en"})");
  // Without a model the key stays, with null as its value; at() would throw if it were left out.
  EXPECT_EQ(status_to_json(StatusSnapshot{}).at("modelId"), nullptr);
}

}  // namespace
}  // namespace deziv
