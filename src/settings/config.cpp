/*
 * Turns the settings record into JSON and back. Decoding is driven by one table that pairs each
 * key with a decoder for its member: an object is matched to it by key, an array by position. Both
 * paths fill a local copy of the defaults and stop at the first value that fails, so the caller
 * gets a complete record or an error, not a half-filled one. Encoding doesn't use the table, so a
 * new setting has to be added in both places.
 */
#include "settings/config.hpp"

#include <functional>
#include <vector>

#include "base/json_decode.hpp"

namespace deziv {
namespace {

// An unset text becomes null, so its key is still present in the object.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// One field of the record: its key, whether set_config must carry it, and
// how to decode it into the record.
struct Field {
  std::string_view key;
  bool required;
  std::function<Result<void>(const Json&, Config&)> decode;
};

// Ties a decoder to the member it fills, which gives fields of different types the one signature
// the table needs. The member is assigned only once decoding has succeeded; on an error it keeps
// its earlier value.
template <typename T, typename Decode>
std::function<Result<void>(const Json&, Config&)> into(T Config::*member, Decode decode) {
  return [member, decode](const Json& value, Config& config) -> Result<void> {
    auto decoded = decode(value);
    if (!decoded) return Error{decoded.error()};
    config.*member = std::move(decoded).value();
    return {};
  };
}

template <typename Enum, std::size_t N>
auto enum_decoder(const std::array<std::string_view, N>& names) {
  // The names are held by reference while the table lives on in a static, so only arrays of static
  // storage may be passed, as the header's name lists are.
  return [&names](const Json& value) { return decode_enum<Enum>(value, names); };
}

// One item that isn't text fails the whole list. An empty array is valid and gives an empty list.
Result<std::vector<std::string>> decode_string_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> list;
  for (const Json& item : value) {
    auto text = decode_string(item);
    if (!text) return Error{text.error()};
    list.push_back(std::move(text).value());
  }
  return list;
}

Result<std::vector<Replacement>> decode_replacements(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<Replacement> list;
  for (const Json& item : value) {
    if (!item.is_object()) return invalid_type(item, "struct Replacement");
    Replacement replacement;
    // `from` is looked at first, so an empty object is reported as missing `from`. Keys other than
    // these two are ignored.
    for (auto [key, member] : {std::pair{"from", &Replacement::from}, std::pair{"to", &Replacement::to}}) {
      if (!item.contains(key)) return fail("missing field `" + std::string(key) + "`");
      auto text = decode_string(item.at(key));
      if (!text) return Error{text.error()};
      replacement.*member = std::move(text).value();
    }
    list.push_back(std::move(replacement));
  }
  return list;
}

// The array form of the record predates the custom words, the replacements
// and the remote engine, which only the object form carries.
constexpr std::size_t kArrayFields = 14;

// Row order is part of the array form: element i is decoded by row i. The first fourteen rows must
// therefore keep their places, and new settings belong after them. The table is built on the first
// call and shared from then on.
const std::vector<Field>& fields() {
  static const std::vector<Field> table{
      {"device", false, into(&Config::device, decode_optional_string)},
      {"mode", true, into(&Config::mode, enum_decoder<Mode>(kModeNames))},
      {"language", true, into(&Config::language, decode_string)},
      {"output", true, into(&Config::output, enum_decoder<OutputMode>(kOutputModeNames))},
      {"cleanup", true, into(&Config::cleanup, decode_bool)},
      {"vadSensitivity", true, into(&Config::vad_sensitivity, decode_f32)},
      {"silenceMs", true, into(&Config::silence_ms, decode_u32)},
      {"modelId", true, into(&Config::model_id, decode_string)},
      {"hideWidgetWhenIdle", false, into(&Config::hide_widget_when_idle, decode_bool)},
      {"ducking", false, into(&Config::ducking, enum_decoder<Ducking>(kDuckingNames))},
      {"playCues", false, into(&Config::play_cues, decode_bool)},
      {"cueVolume", false, into(&Config::cue_volume, decode_f32)},
      {"cueSound", false, into(&Config::cue_sound, enum_decoder<CueSound>(kCueSoundNames))},
      {"cueDevice", false, into(&Config::cue_device, decode_optional_string)},
      {"vocabulary", false, into(&Config::vocabulary, decode_string_list)},
      {"replacements", false, into(&Config::replacements, decode_replacements)},
      {"engineLocation", false,
       into(&Config::engine_location, enum_decoder<EngineLocation>(kEngineLocationNames))},
      {"remoteUrl", false, into(&Config::remote_url, decode_string)},
      {"remoteApi", false, into(&Config::remote_api, enum_decoder<RemoteApi>(kRemoteApiNames))},
      {"remoteModel", false, into(&Config::remote_model, decode_string)},
      {"remoteCaFile", false, into(&Config::remote_ca_file, decode_string)},
      {"remoteAllowHttp", false, into(&Config::remote_allow_http, decode_bool)},
      {"restoreClipboard", false, into(&Config::restore_clipboard, decode_bool)},
  };
  return table;
}

// The values that set_config leaves at these when absent differ from the
// core's start-up defaults only in device/cueDevice being unset, which the
// start-up defaults share; so a default Config is the base for both.
Config absent_defaults() { return Config{}; }

Result<Config> from_object(const Json& object) {
  Config config = absent_defaults();
  const auto& table = fields();
  std::vector<bool> seen(table.size(), false);
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      // A key that matches no row runs through the loop without effect, which is how unknown keys
      // are skipped.
      if (table[i].key != key) continue;
      auto applied = table[i].decode(value, config);
      if (!applied) return Error{applied.error()};
      seen[i] = true;
      break;
    }
  }
  // This runs after the values are decoded, so a bad value is reported ahead of a missing key.
  // Among several missing keys, the earliest row is named.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].required && !seen[i]) {
      return fail("missing field `" + std::string(table[i].key) + "`");
    }
  }
  return config;
}

Result<Config> from_array(const Json& array) {
  const auto& table = fields();
  std::size_t required = 0;
  for (const auto& field : table) {
    // An array can't skip a position, so the last required row sets the shortest length. That is
    // modelId at index 7, giving 8: seven elements fail, while eight leave the remaining fields at
    // their defaults.
    if (field.required) required = &field - table.data() + 1;
  }
  if (array.size() < required) {
    return fail("invalid length " + std::to_string(array.size()) +
                ", expected struct Config with " + std::to_string(kArrayFields) + " elements");
  }
  // This limit also keeps the index below within the table. A required row after the fourteenth
  // would make every array fail, either here or in the check above.
  if (array.size() > kArrayFields) {
    return fail("invalid length " + std::to_string(array.size()) +
                ", expected fewer elements in array");
  }
  Config config = absent_defaults();
  for (std::size_t i = 0; i < array.size(); ++i) {
    auto applied = table[i].decode(array[i], config);
    if (!applied) return Error{applied.error()};
  }
  return config;
}

}  // namespace

// Every key is written even when its value is the default, and spelled as in the table, so the
// result has all the keys that from_object requires.
Json config_to_json(const Config& config) {
  Json json = Json::object();
  json["device"] = optional_text(config.device);
  json["mode"] = wire_name(config.mode);
  json["language"] = config.language;
  json["output"] = wire_name(config.output);
  json["cleanup"] = config.cleanup;
  json["vadSensitivity"] = json_float(config.vad_sensitivity);
  json["silenceMs"] = config.silence_ms;
  json["modelId"] = config.model_id;
  json["hideWidgetWhenIdle"] = config.hide_widget_when_idle;
  json["ducking"] = wire_name(config.ducking);
  json["playCues"] = config.play_cues;
  json["cueVolume"] = json_float(config.cue_volume);
  json["cueSound"] = wire_name(config.cue_sound);
  json["cueDevice"] = optional_text(config.cue_device);
  json["vocabulary"] = config.vocabulary;
  // Starting from an array makes an empty list come out as [] instead of null.
  Json replacements = Json::array();
  for (const Replacement& replacement : config.replacements) {
    replacements.push_back({{"from", replacement.from}, {"to", replacement.to}});
  }
  json["replacements"] = std::move(replacements);
  json["engineLocation"] = wire_name(config.engine_location);
  json["remoteUrl"] = config.remote_url;
  json["remoteApi"] = wire_name(config.remote_api);
  json["remoteModel"] = config.remote_model;
  json["remoteCaFile"] = config.remote_ca_file;
  json["remoteAllowHttp"] = config.remote_allow_http;
  json["restoreClipboard"] = config.restore_clipboard;
  return json;
}

Result<Config> config_from_json(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return invalid_type(value, "struct Config");
}

}  // namespace deziv
