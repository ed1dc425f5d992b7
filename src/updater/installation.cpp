/*
 * Decides whether the running copy of the program can be replaced, and exchanges its folder for a
 * new one. locate_installation() finds the folder, check_replaceable() turns the verdict of
 * replaceability() into a message, and StagingFolder gives the new copy a place beside it.
 * swap_into_place() then completes the copy, syncs it, exchanges the folders and syncs their
 * parents, and depends on that order to survive a power loss.
 */
#include "updater/installation.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/app_paths.hpp"
#include "base/unique_fd.hpp"

namespace deziv {
namespace {

std::string os_error(std::string_view context) {
  return std::string(context) + std::strerror(errno);
}

// Follows links, so a link to an executable file counts. The regular-file test is needed because a
// folder can pass X_OK as well.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<Installation> locate_installation() {
  std::error_code error;
  // Resolves the kernel's link for this process, so a start through a command link still yields
  // the folder with the real file.
  auto executable = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return fail("couldn't locate the running program: " + error.message());
  return Installation{executable.parent_path()};
}

Replaceability replaceability(const Installation& installation,
                              const std::filesystem::path& system_root) {
  // Only a folder with the engine inside is a whole installation; a build
  // folder or a copied executable must never be swapped out.
  if (!is_executable_file(installation.executable()) ||
      !is_executable_file(installation.dir / "whisper-bin" / "whisper-server")) {
    return Replaceability::NotAnInstallation;
  }
  auto parent = installation.dir.parent_path();
  // With /usr as root, /usr/lib/app gives lib/app and counts as the system's; /home/me/app gives
  // ../home/me/app and doesn't. The paths are compared as text, without looking at the disk.
  auto inside_system = installation.dir.lexically_relative(system_root);
  bool system_owned = !inside_system.empty() && *inside_system.begin() != "..";
  // The parent must be writable too: the staging folder is created there and the exchange changes
  // its entries.
  if (system_owned || ::access(installation.dir.c_str(), W_OK) != 0 ||
      ::access(parent.c_str(), W_OK) != 0) {
    return Replaceability::SystemOwned;
  }
  return Replaceability::Yes;
}

Result<void> check_replaceable(const Installation& installation,
                               const std::filesystem::path& system_root) {
  switch (replaceability(installation, system_root)) {
    case Replaceability::NotAnInstallation:
      return fail(std::string(kProductName) + " in " + installation.dir.string() +
                  " is not an installed copy, so it can't be updated in place.");
    case Replaceability::SystemOwned:
      return fail(std::string(kProductName) + " is installed in " + installation.dir.string() +
                  ", which only the system can change. Update it with your system's package "
                  "manager.");
    case Replaceability::Yes:
      break;
  }
  return {};
}

Result<StagingFolder> StagingFolder::create_beside(const Installation& installation) {
  // For /opt/app this is /opt/.app-update-XXXXXX; mkdtemp overwrites the six X's in place, so
  // `pattern` ends up as the real name.
  std::string pattern = (installation.dir.parent_path() /
                         ("." + installation.dir.filename().string() + "-update-XXXXXX"))
                            .string();
  if (!::mkdtemp(pattern.data())) return fail(os_error("couldn't create the staging folder: "));
  return StagingFolder(pattern);
}

// Empties the source, whose destructor would otherwise remove the folder that now belongs to this
// object.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // After a swap with a folder in here, this removes the old copy. Errors are dropped, as a
  // destructor can't return them.
  std::filesystem::remove_all(path_, ignored);
}

int sync_descriptor(int fd) {
  return ::fsync(fd);
}

namespace {

Result<void> sync_path(const std::filesystem::path& path, bool folder, const SyncDescriptor& sync) {
  // O_NOFOLLOW refuses a path whose last part is a link, and O_DIRECTORY one that isn't a folder.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid() || sync(fd.get()) != 0) {
    return fail(os_error("couldn't write " + path.string() + " to the disk: "));
  }
  return {};
}

}  // namespace

Result<void> sync_folder(const std::filesystem::path& folder, const SyncDescriptor& sync) {
  return sync_path(folder, true, sync);
}

Result<void> sync_folder_tree(const std::filesystem::path& folder, const SyncDescriptor& sync) {
  // Each file as the walk meets it; the folders after, deepest first, so that
  // a folder's entries are written after what they name.
  std::vector<std::filesystem::path> folders{folder};
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator walk(folder, error), end;
       !error && walk != end; walk.increment(error)) {
    // Looks at the entry itself, not at a link's target, so links match neither branch.
    const auto status = walk->symlink_status(error);
    if (error) break;
    if (std::filesystem::is_directory(status)) {
      folders.push_back(walk->path());
    } else if (std::filesystem::is_regular_file(status)) {
      if (auto synced = sync_path(walk->path(), false, sync); !synced) return synced;
    }
  }
  if (error) return fail("couldn't write " + folder.string() + " to the disk: " + error.message());
  // The walk lists a folder before its contents, so a, a/b, a/b/c are synced as a/b/c, a/b, a.
  for (auto deepest = folders.rbegin(); deepest != folders.rend(); ++deepest) {
    if (auto synced = sync_path(*deepest, true, sync); !synced) return synced;
  }
  return {};
}

Result<void> swap_into_place(const std::filesystem::path& folder,
                             const Installation& installation, const SyncDescriptor& sync) {
  if (!is_executable_file(folder / kExecutableName)) {
    return fail(std::string("the package holds no executable ") + kExecutableName);
  }
  // The installation's manifest lists what scripts/install put outside the
  // folder (menu entry, icons, command link), which scripts/uninstall removes
  // later: it stays with the installation.
  const auto manifest = installation.dir / kInstallManifestName;
  std::error_code error;
  // An installation without a manifest is no error. The copy comes before the sync, so it is
  // written through with the rest.
  if (std::filesystem::is_regular_file(manifest, error)) {
    std::filesystem::copy_file(manifest, folder / kInstallManifestName,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail("couldn't keep the installation's manifest: " + error.message());
  }
  // Written back only later, the new files could be empty or short after a
  // power loss that the exchange below outlived.
  if (auto synced = sync_folder_tree(folder, sync); !synced) return synced;
  // Both paths must exist on one file system. A failed exchange leaves the installation as it was.
  if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, installation.dir.c_str(), RENAME_EXCHANGE) !=
      0) {
    return fail(os_error("couldn't swap the new version into place: "));
  }
  // The exchange itself lives in the folders that hold the two copies.
  if (auto synced = sync_path(installation.dir.parent_path(), true, sync); !synced) return synced;
  // A folder inside a staging folder, such as /opt/.app-update-a1b2c3/new for /opt/app, has
  // another parent whose entry changed as well.
  if (folder.parent_path() != installation.dir.parent_path()) {
    return sync_path(folder.parent_path(), true, sync);
  }
  return {};
}

}  // namespace deziv
