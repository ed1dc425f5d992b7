#pragma once

// Unpacking an update package: a .tar.gz holding one top-level folder,
// "zelvik-deziv/", whose contents are a whole installation.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

inline constexpr std::string_view kPackageFolder = "zelvik-deziv";

// Whether an entry's path may be unpacked: relative, inside the package
// folder, free of "." and ".." parts. Returns the reason when not.
Result<void> check_entry_path(std::string_view path);

// Whether a symbolic link at `link_path` with this target stays inside the
// package folder once resolved.
Result<void> check_link_target(std::string_view link_path, std::string_view target);

// Unpacks the archive into `target` (an empty folder) and returns the path of
// the package folder in it. Refuses, before writing it, any entry that would
// land or point outside the package folder, and any entry that is not a
// file, folder or link. Modes come from the archive less the umask, never
// set-user-id or set-group-id.
Result<std::filesystem::path> unpack_package(const std::filesystem::path& archive,
                                             const std::filesystem::path& target);

}  // namespace deziv
