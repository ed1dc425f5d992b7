/*
 * Mutes or turns down other applications' PulseAudio streams while a mode is on and gives them
 * back afterwards. Engaging a mode lists the present streams, and a subscription reports later
 * ones; both routes end in consider(), which decides stream by stream. The bookkeeping is shared
 * with callbacks on the mainloop thread, so callers change it only under the connection lock.
 * Treated streams are mirrored in an optional record file, from which restore_left_over() can undo
 * what an earlier run left behind.
 */
#include "playback/pulse_ducking.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "base/json.hpp"

namespace deziv {
namespace {

// Two volumes this close per channel are the same: the server may round
// what it was given, while a user's change moves a slider by whole percent.
constexpr pa_volume_t kVolumeTolerance = PA_VOLUME_NORM / 200;

bool same_volume(const pa_cvolume& a, const pa_cvolume& b) {
  if (a.channels != b.channels) return false;
  for (unsigned channel = 0; channel < a.channels; ++channel) {
    const pa_volume_t x = a.values[channel];
    const pa_volume_t y = b.values[channel];
    // pa_volume_t is unsigned, so the smaller is taken from the larger. PA_VOLUME_NORM is 65536,
    // which makes the tolerance 327, about half of a one percent step (655).
    if ((x > y ? x - y : y - x) > kVolumeTolerance) return false;
  }
  return true;
}

// A stream that states no process id counts as another application's.
bool is_ours(const pa_sink_input_info& info) {
  const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  return pid && std::string(pid) == std::to_string(getpid());
}

Json volume_json(const pa_cvolume& volume) {
  Json values = Json::array();
  for (unsigned channel = 0; channel < volume.channels; ++channel) {
    values.push_back(volume.values[channel]);
  }
  return values;
}

std::optional<pa_cvolume> volume_from(const Json& values) {
  // The size is checked before the loop because pa_cvolume has room for PA_CHANNELS_MAX values
  // only.
  if (!values.is_array() || values.empty() || values.size() > PA_CHANNELS_MAX) return std::nullopt;
  pa_cvolume volume{};
  volume.channels = static_cast<std::uint8_t>(values.size());
  for (std::size_t channel = 0; channel < values.size(); ++channel) {
    if (!values[channel].is_number_unsigned()) return std::nullopt;
    volume.values[channel] = values[channel].get<pa_volume_t>();
  }
  if (!pa_cvolume_valid(&volume)) return std::nullopt;
  return volume;
}

// Wakes the thread waiting in sync(); the server info itself is not used.
void signal_loop(pa_context*, const pa_server_info*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

// Which change the server has confirmed. The notes belong to the ducking,
// not to the server's answers: a connection that drops before it answers
// never calls back.
struct PulseDucking::Note {
  PulseDucking* self;
  std::uint32_t index;
  // The value of generation_ when the change was sent, by which on_applied() tells late answers
  // apart.
  std::uint64_t generation;
};

PulseDucking::PulseDucking(std::shared_ptr<PulseServer> server,
                           std::optional<std::filesystem::path> record)
    : server_(std::move(server)), record_(std::move(record)) {}

PulseDucking::~PulseDucking() {
  release();
  if (!connection_) return;
  PulseConnection::Lock lock(*connection_);
  // Events are cut off before the last round trip, so that none reaches this object once it is
  // gone.
  pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
  sync(*connection_);
}

Result<void> PulseDucking::treat(Ducking mode) {
  if (mode == mode_) return {};
  // Going from Duck to Mute also passes through here, so consider() does not take a lowered volume
  // for the original.
  if (mode_ != Ducking::Off) release();
  if (mode == Ducking::Off) return {};
  return engage(mode);
}

Result<void> PulseDucking::engage(Ducking mode) {
  auto connected = server_->connection();
  if (!connected) return Error{connected.error()};
  PulseConnection::Lock lock(*connected.value());
  if (connection_ != connected.value()) {
    // A new connection: whatever the old one treated went with the server.
    connection_ = connected.value();
    treated_.clear();
    left_alone_.clear();
    unanswered_.clear();
    subscribe(*connection_);
  }
  // Both are set before listing: consider() ignores streams while the mode is Off and stamps its
  // notes with the generation.
  mode_ = mode;
  ++generation_;
  // on_info() runs once per stream and then once with a null info, which signals the loop this
  // thread waits on.
  auto* listing = pa_context_get_sink_input_info_list(connection_->context(), &on_info, this);
  if (!connection_->wait(listing)) {
    return fail("couldn't list the other applications' audio: " + connection_->last_error());
  }
  return {};
}

void PulseDucking::release() {
  if (!connection_) return;
  PulseConnection::Lock lock(*connection_);
  // Off comes first, so that events arriving during sync() start no new treatment. The new
  // generation makes answers still on their way count as stale.
  mode_ = Ducking::Off;
  ++generation_;
  left_alone_.clear();
  if (connection_->alive()) {
    pa_context* context = connection_->context();
    // A muted stream only has its mute lifted, so a volume the user changed meanwhile stays. A
    // ducked one gets its original volume back.
    for (const auto& [index, treated] : treated_) {
      pa_operation* operation =
          treated.muted ? pa_context_set_sink_input_mute(context, index, 0, nullptr, nullptr)
                        : pa_context_set_sink_input_volume(context, index, &treated.original,
                                                           nullptr, nullptr);
      if (operation) pa_operation_unref(operation);
    }
    sync(*connection_);
  }
  treated_.clear();
  // With treated_ empty this deletes the record.
  save();
}

void PulseDucking::consider(const pa_sink_input_info& info) {
  if (mode_ == Ducking::Off || is_ours(info) || left_alone_.contains(info.index)) return;
  if (auto found = treated_.find(info.index); found != treated_.end()) {
    const Treated& treated = found->second;
    // Until the server confirms, the info may still show the value from before our change, which
    // would pass for a user's change.
    if (!treated.applied) return;
    const bool kept = treated.muted ? info.mute != 0 : same_volume(info.volume, treated.given);
    // The user changed it meanwhile: their value stays.
    if (!kept) forget(info.index);
    return;
  }
  Treated treated;
  treated.original = info.volume;
  // For a muted stream this stays equal to the original. It must still be filled in, because
  // restore_left_over() skips an entry unless both volumes can be read.
  treated.given = info.volume;
  if (mode_ == Ducking::Mute && info.mute) {
    // Muted already: it stays as the user left it.
    left_alone_.insert(info.index);
    return;
  }
  if (mode_ == Ducking::Duck && (!info.has_volume || !info.volume_writable)) return;
  // The note's address goes to PulseAudio, so it has to stay put while other notes are added and
  // removed; list elements do.
  Note* note = &unanswered_.emplace_back(Note{this, info.index, generation_});
  pa_operation* operation = nullptr;
  if (mode_ == Ducking::Mute) {
    treated.muted = true;
    operation =
        pa_context_set_sink_input_mute(connection_->context(), info.index, 1, &on_applied, note);
  } else {
    // Each channel is scaled by the same share, which keeps the stream's balance apart from
    // rounding.
    for (unsigned channel = 0; channel < treated.given.channels; ++channel) {
      treated.given.values[channel] = static_cast<pa_volume_t>(
          std::lround(static_cast<double>(treated.original.values[channel]) * kDuckedShare));
    }
    operation = pa_context_set_sink_input_volume(connection_->context(), info.index,
                                                 &treated.given, &on_applied, note);
  }
  if (!operation) {
    unanswered_.pop_back();
    return;
  }
  // This drops only our handle; the request itself still runs.
  pa_operation_unref(operation);
  // consider() runs inside a mainloop callback, so on_applied() cannot come before this entry
  // exists. The record is saved without waiting for the answer, so a run ending here still leaves
  // a trace to undo.
  treated_[info.index] = treated;
  save();
}

void PulseDucking::forget(std::uint32_t index) {
  if (treated_.erase(index) > 0) save();
  // Without this mark the next event for the stream would treat it again. The mark lasts until the
  // stream is removed or the mode is released.
  left_alone_.insert(index);
}

void PulseDucking::save() {
  if (!record_) return;
  std::error_code error;
  if (treated_.empty()) {
    std::filesystem::remove(*record_, error);
    return;
  }
  Json streams = Json::array();
  for (const auto& [index, treated] : treated_) {
    Json stream;
    stream["index"] = index;
    stream["muted"] = treated.muted;
    stream["original"] = volume_json(treated.original);
    stream["given"] = volume_json(treated.given);
    streams.push_back(std::move(stream));
  }
  std::filesystem::create_directories(record_->parent_path(), error);
  // The record is written beside the real file and renamed over it, so a write that fails partway
  // leaves the previous record in place. The inner scope closes the file before the rename.
  const auto part = std::filesystem::path(record_->string() + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    out << Json{{"streams", streams}}.dump() << '\n';
    if (!out) return;
  }
  std::filesystem::rename(part, *record_, error);
}

void PulseDucking::subscribe(PulseConnection& connection) {
  pa_context_set_subscribe_callback(connection.context(), &on_event, this);
  pa_operation* operation = pa_context_subscribe(
      connection.context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
  if (operation) pa_operation_unref(operation);
}

// Makes a round trip to the server. Its answer follows those to requests sent earlier on this
// connection, so they have been handled by then.
void PulseDucking::sync(PulseConnection& connection) {
  connection.wait(pa_context_get_server_info(connection.context(), &signal_loop, connection.loop()));
}

void PulseDucking::on_event(pa_context* context, pa_subscription_event_type_t type,
                            std::uint32_t index, void* data) {
  auto* self = static_cast<PulseDucking*>(data);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    if (self->treated_.erase(index) > 0) self->save();
    self->left_alone_.erase(index);
    return;
  }
  // Our own changes raise events too; consider() recognises them because the stream still shows
  // what it was given.
  if (self->mode_ == Ducking::Off) return;
  pa_operation* operation = pa_context_get_sink_input_info(context, index, &on_info, self);
  if (operation) pa_operation_unref(operation);
}

void PulseDucking::on_info(pa_context*, const pa_sink_input_info* info, int, void* data) {
  auto* self = static_cast<PulseDucking*>(data);
  if (info) {
    self->consider(*info);
  } else {
    // The end of a single-stream query from on_event() arrives here as well, when there may be
    // nobody waiting.
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }
}

void PulseDucking::on_applied(pa_context*, int success, void* data) {
  // Copied first, because the next step removes the note from the list by its address.
  const Note note = *static_cast<Note*>(data);
  PulseDucking& self = *note.self;
  self.unanswered_.remove_if([data](const Note& kept) { return &kept == data; });
  // Say the note holds 5: release() moves on to 6 and engage() to 7. A late answer must not
  // confirm or erase the entry that generation 7 made for the same index.
  if (note.generation != self.generation_) return;
  auto found = self.treated_.find(note.index);
  if (found == self.treated_.end()) return;
  if (success) {
    found->second.applied = true;
  } else {
    // The stream went away before the change reached it.
    self.treated_.erase(found);
    self.save();
  }
}

namespace {

struct LeftOver {
  pa_threaded_mainloop* loop = nullptr;
  // Stays empty when the server no longer knows the stream.
  std::optional<pa_cvolume> volume;
  bool muted = false;
};

}  // namespace

// Does nothing without a record. If the server cannot be reached, the record stays for a later
// call.
Result<void> PulseDucking::restore_left_over() {
  if (!record_) return {};
  std::ifstream in(*record_);
  if (!in) return {};
  // Parsing without exceptions turns a damaged record into a value that is no object. It then
  // counts as having no streams, and the file is removed below.
  Json record = Json::parse(in, nullptr, false);
  in.close();
  std::error_code error;
  auto connected = server_->connection();
  if (!connected) return Error{connected.error()};
  PulseConnection& connection = *connected.value();
  const Json empty = Json::array();
  const Json& streams =
      record.is_object() && record.contains("streams") ? record["streams"] : empty;
  {
    PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();
    for (const Json& stream : streams) {
      if (!stream.is_object() || !stream.value("index", Json()).is_number_unsigned()) continue;
      const auto index = stream["index"].get<std::uint32_t>();
      const bool muted = stream.value("muted", false);
      const auto original = volume_from(stream.value("original", Json()));
      const auto given = volume_from(stream.value("given", Json()));
      if (!original || !given) continue;
      LeftOver now{connection.loop(), std::nullopt, false};
      auto* query = pa_context_get_sink_input_info(
          context, index,
          [](pa_context*, const pa_sink_input_info* info, int, void* data) {
            auto* now = static_cast<LeftOver*>(data);
            if (info) {
              now->volume = info->volume;
              now->muted = info->mute != 0;
            } else {
              pa_threaded_mainloop_signal(now->loop, 0);
            }
          },
          &now);
      connection.wait(query);
      // Gone, or changed since (by the user, or it is another stream that
      // took the number after the server restarted): left as it is.
      if (!now.volume) continue;
      pa_operation* operation = nullptr;
      // Only a change still in effect is undone. With original 65536 and given 16384, a stream now
      // at 16500 is 116 off and goes back to 65536; one at 20000 is 3616 off and is left alone.
      if (muted && now.muted) {
        operation = pa_context_set_sink_input_mute(context, index, 0, nullptr, nullptr);
      } else if (!muted && same_volume(*now.volume, *given)) {
        operation = pa_context_set_sink_input_volume(context, index, &*original, nullptr, nullptr);
      }
      if (operation) pa_operation_unref(operation);
    }
    // The round trip comes before the record is deleted, so the server has the restoring requests
    // by then.
    sync(connection);
  }
  std::filesystem::remove(*record_, error);
  return {};
}

}  // namespace deziv
