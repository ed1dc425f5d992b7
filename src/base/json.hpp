#pragma once

// Every JSON value the program writes keeps its keys in insertion order: the
// pages and the tests read records with their keys in a fixed order.

#include <nlohmann/json.hpp>

namespace deziv {

using Json = nlohmann::ordered_json;

// A 32-bit float as the JSON number with the fewest digits that reads back as
// the same float: 0.6f is written 0.6, not 0.6000000238418579.
Json json_float(float value);

}  // namespace deziv
