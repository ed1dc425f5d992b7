/*
 * Speaks to the desktop portal over a session bus connection that belongs to one PortalBus. open()
 * connects, and the constructor turns the connection's unique name into the part from which
 * request and session paths are built. request() subscribes to the path it expects, makes the call
 * through call(), then runs the context until on_response has filled the PendingResponse on its
 * stack or the wait is over. Signal handlers run only while the context is iterated, so a caller
 * outside request() has to iterate it or use dispatch_pending().
 */
#include "lib/portal_bus.hpp"

#include <gio/gio.h>

#include <optional>

#include "lib/gobject_ptr.hpp"

namespace deziv {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// A method call the portal answers at once; a broken portal must not hold
// the caller for GDBus's default of 25 seconds.
constexpr int kCallTimeoutMs = 10000;

std::string error_text(const GErrorPtr& error) {
  return error ? error->message : "unknown error";
}

struct PendingResponse {
  std::optional<PortalResponse> response;
};

// Keeps the first well-formed Response. A later one is ignored, and one of another type leaves the
// request unanswered, so request() goes on waiting.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* pending = static_cast<PendingResponse*>(data);
  if (pending->response || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  // The @ makes g_variant_get hand out a new reference to the dictionary, which the GVariantPtr on
  // the next line takes over.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  pending->response = PortalResponse{code, GVariantPtr(results)};
}

// Has no work of its own: firing makes a blocking iteration return, so that the loop in request()
// looks at its deadline again.
gboolean wake_up(gpointer) {
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<std::unique_ptr<PortalBus>> PortalBus::open(GMainContext* context) {
  GError* raw_error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!address) return fail("no session bus: " + error_text(error));
  // A connection of its own: the GTK side's shared one dispatches its signals
  // in whichever context subscribed, and a portal session belongs to the
  // connection that made it.
  raw_error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  error.reset(raw_error);
  if (!connection) return fail("couldn't connect to the session bus: " + error_text(error));
  // Losing the bus must show up as failed calls and not end the whole process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<PortalBus>(new PortalBus(context, connection));
}

PortalBus::PortalBus(GMainContext* context, GDBusConnection* connection)
    : context_(context), connection_(connection) {
  std::string name = g_dbus_connection_get_unique_name(connection_);
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  sender_ = name;
}

PortalBus::~PortalBus() {
  // Closing ends every session of this connection on the portal's side too.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Signals already queued would find their subscriber gone; let them go.
  dispatch_pending();
}

Result<unsigned> PortalBus::interface_version(const char* interface) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection_, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) return fail(error_text(error));
  GVariantPtr value;
  {
    // Get wraps the property in a variant. It is unpacked here, and value owns the new reference
    // to what was inside.
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    value.reset(inner);
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    return fail(std::string("the desktop portal's ") + interface + " has no version");
  }
  return static_cast<unsigned>(g_variant_get_uint32(value.get()));
}

// Counts up before use, so the first tokens are deziv1 and deziv2.
std::string PortalBus::new_token() {
  return "deziv" + std::to_string(++tokens_);
}

// With sender 1_42 and token deziv1 this gives
// /org/freedesktop/portal/desktop/request/1_42/deziv1. request() needs the path before the call is
// made, so it is computed and not read from the reply.
std::string PortalBus::request_path(const std::string& token) const {
  return std::string(kPortalObjectPath) + "/request/" + sender_ + "/" + token;
}

std::string PortalBus::session_path(const std::string& token) const {
  return std::string(kPortalObjectPath) + "/session/" + sender_ + "/" + token;
}

Result<PortalResponse> PortalBus::request(const char* interface, const char* method,
                                          GVariant* parameters, const std::string& token,
                                          std::chrono::milliseconds wait) {
  // Subscribed before the call: the portal may answer before the call returns.
  PendingResponse pending;
  const std::string path = request_path(token);
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection_, kPortalBusName, kRequestInterface, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);

  Result<void> called = call(interface, method, parameters);
  if (called) {
    // The deadline is taken before the timer starts, so it has passed by the time the timer wakes
    // the loop. Without the timer, a silent portal would leave the blocking iteration asleep for
    // good.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(timer, wake_up, nullptr, nullptr);
    g_source_attach(timer, context_);
    // Other signals on this context end an iteration too, so both conditions are looked at again
    // after each one.
    while (!pending.response && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // The subscription points at pending on this stack frame, so it has to end before any return,
  // also when the call failed.
  g_dbus_connection_signal_unsubscribe(connection_, subscription);
  if (!called) return Error{called.error()};
  if (!pending.response) {
    // Nobody waits for it any more; a dialog still open goes away.
    GVariantPtr closed(g_dbus_connection_call_sync(
        connection_, kPortalBusName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    return fail("the desktop did not answer in time");
  }
  return std::move(*pending.response);
}

Result<void> PortalBus::call(const char* interface, const char* method, GVariant* parameters) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection_, kPortalBusName, kPortalObjectPath, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) return fail(error_text(error));
  return {};
}

// Blocks until the portal replies or kCallTimeoutMs has passed; the reply itself is dropped.
void PortalBus::close_session(const std::string& session_path) {
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection_, kPortalBusName, session_path.c_str(), kSessionInterface, "Close", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
}

// FALSE keeps an iteration from blocking. It returns true as long as it dispatched something, so
// the loop ends at the first pass that finds nothing ready.
void PortalBus::dispatch_pending() {
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

}  // namespace deziv
