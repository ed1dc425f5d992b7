// The ring that keeps the audio before a phrase.

#include "audio/pre_roll.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace deziv {
namespace {

// Each sample's value is its position in the stream, so an exact comparison shows which samples
// were kept and in what order. The small whole numbers used here are exact as floats.
std::vector<float> counting(float from, std::size_t count) {
  std::vector<float> out(count);
  std::iota(out.begin(), out.end(), from);
  return out;
}

std::vector<float> take(PreRoll& ring, std::size_t* voiced = nullptr) {
  std::vector<float> out;
  const std::size_t count = ring.take_into(out);
  if (voiced) *voiced = count;
  return out;
}

TEST(PreRoll, KeepsTheNewestSamplesUpToItsCapacityOldestFirst) {
  PreRoll ring;
  ring.push(counting(0, 4), false, 10);
  EXPECT_EQ(take(ring), counting(0, 4)) << "not full yet";
  EXPECT_EQ(ring.size(), 0u) << "taking empties it";

  // Sixteen samples, 0 to 15, go through a ring of 10, so 0 to 5 are overwritten and 6 to 15
  // remain.
  for (float from : {0.0f, 4.0f, 8.0f, 12.0f}) ring.push(counting(from, 4), false, 10);
  EXPECT_EQ(take(ring), counting(6, 10)) << "wrapped around";

  ring.push(counting(0, 25), false, 10);
  EXPECT_EQ(take(ring), counting(15, 10)) << "a chunk longer than the ring";
}

TEST(PreRoll, ANewCapacityKeepsTheNewestThatFit) {
  PreRoll ring;
  for (float from : {0.0f, 4.0f, 8.0f}) ring.push(counting(from, 4), false, 10);  // 2..11
  // The ring holds 2 to 11; adding 12 while shrinking to 6 leaves 7 to 12.
  ring.push(counting(12, 1), false, 6);
  EXPECT_EQ(take(ring), counting(7, 6));

  ring.push(counting(0, 6), false, 6);
  ring.push(counting(6, 2), false, 10);
  EXPECT_EQ(take(ring), counting(0, 8)) << "growing keeps everything";
}

TEST(PreRoll, CountsTheVoicedSamplesItHandsOn) {
  PreRoll ring;
  ring.push(counting(0, 4), true, 10);
  ring.push(counting(4, 4), false, 10);
  ring.push(counting(8, 4), true, 10);  // the first two voiced samples fall out
  std::size_t voiced = 0;
  EXPECT_EQ(take(ring, &voiced), counting(2, 10));
  // Eight voiced samples went in and two were pushed out, so 6 of the 10 left are voiced.
  EXPECT_EQ(voiced, 6u);
}

}  // namespace
}  // namespace deziv
