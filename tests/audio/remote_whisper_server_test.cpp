// The real whisper-server (scripts/fetch-engine's, with the generated test
// model) plays the server on another machine: started by the test on a free
// port of 127.0.0.1, never the engine's own, it takes the remote engine's
// request as it takes the local one's.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "audio/remote_engine.hpp"
#include "audio/wav_encoding.hpp"
#include "engine/child_process.hpp"
#include "net/http_client.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;

// A port nothing listens on now; the server takes it a moment later.
std::string free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  close(fd);
  return std::to_string(ntohs(address.sin_port));
}

TEST(RemoteWhisperServer, TakesTheRemoteEnginesRequest) {
  const std::string port = free_port();
  SpawnOptions options;
  options.discard_output = true;
  auto server = ChildProcess::spawn(
      DEZIV_REAL_ENGINE_DIR "/whisper-server",
      {"whisper-server", "-m", DEZIV_TEST_MODEL, "--host", "127.0.0.1", "--port", port, "-t", "2"},
      options);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string url = "http://127.0.0.1:" + port;

  HttpClient probe(HttpPolicy::this_machine(800ms));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (probe.probe(url + "/inference") == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "whisper-server did not answer";
    std::this_thread::sleep_for(100ms);
  }

  auto keys = std::make_shared<MemoryKeyStore>();
  ASSERT_TRUE(keys->set("k3y").ok());
  RemoteEngine engine(keys);
  Config settings;
  settings.engine_location = EngineLocation::Remote;
  settings.remote_url = url;
  settings.remote_allow_http = true;
  settings.language = "en";
  settings.vocabulary = {"Zelvik"};
  HttpSession session;
  const auto phrase = encode_wav(std::vector<float>(16000, 0.1f));
  // The model's weights are random, so its text means nothing; that it
  // came back is the point.
  auto text = engine.transcribe(session, settings, phrase);
  EXPECT_TRUE(text.ok()) << text.error();
  EXPECT_TRUE(engine.answered_last_check());

  // It has no OpenAI-compatible interface: its refusal is an answer.
  settings.remote_api = RemoteApi::OpenAi;
  auto refused = engine.transcribe(session, settings, phrase);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("The speech server answered 404")) << refused.error();
}

}  // namespace
}  // namespace deziv
