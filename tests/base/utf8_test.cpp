/*
 * Feeds check_utf8 samples it must accept and samples it must refuse.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

TEST(CheckUtf8, AcceptsWellFormedTextAndRefusesTheRest) {
  for (const char* good : {"", "Hello world.", "Grüße, 日本語 🎤", "\xE2\x80\xA8"}) {
    EXPECT_TRUE(check_utf8(good).ok()) << good;
  }
  // Cut-off, overlong, surrogate, out-of-range and badly continued sequences are each covered.
  for (const char* bad : {"\xFF", "abc\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x28\xA1"}) {
    EXPECT_FALSE(check_utf8(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace deziv
