/*
 * Turns libpulse's asynchronous requests into blocking calls: a caller takes the loop's lock,
 * starts an operation and sleeps until callbacks on the loop's thread have filled a struct on its
 * stack and signalled. Listings and default lookups share one cached connection, which is replaced
 * once it is found broken. A subscription connects for itself, since a context holds a single
 * state callback and the subscription installs its own. Labels are worked out from each fresh
 * listing, so looking up a label means listing again.
 */
#include "sound/pulse_server.hpp"

#include <algorithm>
#include <map>

namespace deziv {
namespace {

// How long a server may take to accept the connection.
constexpr pa_usec_t kConnectTimeoutUs = 5'000'000;

// Lives on the stack of connect and is also written by the timer callback on the loop's thread,
// which runs with the loop's lock held.
struct ConnectWait {
  pa_threaded_mainloop* loop = nullptr;
  bool timed_out = false;
};

}  // namespace

Result<std::shared_ptr<PulseConnection>> PulseConnection::connect(const std::string& client_name) {
  // Owned from the start, so an early return destroys whatever was built so far; the destructor
  // copes with a null loop or context.
  std::shared_ptr<PulseConnection> connection(new PulseConnection());
  connection->loop_ = pa_threaded_mainloop_new();
  if (!connection->loop_) return fail("couldn't start the sound server connection");
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->loop_);
  connection->context_ = pa_context_new(api, client_name.c_str());
  if (!connection->context_) return fail("couldn't start the sound server connection");

  ConnectWait wait{connection->loop_, false};
  // It only wakes waiting threads, which then read the state themselves. It stays installed after
  // connect returns, so that a connection that breaks later also wakes a thread sleeping in wait.
  pa_context_set_state_callback(
      connection->context_,
      [](pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      connection->loop_);
  // The loop's thread is not running yet, so the context can still be used without the lock.
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail(std::string("no sound server answers: ") +
                pa_strerror(pa_context_errno(connection->context_)));
  }
  if (pa_threaded_mainloop_start(connection->loop_) < 0) {
    return fail("couldn't start the sound server connection");
  }
  // Declared after the connection, so on a failure the lock is released before the destructor
  // stops the loop, which must not be done while holding it.
  Lock lock(*connection);
  // Waiting on the loop has no time limit of its own; this timer ends the wait when the server
  // stays silent. It points at a local variable, so both ways out of the loop below free it first.
  pa_time_event* timer = pa_context_rttime_new(
      connection->context_, pa_rtclock_now() + kConnectTimeoutUs,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* waiting = static_cast<ConnectWait*>(data);
        waiting->timed_out = true;
        pa_threaded_mainloop_signal(waiting->loop, 0);
      },
      &wait);
  // The state is read before each wait, so a change that came before the lock was taken is not
  // missed. Ready is tested before the timeout: a connection that is ready when the timer fires
  // still counts.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || wait.timed_out) {
      api->time_free(timer);
      return fail(std::string("no sound server answers: ") +
                  (wait.timed_out ? "it did not accept the connection within 5 s"
                                  : pa_strerror(pa_context_errno(connection->context_))));
    }
    pa_threaded_mainloop_wait(connection->loop_);
  }
  api->time_free(timer);
  return connection;
}

// Stopping the loop first ends its thread, so the rest needs no lock. The state callback is
// cleared because disconnecting changes the state once more, and the context goes before the loop
// whose interface it uses.
PulseConnection::~PulseConnection() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::alive() const {
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::wait(pa_operation* operation) const {
  if (!operation) return false;
  // A signal wakes every thread waiting on this loop, perhaps for another's operation, so each
  // looks at its own again. A broken connection ends the wait too.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && alive()) {
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

std::string PulseConnection::last_error() const {
  return pa_strerror(pa_context_errno(context_));
}

void label_pulse_devices(std::vector<PulseDevice>& devices) {
  std::map<std::string, std::vector<PulseDevice*>> by_description;
  for (PulseDevice& device : devices) {
    // Done before grouping; otherwise all devices without a description would be numbered together
    // under one empty key.
    if (device.description.empty()) device.description = device.name;
    by_description[device.description].push_back(&device);
  }
  for (auto& [description, sharing] : by_description) {
    // Only the pointers are sorted, so the devices keep their order. If "b", "a" and "c" are all
    // described as "Headset", "a" becomes "Headset", "b" "Headset (2)" and "c" "Headset (3)",
    // while the list still reads b, a, c.
    std::sort(sharing.begin(), sharing.end(),
              [](const PulseDevice* a, const PulseDevice* b) { return a->name < b->name; });
    for (std::size_t i = 0; i < sharing.size(); ++i) {
      sharing[i]->label = i == 0 ? description : description + " (" + std::to_string(i + 1) + ")";
    }
  }
}

std::vector<std::string> pulse_device_labels(const std::vector<PulseDevice>& devices) {
  std::vector<std::string> labels;
  labels.reserve(devices.size());
  for (const PulseDevice& device : devices) labels.push_back(device.label);
  return labels;
}

Result<std::shared_ptr<PulseConnection>> PulseServer::connection() {
  // Held while connecting as well, up to the timeout, so that callers arriving together share one
  // new connection. After a failure the next call tries again.
  std::lock_guard lock(mutex_);
  if (connection_) {
    PulseConnection::Lock loop(*connection_);
    if (connection_->alive()) return connection_;
  }
  auto connected = PulseConnection::connect(client_name_);
  if (!connected) return Error{connected.error()};
  // The old connection lives on until its last holder lets go. Its loop lock was released with the
  // block above, so it is never unlocked after being freed.
  connection_ = std::move(connected).value();
  return connection_;
}

namespace {

struct Listing {
  pa_threaded_mainloop* loop = nullptr;
  std::vector<PulseDevice> devices;
};

// Serves source and sink infos, which name these fields alike. The strings belong to libpulse and
// last only for the callback, so they are copied; a null one becomes empty. The label stays empty
// until label_pulse_devices runs.
template <typename Info>
void add_device(const Info* info, Listing& listing) {
  listing.devices.push_back(PulseDevice{info->name ? info->name : "",
                                        info->description ? info->description : "", "",
                                        info->sample_spec.rate, info->sample_spec.channels});
}

struct ServerInfo {
  pa_threaded_mainloop* loop = nullptr;
  std::string default_source;
  std::string default_sink;
};

Result<ServerInfo> server_info(PulseConnection& connection) {
  ServerInfo info{connection.loop(), "", ""};
  PulseConnection::Lock lock(connection);
  auto* operation = pa_context_get_server_info(
      connection.context(),
      [](pa_context*, const pa_server_info* server, void* data) {
        auto* info = static_cast<ServerInfo*>(data);
        if (server) {
          info->default_source = server->default_source_name ? server->default_source_name : "";
          info->default_sink = server->default_sink_name ? server->default_sink_name : "";
        }
        // Signalled without an answer too, or the waiting thread would sleep on.
        pa_threaded_mainloop_signal(info->loop, 0);
      },
      &info);
  if (!connection.wait(operation)) {
    return fail("couldn't ask the sound server for its defaults: " + connection.last_error());
  }
  return info;
}

// Finding no match is a success with an empty optional, not an error. That is the outcome when the
// default source is a monitor, as list leaves monitors out.
Result<std::optional<PulseDevice>> find_default(Result<std::vector<PulseDevice>> devices,
                                                const std::string& name) {
  if (!devices) return Error{devices.error()};
  for (PulseDevice& device : devices.value()) {
    if (device.name == name) return std::optional<PulseDevice>(std::move(device));
  }
  return std::optional<PulseDevice>();
}

}  // namespace

Result<std::vector<PulseDevice>> PulseServer::list(bool sources) {
  auto connected = connection();
  if (!connected) return Error{connected.error()};
  PulseConnection& connection = *connected.value();
  Listing listing{connection.loop(), {}};
  {
    PulseConnection::Lock lock(connection);
    pa_operation* operation = nullptr;
    if (sources) {
      operation = pa_context_get_source_info_list(
          connection.context(),
          [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* listing = static_cast<Listing*>(data);
            // Monitors record what a sink plays; they are not microphones.
            if (info && info->monitor_of_sink == PA_INVALID_INDEX) add_device(info, *listing);
            // The callback runs once per device and a last time without one; only that last call
            // wakes the waiting thread.
            if (!info) pa_threaded_mainloop_signal(listing->loop, 0);
          },
          &listing);
    } else {
      operation = pa_context_get_sink_info_list(
          connection.context(),
          [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* listing = static_cast<Listing*>(data);
            if (info) add_device(info, *listing);
            if (!info) pa_threaded_mainloop_signal(listing->loop, 0);
          },
          &listing);
    }
    if (!connection.wait(operation)) {
      return fail(std::string("couldn't list audio ") + (sources ? "inputs" : "outputs") +
                  " of the sound server: " + connection.last_error());
    }
  }
  label_pulse_devices(listing.devices);
  return std::move(listing.devices);
}

namespace {

// The callbacks hold a plain pointer to this object, hence no copies. They call the function with
// the loop's lock held, so it must return soon and must not wait on this connection.
class PulseSubscription : public DeviceSubscription {
 public:
  PulseSubscription(std::shared_ptr<PulseConnection> connection, std::function<void()> changed)
      : connection_(std::move(connection)), changed_(std::move(changed)) {}
  ~PulseSubscription() override {
    // No callback runs once these are cleared, before the connection goes.
    PulseConnection::Lock lock(*connection_);
    pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
  }
  PulseSubscription(const PulseSubscription&) = delete;
  PulseSubscription& operator=(const PulseSubscription&) = delete;

  bool alive() const override { return alive_; }

  // Lock held.
  bool start() {
    pa_context* context = connection_->context();
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
          static_cast<PulseSubscription*>(self)->changed_();
        },
        this);
    pa_context_set_state_callback(
        context,
        [](pa_context* context, void* self) {
          auto* subscription = static_cast<PulseSubscription*>(self);
          // This callback replaces the one connect installed, so it has to do the waking itself:
          // otherwise wait in start could sleep on after the connection broke.
          pa_threaded_mainloop_signal(subscription->connection_->loop(), 0);
          if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return;
          // Set before the call, so that a watch woken by it already finds the subscription dead
          // and makes another.
          subscription->alive_ = false;
          subscription->changed_();
        },
        this);
    // Asked for after both callbacks are in place, so the first event already has a receiver.
    auto* operation = pa_context_subscribe(
        context,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SINK),
        [](pa_context*, int, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        connection_->loop());
    return connection_->wait(operation);
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::function<void()> changed_;
  std::atomic<bool> alive_{true};
};

}  // namespace

std::unique_ptr<DeviceSubscription> PulseServer::subscribe_devices(
    std::function<void()> changed) {
  auto connected = PulseConnection::connect(client_name_);
  if (!connected) return nullptr;
  std::shared_ptr<PulseConnection> connection = std::move(connected).value();
  auto subscription = std::make_unique<PulseSubscription>(connection, std::move(changed));
  bool started = false;
  {
    PulseConnection::Lock lock(*connection);
    started = subscription->start();
  }
  // The lock is released by now; the destructor of a subscription that failed to start takes it
  // again.
  if (!started) return nullptr;
  return subscription;
}

Result<std::vector<PulseDevice>> PulseServer::sources() {
  return list(true);
}

Result<std::vector<PulseDevice>> PulseServer::sinks() {
  return list(false);
}

// The default's name is asked for before the devices are listed, so a device that goes in between
// yields no default instead of a stale one.
Result<std::optional<PulseDevice>> PulseServer::default_of(bool sources) {
  auto connected = connection();
  if (!connected) return Error{connected.error()};
  auto info = server_info(*connected.value());
  if (!info) return Error{info.error()};
  return find_default(list(sources),
                      sources ? info.value().default_source : info.value().default_sink);
}

Result<std::optional<PulseDevice>> PulseServer::default_source() {
  return default_of(true);
}

Result<std::optional<PulseDevice>> PulseServer::default_sink() {
  return default_of(false);
}

Result<PulseDevice> PulseServer::source(const std::string& label) {
  return device(true, label);
}

Result<PulseDevice> PulseServer::sink(const std::string& label) {
  return device(false, label);
}

Result<PulseDevice> PulseServer::device(bool sources, const std::string& label) {
  const std::string noun = sources ? "audio input" : "audio output";
  // Tested before any listing, so this name means the default even if a device carries the same
  // label.
  if (label == kServerDefaultDevice) {
    auto found = default_of(sources);
    if (!found) return Error{found.error()};
    if (!found.value()) return fail("the sound server has no default " + noun);
    return *std::move(found).value();
  }
  auto devices = list(sources);
  if (!devices) return Error{devices.error()};
  return labelled(devices.value(), label, noun);
}

// A label holds only for the listing it came from: when the first of two "Headset" devices is
// unplugged, the other is listed as "Headset", and asking for "Headset (2)" fails.
Result<PulseDevice> PulseServer::labelled(const std::vector<PulseDevice>& devices,
                                          const std::string& label, const std::string& noun) {
  for (const PulseDevice& device : devices) {
    if (device.label == label) return device;
  }
  return fail(noun + " \"" + label + "\" is not connected");
}

}  // namespace deziv
