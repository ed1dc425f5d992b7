#pragma once

// A desktop portal for one test: a private session bus (never the user's),
// Debian's real xdg-desktop-portal frontend on it, and the suite's stand-in
// backend (stand_in_portal.py) that plays the desktop. The test's process
// talks to that bus through DBUS_SESSION_BUS_ADDRESS while the object lives;
// everything started here is killed when it goes.

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/unique_fd.hpp"
#include "engine/child_process.hpp"
#include "support/read_line.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

// Which backend interfaces the stand-in desktop offers.
struct PortalOffers {
  bool global_shortcuts = true;
  bool remote_desktop = true;
};

class PortalDesktop {
 public:
  explicit PortalDesktop(PortalOffers offers = PortalOffers{}) {
    // Whatever the bus starts on demand (the portal's permission store) keeps
    // its files here, not in the user's folders.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const std::filesystem::path folder = folder_.path() / name;
      std::filesystem::create_directories(folder);
      env_.emplace_back(name, folder.string());
    }
    write_portal_file(offers);
    env_.emplace_back("XDG_DESKTOP_PORTAL_DIR", (folder_.path() / "portals").string());
    env_.emplace_back("XDG_CURRENT_DESKTOP", kDesktopName);
    // Nothing in this process may reach a display while it tests the portals.
    env_.emplace_back("WAYLAND_DISPLAY", std::nullopt);

    start_bus();
    env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
    control_ = connect(address_);
    backend_.emplace(start({DEZIV_SYSTEM_PYTHON, DEZIV_STAND_IN_PORTAL, backend_name()}));
    wait_for_owner(backend_name());
    frontend_.emplace(start({DEZIV_PORTAL_FRONTEND, "--replace"}, true));
    wait_for_owner("org.freedesktop.portal.Desktop");
  }

  ~PortalDesktop() {
    if (control_) g_object_unref(control_);
    frontend_.reset();
    backend_.reset();
    bus_.reset();
  }
  PortalDesktop(const PortalDesktop&) = delete;
  PortalDesktop& operator=(const PortalDesktop&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }

  // The stand-in's controls.
  void activate(const std::string& id) { control("Activate", g_variant_new("(s)", id.c_str())); }
  void deactivate(const std::string& id) {
    control("Deactivate", g_variant_new("(s)", id.c_str()));
  }
  void change_trigger(const std::string& description) {
    control("ChangeTrigger", g_variant_new("(s)", description.c_str()));
  }
  // The response code the stand-in gives to the next calls of a method,
  // named "Interface.Method" without the common prefix:
  // "RemoteDesktop.Start".
  void set_response(const std::string& method, unsigned code) {
    control("SetResponse", g_variant_new("(su)", method.c_str(), code));
  }
  // How long the stand-in takes to answer a method, as a desktop that asks
  // the user first.
  void set_delay(const std::string& method, std::chrono::milliseconds delay) {
    control("SetDelay", g_variant_new("(su)", method.c_str(), static_cast<guint32>(delay.count())));
  }
  void close_sessions() { control("CloseSessions", nullptr); }

  // Every call the frontend passed on to the stand-in, oldest first; the
  // named ones only when `name` is given.
  std::vector<Json> calls(const std::string& name = "") {
    GVariant* reply = control("Calls", nullptr);
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    Json all = Json::parse(text);
    g_variant_unref(reply);
    std::vector<Json> chosen;
    for (const Json& call : all) {
      if (name.empty() || call["call"] == name) chosen.push_back(call);
    }
    return chosen;
  }

 private:
  static constexpr const char* kDesktopName = "zelvik-stand-in";

  static std::string backend_name() {
    return "org.freedesktop.impl.portal.desktop.zelvik_stand_in_" + std::to_string(getpid());
  }

  void write_portal_file(const PortalOffers& offers) {
    std::filesystem::create_directories(folder_.path() / "portals");
    std::ofstream file(folder_.path() / "portals" / "zelvik-stand-in.portal");
    file << "[portal]\nDBusName=" << backend_name() << "\nInterfaces=";
    if (offers.global_shortcuts) file << "org.freedesktop.impl.portal.GlobalShortcuts;";
    if (offers.remote_desktop) file << "org.freedesktop.impl.portal.RemoteDesktop;";
    file << "\nUseIn=" << kDesktopName << "\n";
  }

  void start_bus() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reading(fds[0]);
    UniqueFd writing(fds[1]);
    SpawnOptions options;
    options.search_path = true;
    // Its address on standard output; its complaints (an fd limit it may not
    // raise) nowhere.
    options.discard_output = true;
    options.stdout_fd = writing.get();
    // A session bus that starts nothing on demand: the frontend goes without
    // the document portal and the permission store, which would otherwise
    // mount and write in the user's folders.
    const std::filesystem::path config = folder_.path() / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" << folder_.path().string()
                          << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    auto bus = ChildProcess::spawn(
        "dbus-daemon",
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
        options);
    if (!bus) throw std::runtime_error("cannot start dbus-daemon: " + bus.error());
    bus_.emplace(std::move(bus).value());
    writing.reset();
    address_ = read_reported_line(reading.get(), "dbus-daemon did not report its address");
  }

  // The frontend warns of every portal this desktop lacks; `quiet` keeps
  // that out of the test's output.
  static ChildProcess start(const std::vector<std::string>& arguments, bool quiet = false) {
    SpawnOptions options;
    options.discard_output = quiet;
    auto child = ChildProcess::spawn(arguments.front(), arguments, options);
    if (!child)
      throw std::runtime_error("cannot start " + arguments.front() + ": " + child.error());
    return std::move(child).value();
  }

  static GDBusConnection* connect(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot connect to the test bus: " + message);
    }
    return connection;
  }

  void wait_for_owner(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      GVariant* reply = g_dbus_connection_call_sync(
          control_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean owned = FALSE;
      if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
      }
      if (owned) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error(name + " did not appear on the test bus");
  }

  GVariant* control(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        control_, backend_name().c_str(), "/com/zelvik/voice/StandIn", "com.zelvik.voice.StandIn",
        method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error(std::string("the stand-in portal refused ") + method + ": " +
                               message);
    }
    return reply;
  }

  TempDir folder_;
  std::deque<ScopedEnv> env_;
  std::string address_;
  std::optional<ChildProcess> bus_;
  std::optional<ChildProcess> backend_;
  std::optional<ChildProcess> frontend_;
  GDBusConnection* control_ = nullptr;
};

}  // namespace deziv::testing
