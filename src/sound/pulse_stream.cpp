/*
 * Carries samples between the sound server and the caller's callbacks, one server stream per
 * object. open() connects under the connection's lock and sleeps until state_changed() wakes it
 * with the outcome; readable(), writable() and moved() then do the work on the loop's thread.
 * Later failures go through report_failure(), which sets ended_ and drops the callbacks. Capture
 * from the default source also runs check_source() and source_checked(), which end the stream when
 * it records a monitor. Code outside those callbacks must hold the lock to touch the stream.
 */
#include "sound/pulse_stream.hpp"

#include <utility>

namespace deziv {

// `self` is declared before the lock, so an early return releases the lock first and then runs the
// destructor, which takes it again. The callbacks may run before the caller has the returned
// pointer.
Result<std::unique_ptr<PulseStream>> PulseStream::open(std::shared_ptr<PulseConnection> connection,
                                                       const PulseStreamSetup& setup,
                                                       ReadCallback on_read, WriteCallback on_write,
                                                       FailureCallback on_failure) {
  std::unique_ptr<PulseStream> self(new PulseStream());
  self->connection_ = std::move(connection);
  self->noun_ = setup.playback ? "audio output" : "audio input";
  self->label_ = setup.label;
  self->on_read_ = std::move(on_read);
  self->on_write_ = std::move(on_write);
  self->on_failure_ = std::move(on_failure);
  const std::string what = self->noun_ + " \"" + setup.label + "\"";
  if (!pa_sample_spec_valid(&setup.spec)) return fail("couldn't open " + what + ": bad format");

  PulseConnection& server = *self->connection_;
  PulseConnection::Lock lock(server);
  if (!server.alive()) return fail("couldn't open " + what + ": the sound server went away");
  pa_channel_map map;
  pa_channel_map_init_extend(&map, setup.spec.channels, PA_CHANNEL_MAP_DEFAULT);
  self->stream_ =
      pa_stream_new(server.context(), setup.playback ? "Cues" : "Dictation", &setup.spec, &map);
  if (!self->stream_) return fail("couldn't open " + what + ": " + server.last_error());
  PulseStream* raw = self.get();
  pa_stream_set_state_callback(self->stream_, &PulseStream::state_changed, raw);

  // The default 25 ms at 48000 Hz with two float channels is 1200 frames of 8 bytes, so 9600
  // bytes; playback then asks for refills of 2400.
  const auto bytes = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(setup.buffer.count()), &setup.spec));
  pa_buffer_attr attr;
  // All ones leaves a field to the server; each branch below sets what matters for its direction.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  if (setup.device) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
  const char* device = setup.device ? setup.device->c_str() : nullptr;
  int connected = 0;
  if (setup.playback) {
    attr.tlength = bytes;
    attr.minreq = bytes / 4;
    // Keeps timing data fresh and estimates between updates, so writable() can read the latency
    // without waiting for the server.
    flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_AUTO_TIMING_UPDATE |
                                           PA_STREAM_INTERPOLATE_TIMING);
    pa_stream_set_write_callback(self->stream_, &PulseStream::writable, raw);
    connected = pa_stream_connect_playback(self->stream_, device, &attr, flags, nullptr, nullptr);
  } else {
    attr.fragsize = bytes;
    pa_stream_set_read_callback(self->stream_, &PulseStream::readable, raw);
    if (!setup.device) {
      self->follows_default_ = true;
      pa_stream_set_moved_callback(self->stream_, &PulseStream::moved, raw);
    }
    connected = pa_stream_connect_record(self->stream_, device, &attr, flags);
  }
  if (connected < 0) return fail("couldn't open " + what + ": " + server.last_error());
  // The wait gives up the lock while it sleeps, which lets the loop's thread run state_changed().
  // A wake-up may have another cause, so the state is read again each time.
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(self->stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      return fail("couldn't open " + what + ": " + server.last_error());
    }
    pa_threaded_mainloop_wait(server.loop());
  }
  // Set with the lock held: a state change before this wakes the loop above, one after it may be a
  // failure to report.
  self->ready_ = true;
  // The default may have become a monitor between the caller's look at it
  // and the connection.
  if (self->follows_default_) self->check_source();
  return self;
}

Result<std::unique_ptr<PulseStream>> PulseStream::open(PulseServer& server,
                                                       const PulseStreamRequest& request,
                                                       ReadCallback on_read, WriteCallback on_write,
                                                       FailureCallback on_failure) {
  const std::string noun = request.playback ? "audio output" : "audio input";
  if (request.format.format != SampleFormat::F32) {
    return fail(noun + " \"" + request.device + "\" can't carry " +
                std::string(sample_format_name(request.format.format)) + " samples");
  }
  PulseStreamSetup setup;
  setup.playback = request.playback;
  setup.spec = pa_sample_spec{PA_SAMPLE_FLOAT32LE, request.format.sample_rate,
                              static_cast<std::uint8_t>(request.format.channels)};
  setup.label = request.device;
  setup.buffer = request.buffer;
  // For the default, setup.device stays empty and the server chooses. Otherwise the listed name is
  // exchanged for the server's own, while the label keeps the listed one.
  if (request.device != kServerDefaultDevice) {
    auto device = request.playback ? server.sink(request.device) : server.source(request.device);
    if (!device) return Error{device.error()};
    setup.device = device.value().name;
  }
  auto connection = server.connection();
  if (!connection) return Error{connection.error()};
  return open(std::move(connection).value(), setup, std::move(on_read), std::move(on_write),
              std::move(on_failure));
}

PulseStream::~PulseStream() {
  if (!stream_) return;
  PulseConnection::Lock lock(*connection_);
  // Holding the lock keeps the loop's thread out while the callbacks are cleared, so none starts
  // later with a dangling pointer.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  if (source_check_) {
    // Its answer must not reach a stream that is gone.
    pa_operation_cancel(source_check_);
    pa_operation_unref(source_check_);
  }
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void PulseStream::state_changed(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseStream*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (!self->ready_) {
    // open() waits for the outcome.
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
    return;
  }
  if (!PA_STREAM_IS_GOOD(state)) self->report_failure();
}

void PulseStream::readable(pa_stream* stream, std::size_t, void* data) {
  auto* self = static_cast<PulseStream*>(data);
  const void* samples = nullptr;
  std::size_t bytes = 0;
  while (!self->ended_ && pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &bytes) < 0) {
      self->report_failure();
      return;
    }
    if (bytes == 0) return;
    // No samples but a length is a hole in the recording: nothing to hand
    // over.
    if (samples && self->on_read_) self->on_read_(samples, bytes);
    // A hole is dropped too, or the next peek would return it again.
    pa_stream_drop(stream);
  }
}

void PulseStream::writable(pa_stream* stream, std::size_t bytes, void* data) {
  auto* self = static_cast<PulseStream*>(data);
  if (self->ended_ || !self->on_write_) return;
  void* buffer = nullptr;
  // `bytes` goes in as the request and may come back changed; the callback and the write use the
  // returned size.
  if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || !buffer) {
    self->report_failure();
    return;
  }
  std::optional<std::chrono::microseconds> latency;
  pa_usec_t usec = 0;
  int negative = 0;
  // Fails until timing data has arrived, which leaves `latency` empty. Asking before the write
  // makes it the delay of this buffer's first sample. A negative latency becomes 0.
  if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
    latency = std::chrono::microseconds(negative ? 0 : static_cast<std::int64_t>(usec));
  }
  self->on_write_(buffer, bytes, latency);
  if (pa_stream_write(stream, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    self->report_failure();
  }
}

void PulseStream::moved(pa_stream*, void* data) {
  static_cast<PulseStream*>(data)->check_source();
}

void PulseStream::check_source() {
  if (ended_) return;
  // One query at a time: however many moves come during a check, they cause one further check,
  // which reads the device index afresh.
  if (source_check_) {
    check_again_ = true;
    return;
  }
  source_check_ = pa_context_get_source_info_by_index(
      connection_->context(), pa_stream_get_device_index(stream_), &PulseStream::source_checked,
      this);
}

// Called with the source and eol 0, then once more without a source and with eol non-zero, for the
// end of the list or an error. The operation is kept until that last call.
void PulseStream::source_checked(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* self = static_cast<PulseStream*>(data);
  if (info && info->monitor_of_sink != PA_INVALID_INDEX) {
    self->report_failure("the default input is now the monitor of an output, not a microphone");
  }
  if (eol == 0) return;
  if (self->source_check_) pa_operation_unref(self->source_check_);
  self->source_check_ = nullptr;
  // Clears the flag before asking again, so a move during the new check can set it anew.
  if (std::exchange(self->check_again_, false)) self->check_source();
}

// Sets ended_ before calling out, so a second cause stays silent. An explicit `why` wins, then the
// server's error for a failed stream; otherwise the text reads like: lost audio input "Mic":
// stream ended. Members are used after on_failure_ returns, so that callback must not destroy this
// object.
void PulseStream::report_failure(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  const std::string reason =
      !why.empty()                                      ? why
      : pa_stream_get_state(stream_) == PA_STREAM_FAILED ? connection_->last_error()
                                                         : "stream ended";
  if (on_failure_) on_failure_("lost " + noun_ + " \"" + label_ + "\": " + reason);
  // Nothing more will move: let the owner of the callbacks know by
  // releasing them.
  on_read_ = nullptr;
  on_write_ = nullptr;
  on_failure_ = nullptr;
}

}  // namespace deziv
