#pragma once

// Recognition by a speech server on another machine: whisper-server's own
// /inference or an OpenAI-compatible /v1/audio/transcriptions, over a
// connection each caller keeps (its HttpSession), with the key from the key
// store. It counts as running while the server answered the last request.
//
// Failure lines, word for word:
//   "Couldn't reach the speech server at {host}: {reason}"
//   "The speech server refused the key."            (401, 403)
//   "The speech server answered {status}: {message}" (or "... {status}." when
//   it gave no message)

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "engine/remote_key_store.hpp"
#include "net/http_session.hpp"
#include "settings/config.hpp"

namespace deziv {

// What test_remote_engine reports: whether the server took half a second of
// silence, how long the round trip took, and its answer or the failure.
struct RemoteCheck {
  bool ok = false;
  long latency_ms = 0;
  std::string detail;
};

class RemoteEngine {
 public:
  explicit RemoteEngine(std::shared_ptr<RemoteKeyStore> keys);
  RemoteEngine(const RemoteEngine&) = delete;
  RemoteEngine& operator=(const RemoteEngine&) = delete;

  // The server's text for a phrase, asked of the server that `settings`
  // name on the caller's session. A failure to reach the server is tried
  // once more. The error is the whole log line.
  Result<std::string> transcribe(HttpSession& session, const Config& settings,
                                 std::span<const std::uint8_t> wav);

  // Sends half a second of silence on a connection of its own.
  RemoteCheck check(const Config& settings);

  // Whether the server answered the last request (a refusal or an error
  // status is an answer too); false until the first.
  bool answered_last_check() const { return answered_; }

  // Ends the requests under way at once; the engine no longer counts as
  // running until a server answers again.
  void shutdown();

  RemoteKeyStore& keys() { return *keys_; }

 private:
  std::shared_ptr<RemoteKeyStore> keys_;
  std::atomic<bool> answered_ = false;
  std::atomic<std::uint64_t> shutdowns_ = 0;
};

}  // namespace deziv
