#include "updater/updater_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "updater/minisign.hpp"

namespace deziv {
namespace {

using testing::ScopedEnv;

TEST(UpdaterSettings, TheBuiltInFeedIsHttpsAndTheBuiltInKeyReads) {
  // Both variables are cleared first, so the built-in values are checked even where the shell
  // running the tests sets an override.
  ScopedEnv endpoint(kUpdateEndpointVariable, std::nullopt);
  ScopedEnv pubkey(kUpdatePubkeyVariable, std::nullopt);
  auto settings = updater_settings();
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings.value().endpoint.rfind("https://", 0), 0u);
  EXPECT_TRUE(settings.value().endpoint.ends_with("/latest-voice.json"));
  EXPECT_FALSE(settings.value().loopback);
  EXPECT_EQ(settings.value().pubkey.size(), 152u);
  auto key = decode_public_key(settings.value().pubkey);
  EXPECT_TRUE(key.ok()) << key.error();
}

TEST(UpdaterSettings, TheEnvironmentMayOnlyPointAtThisMachine) {
  const std::string test_key = "dGVzdCBrZXk=";
  struct Case {
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    // Empty when the settings are accepted.
    std::string error;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123/latest-voice.json", test_key, ""},
      {"http://[::1]:8123/latest-voice.json", std::nullopt, ""},
      {"https://127.0.0.1/latest-voice.json", test_key, ""},
      {"http://example.org/latest-voice.json", test_key,
       "ZELVIK_DEZIV_UPDATE_ENDPOINT may only name 127.0.0.1 or [::1], not "
       "http://example.org/latest-voice.json"},
      {"http://127.0.0.1.example.org/latest-voice.json", std::nullopt,
       "ZELVIK_DEZIV_UPDATE_ENDPOINT may only name 127.0.0.1 or [::1], not "
       "http://127.0.0.1.example.org/latest-voice.json"},
      {"http://user@example.org#@127.0.0.1/", std::nullopt,
       "ZELVIK_DEZIV_UPDATE_ENDPOINT may only name 127.0.0.1 or [::1], not "
       "http://user@example.org#@127.0.0.1/"},
      {"not an address", std::nullopt,
       "ZELVIK_DEZIV_UPDATE_ENDPOINT may only name 127.0.0.1 or [::1], not not an address"},
      {std::nullopt, test_key,
       "ZELVIK_DEZIV_UPDATE_PUBKEY is only accepted together with ZELVIK_DEZIV_UPDATE_ENDPOINT"},
  };
  const UpdaterSettings built_in = built_in_updater_settings();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.endpoint.value_or("(unset)"));
    ScopedEnv endpoint(kUpdateEndpointVariable, test.endpoint);
    ScopedEnv pubkey(kUpdatePubkeyVariable, test.pubkey);
    auto settings = updater_settings();
    if (!test.error.empty()) {
      ASSERT_FALSE(settings.ok());
      EXPECT_EQ(settings.error(), test.error);
      continue;
    }
    ASSERT_TRUE(settings.ok()) << settings.error();
    // The one case without an endpoint expects an error and has left the loop body by now, so the
    // optional holds a value here.
    EXPECT_EQ(settings.value().endpoint, *test.endpoint);
    // An endpoint given without a key keeps the built-in key, as in the [::1] case.
    EXPECT_EQ(settings.value().pubkey, test.pubkey.value_or(built_in.pubkey));
    EXPECT_TRUE(settings.value().loopback);
  }
}

TEST(UpdaterSettings, PlainHttpOnlyToThisMachineAndOnlyWhenAllowed) {
  UpdaterSettings remote{"https://updates.example.org/latest-voice.json", "", false};
  UpdaterSettings local{"http://127.0.0.1:9/latest-voice.json", "", true};
  struct Case {
    std::string url;
    bool remote_allowed;
    bool local_allowed;
  };
  // The https addresses pass under both settings. Plain http needs the loopback flag and a numeric
  // loopback address, so localhost is refused even with the local settings.
  const Case cases[] = {
      {"https://updates.example.org/p.tar.gz", true, true},
      {"https://127.0.0.1:8443/p.tar.gz", true, true},
      {"http://127.0.0.1:8123/p.tar.gz", false, true},
      {"http://[::1]:8123/p.tar.gz", false, true},
      {"http://updates.example.org/p.tar.gz", false, false},
      {"http://localhost:8123/p.tar.gz", false, false},
      {"ftp://127.0.0.1/p.tar.gz", false, false},
      {"file:///tmp/p.tar.gz", false, false},
      {"", false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    EXPECT_EQ(check_update_address(test.url, remote).ok(), test.remote_allowed);
    EXPECT_EQ(check_update_address(test.url, local).ok(), test.local_allowed);
  }
}

}  // namespace
}  // namespace deziv
