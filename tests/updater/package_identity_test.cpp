#include "updater/package_identity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace deziv {
namespace {

constexpr const char* kPackagePlatform = "linux-x86_64";

TEST(PackageIdentity, TheTrustedCommentMustNameTheOfferedVersionAndThisPlatform) {
  EXPECT_EQ(package_trusted_comment("0.3.3", kPackagePlatform), "zelvik-deziv 0.3.3 linux-x86_64");

  struct Case {
    const char* comment;
    const char* offered;  // as the feed writes it
    bool accepted;
  };
  const Case cases[] = {
      {"zelvik-deziv 0.3.3 linux-x86_64", "0.3.3", true},
      // The feed may write its tag's "v"; build metadata takes no part.
      {"zelvik-deziv 0.3.3 linux-x86_64", "v0.3.3", true},
      {"zelvik-deziv 0.3.3+deb1 linux-x86_64", "0.3.3", true},
      {"zelvik-deziv 0.4.0-beta.1 linux-x86_64", "0.4.0-beta.1", true},
      // An older package offered as newer, and its near relatives.
      {"zelvik-deziv 0.3.2 linux-x86_64", "0.3.3", false},
      {"zelvik-deziv 0.3.3 linux-x86_64", "0.3.30", false},
      {"zelvik-deziv 0.4.0-beta.1 linux-x86_64", "0.4.0", false},
      {"zelvik-deziv 0.4.0 linux-x86_64", "0.4.0-beta.1", false},
      // Another platform's package.
      {"zelvik-deziv 0.3.3 linux-aarch64", "0.3.3", false},
      {"zelvik-deziv 0.3.3 linux-x86_64x", "0.3.3", false},
      // Another program, or not the form at all.
      {"zelvik-other 0.3.3 linux-x86_64", "0.3.3", false},
      {"timestamp:1738324800\tfile:zelvik-deziv.tar.gz\thashed", "0.3.3", false},
      {"release", "0.3.3", false},
      {"", "0.3.3", false},
      {"zelvik-deziv 0.3.3", "0.3.3", false},
      {"zelvik-deziv 0.3.3 linux-x86_64 extra", "0.3.3", false},
      {"zelvik-deziv  0.3.3 linux-x86_64", "0.3.3", false},
      {"zelvik-deziv 0.3.3 linux-x86_64 ", "0.3.3", false},
      {"zelvik-deziv\t0.3.3\tlinux-x86_64", "0.3.3", false},
      {"zelvik-deziv 0.3.3.1 linux-x86_64", "0.3.3", false},
      {"zelvik-deziv latest linux-x86_64", "0.3.3", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.comment) + " for " + test.offered);
    auto offered = parse_semantic_version(test.offered);
    ASSERT_TRUE(offered.ok()) << offered.error();
    auto checked = check_package_identity(test.comment, offered.value(), kPackagePlatform);
    if (test.accepted) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), "the package is signed for another version");
    }
  }
  // Where updates are not built, no package is this platform's.
  EXPECT_FALSE(
      check_package_identity("zelvik-deziv 0.3.3 ", parse_semantic_version("0.3.3").value(), "")
          .ok());
}

}  // namespace
}  // namespace deziv
