/*
 * Stores each phrase on disk as two files that share an id: a recording and the reason it failed.
 * The recording decides whether a phrase exists, and each listing reads the folder afresh, so no
 * index in memory has to match the disk. Public methods that touch the files hold mutex_ for the
 * whole call, while path_of, read_all and remove_files take no lock themselves, because their
 * callers already hold it and it is not recursive.
 */
#include "audio/unsent_phrases.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/wav_encoding.hpp"

namespace deziv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordingSuffix = ".wav";
constexpr std::string_view kReasonSuffix = ".reason";
constexpr std::size_t kWavHeaderBytes = 44;
// Two bytes for each mono sample, so 32000 bytes make one second.
constexpr double kBytesPerSecond = kTargetSampleRate * 2.0;

std::int64_t milliseconds_of(UnsentPhrases::Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

// Ids are the time a phrase was kept in milliseconds, with "-N" where two
// came in the same millisecond: digits and one dash, never a path.
bool valid_id(std::string_view id) {
  // Only the first dash splits the id: "12-3-4" gives "12" and "3-4", and the second part then
  // fails the digit test.
  const std::size_t dash = id.find('-');
  auto digits = [](std::string_view part) {
    // Eighteen digits fit in a signed 64-bit integer, so std::stoll in read_all cannot go out of
    // range on an accepted id.
    return !part.empty() && part.size() <= 18 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos) return digits(id);
  return digits(id.substr(0, dash)) && digits(id.substr(dash + 1));
}

// The caller makes sure that at + 3 is inside the vector. The top byte is cast before its shift
// because it could otherwise reach the sign bit of an int.
std::uint32_t little_endian_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The header the program writes (encode_wav), with its data running to the
// end of the file.
bool is_kept_recording(const std::vector<std::uint8_t>& bytes) {
  // Encoding no samples yields just the header, built once and used as the pattern to compare
  // with.
  static const std::vector<std::uint8_t> silence_header = encode_wav({});
  if (bytes.size() < kWavHeaderBytes) return false;
  // Everything but the two sizes, which depend on the length.
  for (std::size_t i = 0; i < kWavHeaderBytes; ++i) {
    const bool size_field = (i >= 4 && i < 8) || (i >= 40 && i < 44);
    if (!size_field && bytes[i] != silence_header[i]) return false;
  }
  const std::uint32_t data = little_endian_u32(bytes, 40);
  // A file of 1044 bytes must state 1000 data bytes at offset 40 and 1036 at offset 4. A recording
  // that was cut short or had bytes appended fails here, as does an odd length, since a sample
  // takes two bytes.
  return data == bytes.size() - kWavHeaderBytes && data % 2 == 0 &&
         little_endian_u32(bytes, 4) == bytes.size() - 8;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("couldn't read the kept phrase: ") + std::strerror(errno));
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Written under a temporary name and renamed, owner only, so a phrase is
// either there whole or not at all.
Result<void> write_private(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The name ends in ".part", so read_all, which looks at the last extension, passes over a
  // leftover from an interrupted write.
  const fs::path temporary = path.string() + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::string("couldn't keep the phrase: ") + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write() may take fewer bytes than offered, so each turn continues from where the last one
    // ended; an interrupted call is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied before close() and unlink(), either of which may change errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail("couldn't keep the phrase: " + reason);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return fail(std::string("couldn't keep the phrase: ") + std::strerror(errno));
  }
  // Renaming replaces an existing file in one step, which lets set_reason swap a reason without a
  // moment where it is missing. It comes after the flush so that the final name does not appear
  // before its bytes are on disk.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return fail(std::string("couldn't keep the phrase: ") + std::strerror(errno));
  }
  return {};
}

Result<void> make_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("couldn't keep the phrase: " + error.message());
  ::chmod(folder.c_str(), 0700);
  return {};
}

}  // namespace

Json unsent_phrase_to_json(const UnsentPhrase& phrase) {
  return Json{{"id", phrase.id},
              {"seconds", phrase.seconds},
              {"when", milliseconds_of(phrase.when)},
              {"reason", phrase.reason}};
}

UnsentPhrases::UnsentPhrases(fs::path folder) : folder_(std::move(folder)) {}

Result<fs::path> UnsentPhrases::path_of(std::string_view id) const {
  // The id becomes part of a file name, so it is checked before any path is built from it.
  if (!valid_id(id)) return fail("no kept phrase `" + std::string(id) + "`");
  return folder_ / (std::string(id) + std::string(kRecordingSuffix));
}

Result<std::string> UnsentPhrases::keep(std::span<const std::uint8_t> wav, std::string_view reason,
                                        Clock::time_point when) {
  std::lock_guard lock(mutex_);
  if (auto made = make_private_folder(folder_); !made) return Error{made.error()};
  const std::string stem = std::to_string(milliseconds_of(when));
  std::string id = stem;
  // If 1700 is taken, 1700-1 is tried, then 1700-2. The lock is held from this check until the
  // files are written, so two calls on this object cannot choose the same id.
  for (int n = 1; fs::exists(folder_ / (id + std::string(kRecordingSuffix))); ++n) {
    id = stem + "-" + std::to_string(n);
  }
  const std::span<const std::uint8_t> reason_bytes(
      reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  // The reason goes first because a phrase is listed as soon as its recording exists. If the
  // recording then fails, remove_files clears the reason left behind.
  if (auto written = write_private(folder_ / (id + std::string(kReasonSuffix)), reason_bytes);
      !written) {
    return Error{written.error()};
  }
  if (auto written = write_private(folder_ / (id + std::string(kRecordingSuffix)), wav); !written) {
    remove_files(id);
    return Error{written.error()};
  }
  // Past the newest 20, the oldest go.
  std::vector<UnsentPhrase> kept = read_all([](const std::string&) {});
  // read_all sorts newest first, so everything from index 20 on is the oldest.
  for (std::size_t i = kMostUnsentPhrases; i < kept.size(); ++i) remove_files(kept[i].id);
  return id;
}

std::vector<UnsentPhrase> UnsentPhrases::read_all(const LogLine& log) {
  std::vector<UnsentPhrase> phrases;
  std::error_code error;
  // With the error code, a folder that does not exist yet yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    const fs::path& path = entry.path();
    if (path.extension() != kRecordingSuffix) continue;
    const std::string id = path.stem().string();
    // A file whose name is no valid id is not opened; the failure put in its place leads to the
    // same skip as a bad recording.
    auto bytes = valid_id(id) ? read_file(path) : Result<std::vector<std::uint8_t>>(fail(""));
    if (!bytes || !is_kept_recording(bytes.value())) {
      const std::string name = path.filename().string();
      if (std::find(reported_.begin(), reported_.end(), name) == reported_.end()) {
        reported_.push_back(name);
        log("Skipped " + name + " in the kept phrases: it is not a recording this program kept.");
      }
      continue;
    }
    UnsentPhrase phrase;
    phrase.id = id;
    phrase.seconds = (bytes.value().size() - kWavHeaderBytes) / kBytesPerSecond;
    // The time comes from the id, not from the file's timestamp: "1700-2" gives 1700 ms. Without a
    // dash, find returns npos and substr takes the whole id.
    phrase.when = Clock::time_point(std::chrono::milliseconds(std::stoll(id.substr(0, id.find('-')))));
    // A missing reason file leaves the reason empty and the phrase still listed.
    if (std::ifstream reason(folder_ / (id + std::string(kReasonSuffix))); reason) {
      phrase.reason.assign(std::istreambuf_iterator<char>(reason), {});
    }
    phrases.push_back(std::move(phrase));
  }
  std::sort(phrases.begin(), phrases.end(), [](const UnsentPhrase& a, const UnsentPhrase& b) {
    return a.when != b.when ? a.when > b.when : a.id > b.id;
  });
  return phrases;
}

std::vector<UnsentPhrase> UnsentPhrases::list(const LogLine& log, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<UnsentPhrase> phrases = read_all(log);
  std::erase_if(phrases, [&](const UnsentPhrase& phrase) {
    // A phrase exactly seven days old still stays. Expired ones lose their files here as well as
    // their place in the list.
    if (now - phrase.when <= kUnsentPhraseLife) return false;
    remove_files(phrase.id);
    return true;
  });
  return phrases;
}

Result<std::vector<std::uint8_t>> UnsentPhrases::recording(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto path = path_of(id);
  if (!path) return Error{path.error()};
  if (!fs::exists(path.value())) return fail("no kept phrase `" + std::string(id) + "`");
  return read_file(path.value());
}

// A malformed id is ignored, and so is a failed write, as the caller gets no result.
void UnsentPhrases::set_reason(std::string_view id, std::string_view reason) {
  std::lock_guard lock(mutex_);
  if (!valid_id(id)) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reason.data()),
                                            reason.size());
  (void)write_private(folder_ / (std::string(id) + std::string(kReasonSuffix)), bytes);
}

Result<void> UnsentPhrases::discard(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto path = path_of(id);
  if (!path) return Error{path.error()};
  if (!fs::exists(path.value())) return fail("no kept phrase `" + std::string(id) + "`");
  remove_files(id);
  return {};
}

// Errors are ignored, so a missing file does not keep the other from being removed. The recording
// goes first: a stop in between leaves only a reason, which read_all does not list.
void UnsentPhrases::remove_files(std::string_view id) {
  std::error_code ignored;
  fs::remove(folder_ / (std::string(id) + std::string(kRecordingSuffix)), ignored);
  fs::remove(folder_ / (std::string(id) + std::string(kReasonSuffix)), ignored);
}

}  // namespace deziv
