// The bytes a phrase becomes on its way to the recognition server.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/multipart_body.hpp"
#include "audio/wav_encoding.hpp"

namespace deziv {
namespace {

// Reads a little-endian number. The top byte is widened to unsigned before its shift, because a
// byte of 0x80 or more shifted by 24 as an int would run into the sign bit. There is no bounds
// check: at + 3 must lie inside the vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Samples start after the 44-byte header and take two bytes each, so index 3 is read at byte 50.
// The cast to a signed type brings negative values back: bytes 01 80 give 0x8001, which is -32767.
std::int16_t sample_at(const std::vector<std::uint8_t>& wav, std::size_t index) {
  return static_cast<std::int16_t>(u16_at(wav, 44 + 2 * index));
}

TEST(Resample, GivesSixteenThousandSamplesASecondWhateverTheRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t in;
    std::size_t out;
  };
  // The length is in × 16000 / rate, rounded down: 11025 samples at 22050 Hz give 8000, while a
  // single sample at 48 kHz would give a third of one and so yields none.
  for (Case c : {Case{48000, 48000, 16000}, Case{44100, 44100, 16000}, Case{8000, 8000, 16000},
                 Case{22050, 11025, 8000}, Case{48000, 0, 0}, Case{48000, 1, 0}}) {
    std::vector<float> samples(c.in, 0.25f);
    EXPECT_EQ(resample_to_16k(samples, c.rate).size(), c.out) << c.rate << " Hz, " << c.in;
  }
}

TEST(Resample, InterpolatesLinearlyAndPassesSixteenKilohertzThrough) {
  std::vector<float> ramp{0.0f, 0.3f, 0.6f, 0.9f, 1.2f, 1.5f};
  // 48 kHz to 16 kHz keeps every third sample.
  EXPECT_EQ(resample_to_16k(ramp, 48000), (std::vector<float>{0.0f, 0.9f}));
  // 8 kHz to 16 kHz puts a midpoint between neighbours and holds the last.
  auto up = resample_to_16k(std::vector<float>{0.0f, 1.0f}, 8000);
  // Output samples fall at input positions 0, 0.5, 1 and 1.5. The last lies past the end of the
  // input, so it repeats the final value.
  ASSERT_EQ(up.size(), 4u);
  EXPECT_FLOAT_EQ(up[1], 0.5f);
  EXPECT_FLOAT_EQ(up[3], 1.0f);
  std::vector<float> sixteen{0.1f, -0.2f, 0.3f};
  // Compared exactly, without a tolerance: at the target rate no arithmetic may touch the samples.
  EXPECT_EQ(resample_to_16k(sixteen, 16000), sixteen);
}

TEST(EncodeWav, WritesTheSixteenKilohertzMonoHeader) {
  auto wav = encode_wav(std::vector<float>(3, 0.0f));
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out its own field and the tag before it, 8 bytes: 50 - 8 = 42.
  EXPECT_EQ(u32_at(wav, 4), 36u + 6u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  // The format block is 16 bytes long and holds, in order, format 1 (PCM), one channel, the sample
  // rate, the bytes per second (16000 × 2), the bytes per frame and the bits per sample.
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);
  EXPECT_EQ(u16_at(wav, 22), 1u);
  EXPECT_EQ(u32_at(wav, 24), 16000u);
  EXPECT_EQ(u32_at(wav, 28), 32000u);
  EXPECT_EQ(u16_at(wav, 32), 2u);
  EXPECT_EQ(u16_at(wav, 34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), 6u);
}

TEST(EncodeWav, HoldsScalesAndTruncatesSamples) {
  // Values are held to ±1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and so
  // 16383, and -0.99999 gives about -32766.7 and so -32766, where rounding would give -32767. NaN
  // becomes 0, and -1.5 stops at -32767, not -32768.
  const std::vector<float> in{1.5f, -1.5f, 1.0f, -1.0f, NAN, 0.5f, -0.5f, 0.00002f, -0.99999f};
  const std::vector<std::int16_t> out{32767, -32767, 32767, -32767, 0, 16383, -16383, 0, -32766};
  auto wav = encode_wav(in);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(sample_at(wav, i), out[i]) << in[i];
}

// Takes the file as a string so that the cases can be written as literals, and returns the body as
// one so that a mismatch prints readably.
std::string body_text(std::string_view language, const std::string& wav,
                      std::string_view prompt = {}) {
  std::vector<std::uint8_t> bytes(wav.begin(), wav.end());
  auto body = build_multipart_body(language, bytes, prompt);
  return std::string(body.begin(), body.end());
}

// Each delimiter is "--" followed by the boundary, which itself begins with four dashes; hence six
// here and four in the content type. The fields keep a fixed order: response_format, temperature,
// language, prompt, file.
TEST(MultipartBody, MatchesTheServerFormByteForByte) {
  const std::string head =
      "------zelvikvoiceFormBoundary7s8d9f\r\n"
      "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n"
      "text\r\n"
      "------zelvikvoiceFormBoundary7s8d9f\r\n"
      "Content-Disposition: form-data; name=\"temperature\"\r\n\r\n"
      "0.0\r\n";
  const std::string language =
      "------zelvikvoiceFormBoundary7s8d9f\r\n"
      "Content-Disposition: form-data; name=\"language\"\r\n\r\n"
      "de\r\n";
  const std::string file_head =
      "------zelvikvoiceFormBoundary7s8d9f\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
      "Content-Type: audio/wav\r\n\r\n";
  // The leading CRLF belongs to the closing delimiter, not to the file, so the file's own bytes
  // end exactly where they should.
  const std::string tail = "\r\n------zelvikvoiceFormBoundary7s8d9f--\r\n";
  const std::string wav("RIFF\0\r\n", 7);  // a NUL and a CRLF inside the file travel as they are
  const std::string with_file = file_head + wav + tail;
  EXPECT_EQ(body_text("de", wav), head + language + with_file);
  // "auto" and an empty language both leave the field out altogether; it is not sent with an empty
  // value.
  EXPECT_EQ(body_text("auto", wav), head + with_file);
  EXPECT_EQ(body_text("", wav), head + with_file);
  const std::string prompt =
      "------zelvikvoiceFormBoundary7s8d9f\r\n"
      "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n"
      "Zelvik, Grüße, kubectl\r\n";
  EXPECT_EQ(body_text("de", wav, "Zelvik, Grüße, kubectl"), head + language + prompt + with_file);
  EXPECT_EQ(body_text("", wav, ""), head + with_file);
  EXPECT_EQ(multipart_content_type(),
            "multipart/form-data; boundary=----zelvikvoiceFormBoundary7s8d9f");
}

}  // namespace
}  // namespace deziv
