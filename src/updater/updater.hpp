#pragma once

// The updater: asks the feed for the newest release and installs its signed
// package in place of the running installation.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/semantic_version.hpp"
#include "updater/update_feed.hpp"
#include "updater/updater_settings.hpp"

namespace deziv {

inline constexpr const char* kFeedPath = "/latest-voice.json";

struct InstalledUpdate {
  std::filesystem::path executable;
  // Whether the previous installation was kept for a trial of the new one;
  // the update stands without it when it could not be.
  bool on_trial = false;
};

class Updater {
 public:
  // Fails when the settings cannot work: an address that is not allowed, a
  // public key that does not read, a running version that is not a semantic
  // version, a platform with no packages.
  static Result<Updater> build(UpdaterSettings settings, std::string current_version);

  const std::string& current_version() const { return current_text_; }

  // The release the feed offers when it is newer than the running version.
  // Fails when the feed cannot be fetched or read or has no package for this
  // platform.
  Result<std::optional<UpdateRelease>> check() const;

  // Downloads the release's package beside the installation (bounded, see
  // package_download.hpp), checks its signature, unpacks it and swaps it in
  // for the installation, keeping the previous installation beside it with
  // the new version on trial (see update_trial.hpp). Nothing is unpacked
  // unless the signature holds and its trusted comment names this release
  // and platform (package_identity.hpp), and the installation is left as it
  // was on any failure.
  Result<InstalledUpdate> install(const UpdateRelease& release,
                                  const Installation& installation) const;

 private:
  Updater() = default;

  Result<void> download(const std::string& url, const std::filesystem::path& file,
                        const Installation& installation, MinisignVerifier& verifier) const;

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  SemanticVersion current_;
  std::string current_text_;
  std::string platform_;
};

}  // namespace deziv
