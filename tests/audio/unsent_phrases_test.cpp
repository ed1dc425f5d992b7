/*
 * Saves recordings through UnsentPhrases into a temporary folder and checks the listing, the files
 * on disk and the limits on number and age. Times are passed in as fixed points around kNoon, so
 * expiry and order do not depend on when the tests run. The id that keep() returns is also the
 * file's name without ".wav", which lets the tests look at the files directly or plant bad ones
 * beside them.
 */
#include "audio/unsent_phrases.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "audio/wav_encoding.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = UnsentPhrases::Clock;
using testing::TempDir;

// Milliseconds since the epoch, the same number that the JSON form gives as "when".
const Clock::time_point kNoon = Clock::time_point(1'797'249'600'000ms);

// The length follows from 16000 samples a second: 24000 samples are 1.5 s.
std::vector<std::uint8_t> recording(std::size_t samples, float value = 0.5f) {
  return encode_wav(std::vector<float>(samples, value));
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The mask leaves only the permission bits. If stat fails, info stays zero and the result matches
// no expected mode.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

struct Lines {
  std::vector<std::string> lines;
  // The callback holds a pointer to this object, so it must not outlive it.
  UnsentPhrases::LogLine sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(UnsentPhrases, KeepsTheRecordingPrivatelyAndListsItNewestFirst) {
  TempDir home;
  UnsentPhrases unsent(home.path() / "unsent");
  const auto first = recording(24000);  // 1.5 s
  const auto second = recording(8000, -0.25f);
  auto a = unsent.keep(first, "transcription request failed: 500", kNoon);
  // Two phrases kept at the same time still need different ids, or the second would overwrite the
  // first.
  auto b = unsent.keep(second, "Engine is not running.", kNoon);  // the same millisecond
  ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
  EXPECT_NE(a.value(), b.value());

  // Only the owner may enter the folder or read a recording.
  EXPECT_EQ(mode_of(unsent.folder()), 0700u);
  const auto path = unsent.folder() / (a.value() + ".wav");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(file_bytes(path), first);
  EXPECT_EQ(unsent.recording(b.value()).value(), second);

  Lines log;
  auto listed = unsent.list(log.sink(), kNoon + 1h);
  ASSERT_EQ(listed.size(), 2u);
  // Their times are equal, so the one kept later counts as the newer.
  EXPECT_EQ(listed[0].id, b.value());
  EXPECT_EQ(listed[1].id, a.value());
  EXPECT_DOUBLE_EQ(listed[1].seconds, 1.5);
  EXPECT_EQ(listed[1].when, kNoon);
  EXPECT_EQ(listed[1].reason, "transcription request failed: 500");
  EXPECT_EQ(unsent_phrase_to_json(listed[1]),
            (Json{{"id", a.value()}, {"seconds", 1.5}, {"when", 1'797'249'600'000},
                  {"reason", "transcription request failed: 500"}}));
  EXPECT_TRUE(log.lines.empty());

  ASSERT_TRUE(unsent.discard(a.value()).ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(unsent.list(log.sink(), kNoon).size(), 1u);
}

TEST(UnsentPhrases, TheNewestTwentyStayForSevenDays) {
  TempDir home;
  UnsentPhrases unsent(home.path() / "unsent");
  std::vector<std::string> ids;
  // One second apart, with ids[0] the oldest. Of the 22, the limit of 20 removes ids[0] and
  // ids[1].
  for (int i = 0; i < 22; ++i) ids.push_back(unsent.keep(recording(160), "failed", kNoon + i * 1s).value());
  Lines log;
  auto listed = unsent.list(log.sink(), kNoon + 1min);
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.front().id, ids[21]);
  EXPECT_EQ(listed.back().id, ids[2]);
  EXPECT_FALSE(std::filesystem::exists(unsent.folder() / (ids[0] + ".wav")));

  // Seven days after the oldest of them: those kept before that moment go.
  listed = unsent.list(log.sink(), kNoon + kUnsentPhraseLife + 10500ms);
  // The cutoff is now 10.5 s after kNoon. ids[10], kept at 10 s, is too old, while ids[11] to
  // ids[21] remain, which makes 11.
  EXPECT_EQ(listed.size(), 11u);
  EXPECT_EQ(listed.back().id, ids[11]);
  EXPECT_FALSE(std::filesystem::exists(unsent.folder() / (ids[10] + ".wav")));
}

TEST(UnsentPhrases, AFileThatIsNoKeptRecordingIsSkippedAndNamedOnce) {
  TempDir home;
  UnsentPhrases unsent(home.path() / "unsent");
  const auto kept = unsent.keep(recording(1600), "failed", kNoon).value();
  auto cut = recording(1600);
  cut.resize(cut.size() - 3);  // a header whose sizes no longer match
  // The name has the form of a real id, so only the contents can give this file away.
  std::ofstream(unsent.folder() / "1797249600001.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  std::ofstream(unsent.folder() / "notes.wav") << "not a recording";
  std::ofstream(unsent.folder() / "1797249600002.wav") << "RIFF";

  Lines log;
  // Listing twice meets three bad files each time, yet three lines are logged in all, not six.
  for (int i = 0; i < 2; ++i) {
    auto listed = unsent.list(log.sink(), kNoon);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, kept);
  }
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0].find("Skipped "), 0u);
  EXPECT_NE(log.lines[0].find("it is not a recording this program kept."), std::string::npos);
}

TEST(UnsentPhrases, AnIdIsNeverAPath) {
  TempDir home;
  UnsentPhrases unsent(home.path() / "unsent");
  // The file that "../secret" would name if the id were simply joined to the folder.
  std::ofstream(home.path() / "secret.wav") << "x";
  // Separators, an empty id, dashes, letters and a number of 21 digits, more than 64 bits can
  // hold.
  for (const char* id : {"../secret", "", "12/34", "1-2-3", "abc", "123456789012345678901"}) {
    EXPECT_FALSE(unsent.recording(id).ok()) << id;
    EXPECT_FALSE(unsent.discard(id).ok()) << id;
  }
  EXPECT_TRUE(std::filesystem::exists(home.path() / "secret.wav"));
}

}  // namespace
}  // namespace deziv
