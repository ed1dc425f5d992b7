#pragma once

// Phrases whose transcription failed, kept as the WAV files that were sent,
// so that the user can send them again instead of saying them again. They
// live in a folder of their own (owner only), the newest 20 at most, each
// for 7 days; a file the folder holds that is not such a recording is
// passed over, not read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace deziv {

inline constexpr std::size_t kMostUnsentPhrases = 20;
inline constexpr auto kUnsentPhraseLife = std::chrono::hours(24 * 7);

struct UnsentPhrase {
  std::string id;
  double seconds = 0;
  std::chrono::system_clock::time_point when;
  std::string reason;
};

// {"id", "seconds", "when" (milliseconds since 1970), "reason"}.
Json unsent_phrase_to_json(const UnsentPhrase& phrase);

class UnsentPhrases {
 public:
  using Clock = std::chrono::system_clock;
  using LogLine = std::function<void(const std::string&)>;

  explicit UnsentPhrases(std::filesystem::path folder);

  // Keeps a 16 kHz mono 16-bit WAV recording with the reason it was not
  // transcribed, and lets the oldest go past the 20 most recent. Gives the
  // phrase's id.
  Result<std::string> keep(std::span<const std::uint8_t> wav, std::string_view reason,
                           Clock::time_point when = Clock::now());

  // Newest first. Phrases older than 7 days are removed; each file that is
  // not a kept recording is named once through `log` and skipped.
  std::vector<UnsentPhrase> list(const LogLine& log, Clock::time_point now = Clock::now());

  // The recording as it was kept.
  Result<std::vector<std::uint8_t>> recording(std::string_view id);
  // A new reason for a phrase that failed again.
  void set_reason(std::string_view id, std::string_view reason);
  Result<void> discard(std::string_view id);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  Result<std::filesystem::path> path_of(std::string_view id) const;
  std::vector<UnsentPhrase> read_all(const LogLine& log);
  void remove_files(std::string_view id);

  std::filesystem::path folder_;
  std::mutex mutex_;
  // Files already named as unreadable, so the Activity card hears of each once.
  std::vector<std::string> reported_;
};

}  // namespace deziv
