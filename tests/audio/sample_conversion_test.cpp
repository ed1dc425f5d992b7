/*
 * Checks how raw capture buffers in three sample formats become mono floats. Each row of one table
 * is built by make_case, which flattens typed samples into plain bytes, and the single test wraps
 * those bytes in an InputBuffer and passes it to to_mono_float with the channel count. Integer
 * formats are scaled by 32768 around their middle, floats pass unscaled, and the samples of a
 * frame are averaged. The table also covers buffers that end in the middle of a frame and one that
 * is empty.
 */
#include "audio/sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace deziv {
namespace {

// The samples are kept as bytes so that one table can hold all three formats. The samples field
// counts single values across all channels, not frames: three stereo frames count as 6.
struct ConversionCase {
  const char* name;
  SampleFormat format;
  std::uint16_t channels;
  std::vector<unsigned char> bytes;
  std::size_t samples;
  std::vector<float> expected;
};

// Sample has to match the format given, since nothing here compares the two. An empty vector skips
// the copy because its data() may be null, which memcpy does not allow even for zero bytes.
template <typename Sample>
ConversionCase make_case(const char* name, SampleFormat format, std::uint16_t channels,
                         const std::vector<Sample>& samples, std::vector<float> expected) {
  std::vector<unsigned char> bytes(samples.size() * sizeof(Sample));
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return {name, format, channels, std::move(bytes), samples.size(), std::move(expected)};
}

// The highest 16-bit value falls one step short of 1, because the scale is set by -32768 mapping
// to exactly -1.
constexpr float kTop = 32767.0f / 32768.0f;

TEST(SampleConversion, ConvertsAndMixesDownToMonoFloat) {
  using I16 = std::int16_t;
  using U16 = std::uint16_t;
  const std::vector<ConversionCase> cases{
      make_case<I16>("signed 16-bit extremes and middle", SampleFormat::I16, 1,
                     {-32768, 0, 32767, 16384, -1}, {-1.0f, 0.0f, kTop, 0.5f, -1.0f / 32768}),
      make_case<U16>("unsigned 16-bit around its middle", SampleFormat::U16, 1,
                     {0, 32768, 65535, 49152}, {-1.0f, 0.0f, kTop, 0.5f}),
      make_case<float>("floats as they are, even out of range", SampleFormat::F32, 1,
                       {0.25f, -0.75f, 1.5f}, {0.25f, -0.75f, 1.5f}),
      make_case<I16>("stereo frames become their mean", SampleFormat::I16, 2,
                     {16384, -16384, 32767, 32767, -32768, 0}, {0.0f, kTop, -0.5f}),
      make_case<U16>("unsigned stereo", SampleFormat::U16, 2, {32768, 65535, 0, 0},
                     {kTop / 2, -1.0f}),
      make_case<float>("float stereo", SampleFormat::F32, 2, {1.0f, 0.0f, 0.5f, 0.25f},
                       {0.5f, 0.375f}),
      make_case<float>("a short last group is divided by the channel count", SampleFormat::F32, 3,
                       {0.3f, 0.3f, 0.3f, 0.6f}, {0.3f, 0.2f}),
      make_case<I16>("a lone last sample of a stereo buffer", SampleFormat::I16, 2,
                     {16384, 16384, -32768}, {0.5f, -0.5f}),
      make_case<I16>("an empty buffer", SampleFormat::I16, 2, {}, {}),
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer only points into the case's bytes, so the case has to outlive the conversion.
    const InputBuffer buffer{c.bytes.data(), c.samples, c.format};
    const std::vector<float> mono = to_mono_float(buffer, c.channels);
    // Has to stop the test on a mismatch, as the loop below indexes expected by the length of the
    // result.
    ASSERT_EQ(mono.size(), c.expected.size());
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << i;
  }
}

}  // namespace
}  // namespace deziv
