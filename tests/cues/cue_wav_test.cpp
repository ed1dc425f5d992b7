/*
 * Builds WAV images in memory, passes them to read_cue_wav and checks the decoded samples or the
 * exact refusal text. Damaged images start from well-formed chunks with one property changed, so
 * each case reaches the check it is meant for.
 */
#include "cues/cue_wav.hpp"

#include <gtest/gtest.h>

#include "wav_bytes.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;

TEST(CueWav, DecodesInterleavedSamplesAndSkipsOtherChunks) {
  // A LIST chunk of odd length carries a pad byte that must be skipped too.
  std::vector<std::uint8_t> list;
  put_tag(list, "LIST");
  // The size field says 3 although 4 bytes follow: RIFF does not count the pad byte. A reader that
  // moved on by 3 would look for the next tag one byte early.
  put_le(list, 3, 4);
  list.insert(list.end(), {'a', 'b', 'c', 0});

  const auto bytes = riff({fmt_chunk({1, 2, 44100, 16}), list, data_chunk({1, -2, 32767, -32768})});
  auto wav = read_cue_wav(bytes);
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav.value().channels, 2);
  EXPECT_EQ(wav.value().sample_rate, 44100u);
  EXPECT_EQ(wav.value().frames(), 2u);
  EXPECT_EQ(wav.value().samples, (std::vector<std::int16_t>{1, -2, 32767, -32768}));
}

TEST(CueWav, RefusesDamagedOrForeignFilesWithAReason) {
  const auto good_fmt = fmt_chunk({1, 1, 48000, 16});
  const auto good_data = data_chunk({1, 2, 3});
  auto truncated = pcm16_wav(1, 48000, {1, 2, 3});
  // The data chunk still announces 6 bytes, but only 5 remain.
  truncated.resize(truncated.size() - 1);
  auto not_wave = pcm16_wav(1, 48000, {1});
  // Offset 8 holds the form type, after the RIFF tag and size.
  not_wave[8] = 'X';
  auto short_fmt = fmt_chunk({});
  // The low byte of the size field and the actual length are both cut to 14, so the chunk is
  // consistent yet shorter than the 16 bytes needed.
  short_fmt[4] = 14;
  short_fmt.resize(8 + 14);
  auto odd_align = fmt_chunk({1, 2, 48000, 16});
  // The 8-byte chunk header is followed by tag, channels, rate and byte rate, 12 bytes, and then
  // the block align. Stereo at 16 bits needs 4.
  odd_align[8 + 12] = 2;  // block align of a mono frame in a stereo file
  std::vector<std::uint8_t> huge_chunk;
  put_tag(huge_chunk, "JUNK");
  // The largest 32-bit size; adding it to an offset in 32 bits would wrap, so this also guards the
  // bounds check.
  put_le(huge_chunk, 0xffffffffu, 4);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // The three samples of good_data take 6 bytes, which is why they make one and a half frames in
  // the last case.
  const Case cases[] = {
      {"empty", {}, "not a RIFF file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "not a RIFF file"},
      {"not WAVE", not_wave, "not a WAVE file"},
      {"float samples", riff({fmt_chunk({3, 1, 48000, 32}), good_data}),
       "unsupported format tag 3"},
      {"24-bit samples", riff({fmt_chunk({1, 1, 48000, 24}), good_data}),
       "unsupported bits per sample 24"},
      {"no channels", riff({fmt_chunk({1, 0, 48000, 16}), good_data}), "channel count is zero"},
      {"zero rate", riff({fmt_chunk({1, 1, 0, 16}), good_data}), "sample rate is zero"},
      {"short fmt", riff({short_fmt, good_data}), "fmt chunk is too short"},
      {"block align", riff({odd_align, good_data}),
       "block align 2 does not match 2 channels of 16 bits"},
      {"data first", riff({good_data, good_fmt}), "data chunk comes before the fmt chunk"},
      {"no data", riff({good_fmt}), "no data chunk"},
      {"no fmt", riff({}), "no fmt chunk"},
      {"truncated data", truncated, "chunk 'data' runs past the end of the file"},
      {"oversized chunk", riff({good_fmt, huge_chunk}),
       "chunk 'JUNK' runs past the end of the file"},
      {"half a stereo frame", riff({fmt_chunk({1, 2, 48000, 16}), good_data}),
       "data chunk is not a whole number of frames"},
  };
  for (const Case& c : cases) {
    auto wav = read_cue_wav(c.bytes);
    ASSERT_FALSE(wav.ok()) << c.what;
    EXPECT_EQ(wav.error(), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace deziv
