// Recognition on another machine against the suite's stand-in server on
// 127.0.0.1: both interfaces' forms and the key's header, one connection
// for many phrases, TLS verified against the system's and the user's
// authorities, plain http only when allowed, and the failure lines.

#include "audio/remote_engine.hpp"

#include <gtest/gtest.h>

#include <set>

#include "audio/wav_encoding.hpp"
#include "engine/remote_server.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in_speech_server.hpp"

namespace deziv {
namespace {

using testing::ScopedEnv;
using testing::StandInOptions;
using testing::StandInSpeechServer;

// One second of constant 0.25 at 16 kHz. As a WAV it takes 44 header bytes plus 2 × 16000 sample
// bytes, 32044 in all, which is the size the server must report for the file part.
const std::vector<std::uint8_t> kPhrase = encode_wav(std::vector<float>(16000, 0.25f));

// Hands the engine the server's own authority along with its address, so a TLS connection succeeds
// unless a test replaces or clears remote_ca_file afterwards.
Config remote_settings(const StandInSpeechServer& server,
                       RemoteApi api = RemoteApi::WhisperServer) {
  Config config;
  config.engine_location = EngineLocation::Remote;
  config.remote_url = server.url();
  config.remote_api = api;
  config.remote_ca_file = server.ca_file();
  return config;
}

// Options for a server that refuses a request without this key; everything else keeps its default.
StandInOptions keyed(std::string key) {
  StandInOptions options;
  options.key = std::move(key);
  return options;
}

// An empty key goes through the same store, and the tests then expect no authorization header. The
// check on set is an EXPECT because gtest's ASSERT macros return without a value and so cannot be
// used in a function that returns one.
std::shared_ptr<RemoteEngine> engine_with_key(const std::string& key) {
  auto keys = std::make_shared<MemoryKeyStore>();
  EXPECT_TRUE(keys->set(key).ok());
  return std::make_shared<RemoteEngine>(keys);
}

// The same settings go to each interface, so the differences between the two expected forms come
// from remote_api alone: the path, a model in place of the temperature, and json in place of text.
TEST(RemoteEngine, SpeaksBothInterfacesWithTheKeyLanguageAndCustomWords) {
  StandInSpeechServer server(keyed("k3y-Secret"));
  auto engine = engine_with_key("k3y-Secret");
  struct Case {
    RemoteApi api;
    std::string path;
    Json text_fields;
  };
  const std::vector<Case> cases{
      {RemoteApi::WhisperServer,
       "/inference",
       {{"response_format", "text"},
        {"temperature", "0.0"},
        {"language", "de"},
        {"prompt", "Zelvik, kubectl"}}},
      {RemoteApi::OpenAi,
       "/v1/audio/transcriptions",
       {{"model", "Systran/faster-whisper-small"},
        {"response_format", "json"},
        {"language", "de"},
        {"prompt", "Zelvik, kubectl"}}},
  };
  for (const Case& c : cases) {
    Config settings = remote_settings(server, c.api);
    settings.language = "de";
    settings.vocabulary = {"Zelvik", "kubectl"};
    settings.remote_model = "Systran/faster-whisper-small";
    HttpSession session;
    auto text = engine->transcribe(session, settings, kPhrase);
    ASSERT_TRUE(text.ok()) << text.error();
    // A position of 0 makes this a prefix check; whatever follows the greeting is left open.
    EXPECT_EQ(text.value().find("Hello from far away."), 0u);
    EXPECT_TRUE(engine->answered_last_check());

    const Json request = server.requests().back();
    EXPECT_EQ(request["path"], c.path);
    EXPECT_EQ(request["authorization"], "Bearer k3y-Secret");
    // The file part is compared by itself and then erased, so that the remaining fields can be
    // compared as a whole. A field too many fails the test just as a missing one does.
    Json parts = request["parts"];
    EXPECT_EQ(parts["file"],
              (Json{{"filename", "audio.wav"}, {"type", "audio/wav"}, {"size", kPhrase.size()}}));
    parts.erase("file");
    EXPECT_EQ(parts, c.text_fields) << request.dump();
  }

  // "auto", no custom words, no key: those parts and the header stay out.
  auto keyless = engine_with_key("");
  Config settings = remote_settings(server, RemoteApi::OpenAi);
  settings.language = "auto";
  HttpSession session;
  // The server still demands its key here, so the phrase is refused, but the refused request is
  // recorded all the same and its form can be examined below.
  EXPECT_EQ(keyless->transcribe(session, settings, kPhrase).error(),
            "The speech server refused the key.");
  const Json request = server.requests().back();
  EXPECT_EQ(request["authorization"], nullptr);
  // The three parts left are file, model and response_format; the full form above has five, with
  // language and prompt.
  EXPECT_EQ(request["parts"].size(), 3u) << request.dump();
}

// The session is what keeps the connection, so it has to live outside the loop. Sharing is checked
// from both ends: a second TCP connection would show another client port at the server and raise
// the session's own count to 2.
TEST(RemoteEngine, PhrasesOfOneSessionShareOneConnection) {
  StandInSpeechServer server;
  auto engine = engine_with_key("");
  HttpSession session;
  for (int phrase = 0; phrase < 3; ++phrase) {
    ASSERT_TRUE(engine->transcribe(session, remote_settings(server), kPhrase).ok());
  }
  std::set<int> client_ports;
  for (const Json& request : server.requests())
    client_ports.insert(request["clientPort"].get<int>());
  EXPECT_EQ(client_ports.size(), 1u);
  EXPECT_EQ(session.connections_opened(), 1);
}

// An empty CA file leaves only the system's authorities, and other_ca_file names one that did not
// issue the server's certificate, so both must fail. Each attempt gets a session of its own, so no
// connection set up under other settings can be reused.
TEST(RemoteEngine, CertificatesAreVerifiedAgainstTheSystemsAndTheGivenAuthority) {
  StandInSpeechServer server;
  auto engine = engine_with_key("");
  for (const std::string& ca : {std::string(), server.other_ca_file()}) {
    Config settings = remote_settings(server);
    settings.remote_ca_file = ca;
    HttpSession session;
    auto text = engine->transcribe(session, settings, kPhrase);
    ASSERT_FALSE(text.ok()) << "trusted with CA file `" << ca << "`";
    EXPECT_TRUE(text.error().starts_with("Couldn't reach the speech server at 127.0.0.1: "))
        << text.error();
    EXPECT_NE(text.error().find("certificate"), std::string::npos) << text.error();
    // Unlike a refused key, a rejected certificate counts as no answer from the server.
    EXPECT_FALSE(engine->answered_last_check());
  }
  // Verification ends the handshake before any HTTP is sent, so neither the speech nor the key has
  // left the client.
  EXPECT_TRUE(server.requests().empty());

  // The authority is trusted beside the system's, and with a name of the
  // certificate as well as its address.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    Config settings = remote_settings(server);
    settings.remote_url = server.url(host);
    HttpSession session;
    auto text = engine->transcribe(session, settings, kPhrase);
    EXPECT_TRUE(text.ok()) << host << ": " << text.error();
  }
}

// Three stages share one server and one session: plain http refused by default, then allowed on
// the loopback address with the key sent, then allowed towards another host with the key withheld.
TEST(RemoteEngine, PlainHttpOnlyWhenAllowedAndTheKeyOnlyToThisMachine) {
  StandInOptions plain;
  plain.plain = true;
  StandInSpeechServer server(plain);
  auto engine = engine_with_key("k3y");
  Config settings = remote_settings(server);
  settings.remote_ca_file.clear();
  HttpSession session;
  auto refused = engine->transcribe(session, settings, kPhrase);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid remoteUrl `" + server.url() +
                                 "`: plain http sends speech unencrypted; allow it with "
                                 "remoteAllowHttp");
  // The refusal comes from the settings alone, before anything is sent.
  EXPECT_TRUE(server.requests().empty());

  settings.remote_allow_http = true;
  ASSERT_TRUE(engine->transcribe(session, settings, kPhrase).ok());
  EXPECT_EQ(server.requests().back()["authorization"], "Bearer k3y");

  // Another machine over plain http, reached through a proxy that the
  // stand-in plays: the speech goes, the key does not.
  ScopedEnv proxy("http_proxy", server.url());
  // An exclusion list in the environment of the machine running the tests could make curl go round
  // the proxy, so both spellings are cleared.
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  // This name never has to resolve: with a proxy in use, the client connects to the proxy and
  // leaves the host to it.
  settings.remote_url = "http://gpu-box.example:8080";
  ASSERT_TRUE(engine->transcribe(session, settings, kPhrase).ok());
  // A request to a proxy carries the absolute URL in its request line, so the recorded path holds
  // the scheme and host too. That shows the request really went by way of the proxy.
  EXPECT_EQ(server.requests().back()["path"], "http://gpu-box.example:8080/inference");
  EXPECT_EQ(server.requests().back()["authorization"], nullptr);
}

TEST(RemoteEngine, FailureLines) {
  StandInSpeechServer server(keyed("right"));
  // Without a value in next, the server judges the key itself; with one, it gives that status and
  // body whatever the key.
  struct Case {
    std::string key;
    std::optional<std::pair<int, std::string>> next;
    std::string line;
  };
  // The reason is taken from "error" when that is a string and from its "message" when it is an
  // object. An empty body leaves the bare status, 403 reads like a wrong key whatever its body
  // says, and a 200 that carries an error is still a failure.
  const std::vector<Case> cases{
      {"wrong", std::nullopt, "The speech server refused the key."},
      {"right", std::pair{403, R"({"detail":"Not allowed"})"},
       "The speech server refused the key."},
      {"right", std::pair{500, R"({"error":"model not loaded"})"},
       "The speech server answered 500: model not loaded"},
      {"right", std::pair{429, R"({"error":{"message":"Rate limit reached","type":"x"}})"},
       "The speech server answered 429: Rate limit reached"},
      {"right", std::pair{502, ""}, "The speech server answered 502."},
      {"right", std::pair{200, R"({"error":"busy"})"},
       "reading transcription response: the engine answered an error: busy"},
  };
  for (const Case& c : cases) {
    // The prepared answer serves the next request, so it has to be set before transcribe is
    // called.
    if (c.next) server.answer_next(c.next->first, c.next->second);
    auto engine = engine_with_key(c.key);
    HttpSession session;
    auto text = engine->transcribe(session, remote_settings(server), kPhrase);
    ASSERT_FALSE(text.ok()) << c.line;
    EXPECT_EQ(text.error(), c.line);
    // A refusal is an answer: the server is there.
    EXPECT_TRUE(engine->answered_last_check());
  }

  auto engine = engine_with_key("right");
  Config openai = remote_settings(server, RemoteApi::OpenAi);
  // Valid JSON with status 200 is not enough; without a transcript in it the answer is an error,
  // not an empty text.
  server.answer_next(200, R"({"segments":[]})");
  HttpSession session;
  EXPECT_EQ(engine->transcribe(session, openai, kPhrase).error(),
            "reading transcription response: the answer holds no transcript");
}

// The first attempt loses its connection and the second is answered, so the caller sees plain
// success and learns nothing of the retry.
TEST(RemoteEngine, AConnectionFailureIsTriedOnceMore) {
  StandInSpeechServer server;
  auto engine = engine_with_key("");
  server.drop_next();
  HttpSession session;
  auto text = engine->transcribe(session, remote_settings(server), kPhrase);
  EXPECT_TRUE(text.ok()) << text.error();

  // Nobody listening: the line names the host and curl's reason.
  Config settings = remote_settings(server);
  // The scheme stays https, so the rule about plain http cannot be what fails here; the connection
  // itself must.
  settings.remote_url = "https://127.0.0.1:1";
  auto unreachable = engine->transcribe(session, settings, kPhrase);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("Couldn't reach the speech server at 127.0.0.1: "))
      << unreachable.error();
  EXPECT_FALSE(engine->answered_last_check());
}

TEST(RemoteEngine, TheCheckSendsHalfASecondOfSilenceAndTimesTheRoundTrip) {
  StandInSpeechServer server;
  auto engine = engine_with_key("");
  const RemoteCheck check = engine->check(remote_settings(server));
  EXPECT_TRUE(check.ok) << check.detail;
  EXPECT_EQ(check.detail.find("Hello from far away."), 0u);
  // Zero is allowed because a round trip on the loopback can take less than a millisecond.
  EXPECT_GE(check.latency_ms, 0);
  // Half a second at 16 kHz is 8000 samples of 2 bytes, 16000 bytes after the 44-byte header.
  EXPECT_EQ(server.requests().back()["parts"]["file"]["size"], 44 + 16000);

  // With no address set, the check reports the problem in its detail, the same field that holds
  // the transcript on success.
  Config nowhere;
  nowhere.engine_location = EngineLocation::Remote;
  const RemoteCheck missing = engine->check(nowhere);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.detail, kNoRemoteAddress);
}

}  // namespace
}  // namespace deziv
