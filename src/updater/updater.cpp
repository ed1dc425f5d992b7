/*
 * Checks the feed for a newer release and puts its package in the place of the installation. build
 * refuses settings that cannot work, so check and install can rely on a parsed key, version and
 * platform. install goes through a staging folder beside the installation: download, signature,
 * identity, unpacking, swap, and last the trial. Each step runs only if the one before succeeded,
 * and up to the swap the work is done in the staging folder.
 */
#include "updater/updater.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/http_client.hpp"
#include "updater/package_archive.hpp"
#include "updater/package_download.hpp"
#include "updater/package_identity.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/update_trial.hpp"

namespace deziv {
namespace {

// The feed is a short document; anything far larger is not a feed.
constexpr std::size_t kFeedLimit = 1 << 20;

// Plain http is accepted only when the settings are for loopback.
HttpClient fetch_client(const UpdaterSettings& settings) {
  return HttpClient(HttpPolicy::network(settings.loopback ? "http,https" : "https"));
}

}  // namespace

// Everything that reads `settings` and `current_version` comes before they are moved into the
// updater.
Result<Updater> Updater::build(UpdaterSettings settings, std::string current_version) {
  Updater updater;
  if (auto allowed = check_update_address(settings.endpoint, settings); !allowed) {
    return fail("the update feed address is not allowed: " + allowed.error());
  }
  auto key = decode_public_key(settings.pubkey);
  if (!key) return Error{key.error()};
  auto current = parse_semantic_version(current_version);
  if (!current) return Error{current.error()};
  updater.platform_ = std::string(current_update_platform());
  if (updater.platform_.empty()) return fail("updates are not built for this platform");
  updater.settings_ = std::move(settings);
  updater.key_ = key.value();
  updater.current_ = std::move(current).value();
  updater.current_text_ = std::move(current_version);
  return updater;
}

Result<std::optional<UpdateRelease>> Updater::check() const {
  std::string feed;
  HttpStreamConsumer consumer{
      [](std::uint64_t) -> Result<void> { return {}; },
      [&](const char* data, std::size_t size) -> Result<void> {
        // Tested before appending, so the text in memory never exceeds 1 MiB, however much the
        // server sends.
        if (feed.size() + size > kFeedLimit) return fail("the update feed is too large");
        feed.append(data, size);
        return {};
      },
  };
  HttpGetOptions options;
  options.subject = "update feed";
  options.accept = "application/json";
  options.status_failure = "the update feed answered with status: ";
  if (auto fetched = fetch_client(settings_).get_stream(settings_.endpoint, consumer, options);
      !fetched) {
    return Error{fetched.error()};
  }
  auto release = parse_update_feed(feed, platform_);
  if (!release) return Error{release.error()};
  // An equal or older release is a success with nothing in it: while 0.4.0 runs, a feed naming
  // 0.4.0 or 0.3.9 offers no update.
  if (release.value().semantic_version <= current_) return std::optional<UpdateRelease>();
  return std::optional<UpdateRelease>(std::move(release).value());
}

Result<void> Updater::download(const std::string& url, const std::filesystem::path& file,
                               const Installation& installation, MinisignVerifier& verifier) const {
  // The feed chooses this address, so it has to pass the same check that build made for the feed's
  // own.
  if (auto allowed = check_update_address(url, settings_); !allowed) {
    return fail("the package address is not allowed: " + allowed.error());
  }
  PackageDownload download{url, file, installation.dir.parent_path(),
                           folder_size(installation.dir)};
  auto client = fetch_client(settings_);
  return download_package(client, download, verifier);
}

// Checks that need no network come first, so an installation that cannot be replaced or a
// signature that does not decode fails before any download.
Result<InstalledUpdate> Updater::install(const UpdateRelease& release,
                                               const Installation& installation) const {
  if (auto replaceable = check_replaceable(installation); !replaceable) {
    return Error{replaceable.error()};
  }
  auto signature = decode_signature(release.signature);
  if (!signature) return Error{signature.error()};

  auto staging = StagingFolder::create_beside(installation);
  if (!staging) return Error{staging.error()};
  // The descriptor stays open until install returns; without it, a program starting meanwhile
  // would take the folder for a leftover and remove it.
  auto held = hold_staging_folder(staging.value().path());
  if (!held) return Error{held.error()};
  const auto package = staging.value().path() / "package.tar.gz";
  auto verifier = MinisignVerifier::start(key_, signature.value());
  if (!verifier) return Error{verifier.error()};
  if (auto downloaded = download(release.url, package, installation, verifier.value());
      !downloaded) {
    return Error{downloaded.error()};
  }
  // Has to come before the package is opened and before its trusted comment is relied on.
  if (auto verified = verifier.value().finish(); !verified) return Error{verified.error()};
  // A good signature alone does not say which release was signed: a genuine package of another
  // version or platform is refused here.
  if (auto identity = check_package_identity(signature.value().trusted_comment,
                                             release.semantic_version, platform_);
      !identity) {
    return Error{identity.error()};
  }
  const auto unpack_dir = staging.value().path() / "unpacked";
  if (::mkdir(unpack_dir.c_str(), 0700) != 0) {
    return fail(std::string("couldn't unpack the package: ") + std::strerror(errno));
  }
  auto unpacked = unpack_package(package, unpack_dir);
  if (!unpacked) return Error{unpacked.error()};
  // Takes the unpacked folder's path; after the swap that same path holds the old installation,
  // which is why it is handed to begin_update_trial below.
  if (auto swapped = swap_into_place(unpacked.value(), installation); !swapped) {
    return Error{swapped.error()};
  }
  // The old copy now sits in the staging folder; kept beside the
  // installation, it can come back if the new version does not start.
  auto kept = begin_update_trial(installation, unpacked.value(), release.version, current_text_);
  // The new version is already in place, so a failure here is only reported, and the caller learns
  // from on_trial that there is no trial to watch.
  if (!kept) std::fprintf(stderr, "the update is not on trial: %s\n", kept.error().c_str());
  return InstalledUpdate{installation.executable(), kept.ok()};
}

}  // namespace deziv
