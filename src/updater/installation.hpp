#pragma once

// The installation an update replaces: the folder that holds the running
// executable, with everything the program needs inside it (the engine in
// whisper-bin/ among them). An update swaps a new copy of the whole folder in
// at once, so the program never runs from a half-replaced installation.

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace deziv {

inline constexpr const char* kExecutableName = "zelvik-deziv";

struct Installation {
  std::filesystem::path dir;
  std::filesystem::path executable() const { return dir / kExecutableName; }
};

// The folder of the real path of the running executable.
Result<Installation> locate_installation();

// Whether an update may replace the installation, and if not, why.
enum class Replaceability {
  Yes,
  // A build folder or a copied executable: no whole installation to swap.
  NotAnInstallation,
  // Inside the system's folders or not the user's to write: the system's
  // package manager updates it.
  SystemOwned,
};

Replaceability replaceability(const Installation& installation,
                              const std::filesystem::path& system_root = "/usr");

// What the About card says in place of the install button for an
// installation of the system's.
inline constexpr const char* kUpdatedBySystem =
    "Installed by your system's package manager — update it there.";

// Fails, before anything is changed, when the installation cannot be
// replaced: it is not a complete installation (a build folder, say), or it
// belongs to the system: it lies inside `system_root` (/usr, where the
// system's package manager installs and which only it may change, even when
// root runs the program) or the user may not write it.
Result<void> check_replaceable(const Installation& installation,
                               const std::filesystem::path& system_root = "/usr");

// A fresh folder beside the installation, on the same file system so that a
// folder in it can be swapped with the installation. It is removed with
// everything in it when the object goes away.
class StagingFolder {
 public:
  static Result<StagingFolder> create_beside(const Installation& installation);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// What scripts/install and scripts/uninstall keep inside the installation folder.
inline constexpr const char* kInstallManifestName = "install-manifest";

// Makes what a descriptor holds durable: fsync(2) by default.
using SyncDescriptor = std::function<int(int fd)>;
int sync_descriptor(int fd);

// Writes one folder's entries through to the disk (not what they name).
Result<void> sync_folder(const std::filesystem::path& folder,
                         const SyncDescriptor& sync = sync_descriptor);

// Writes every file and folder under `folder` (itself included) through to
// the disk. Links are entries of their folder and go with it.
Result<void> sync_folder_tree(const std::filesystem::path& folder,
                              const SyncDescriptor& sync = sync_descriptor);

// Checks that `folder` holds the program's executable, carries the
// installation's manifest over, writes the new copy through to the disk, then
// exchanges the folder with the installation in one step and writes the
// exchange through too: afterwards `folder` holds the old copy. A power loss
// at any point leaves one whole copy in place, never short files.
Result<void> swap_into_place(const std::filesystem::path& folder, const Installation& installation,
                             const SyncDescriptor& sync = sync_descriptor);

}  // namespace deziv
