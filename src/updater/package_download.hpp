#pragma once

// Downloading an update package beside the installation, bounded: no more
// than the size limit is ever written, the disk must have room for the
// package and its unpacked copy before the first byte is, and the signature
// is checked on the bytes as they arrive.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "net/http_client.hpp"
#include "updater/minisign.hpp"

namespace deziv {

struct PackageDownload {
  std::string url;
  // Created by the download; it must not exist yet.
  std::filesystem::path file;
  // The folder beside the installation, on the file system the package and
  // its unpacked copy go to; named when it has no room for them.
  std::filesystem::path folder;
  // What the installation being replaced takes: the new version unpacked is
  // taken to need as much, and at least as much as its package.
  std::uint64_t installed_size = 0;
  std::uint64_t size_limit = kPackageSizeLimit;
};

// Fetches the package into its file and hands every byte to `verifier` as
// it arrives; the caller then finishes the verifier. Fails before any of the
// body is written when the announced size is above the limit, or when the
// folder's file system lacks room for the package (its announced size, or
// the limit when the server does not say) and its unpacked copy; fails as
// soon as more than the limit arrives.
Result<void> download_package(HttpClient& client, const PackageDownload& download,
                              MinisignVerifier& verifier);

// What the user may still write to the file system holding `folder`.
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

// The sizes of the files below `folder` added up, links not followed; what
// cannot be read counts nothing.
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace deziv
