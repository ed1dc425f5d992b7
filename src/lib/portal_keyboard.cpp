/*
 * Types keys through the RemoteDesktop portal. open_portal_keyboard() makes sure that the shared
 * PortalKeyboardSession has a running session and returns a PortalKeyboard, which turns keys and
 * text into keysyms and sends them through it. The session's State starts the portal session in
 * three requests, CreateSession, SelectDevices and Start, and starts a new one when a key is not
 * taken. A restore token kept in a file lets a later run ask for the earlier permission again. One
 * mutex covers the bus, the session path and the context, and each entry point makes that context
 * the thread's default while it works.
 */
#include "lib/portal_keyboard.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_paths.hpp"
#include "base/stoppable_thread.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "lib/portal_bus.hpp"

namespace deziv {
namespace {

constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRefused = kKeyboardAccessRefused;
constexpr const char* kRestoreTokenName = "remote-desktop-token";

// The portal's device types and how long it keeps a granted permission.
constexpr guint32 kKeyboardDevice = 1;
constexpr guint32 kPersistUntilRevoked = 2;
// Restore tokens came with version 2 of the interface.
constexpr unsigned kRestoreTokenVersion = 2;

// How long the steps that show the user nothing may take.
constexpr std::chrono::seconds kSetupWait{30};

// Typing pace, per character, as on X11: slow enough for applications that
// read the keyboard one event at a time.
constexpr auto kTypingDelay = std::chrono::milliseconds(12);

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000;

// The switch names each key; the 0 after it is for a value outside the enumeration.
std::uint32_t keysym_of(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::Control:
      return 0xffe3;  // Control_L
    case SimulatedKey::Shift:
      return 0xffe1;  // Shift_L
    case SimulatedKey::V:
      return 'v';
    case SimulatedKey::Insert:
      return 0xff63;
  }
  return 0;
}

// Allocated on the heap so that callers can add more entries. Each builder has to go through
// end_options(), which frees it and returns a floating variant for g_variant_new to consume.
GVariantBuilder* new_options(const std::string& handle_token) {
  GVariantBuilder* options = g_variant_builder_new(G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(options, "{sv}", "handle_token",
                        g_variant_new_string(handle_token.c_str()));
  return options;
}

GVariant* end_options(GVariantBuilder* options) {
  GVariant* built = g_variant_builder_end(options);
  g_variant_builder_unref(options);
  return built;
}

}  // namespace

// Latin-1 characters are their own keysyms and the others are offset by the Unicode base: U+00E9
// gives 0xe9, U+20AC gives 0x010020ac. Control characters other than newline, carriage return and
// tab have none, nor do values above U+10FFFF.
std::optional<std::uint32_t> keysym_for_character(char32_t character) {
  if (character == U'\n' || character == U'\r') return kReturn;
  if (character == U'\t') return kTab;
  if (character < 0x20 || (character >= 0x7f && character < 0xa0)) return std::nullopt;
  if (character <= 0xff) return static_cast<std::uint32_t>(character);
  if (character > 0x10ffff) return std::nullopt;
  return kUnicodeKeysymBase + static_cast<std::uint32_t>(character);
}

// A missing or unreadable file gives an empty token, which start_session() treats as having none.
// getline drops the newline that save_restore_token() writes.
std::string load_restore_token(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  return token;
}

// Writes a neighbouring .partial file and renames it over the old one, so a write that fails
// halfway leaves the previous token in place.
Result<void> save_restore_token(const std::filesystem::path& file, const std::string& token) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail("couldn't create " + file.parent_path().string() + ": " + error.message());
  const std::filesystem::path partial = file.string() + ".partial";
  {
    UniqueFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.valid()) return fail("couldn't write " + partial.string());
    // A file left from before may have been created with wider permissions.
    const std::string line = token + "\n";
    // The permissions are narrowed before the token goes in. A short write counts as a failure
    // too, and the partial file is removed.
    if (fchmod(out.get(), 0600) != 0 ||
        ::write(out.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::filesystem::remove(partial, error);
      return fail("couldn't write " + partial.string());
    }
  }
  // The block above has closed the file by now, so the rename moves a fully written one.
  std::filesystem::rename(partial, file, error);
  if (error) return fail("couldn't replace " + file.string() + ": " + error.message());
  return {};
}

Result<std::filesystem::path> portal_restore_token_file() {
  auto folder = app_data_dir();
  if (!folder) return Error{folder.error()};
  return folder.value() / kRestoreTokenName;
}

// Owns the connection and at most one portal session. The private methods expect the mutex to be
// held and the context to be the thread's default, which the public ones and the destructor see
// to.
class PortalKeyboardSession::State {
 public:
  explicit State(std::optional<std::filesystem::path> token_file)
      : token_file_(std::move(token_file)), context_(g_main_context_new()) {}

  // The session is closed while the bus exists, and the bus goes while the context is still the
  // thread's default. Pushing the context took a reference, so it lasts until current pops it,
  // even after the unref.
  ~State() {
    std::lock_guard lock(mutex_);
    ThreadDefaultContext current(context_);
    end_session();
    bus_.reset();
    g_main_context_unref(context_);
  }

  // Does nothing more when a session is already running, so it can be called each time a keyboard
  // is opened.
  Result<void> ensure_started() {
    std::lock_guard lock(mutex_);
    ThreadDefaultContext current(context_);
    // A Closed signal that came since the last keys ends the session here.
    if (bus_) bus_->dispatch_pending();
    if (!session_path_.empty()) return {};
    return start_session();
  }

  // Sends one key event and starts a session first if there is none. A key that is not taken is
  // tried once more in a new session; if that fails as well, the session is ended and the next key
  // starts afresh.
  Result<void> send_keysym(std::uint32_t keysym, bool pressed) {
    std::lock_guard lock(mutex_);
    ThreadDefaultContext current(context_);
    if (session_path_.empty()) {
      if (auto started = start_session(); !started) return started;
    }
    if (notify_keysym(keysym, pressed)) return {};
    // The desktop may have ended the session since the keyboard was opened:
    // its Closed signal can come after the first key has gone out. One new
    // session, then the key again.
    end_session();
    if (auto started = start_session(); !started) return started;
    if (auto sent = notify_keysym(keysym, pressed); !sent) {
      end_session();
      return fail("the desktop did not take the key: " + sent.error());
    }
    return {};
  }

 private:
  // Needs a session, and with it a bus. The null stands for an empty options dictionary, and the
  // last value is 1 for a press and 0 for a release.
  Result<void> notify_keysym(std::uint32_t keysym, bool pressed) {
    return bus_->call(kRemoteDesktopInterface, "NotifyKeyboardKeysym",
                      g_variant_new("(oa{sv}iu)", session_path_.c_str(), nullptr,
                                    static_cast<gint32>(keysym), pressed ? 1u : 0u));
  }

  // Called only while no session is open. Each failure after session_path_ is set closes the
  // session again, so the path is empty whenever this fails.
  Result<void> start_session() {
    // The connection is kept from one session to the next and replaced only once it has been
    // closed, for example because the bus went away.
    if (!bus_ || g_dbus_connection_is_closed(bus_->connection())) {
      bus_.reset();
      // Without a session bus there is no portal either.
      auto bus = PortalBus::open(context_);
      if (!bus) return fail(kNoKeyboardPortal);
      bus_ = std::move(bus).value();
    }
    // Serves two ends: it shows that the portal offers the interface, and its number decides below
    // whether restore tokens can be used.
    auto version = bus_->interface_version(kRemoteDesktopInterface);
    if (!version) return fail(kNoKeyboardPortal);

    const std::string token = bus_->new_token();
    const std::string session_token = bus_->new_token();
    GVariantBuilder* create = new_options(token);
    g_variant_builder_add(create, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    auto created = bus_->request(kRemoteDesktopInterface, "CreateSession",
                                 g_variant_new("(@a{sv})", end_options(create)), token, kSetupWait);
    if (!created) return fail("the desktop's keyboard portal: " + created.error());
    if (created.value().code != 0) return fail(kRefused);
    const gchar* handle = nullptr;
    // A local copy, because a Closed signal dispatched while request() waits clears session_path_
    // and the calls below still need the path.
    const std::string session =
        created.value().results &&
                g_variant_lookup(created.value().results.get(), "session_handle", "&s", &handle)
            ? handle
            : bus_->session_path(session_token);
    // Known from here on, so that a failure below closes it.
    session_path_ = session;
    // Watched before the next requests, so that a session the desktop ends during them is noticed.
    watch_session();

    const std::string select_token = bus_->new_token();
    GVariantBuilder* select = new_options(select_token);
    g_variant_builder_add(select, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
    // Without a token file, or with version 1 of the interface, no permission is asked to last and
    // no token is read or saved.
    const bool persistent = token_file_ && version.value() >= kRestoreTokenVersion;
    if (persistent) {
      g_variant_builder_add(select, "{sv}", "persist_mode",
                            g_variant_new_uint32(kPersistUntilRevoked));
      const std::string restore = load_restore_token(*token_file_);
      if (!restore.empty()) {
        g_variant_builder_add(select, "{sv}", "restore_token",
                              g_variant_new_string(restore.c_str()));
      }
    }
    auto selected = bus_->request(kRemoteDesktopInterface, "SelectDevices",
                                  g_variant_new("(o@a{sv})", session.c_str(), end_options(select)),
                                  select_token, kSetupWait);
    if (auto refused = settle(selected); !refused) return refused;

    const std::string start_token = bus_->new_token();
    // This step may put a dialog before the user, so it has kStartWait and not the shorter limit
    // for silent steps.
    auto started = bus_->request(
        kRemoteDesktopInterface, "Start",
        g_variant_new("(os@a{sv})", session.c_str(), "", end_options(new_options(start_token))),
        start_token, kStartWait);
    if (auto refused = settle(started); !refused) return refused;
    guint32 devices = 0;
    // settle() has made sure that results exist. The keyboard must be among the granted devices: a
    // value of 3 contains bit 1 and passes, while 2 does not and counts as a refusal.
    if (!g_variant_lookup(started.value().results.get(), "devices", "u", &devices) ||
        (devices & kKeyboardDevice) == 0) {
      end_session();
      return fail(kRefused);
    }
    const gchar* restore_token = nullptr;
    if (persistent &&
        g_variant_lookup(started.value().results.get(), "restore_token", "&s", &restore_token)) {
      // Without it the user is asked again next run; typing works now.
      (void)save_restore_token(*token_file_, restore_token);
    }
    return {};
  }

  // Ends the session unless the request was granted.
  Result<void> settle(const Result<PortalResponse>& response) {
    // An answer with code 0 but no results is treated as a refusal, so callers may read the
    // results without checking.
    if (response && response.value().code == 0 && response.value().results) return {};
    end_session();
    if (!response) return fail("the desktop's keyboard portal: " + response.error());
    return fail(kRefused);
  }

  // Passes this as a plain pointer, so the subscription must not outlive the State; end_session()
  // in the destructor removes it. The callback runs while one of the State's methods iterates the
  // context and thus already holds the mutex. Locking it again there would deadlock.
  void watch_session() {
    closed_subscription_ = g_dbus_connection_signal_subscribe(
        bus_->connection(), kPortalBusName, "org.freedesktop.portal.Session", "Closed",
        session_path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { static_cast<State*>(data)->forget_session(); },
        this, nullptr);
  }

  // Drops the local record without calling the portal, which is all that is left to do after a
  // Closed signal. The subscription matches one session's path, so it goes with that session.
  void forget_session() {
    if (closed_subscription_ != 0 && bus_) {
      g_dbus_connection_signal_unsubscribe(bus_->connection(), closed_subscription_);
    }
    closed_subscription_ = 0;
    session_path_.clear();
  }

  // Does no harm when no session is open: the portal is called only for a known path.
  void end_session() {
    if (!session_path_.empty() && bus_) bus_->close_session(session_path_);
    forget_session();
  }

  const std::optional<std::filesystem::path> token_file_;
  GMainContext* context_;
  std::mutex mutex_;
  std::unique_ptr<PortalBus> bus_;
  // Empty means that no session is open. When it is set, bus_ is set too, which notify_keysym()
  // relies on.
  std::string session_path_;
  guint closed_subscription_ = 0;
};

PortalKeyboardSession::PortalKeyboardSession(
    std::optional<std::filesystem::path> restore_token_file)
    : state_(std::make_unique<State>(std::move(restore_token_file))) {}

PortalKeyboardSession::~PortalKeyboardSession() = default;

Result<void> PortalKeyboardSession::ensure_started() {
  return state_->ensure_started();
}

Result<void> PortalKeyboardSession::send_keysym(std::uint32_t keysym, bool pressed) {
  return state_->send_keysym(keysym, pressed);
}

namespace {

// One user's view of the shared session. It remembers which keysyms it has pressed, so that none
// stays down on the desktop when it is destroyed.
class PortalKeyboard : public KeyboardSimulator {
 public:
  explicit PortalKeyboard(std::shared_ptr<PortalKeyboardSession> session)
      : session_(std::move(session)) {}

  // Releases in reverse order of pressing: with Control and then v held, v goes up first. It calls
  // the session directly, since send() would change held_ during the loop.
  ~PortalKeyboard() override {
    for (auto keysym = held_.rbegin(); keysym != held_.rend(); ++keysym) {
      (void)session_->send_keysym(*keysym, false);
    }
  }
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  Result<void> press(SimulatedKey key) override { return send(keysym_of(key), true); }
  Result<void> release(SimulatedKey key) override { return send(keysym_of(key), false); }

  // If the release fails, the key stays in held_ and the destructor tries it again.
  Result<void> click(SimulatedKey key) override {
    if (auto down = press(key); !down) return down;
    return release(key);
  }

  // Characters without a keysym are skipped without a pause. A stop is noticed between characters
  // and never between a press and its release; it counts as success, with the rest of the text
  // left untyped.
  Result<void> enter_text(const std::string& text, std::stop_token stop) override {
    for (char32_t character : utf8_code_points(text)) {
      if (stop.stop_requested()) break;
      auto keysym = keysym_for_character(character);
      if (!keysym) continue;
      if (auto down = send(*keysym, true); !down) return down;
      if (auto up = send(*keysym, false); !up) return up;
      if (wait_for_stop(stop, kTypingDelay)) break;
    }
    return {};
  }

  Result<WindowClass> focused_window_class() override {
    return fail("the desktop does not tell which window has the keyboard focus");
  }

 private:
  Result<void> send(std::uint32_t keysym, bool down) {
    // held_ changes only after the session has taken the event, so it lists keys that really went
    // down.
    if (auto sent = session_->send_keysym(keysym, down); !sent) return sent;
    if (down) {
      held_.push_back(keysym);
    } else {
      // Removes every entry for the keysym: a key pressed twice in a row is up after one release.
      held_.erase(std::remove(held_.begin(), held_.end(), keysym), held_.end());
    }
    return {};
  }

  // Shared, so that the session is still there when the destructor releases the keys.
  std::shared_ptr<PortalKeyboardSession> session_;
  std::vector<std::uint32_t> held_;
};

}  // namespace

// Starting the session here makes a refusal or a missing portal show up on opening and not at the
// first key.
Result<std::unique_ptr<KeyboardSimulator>> open_portal_keyboard(
    const std::shared_ptr<PortalKeyboardSession>& session) {
  if (auto started = session->ensure_started(); !started) return Error{started.error()};
  return std::unique_ptr<KeyboardSimulator>(new PortalKeyboard(session));
}

}  // namespace deziv
