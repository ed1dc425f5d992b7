#pragma once

// Reading a whole file piece by piece, for digests and signatures of files
// too large to hold in memory.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

// Hands the file's bytes to `consume` in order, at most `chunk_size` at a
// time. Fails with `open_failure` or `read_failure` followed by the system's
// description.
Result<void> read_file_in_chunks(
    const std::filesystem::path& path, std::size_t chunk_size,
    const std::function<void(const unsigned char* data, std::size_t size)>& consume,
    std::string_view open_failure, std::string_view read_failure);

}  // namespace deziv
