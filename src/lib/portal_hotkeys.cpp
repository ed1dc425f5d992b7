/*
 * Binds one shortcut through the GlobalShortcuts portal and turns its signals into key events.
 * Callers put requests in a channel and wake the portal thread, which creates a session, binds the
 * shortcut and iterates its context to receive signals. Presses and releases go through a second
 * channel to HotkeyDelivery, which has the handler. Session state belongs to the portal thread and
 * has no lock; only the trigger text is shared, under its own mutex. Shutdown runs in the same
 * direction: the request channel closes, the portal thread ends its session and closes the event
 * channel, and then the delivery is joined.
 */
#include "lib/portal_hotkeys.hpp"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

#include "base/channel.hpp"
#include "lib/hotkey_requests.hpp"
#include "lib/portal_bus.hpp"

namespace deziv {
namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// Sent when binding and compared with the id in each signal and shortcut list, so both directions
// have to use this one constant.
constexpr const char* kShortcutId = "dictate";
constexpr const char* kShortcutDescription = "Dictate";

using Request = HotkeyRequest;

// Returns a floating variant, which the g_variant_new call it is passed to consumes. Only
// CreateSession needs the session token, so it is left out when empty.
GVariant* token_options(const std::string& handle_token, const std::string& session_token = "") {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token",
                        g_variant_new_string(handle_token.c_str()));
  if (!session_token.empty()) {
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
  }
  return g_variant_builder_end(&options);
}

// The trigger the desktop reports for the shortcut in a list of shortcuts
// (a(sa{sv})); nullopt when the shortcut is not in it.
std::optional<std::string> trigger_in(GVariant* shortcuts) {
  if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) {
    return std::nullopt;
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  std::optional<std::string> found;
  // g_variant_iter_loop frees the previous properties at each turn, so the loop runs to its end:
  // leaving it early would leak the current one. The id is borrowed from the list and is not
  // freed.
  while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
    if (std::string(id) != kShortcutId) continue;
    const gchar* description = nullptr;
    // A shortcut that is listed without a description gives an empty string, which callers tell
    // apart from nullopt: it is bound, but has no keys to show.
    found =
        g_variant_lookup(properties, "trigger_description", "&s", &description) ? description : "";
  }
  return found;
}

// Used for non-zero codes only; anything but 1 counts as a refusal.
std::string refusal(unsigned code) {
  return code == 1 ? "the shortcut was cancelled on the desktop"
                   : "the desktop refused the shortcut";
}

}  // namespace

// Uses a short-lived context and connection of its own. The bus is destroyed while the context is
// still the thread's default, and the context is released last, because closing the bus still
// iterates it.
bool portal_hotkeys_available() {
  GMainContext* context = g_main_context_new();
  bool available = false;
  {
    ThreadDefaultContext current(context);
    if (auto bus = PortalBus::open(context)) {
      available = bus.value()->interface_version(kShortcutsInterface).ok();
    }
  }
  g_main_context_unref(context);
  return available;
}

// Holds both channels, the context and the portal thread. The public methods may run on other
// threads and touch only the channels, the locked trigger and the stop state; the rest of the work
// is done on the portal thread.
class PortalHotkeys::Service {
 public:
  Service(HotkeyEventHandler handler, NoticeHandler notice, std::chrono::milliseconds answer_wait)
      : notice_(std::move(notice)),
        answer_wait_(answer_wait),
        context_(g_main_context_new()) {
    auto [request_sender, request_receiver] = make_channel<Request>();
    requests_ = std::move(request_sender);
    auto [event_sender, event_receiver] = make_channel<KeyState>();
    events_ = std::move(event_sender);
    // Built before the portal thread starts, because notify() reads delivery_ on that thread
    // without a lock.
    delivery_.emplace(std::move(handler), std::move(event_receiver));
    portal_thread_ = std::thread(
        [this, receiver = std::move(request_receiver)]() mutable { run_portal_thread(receiver); });
  }

  // The portal thread iterates the context until stop() has joined it, so the reference can only
  // be dropped afterwards.
  ~Service() {
    stop();
    g_main_context_unref(context_);
  }

  Result<void> register_hotkey(const Accelerator& accelerator) {
    return request_registration([this](Request request) { return send(std::move(request)); },
                                accelerator);
  }

  void unregister_all() {
    request_unregistration([this](Request request) { return send(std::move(request)); });
  }

  std::string trigger_description() const {
    std::lock_guard lock(trigger_mutex_);
    return trigger_;
  }

  // The lock is held through the joins, so a second caller returns only after the first has
  // finished stopping.
  void stop() {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Comes first, so that events still queued are not handed out while the threads wind down.
    if (delivery_) delivery_->stop_handing_out();
    requests_.close();
    // The channel is closed before the wake-up: the portal thread then finds it closed when it
    // looks again. In the other order it could look too early and go back to sleep in its
    // iteration.
    g_main_context_wakeup(context_);
    // The portal thread closes the event channel as it ends, which lets the
    // delivery thread finish after the handler call it may be in.
    if (portal_thread_.joinable()) portal_thread_.join();
    if (delivery_) delivery_->join();
  }

 private:
  // The portal thread sleeps in its context and not on the channel, so a queued request needs a
  // wake-up to be seen. A wake-up that comes before the thread sleeps is kept for its next
  // iteration.
  bool send(Request request) {
    if (!requests_.send(std::move(request))) return false;
    g_main_context_wakeup(context_);
    return true;
  }


  // Runs even when the bus could not be opened: requests are still answered then, and bind() fails
  // with open_error_.
  void run_portal_thread(Receiver<Request>& requests) {
    {
      ThreadDefaultContext current(context_);
      auto bus = PortalBus::open(context_);
      if (bus) {
        bus_ = std::move(bus).value();
        subscribe();
      } else {
        open_error_ = bus.error();
      }
      // Queued requests are answered before the closed check, and the iteration blocks until a
      // signal or a wake-up from send() or stop() arrives.
      for (;;) {
        while (auto request = requests.try_recv()) answer(*request);
        if (requests.closed()) break;
        g_main_context_iteration(context_, TRUE);
      }
      // The session is closed while the bus is still there. The unsubscribed SignalTargets are
      // freed through the context, which the bus's destructor runs once more, so this has to
      // happen inside the scope of the thread default.
      end_session();
      if (bus_) {
        for (guint subscription : subscriptions_) {
          g_dbus_connection_signal_unsubscribe(bus_->connection(), subscription);
        }
        bus_.reset();
      }
    }
    // Comes after end_session(), which may still send the release of a held key.
    events_.close();
  }

  using Handle = void (Service::*)(const gchar* path, GVariant* parameters);
  // The user data of one subscription: it carries the member function through GDBus's plain C
  // callback. delete_target frees it when the subscription ends.
  struct SignalTarget {
    Service* service;
    Handle handle;
  };

  void subscribe() {
    struct Signal {
      const char* interface;
      const char* member;
      const char* path;
      Handle handle;
    };
    // A null path matches any object. Session and request paths are new for each binding, so those
    // two handlers compare the path themselves and the subscriptions can last as long as the
    // connection.
    const Signal signals[] = {
        {kShortcutsInterface, "Activated", kPortalObjectPath, &Service::on_activated},
        {kShortcutsInterface, "Deactivated", kPortalObjectPath, &Service::on_deactivated},
        {kShortcutsInterface, "ShortcutsChanged", kPortalObjectPath,
         &Service::on_shortcuts_changed},
        {"org.freedesktop.portal.Session", "Closed", nullptr, &Service::on_session_closed},
        {"org.freedesktop.portal.Request", "Response", nullptr, &Service::on_response},
    };
    for (const Signal& signal : signals) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_->connection(), kPortalBusName, signal.interface, signal.member, signal.path, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, dispatch_signal, new SignalTarget{this, signal.handle},
          delete_target));
    }
  }

  static void dispatch_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    (target->service->*target->handle)(path, parameters);
  }
  static void delete_target(gpointer data) { delete static_cast<SignalTarget*>(data); }

  // The shortcut id of a signal about this service's session, or nullptr.
  const gchar* our_shortcut(GVariant* parameters) const {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return nullptr;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    // With & the strings are borrowed from parameters, so the returned id is valid only as long as
    // they are. The timestamp and the options are skipped.
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
    if (session_path_.empty() || session_path_ != session) return nullptr;
    return id;
  }

  void on_activated(const gchar*, GVariant* parameters) {
    const gchar* id = our_shortcut(parameters);
    // Some desktops repeat Activated while the keys are held: one press
    // until the release.
    if (!id || std::string(id) != kShortcutId || key_down_) return;
    key_down_ = true;
    events_.send(KeyState::Pressed);
  }

  // A release without a press before it is dropped. forget_session() may already have sent the
  // release for this key.
  void on_deactivated(const gchar*, GVariant* parameters) {
    const gchar* id = our_shortcut(parameters);
    if (!id || std::string(id) != kShortcutId || !key_down_) return;
    key_down_ = false;
    events_.send(KeyState::Released);
  }

  void on_shortcuts_changed(const gchar*, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const gchar* session = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
    // The list came out as a new reference, and this releases it on every return below.
    GVariantPtr owned(shortcuts);
    if (session_path_.empty() || session_path_ != session) return;
    // A list without this shortcut leaves the stored trigger as it was.
    if (auto trigger = trigger_in(shortcuts)) {
      set_trigger(*trigger);
      notify("the desktop's shortcut is now " + describe(*trigger));
    }
  }

  void on_session_closed(const gchar* path, GVariant*) {
    if (session_path_.empty() || session_path_ != path) return;
    // The portal has ended the session itself: nothing to close any more.
    session_path_.clear();
    forget_session();
    notify("the desktop ended the global shortcut; set the hotkey again to bind it");
  }

  // Sees the Response of each request on this connection, CreateSession's included, and acts only
  // on the path stored in bind_request_.
  void on_response(const gchar* path, GVariant* parameters) {
    if (bind_request_.empty() || bind_request_ != path) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    // Cleared at once, so that the same request cannot be settled twice.
    bind_request_.clear();
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    GVariantPtr owned(results);
    // While bind() waits, storing the answer is what ends the loop in wait_for_bind_answer().
    bind_answer_ = settle_binding(code, results);
    // An answer nobody waits for any more is told as a notice.
    if (!waiting_for_bind_) {
      notify(bind_answer_->ok()
                 ? "the desktop's global shortcuts (" + describe(trigger_description()) + ")"
                 : bind_answer_->error());
      bind_answer_.reset();
    }
  }

  // Judges the answer to BindShortcuts. Code 0 alone is not enough: the returned list must contain
  // the shortcut, and otherwise the session is ended so that no unused one stays open.
  Result<void> settle_binding(unsigned code, GVariant* results) {
    if (code != 0) {
      end_session();
      return fail(refusal(code));
    }
    GVariantPtr shortcuts(
        results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                : nullptr);
    auto trigger = trigger_in(shortcuts.get());
    if (!trigger) {
      end_session();
      return fail("the desktop did not bind the shortcut");
    }
    set_trigger(*trigger);
    return {};
  }

  // Gives answer_request the two operations it may need, both running here on the portal thread.
  void answer(Request& request) {
    answer_request(
        request, [this](const Accelerator& accelerator) { return bind(accelerator); },
        [this] { end_session(); });
  }

  // Makes a session, then asks the portal to bind the shortcut in it. An empty result means that
  // it is bound or that the desktop has not answered yet; in the second case on_response() reports
  // the outcome later.
  Result<void> bind(const Accelerator& accelerator) {
    // A session binds its shortcuts once: a new accelerator needs a new one.
    end_session();
    if (!bus_) return fail(open_error_);

    const std::string token = bus_->new_token();
    const std::string session_token = bus_->new_token();
    auto created = bus_->request(kShortcutsInterface, "CreateSession",
                                 g_variant_new("(@a{sv})", token_options(token, session_token)),
                                 token, answer_wait_);
    if (!created) return fail("the desktop's global shortcuts: " + created.error());
    if (created.value().code != 0) return fail(refusal(created.value().code));
    const gchar* handle = nullptr;
    // Prefers the handle that the portal returned and falls back to the path derived from the
    // session token. Assigning it copies the text, which is borrowed from created.
    session_path_ = created.value().results && g_variant_lookup(created.value().results.get(),
                                                                "session_handle", "&s", &handle)
                        ? handle
                        : bus_->session_path(session_token);

    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&shortcut, "{sv}", "description",
                          g_variant_new_string(kShortcutDescription));
    const std::string trigger = xdg_shortcut_trigger(accelerator);
    g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&shortcut));

    const std::string bind_token = bus_->new_token();
    // Noted before the call. A Response that arrives before the call returns stays queued in the
    // context until wait_for_bind_answer() iterates it, and is then recognised by this path.
    bind_request_ = bus_->request_path(bind_token);
    bind_answer_.reset();
    waiting_for_bind_ = true;
    auto called =
        bus_->call(kShortcutsInterface, "BindShortcuts",
                   g_variant_new("(o@a(sa{sv})s@a{sv})", session_path_.c_str(),
                                 g_variant_builder_end(&shortcuts), "", token_options(bind_token)));
    if (!called) {
      waiting_for_bind_ = false;
      end_session();
      return fail("the desktop's global shortcuts: " + called.error());
    }
    wait_for_bind_answer();
    // From here on a late answer is told as a notice and no longer kept for this function.
    waiting_for_bind_ = false;
    // A refusal empties the session path as well but leaves an answer. An empty path without an
    // answer means that the Closed signal came during the wait.
    if (!bind_answer_ && session_path_.empty()) {
      return fail("the desktop ended the global shortcut");
    }
    if (!bind_answer_) {
      // The desktop is asking the user; the answer comes as a notice.
      return {};
    }
    Result<void> answer = std::move(*bind_answer_);
    bind_answer_.reset();
    return answer;
  }

  // Ends in one of three ways: the answer arrived, the session was closed, which empties
  // bind_request_, or the deadline passed. The timer wakes the blocking iteration for the last
  // case.
  void wait_for_bind_answer() {
    const auto deadline = std::chrono::steady_clock::now() + answer_wait_;
    GSource* timer = g_timeout_source_new(static_cast<guint>(answer_wait_.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    while (!bind_answer_ && !bind_request_.empty() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  // Can be called with no session or no bus; the local state is reset all the same.
  void end_session() {
    if (!session_path_.empty() && bus_) bus_->close_session(session_path_);
    session_path_.clear();
    forget_session();
  }

  // Every press gets its release, so that push-to-talk does not go on
  // recording once the shortcut is gone.
  void forget_session() {
    // Without a path to match, an answer that still arrives for the old binding is ignored.
    bind_request_.clear();
    set_trigger("");
    if (key_down_) {
      key_down_ = false;
      events_.send(KeyState::Released);
    }
  }

  // Written on the portal thread and read by trigger_description() on any other, hence the lock.
  void set_trigger(std::string trigger) {
    std::lock_guard lock(trigger_mutex_);
    trigger_ = std::move(trigger);
  }

  static std::string describe(const std::string& trigger) {
    return trigger.empty() ? "no keys set" : trigger;
  }

  // Runs the notice handler on the portal thread, so a slow handler delays signals and requests.
  // Nothing is told once the delivery is stopping.
  void notify(const std::string& line) {
    if (notice_ && !(delivery_ && delivery_->stopping())) notice_(line);
  }

  NoticeHandler notice_;
  const std::chrono::milliseconds answer_wait_;
  GMainContext* context_;
  Sender<Request> requests_;
  Sender<KeyState> events_;
  std::mutex stop_mutex_;
  bool stopped_ = false;
  mutable std::mutex trigger_mutex_;
  std::string trigger_;
  std::thread portal_thread_;
  // Optional because it needs the receiving end of the event channel, which is made in the
  // constructor's body.
  std::optional<HotkeyDelivery> delivery_;

  // The portal thread's own.
  std::unique_ptr<PortalBus> bus_;
  std::string open_error_;
  std::vector<guint> subscriptions_;
  std::string session_path_;
  // Path of the BindShortcuts request still to be answered, empty when there is none.
  std::string bind_request_;
  bool waiting_for_bind_ = false;
  // Set by on_response() and taken by bind(). It stays empty while nothing has been answered.
  std::optional<Result<void>> bind_answer_;
  bool key_down_ = false;
};

PortalHotkeys::PortalHotkeys(HotkeyEventHandler handler, NoticeHandler notice,
                             std::chrono::milliseconds answer_wait)
    : service_(std::make_unique<Service>(std::move(handler), std::move(notice), answer_wait)) {}

// The Service's destructor calls stop() again, which then returns at once.
PortalHotkeys::~PortalHotkeys() {
  stop();
}

Result<void> PortalHotkeys::register_hotkey(const Accelerator& accelerator) {
  return service_->register_hotkey(accelerator);
}

void PortalHotkeys::unregister_all() {
  service_->unregister_all();
}

std::string PortalHotkeys::trigger_description() const {
  return service_->trigger_description();
}

void PortalHotkeys::stop() {
  service_->stop();
}

}  // namespace deziv
