/*
 * Runs parse_update_feed over two tables of JSON feeds, one of feeds it reads and one of feeds it
 * refuses. The first table pins what a release carries away from either place a package may stand:
 * under the platform's key in "platforms", or at the top level of the document. The second pins
 * the complete error text, so a change of wording in the parser fails here. The cases share no
 * state, so their order does not matter.
 */
#include "updater/update_feed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace deziv {
namespace {

// Looked up as a key under "platforms", and quoted back in the error when no package is there.
constexpr const char* kPlatform = "linux-x86_64";

TEST(UpdateFeed, ReadsTheReleaseInEitherLayout) {
  struct Case {
    const char* name;
    std::string feed;
    std::string version;
    // Unset covers both an absent key and a null one: the case with "notes": null expects the same
    // nullopt as the feeds without notes.
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
  };
  // The version comes back as the feed spells it: "v1.0.0-rc.1" keeps its leading v and its
  // suffix. "name" stands in for a missing "version"; beside "0.4.1", the name "Spring release" is
  // passed over without an error.
  const Case cases[] = {
      {"per platform, the other platform ignored",
       R"({"version": "0.3.10", "notes": "Faster start", "pub_date": "2025-01-31T12:00:00Z",
           "platforms": {"linux-aarch64": {"url": "https://a/arm.tar.gz", "signature": "QQ=="},
                         "linux-x86_64": {"url": "https://a/x86.tar.gz", "signature": "Rg=="}}})",
       "0.3.10", "Faster start", "2025-01-31T12:00:00Z", "https://a/x86.tar.gz", "Rg=="},
      {"url and signature in the document",
       R"({"version": "v1.0.0-rc.1", "url": "https://a/p.tar.gz", "signature": "Rg=="})",
       "v1.0.0-rc.1", std::nullopt, std::nullopt, "https://a/p.tar.gz", "Rg=="},
      {"name in place of version, null notes",
       R"({"name": "0.4.0", "notes": null, "url": "https://a/p.tar.gz", "signature": "Rg=="})",
       "0.4.0", std::nullopt, std::nullopt, "https://a/p.tar.gz", "Rg=="},
      {"version wins over name",
       R"({"version": "0.4.1", "name": "Spring release", "url": "u", "signature": "s"})", "0.4.1",
       std::nullopt, std::nullopt, "u", "s"},
      {"unknown keys ignored",
       R"({"version": "0.4.0", "url": "u", "signature": "s", "channel": "stable"})", "0.4.0",
       std::nullopt, std::nullopt, "u", "s"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto release = parse_update_feed(test.feed, kPlatform);
    // A failed assertion leaves the whole test, so no value is read from a failed result and the
    // cases after it do not run.
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release.value().version, test.version);
    EXPECT_EQ(release.value().notes, test.notes);
    EXPECT_EQ(release.value().pub_date, test.pub_date);
    EXPECT_EQ(release.value().url, test.url);
    EXPECT_EQ(release.value().signature, test.signature);
  }
}

TEST(UpdateFeed, RefusesFeedsItCannotUse) {
  struct Case {
    std::string feed;
    // A column of its own because the last case passes an empty platform, which changes the
    // message to "no package for this platform".
    std::string platform;
    std::string error;
  };
  // A null "version" counts as missing, while the number 4 is a type error that names key and
  // value. Within "platforms" the error names only the innermost key, so an entry without a
  // signature reads the same as a document without one.
  const Case cases[] = {
      {"<html>", kPlatform, "invalid update feed: not a JSON document"},
      {"[]", kPlatform, "invalid update feed: expected a JSON object"},
      {R"({"url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: \"version\" is missing"},
      {R"({"version": null, "url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: \"version\" is missing"},
      {R"({"version": 4, "url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: \"version\": invalid type: integer `4`, expected a string"},
      {R"({"version": "0.4", "url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: invalid version \"0.4\": expected MAJOR.MINOR.PATCH"},
      {R"({"version": "0.4.0", "notes": 1, "url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: \"notes\": invalid type: integer `1`, expected a string"},
      {R"({"version": "0.4.0", "pub_date": false, "url": "u", "signature": "s"})", kPlatform,
       "invalid update feed: \"pub_date\": invalid type: boolean `false`, expected a string"},
      {R"({"version": "0.4.0", "signature": "s"})", kPlatform,
       "invalid update feed: \"url\" is missing"},
      {R"({"version": "0.4.0", "url": "u"})", kPlatform,
       "invalid update feed: \"signature\" is missing"},
      {R"({"version": "0.4.0", "platforms": {"linux-aarch64": {"url": "u", "signature": "s"}}})",
       kPlatform, "invalid update feed: no package for linux-x86_64"},
      // A feed with platforms never falls back to a top-level package.
      {R"({"version": "0.4.0", "url": "u", "signature": "s", "platforms": {}})", kPlatform,
       "invalid update feed: no package for linux-x86_64"},
      {R"({"version": "0.4.0", "platforms": []})", kPlatform,
       "invalid update feed: \"platforms\": invalid type: sequence, expected a map"},
      {R"({"version": "0.4.0", "platforms": {"linux-x86_64": "u"}})", kPlatform,
       "invalid update feed: \"linux-x86_64\": invalid type: string \"u\", expected a map"},
      {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "u"}}})", kPlatform,
       "invalid update feed: \"signature\" is missing"},
      {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})", "",
       "invalid update feed: no package for this platform"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.feed);
    auto release = parse_update_feed(test.feed, test.platform);
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error(), test.error);
  }
}

}  // namespace
}  // namespace deziv
