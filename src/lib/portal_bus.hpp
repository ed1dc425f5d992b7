#pragma once

// A private connection to the desktop portal (org.freedesktop.portal.Desktop
// on the session bus) for one thread at a time. The portal answers most calls
// later, through a Request object's Response signal; request() makes such a
// call and waits for its answer by running the connection's own main context,
// never the GTK main loop's.
//
// Every method must be called by the thread that holds the context: the
// thread that opened the bus, or one that has acquired the context and made it
// its thread default.

#include <glib.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/result.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace deziv {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";

struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The Response of a request: 0 granted, 1 cancelled by the user, 2 ended
// another way (refused, failed); results only when granted.
struct PortalResponse {
  unsigned code = 2;
  GVariantPtr results;  // a{sv}
};

// Makes a context the calling thread's default (and acquires it) for as long
// as it lives, so that the bus's signals are dispatched there.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

class PortalBus {
 public:
  // Connects to the session bus. Signals of this connection are dispatched in
  // `context`, which must be the calling thread's default context now.
  static Result<std::unique_ptr<PortalBus>> open(GMainContext* context);
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }

  // The `version` property of one of the portal's interfaces; fails when the
  // portal does not run or does not offer the interface.
  Result<unsigned> interface_version(const char* interface);

  // A token not used before on this connection, for handle_token and
  // session_handle_token.
  std::string new_token();
  // Where the portal puts the Request and Session objects made with a token.
  std::string request_path(const std::string& token) const;
  std::string session_path(const std::string& token) const;

  // Calls a method that answers through a Request, whose options (in
  // `parameters`, a floating or owned tuple that is consumed) carry
  // handle_token = `token`, and waits up to `wait` for its Response. Fails
  // with the bus's error when the call itself fails, or when no answer came
  // in time (the request is then closed).
  Result<PortalResponse> request(const char* interface, const char* method, GVariant* parameters,
                                 const std::string& token, std::chrono::milliseconds wait);

  // Calls a method that answers at once; `parameters` is consumed.
  Result<void> call(const char* interface, const char* method, GVariant* parameters);

  // Asks the portal to end a session; errors are ignored, since it is gone
  // either way.
  void close_session(const std::string& session_path);

  // Runs the context until nothing is pending, so that signals received
  // meanwhile are handled.
  void dispatch_pending();

 private:
  PortalBus(GMainContext* context, GDBusConnection* connection);

  GMainContext* context_;
  GDBusConnection* connection_;
  // The unique name as it appears in request and session paths: ":1.42"
  // becomes "1_42".
  std::string sender_;
  unsigned tokens_ = 0;
};

}  // namespace deziv
