#pragma once

// What a signed update package says it is. A signature alone proves only
// that the release key signed the bytes; whoever serves the feed could still
// offer an older signed package as the newest. So scripts/package writes the
// package's version and platform into minisign's trusted comment, which the
// global signature covers, in one form:
//
//   zelvik-deziv VERSION PLATFORM        e.g. "zelvik-deziv 0.3.3 linux-x86_64"
//
// with PLATFORM as the feed names it (current_update_platform()), and the
// updater takes a package only when that comment names the release the feed
// offered and this platform.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/semantic_version.hpp"

namespace deziv {

// The trusted comment of the package of `version` for `platform`.
std::string package_trusted_comment(std::string_view version, std::string_view platform);

// Fails with "the package is signed for another version" unless `comment`
// (a verified trusted comment) is in the form above and names `offered` (as
// Semantic Versioning orders versions, so "0.3.3" in the comment is the
// feed's "v0.3.3") and `platform`.
Result<void> check_package_identity(std::string_view comment, const SemanticVersion& offered,
                                    std::string_view platform);

}  // namespace deziv
