/*
 * Streams a package from the server to a new file and to the signature verifier, within a size
 * limit. download_package hands the HTTP client two callbacks: one judges the announced size and
 * the free disk space, the other takes the body piece by piece. They share the open file and the
 * count of bytes received. An error from either is meant to end the transfer; the partial file is
 * not removed here.
 */
#include "updater/package_download.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/unique_fd.hpp"

namespace deziv {
namespace {

// Reads errno, so call it directly after the call that failed.
std::string save_failure() {
  return std::string("couldn't save the package: ") + std::strerror(errno);
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated.
Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(save_failure());
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Whole MiB, rounded up for what is needed and down for what is free, so
// that the two never read the same when there is not room.
std::string megabytes_needed(std::uint64_t bytes) {
  // One byte over 100 MiB reads "101 MB" here, while exactly 100 MiB free reads "100 MB".
  return std::to_string(bytes / (1 << 20) + (bytes % (1 << 20) != 0 ? 1 : 0)) + " MB";
}
std::string megabytes_free(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

Result<void> check_room(const PackageDownload& download, std::uint64_t package_size) {
  auto available = free_space(download.folder);
  if (!available) return Error{available.error()};
  // With 300 MiB installed, an 80 MiB package needs 80 + 300 = 380 MiB. With nothing installed it
  // needs 80 + 80 = 160 MiB.
  const std::uint64_t unpacked = std::max(download.installed_size, package_size);
  // Sizes near the limits of the type are not real sizes; saturate.
  const std::uint64_t needed =
      package_size > UINT64_MAX - unpacked ? UINT64_MAX : package_size + unpacked;
  if (available.value() >= needed) return {};
  return fail("there is not enough free space in " + download.folder.string() +
              " for the update: it needs " + megabytes_needed(needed) + ", and " +
              megabytes_free(available.value()) + " are free");
}

}  // namespace

Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) {
    return fail("couldn't learn the free space in " + folder.string() + ": " +
                std::strerror(errno));
  }
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize. The
  // cast comes first so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t folder_size(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    // Kept apart from `error`, which ends the loop: a file whose size cannot be read is skipped
    // and the walk goes on.
    std::error_code unreadable;
    if (entry->symlink_status(unreadable).type() != std::filesystem::file_type::regular) continue;
    const auto size = entry->file_size(unreadable);
    if (!unreadable) total += size;
  }
  return total;
}

Result<void> download_package(HttpClient& client, const PackageDownload& download,
                              MinisignVerifier& verifier) {
  // O_EXCL refuses a path that already exists, even as a link, so a second try needs the earlier
  // file gone.
  UniqueFd output(::open(download.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!output.valid()) return fail(save_failure());

  std::uint64_t received = 0;
  HttpStreamConsumer consumer{
      [&](std::uint64_t announced) -> Result<void> {
        if (announced > download.size_limit) return fail(package_too_large(download.size_limit));
        // An unknown length (0) may be anything up to the limit.
        return check_room(download, announced != 0 ? announced : download.size_limit);
      },
      [&](const char* data, std::size_t size) -> Result<void> {
        // `received` never exceeds the limit, so the subtraction cannot wrap, as adding `size`
        // first might. With a limit of 100 and 90 received, a piece of 20 is more than the 10 left
        // and is refused before any of it is written.
        if (size > download.size_limit - received) {
          return fail(package_too_large(download.size_limit));
        }
        received += size;
        if (auto written = write_all(output.get(), data, size); !written) return written;
        return verifier.add(reinterpret_cast<const unsigned char*>(data), size);
      },
  };
  HttpGetOptions options;
  options.subject = "download";
  options.accept = "application/octet-stream";
  options.status_failure = "Download request failed with status: ";
  if (auto fetched = client.get_stream(download.url, consumer, options); !fetched) {
    return fetched;
  }
  // Some file systems report a failed write only on close, so the result is checked here instead
  // of being left to the destructor.
  if (output.close() != 0) return fail(save_failure());
  return {};
}

}  // namespace deziv
