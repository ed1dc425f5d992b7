#pragma once

// Versions as Semantic Versioning 2.0 orders them: 0.3.10 is newer than
// 0.3.9, and a pre-release (0.4.0-beta.1) is older than its release.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace deziv {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> prerelease;
};

// Reads "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]"; build metadata is accepted
// and ignored, as it takes no part in the order. A single leading "v"
// ("v0.3.2") is allowed, since release feeds often name tags that way.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first, then a release above its pre-releases, then the
// pre-release identifiers one by one (numeric ones by value and below
// alphanumeric ones, the others by their ASCII text, a shorter list below a
// longer one that begins the same).
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
bool operator==(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace deziv
