#include "engine/remote_server.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace deziv {
namespace {

Config remote(std::string url, bool allow_http = false) {
  Config config;
  config.engine_location = EngineLocation::Remote;
  config.remote_url = std::move(url);
  config.remote_allow_http = allow_http;
  return config;
}

struct SettingsCase {
  Config config;
  std::string error;  // empty: accepted
};

TEST(RemoteSettings, CheckTable) {
  auto with_model = [](std::string model) {
    Config config = remote("https://gpu-box.lan:8443");
    config.remote_model = std::move(model);
    return config;
  };
  auto with_ca = [](std::string path) {
    Config config = remote("https://gpu-box.lan:8443");
    config.remote_ca_file = std::move(path);
    return config;
  };
  const std::vector<SettingsCase> cases{
      {Config{}, ""},
      {remote(""), ""},
      {remote("https://gpu-box.lan:8443"), ""},
      {remote("https://gpu-box.lan:8443/speech/"), ""},
      {remote("https://[::1]:9000"), ""},
      {remote("http://gpu-box.lan:8080", true), ""},
      {remote("http://gpu-box.lan:8080"),
       "invalid remoteUrl `http://gpu-box.lan:8080`: plain http sends speech unencrypted; "
       "allow it with remoteAllowHttp"},
      // Checked whatever the location, so a later switch meets no surprise.
      {[] {
         Config config = remote("http://gpu-box.lan:8080");
         config.engine_location = EngineLocation::Local;
         return config;
       }(),
       "invalid remoteUrl `http://gpu-box.lan:8080`: plain http sends speech unencrypted; "
       "allow it with remoteAllowHttp"},
      {remote("ftp://gpu-box.lan"),
       "invalid remoteUrl `ftp://gpu-box.lan`: it must start with https:// or http://"},
      {remote("gpu-box.lan:8443"), "invalid remoteUrl `gpu-box.lan:8443`: not an address"},
      {remote("https://"), "invalid remoteUrl `https://`: not an address"},
      {remote("https://user:secret@gpu-box.lan"),
       "invalid remoteUrl: it holds a user name or password; set the key instead"},
      {remote("https://gpu-box.lan/?token=1"),
       "invalid remoteUrl `https://gpu-box.lan/?token=1`: it must not have a query or fragment"},
      {remote("https://gpu-box.lan\r\nX-Injected: 1"), "invalid remoteUrl: not an address"},
      {with_model("Systran/faster-whisper-large-v3"), ""},
      {with_model("whisper-1\r\n--boundary"), "invalid remoteModel `whisper-1\r\n--boundary`"},
      {with_model(std::string(129, 'm')), "invalid remoteModel `" + std::string(129, 'm') + "`"},
      {with_ca("/etc/ssl/home-ca.pem"), ""},
      {with_ca("home-ca.pem"), "invalid remoteCaFile `home-ca.pem`: give an absolute path"},
  };
  for (const auto& c : cases) {
    auto checked = check_remote_settings(c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << c.config.remote_url << " -> " << checked.error();
    } else {
      ASSERT_FALSE(checked.ok()) << c.config.remote_url;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

struct ServerCase {
  std::string url;
  bool allow_http;
  std::string host;
  std::string whisper_endpoint;
  bool key_may_travel;
};

TEST(RemoteSettings, TheServerItsEndpointsAndWhereTheKeyMayGo) {
  const std::vector<ServerCase> cases{
      {"https://gpu-box.lan:8443", false, "gpu-box.lan", "https://gpu-box.lan:8443/inference",
       true},
      {"https://gpu-box.lan/speech//", false, "gpu-box.lan", "https://gpu-box.lan/speech/inference",
       true},
      {"http://gpu-box.lan:8080", true, "gpu-box.lan", "http://gpu-box.lan:8080/inference", false},
      {"http://127.0.0.1:8080", true, "127.0.0.1", "http://127.0.0.1:8080/inference", true},
      {"http://127.1.2.3", true, "127.1.2.3", "http://127.1.2.3/inference", true},
      {"http://localhost:9", true, "localhost", "http://localhost:9/inference", true},
      {"http://[::1]:9", true, "[::1]", "http://[::1]:9/inference", true},
      {"http://127.0.0.1.evil.example", true, "127.0.0.1.evil.example",
       "http://127.0.0.1.evil.example/inference", false},
      {"http://10.0.0.127", true, "10.0.0.127", "http://10.0.0.127/inference", false},
  };
  for (const auto& c : cases) {
    auto server = remote_server(remote(c.url, c.allow_http));
    ASSERT_TRUE(server.ok()) << c.url << " -> " << server.error();
    EXPECT_EQ(server.value().host, c.host) << c.url;
    EXPECT_EQ(server.value().endpoint(RemoteApi::WhisperServer), c.whisper_endpoint);
    EXPECT_EQ(server.value().key_may_travel(), c.key_may_travel) << c.url;
  }
  auto openai = remote_server(remote("https://api.example.com/"));
  ASSERT_TRUE(openai.ok());
  EXPECT_EQ(openai.value().endpoint(RemoteApi::OpenAi),
            "https://api.example.com/v1/audio/transcriptions");

  auto none = remote_server(remote(""));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), kNoRemoteAddress);
  EXPECT_FALSE(remote_server(remote("http://gpu-box.lan")).ok());
}

}  // namespace
}  // namespace deziv
