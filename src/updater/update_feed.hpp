#pragma once

// The update feed: a JSON document naming the newest release and where its
// package and signature are.
//
//   {"version": "0.4.0", "notes": "…", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
//
// "name" may stand in for "version"; "notes" and "pub_date" may be missing;
// "url" and "signature" may sit in the document itself instead of under
// "platforms". "signature" is Base64 of the package's .minisig file.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/semantic_version.hpp"

namespace deziv {

struct UpdateRelease {
  std::string version;  // as the feed writes it
  SemanticVersion semantic_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// The feed's name for the platform this program was built for
// ("linux-x86_64", "linux-aarch64"); empty when updates are not built for it.
std::string_view current_update_platform();

// Reads a feed; the package of `platform` is taken when the feed lists
// packages per platform.
Result<UpdateRelease> parse_update_feed(std::string_view text, std::string_view platform);

}  // namespace deziv
