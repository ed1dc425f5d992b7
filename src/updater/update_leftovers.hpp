#pragma once

// What an install cut short leaves beside the installation. An install works
// in a staging folder there (StagingFolder), which goes when the install
// ends, whichever way it ends; a crash, a kill or a power cut leaves it
// behind with a package and perhaps half an unpacked copy in it, which
// nothing else would ever remove.

#include <filesystem>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "updater/installation.hpp"

namespace deziv {

// Marks a staging folder as in use for as long as the descriptor stays open,
// so that a program starting meanwhile (in another session of the user, say)
// leaves it alone.
Result<UniqueFd> hold_staging_folder(const std::filesystem::path& folder);

// Removes every staging folder beside `installation` that no install holds:
// only folders named as StagingFolder names them
// (".<installation folder name>-update-" and six letters or digits), never a
// link or anything else beside it. What cannot be removed stays for the next
// start.
void remove_update_leftovers(const Installation& installation);

// The same beside the running program's installation, when it is a whole
// installation; for start-up.
void remove_update_leftovers();

}  // namespace deziv
