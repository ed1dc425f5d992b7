/*
 * Checks how version texts are parsed, ordered and refused. The ordering and equality tests turn
 * their texts into values through one helper, while the refusal test calls the parser directly,
 * because there a failed parse is the expected result.
 */
#include "updater/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deziv {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
// parse the test is marked as failed and goes on with a default version.
SemanticVersion version(const std::string& text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? parsed.value() : SemanticVersion{};
}

TEST(SemanticVersion, OrdersReleasesAndPreReleasesAsSemverDoes) {
  // Each is older than the next.
  const std::vector<std::string> ascending = {
      "0.3.2",
      "0.3.9",
      "0.3.10",
      "0.4.0",
      "1.0.0-0.3.7",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.10.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  // Compares neighbours, so the order of the list is the test. As text, 0.3.10 would sort before
  // 0.3.9; as a version it must come after.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    EXPECT_TRUE(version(ascending[i]) < version(ascending[i + 1]));
    EXPECT_TRUE(version(ascending[i + 1]) > version(ascending[i]));
    EXPECT_FALSE(version(ascending[i]) == version(ascending[i + 1]));
  }
}

TEST(SemanticVersion, BuildMetadataAndALeadingVDoNotChangeTheVersion) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"0.3.2", "0.3.2+build.7"},
      {"0.3.2", "v0.3.2"},
      {"1.0.0-rc.1", "v1.0.0-rc.1+sha.5114f85"},
      {"1.0.0+a", "1.0.0+b"},
  };
  for (const auto& [a, b] : same) {
    SCOPED_TRACE(a + " == " + b);
    EXPECT_TRUE(version(a) == version(b));
  }
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  for (const std::string text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "a.b.c", "vv1.2.3", "V1.2.3", "1.-2.3",
        "18446744073709551616.0.0"}) {
    SCOPED_TRACE("\"" + text + "\"");
    auto parsed = parse_semantic_version(text);
    ASSERT_FALSE(parsed.ok());
    // rfind from position 0 matches at the start or not at all, so the quoted input is pinned and
    // the reason after it is left open.
    EXPECT_EQ(parsed.error().rfind("invalid version \"" + text + "\": ", 0), 0u) << parsed.error();
  }
}

}  // namespace
}  // namespace deziv
