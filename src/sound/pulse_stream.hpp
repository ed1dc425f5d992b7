#pragma once

// A stream of the sound server in either direction. Its callbacks run on the
// connection's thread: capture hands over what arrived, playback asks for as
// many bytes as the server wants. A stream that the server ends (its device
// went away, the server quit) is reported once through the failure callback,
// after which nothing more moves.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sound/pulse_server.hpp"
#include "sound/stream_format.hpp"

namespace deziv {

struct PulseStreamSetup {
  bool playback = true;
  pa_sample_spec spec{};
  // The server name of the device; none follows the server's default. A
  // stream on a named device is never moved elsewhere: when the device goes
  // away, the stream fails.
  std::optional<std::string> device;
  // The device as the user knows it, for messages.
  std::string label;
  // How much the server keeps queued (playback) or hands over at once
  // (capture).
  std::chrono::microseconds buffer{25'000};
};

// A stream as an audio layer asks for it: on the device it lists under
// `device` (or kServerDefaultDevice), in 32-bit floats.
struct PulseStreamRequest {
  bool playback = true;
  std::string device;
  StreamFormat format;
  std::chrono::microseconds buffer{25'000};
};

class PulseStream {
 public:
  // Capture: `bytes` bytes of samples have arrived at `data`.
  using ReadCallback = std::function<void(const void* data, std::size_t bytes)>;
  // Playback: fill `bytes` bytes at `data`; `latency` is how long until the
  // first of them is heard, when the server has said.
  using WriteCallback = std::function<void(void* data, std::size_t bytes,
                                           std::optional<std::chrono::microseconds> latency)>;
  using FailureCallback = std::function<void(const std::string& message)>;

  static Result<std::unique_ptr<PulseStream>> open(std::shared_ptr<PulseConnection> connection,
                                                   const PulseStreamSetup& setup,
                                                   ReadCallback on_read, WriteCallback on_write,
                                                   FailureCallback on_failure);
  // Finds the device and the connection on `server`, then opens as above.
  static Result<std::unique_ptr<PulseStream>> open(PulseServer& server,
                                                   const PulseStreamRequest& request,
                                                   ReadCallback on_read, WriteCallback on_write,
                                                   FailureCallback on_failure);
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

 private:
  PulseStream() = default;

  static void state_changed(pa_stream* stream, void* self);
  static void readable(pa_stream* stream, std::size_t bytes, void* self);
  static void writable(pa_stream* stream, std::size_t bytes, void* self);
  static void moved(pa_stream* stream, void* self);
  static void source_checked(pa_context* context, const pa_source_info* info, int eol,
                             void* self);
  // Asks the server which source the stream records: the monitor of an
  // output ends the stream (see `follows_default_`).
  void check_source();
  void report_failure(const std::string& reason = "");

  std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  std::string noun_;
  std::string label_;
  ReadCallback on_read_;
  WriteCallback on_write_;
  FailureCallback on_failure_;
  bool ready_ = false;
  bool ended_ = false;
  // Recording from the server's default source, wherever the server moves
  // it. With no microphone left the server moves it to the monitor of an
  // output, which records what the speakers play: the stream ends instead,
  // as if the microphone had been unplugged.
  bool follows_default_ = false;
  pa_operation* source_check_ = nullptr;
  bool check_again_ = false;  // moved again while a check was under way
};

// Opens a stream of the audio layer (an OutputStream or an InputStream) that
// is nothing but a server stream.
template <typename Stream>
Result<std::unique_ptr<Stream>> open_pulse_stream(PulseServer& server,
                                                  const PulseStreamRequest& request,
                                                  PulseStream::ReadCallback on_read,
                                                  PulseStream::WriteCallback on_write,
                                                  PulseStream::FailureCallback on_failure) {
  class ServerStream : public Stream {
   public:
    explicit ServerStream(std::unique_ptr<PulseStream> stream) : stream_(std::move(stream)) {}

   private:
    std::unique_ptr<PulseStream> stream_;
  };
  auto stream = PulseStream::open(server, request, std::move(on_read), std::move(on_write),
                                  std::move(on_failure));
  if (!stream) return Error{stream.error()};
  return std::unique_ptr<Stream>(new ServerStream(std::move(stream).value()));
}

}  // namespace deziv
