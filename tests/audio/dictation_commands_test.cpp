/*
 * Calls the dictation commands by name with JSON argument text and compares the returned JSON or
 * the exact error message. Each fixture bundles the command surface, an app that records events
 * and widget visibility, and the controller whose shared flags the tests read. Some tests set
 * those flags directly instead of arming through the controller. Cue states come from a worker, so
 * tests wait for them before reading, except after `stop_listening`, which has already
 * synchronised with it.
 */
#include "audio/dictation_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dictation_fixture.hpp"

namespace deziv {
namespace {

using testing::DictationFixture;

// Bare fields with no braces and no trailing comma, so that callers can append more fields with a
// leading comma.
const char* kRequired =
    R"("mode":"toggle","language":"en","output":"paste","cleanup":true,)"
    R"("vadSensitivity":0.6,"silenceMs":700,"modelId":"base.en")";

// Takes field text rather than a Json value, because one case repeats `mode`, and a parsed object
// could not hold the key twice.
std::string config_args(const std::string& fields) {
  return R"({"config":{)" + fields + "}}";
}

// The seven required keys with one of them given another value.
std::string required_with(const std::string& key, const std::string& value) {
  // Going through Json replaces the key's value instead of giving the key twice. The value is
  // itself JSON text, so a string needs its own quotes: `"Toggle"` with them, `-5` without.
  Json config = Json::parse("{" + std::string(kRequired) + "}");
  config[key] = Json::parse(value);
  return Json{{"config", config}}.dump();
}

TEST(DictationCommands, GetConfigAfterStartupGivesTheDefaultsInTableOrder) {
  DictationFixture f;
  auto result = f.surface->call("get_config");
  ASSERT_TRUE(result.ok()) << result.error();
  // Comparing dumped text pins the key order and the number forms too, such as `1.0` rather than
  // `1`.
  EXPECT_EQ(result.value().dump(),
            R"({"device":null,"mode":"toggle","language":"en","output":"paste","cleanup":true,)"
            R"("vadSensitivity":0.6,"silenceMs":700,"modelId":"base.en",)"
            R"("hideWidgetWhenIdle":false,"ducking":"off","playCues":true,"cueVolume":1.0,)"
            R"("cueSound":"glass","cueDevice":null,"vocabulary":[],"replacements":[],)"
            R"("engineLocation":"local","remoteUrl":"","remoteApi":"whisper-server",)"
            R"("remoteModel":"whisper-1","remoteCaFile":"","remoteAllowHttp":false,)"
            R"("restoreClipboard":false})");
}

struct SetConfigCase {
  std::string arguments;
  std::string error;  // empty: accepted
};

// `count` JSON strings, comma-separated.
std::string words(int count) {
  std::string list;
  // words(2) gives `"w0","w1"`; the caller adds the brackets.
  for (int i = 0; i < count; ++i) list += (i ? ",\"w" : "\"w") + std::to_string(i) + "\"";
  return list;
}

TEST(DictationCommands, SetConfigTable) {
  // Faults inside the record carry this prefix. An absent or differently spelled `config` key is
  // reported with another message, as the last two rows show.
  const std::string invalid = "invalid args `config` for command `set_config`: ";
  // An unknown key is ignored, but a repeated one is refused. The record may also be an array,
  // read by position in the order of the defaults: null is the device, "continuous" the mode, "fr"
  // the language, and so on to "small" as the model, with the later fields left out. The plain
  // http address is refused even though that row leaves the engine location at its default, local.
  const std::vector<SetConfigCase> cases{
      {config_args(kRequired), ""},
      {config_args(std::string(kRequired) + R"(,"surprise":[1,{"x":2}])"), ""},
      {config_args(R"("output":"paste","cleanup":true,"vadSensitivity":0.6,"silenceMs":700,)"
                   R"("modelId":"base.en")"),
       invalid + "missing field `mode`"},
      {required_with("mode", R"("Toggle")"),
       invalid + "unknown variant `Toggle`, expected one of `push_to_talk`, `toggle`, `continuous`"},
      {required_with("silenceMs", "-5"),
       invalid + "invalid value: integer `-5`, expected u32"},
      {required_with("silenceMs", "700.5"),
       invalid + "invalid type: floating point `700.5`, expected u32"},
      {required_with("cleanup", "1"),
       invalid + "invalid type: integer `1`, expected a boolean"},
      {config_args(std::string(kRequired) + R"(,"mode":"continuous")"),
       invalid + "duplicate field `mode`"},
      {R"({"config":[null,"continuous","fr","type",false,0.2,900,"small"]})", ""},
      {R"({"config":5})", invalid + "invalid type: integer `5`, expected struct Config"},
      // The language goes into every request: a code, nothing else.
      {required_with("language", R"("pt-BR")"), ""},
      {required_with("language", R"("")"), ""},
      {required_with("language", R"("en\r\n--boundary\r\nContent-Disposition: form-data")"),
       invalid + "invalid language `en\r\n--boundary\r\nContent-Disposition: form-data`"},
      {required_with("language", "\"" + std::string(33, 'a') + "\""),
       invalid + "invalid language `" + std::string(33, 'a') + "`"},
      // The custom words' limits: the page keeps to them, the core insists.
      {config_args(std::string(kRequired) + R"(,"vocabulary":["Zelvik","Grüße"])"), ""},
      {config_args(std::string(kRequired) + R"(,"vocabulary":[)" + words(201) + "]"),
       invalid + "too many custom words: 201 (at most 200)"},
      {config_args(std::string(kRequired) + R"(,"vocabulary":[")" + std::string(61, 'w') + "\"]"),
       invalid + "custom word too long (at most 60 characters): `" + std::string(61, 'w') + "`"},
      // The remote server's address is checked whatever the engine location.
      {config_args(std::string(kRequired) +
                   R"(,"engineLocation":"remote","remoteUrl":"https://gpu-box.lan:8443")"),
       ""},
      {config_args(std::string(kRequired) + R"(,"remoteUrl":"http://gpu-box.lan:8080")"),
       invalid + "invalid remoteUrl `http://gpu-box.lan:8080`: plain http sends speech "
                 "unencrypted; allow it with remoteAllowHttp"},
      {config_args(std::string(kRequired) +
                   R"(,"remoteUrl":"http://gpu-box.lan:8080","remoteAllowHttp":true)"),
       ""},
      {R"({})", "command set_config missing required key config"},
      {R"({"Config":{}})", "command set_config missing required key config"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each row: the check after a refusal compares with the default Config,
    // which settings accepted by an earlier row would upset.
    DictationFixture f;
    auto result = f.surface->call("set_config", c.arguments);
    if (c.error.empty()) {
      // A wrong outcome ends the whole test here, so the rows after it are not run; a mere
      // difference in the error text lets the table go on.
      ASSERT_TRUE(result.ok()) << c.arguments << " -> " << result.error();
      EXPECT_EQ(result.value(), nullptr);
    } else {
      ASSERT_FALSE(result.ok()) << c.arguments;
      EXPECT_EQ(result.error(), c.error) << c.arguments;
      // A refused record leaves the live settings as they were.
      EXPECT_EQ(f.surface->call("get_config").value(), config_to_json(Config{}));
    }
  }
}

TEST(DictationCommands, SetConfigReplacesTheRecordAndReevaluatesTheWidgetWithoutAStatusEvent) {
  DictationFixture f;
  auto result = f.surface->call(
      "set_config", config_args(std::string(kRequired) +
                                R"(,"hideWidgetWhenIdle":true,"cueVolume":0.35,"device":"USB mic")"));
  ASSERT_TRUE(result.ok()) << result.error();
  auto config = f.surface->call("get_config").value();
  EXPECT_EQ(config.at("hideWidgetWhenIdle"), true);
  // The dumped text shows that the value comes back as it was written. A 32-bit float widened to
  // double would read 0.3499999940395355.
  EXPECT_EQ(config.at("cueVolume").dump(), "0.35");
  EXPECT_EQ(config.at("device"), "USB mic");
  EXPECT_TRUE(f.app->payloads("voice://status").empty());
  // Nothing is being recorded and `hideWidgetWhenIdle` is now on, so the one visibility call hides
  // the widget.
  EXPECT_EQ(f.app->visibility_calls(), std::vector<bool>{false});
  // The cue worker hears about the new cue settings.
  ASSERT_TRUE(f.wait_for_cue_states(1));
  EXPECT_FLOAT_EQ(f.cue_states().back().volume, 0.35f);
}

TEST(DictationCommands, OnlyAChangedInputDeviceRaisesTheDeviceGeneration) {
  DictationFixture f;
  auto& generation = f.dictation->shared()->device_generation;
  // Takes JSON text: bare `null`, or a name with its quotes. A failed ASSERT in here returns from
  // the lambda only, so the counts after it are still checked.
  auto set_device = [&](const std::string& device) {
    ASSERT_TRUE(
        f.surface->call("set_config", config_args(std::string(kRequired) + ",\"device\":" + device))
            .ok());
  };
  set_device("null");
  // The default device is already null, so setting null is no change.
  EXPECT_EQ(generation, 0u);
  set_device("\"USB mic\"");
  EXPECT_EQ(generation, 1u);
  set_device("\"USB mic\"");
  EXPECT_EQ(generation, 1u);
  set_device("\"usb mic\"");
  // Device names are compared with regard to case, so this counts as another device.
  EXPECT_EQ(generation, 2u);
  set_device("null");
  EXPECT_EQ(generation, 3u);
}

TEST(DictationCommands, Status) {
  DictationFixture f;
  // `modelId` is null while no engine runs, although the default settings name base.en.
  EXPECT_EQ(f.surface->call("status").value().dump(),
            R"({"armed":false,"recording":false,"busy":false,"engineRunning":false,)"
            R"("modelId":null})");
  // Asking for the status answers the caller only; no event goes out to the pages.
  EXPECT_TRUE(f.app->events().empty());
}

TEST(DictationCommands, PttSetWhileDisarmedDoesNothing) {
  DictationFixture f;
  // A press while disarmed is accepted and answered with null rather than an error, so the caller
  // needs no check of its own.
  EXPECT_EQ(f.surface->call("ptt_set", R"({"active":true})").value(), nullptr);
  EXPECT_TRUE(f.app->payloads("voice://status").empty());
  EXPECT_FALSE(f.dictation->shared()->recording);
  EXPECT_EQ(f.surface->call("ptt_set", "{}").error(),
            "command ptt_set missing required key active");
  EXPECT_EQ(f.surface->call("ptt_set", R"({"active":"yes"})").error(),
            "invalid args `active` for command `ptt_set`: invalid type: string \"yes\", expected "
            "a boolean");
}

TEST(DictationCommands, PttSetWhileArmedRecordsAndEmitsTheStatus) {
  DictationFixture f;
  // Only the flag is set, without a call to `arm()`: that is enough for `ptt_set` to start
  // recording.
  f.dictation->shared()->armed = true;
  ASSERT_TRUE(f.surface->call("ptt_set", R"({"active":true})").ok());
  auto statuses = f.app->payloads("voice://status");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].at("recording"), true);
  // The widget is shown as recording begins.
  EXPECT_EQ(f.app->visibility_calls(), std::vector<bool>{true});
  ASSERT_TRUE(f.wait_for_cue_states(1));
  EXPECT_TRUE(f.cue_states().back().active);
}

TEST(DictationCommands, StopListeningDisarmsWaitsForTheCueWorkerAndEmits) {
  DictationFixture f;
  f.dictation->shared()->armed = true;
  f.dictation->shared()->recording = true;
  ASSERT_TRUE(f.surface->call("stop_listening").ok());
  EXPECT_FALSE(f.dictation->shared()->armed);
  EXPECT_FALSE(f.dictation->shared()->recording);
  // Disarming and ending the recording are announced together, in one event.
  ASSERT_EQ(f.app->payloads("voice://status").size(), 1u);
  // stop() returned only after the worker answered the sync, which it does
  // after taking the state change queued before it.
  ASSERT_FALSE(f.cue_states().empty());
  EXPECT_FALSE(f.cue_states().back().active);
}

}  // namespace
}  // namespace deziv
