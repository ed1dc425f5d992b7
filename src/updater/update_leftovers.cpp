#include "updater/update_leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace deziv {
namespace {

// mkdtemp fills its six X with letters and digits.
constexpr std::size_t kUniqueLength = 6;

bool is_staging_folder_name(std::string_view name, const std::string& prefix) {
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

UniqueFd open_folder(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

Result<UniqueFd> hold_staging_folder(const std::filesystem::path& folder) {
  UniqueFd fd = open_folder(folder);
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0) {
    return fail(std::string("couldn't use the staging folder: ") + std::strerror(errno));
  }
  return fd;
}

void remove_update_leftovers(const Installation& installation) {
  const std::string prefix = "." + installation.dir.filename().string() + "-update-";
  std::error_code error;
  for (std::filesystem::directory_iterator entry(installation.dir.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    if (!is_staging_folder_name(entry->path().filename().string(), prefix)) continue;
    // Opening refuses a link, and a folder an install holds is left to it.
    // Holding it while removing makes an install that has only just made it
    // wait, and then fail at the folder being gone, rather than write into
    // it half removed.
    UniqueFd folder = open_folder(entry->path());
    if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry->path(), ignored);
  }
}

void remove_update_leftovers() {
  auto installation = locate_installation();
  if (!installation) return;
  // A build folder or a copied program has no installation whose folders
  // could lie beside it.
  if (replaceability(installation.value()) == Replaceability::NotAnInstallation) return;
  remove_update_leftovers(installation.value());
}

}  // namespace deziv
