/*
 * Reads a file front to back through one reused buffer and passes each piece to a callback,
 * reporting open and read failures as a Result.
 */
#include "base/file_chunks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace deziv {

Result<void> read_file_in_chunks(
    const std::filesystem::path& path, std::size_t chunk_size,
    const std::function<void(const unsigned char* data, std::size_t size)>& consume,
    std::string_view open_failure, std::string_view read_failure) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(std::string(open_failure) + std::strerror(errno));
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::vector<unsigned char> buffer(chunk_size);
  while (true) {
    ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      // A signal interrupted the read before any byte arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return fail(std::string(read_failure) + std::strerror(errno));
    }
    if (count == 0) return {};
    // The next read overwrites the buffer, so the callback must copy whatever it keeps.
    consume(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace deziv
