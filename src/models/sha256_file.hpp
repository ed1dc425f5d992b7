#pragma once

// SHA-256 of a file on disk, read in fixed pieces so that a model of several
// hundred megabytes is never held in memory.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

inline constexpr std::size_t kHashBufferSize = 65536;

// The digest as 64 lower-case hexadecimal digits. Fails with
// "couldn't open for hashing: {error}" or "hash read error: {error}".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Whether two hexadecimal digests are the same, ignoring ASCII letter case.
bool digests_match(std::string_view a, std::string_view b);

}  // namespace deziv
