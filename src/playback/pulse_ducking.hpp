#pragma once

// Mutes or lowers every other application's playback stream on the sound
// server while dictation is active, and gives each back exactly what it had.
//
// - Streams that start while the treatment lasts are treated too.
// - A stream whose volume (Duck) or mute (Mute) the user changes meanwhile
//   keeps the user's value: it is left alone from then on.
// - A stream that was muted already is not touched by Mute, so it stays
//   muted afterwards.
// - The program's own streams (the cues) are never touched.
// - What must be given back is kept in a file, so that the next start of the
//   program can give it back after a crash (restore_left_over).

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "playback/other_audio.hpp"
#include "sound/pulse_server.hpp"

namespace deziv {

// Duck lowers a stream to this share of its volume.
inline constexpr double kDuckedShare = 0.2;

class PulseDucking : public OtherAudio {
 public:
  // `record` is the file that keeps what must be given back; without one a
  // crash leaves other applications muted or lowered.
  PulseDucking(std::shared_ptr<PulseServer> server, std::optional<std::filesystem::path> record);
  // Gives back whatever is still treated.
  ~PulseDucking() override;
  PulseDucking(const PulseDucking&) = delete;
  PulseDucking& operator=(const PulseDucking&) = delete;

  Result<void> treat(Ducking mode) override;

  // Gives back what an earlier run of the program left muted or lowered (the
  // record file), for every stream that still has the value it was given,
  // and removes the file.
  Result<void> restore_left_over();

 private:
  struct Treated {
    pa_cvolume original{};
    pa_cvolume given{};
    bool muted = false;  // Mute muted it (else Duck lowered it)
    // The server has confirmed the change; until then a report of the old
    // value is not the user's doing.
    bool applied = false;
  };
  struct Note;

  Result<void> engage(Ducking mode);
  void release();
  // Loop thread (or lock held) from here on.
  void consider(const pa_sink_input_info& info);
  void forget(std::uint32_t index);
  void save();
  void subscribe(PulseConnection& connection);
  // Waits until the server has answered every earlier request.
  void sync(PulseConnection& connection);

  static void on_event(pa_context* context, pa_subscription_event_type_t type,
                       std::uint32_t index, void* self);
  static void on_info(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
  static void on_applied(pa_context* context, int success, void* note);

  std::shared_ptr<PulseServer> server_;
  std::optional<std::filesystem::path> record_;
  std::shared_ptr<PulseConnection> connection_;
  Ducking mode_ = Ducking::Off;
  std::uint64_t generation_ = 0;
  std::map<std::uint32_t, Treated> treated_;
  // Streams left as they are until the treatment ends: muted already, or
  // changed by the user meanwhile.
  std::set<std::uint32_t> left_alone_;
  // Changes the server has not confirmed yet, on the current connection.
  std::list<Note> unanswered_;
};

}  // namespace deziv
