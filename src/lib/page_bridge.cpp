/*
 * Carries messages from a page to the core and events back, all through WebKit. A message enters
 * at on_message, is checked in handle, and goes either to window_operation or to the command
 * surface; its answer returns through a PendingReply. Events enter at deliver_event and leave
 * through send_event, except level events for a window off the screen, which wait in held_level_
 * until on_window_state sends the last one. In both directions the view must be showing one of the
 * program's own pages.
 */
#include "lib/page_bridge.hpp"

#include <memory>

#include "base/event_names.hpp"
#include "base/json.hpp"
#include "commands/command_surface.hpp"
#include "lib/gobject_ptr.hpp"
#include "lib/main_thread.hpp"
#include "lib/page_window.hpp"

namespace deziv {
namespace {

// A reply the page waits for; answered exactly once, on the main thread.
// Its value is made in the script context the message came in, which WebKit
// keeps for the messages of the pages: a context of the program's own would
// be a second script engine in this process beside WebKit's.
class PendingReply {
 public:
  // Takes its own references to the reply and the script context, since a command may answer long
  // after the signal handler that delivered them has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // A reply dropped unanswered rejects the page's promise.
    if (reply_) webkit_script_message_reply_unref(reply_);
  }
  // A copy would hold the same reply pointer without a reference of its own, and the reply would
  // be released twice.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The value crosses as a JSON string that the bridge script parses: a JSON
  // text can carry any result, and no part of it is ever run as script.
  void answer(const Result<Json>& result) {
    // After the first answer reply_ is null, so a second one does nothing.
    if (!reply_) return;
    if (result) {
      // With the replace handler, invalid UTF-8 in a result becomes replacement characters; the
      // default handler would throw here. A null result crosses as the four-letter text null,
      // which the page parses like any other.
      std::string text = result.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply_, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
    // Clearing the pointer after the release keeps the destructor from releasing the same
    // reference again.
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

// Expects a window that already has its GTK window, since its state signal is connected here. Both
// handlers get this object as a plain pointer.
PageBridge::PageBridge(PageWindow& window, WebKitUserContentManager* content,
                       std::function<CommandSurface*()> commands,
                       std::function<void()> first_command)
    : window_(window), commands_(std::move(commands)), first_command_(std::move(first_command)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kBridgeHandlerName, nullptr);
  // The part after the double colon is the signal's detail: only messages posted to this handler
  // name reach on_message.
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  watched_window_ = GTK_WIDGET(window_.window());
  // GLib sets watched_window_ to null when the window is destroyed first, and the destructor
  // relies on that to know whether there is still a signal to disconnect.
  g_object_add_weak_pointer(G_OBJECT(watched_window_),
                            reinterpret_cast<gpointer*>(&watched_window_));
  g_signal_connect(watched_window_, "window-state-event", G_CALLBACK(on_window_state), this);
}

PageBridge::~PageBridge() {
  if (!watched_window_) return;
  // Removes the handlers of the window that carry this object as their data. The weak pointer must
  // go too, or GLib would later write null into freed memory.
  g_signal_handlers_disconnect_by_data(watched_window_, this);
  g_object_remove_weak_pointer(G_OBJECT(watched_window_),
                               reinterpret_cast<gpointer*>(&watched_window_));
}

// Turns the script value into JSON text, so that handle works on plain data. Returning TRUE tells
// WebKit that the reply is taken care of, even if the answer comes later.
gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  GCharPtr text(jsc_value_to_json(message, 0));
  static_cast<PageBridge*>(self)->handle(text ? text.get() : "", jsc_value_get_context(message),
                                         reply);
  return TRUE;
}

// Checks run from the cheapest and strictest on: origin, shape of the message, window operation,
// command name, and last whether the core exists. A failed check answers with an error text and
// ends the call.
void PageBridge::handle(const std::string& message_json, JSCContext* context,
                        WebKitScriptMessageReply* reply) {
  // Shared, because the command's callback and the task it posts to the main thread each hold the
  // reply, and std::function needs what it captures to be copyable.
  auto pending = std::make_shared<PendingReply>(reply, context);
  // Commands are the whole reach of a page into the program: only the
  // program's own pages may use them.
  if (!window_.shows_own_page()) {
    pending->answer(fail("commands are only available to the program's own pages"));
    return;
  }
  // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
  // object, so the next test catches both a parse error and a message such as [1] or "x".
  Json message = Json::parse(message_json, nullptr, false);
  if (!message.is_object()) {
    pending->answer(fail("malformed command message"));
    return;
  }
  // A message with both keys is treated as a window operation; its cmd is not looked at.
  if (auto operation = message.find("window"); operation != message.end()) {
    if (!operation->is_string()) {
      pending->answer(fail("malformed command message"));
      return;
    }
    // window_operation takes its own reference to the reply and answers before it returns, so the
    // unanswered pending here merely drops its share.
    window_operation(operation->get<std::string>(), context, reply);
    return;
  }
  auto name = message.find("cmd");
  if (name == message.end() || !name->is_string()) {
    pending->answer(fail("malformed command message"));
    return;
  }
  // Asked again for each command, because the surface may come into being between two messages.
  CommandSurface* commands = commands_();
  if (!commands) {
    pending->answer(fail("Zelvik Deziv is still starting"));
    return;
  }
  // The exchange empties the member before the call, so the callback runs once even if it leads
  // back here. A command refused during start-up returns above and does not use it up.
  if (auto first = std::exchange(first_command_, nullptr)) first();
  auto args = message.find("args");
  // Missing and null args both become an empty object: {"cmd": "x"} and {"cmd": "x", "args": null}
  // invoke the same thing.
  std::string arguments = args == message.end() || args->is_null() ? "{}" : args->dump();
  commands->invoke(
      name->get<std::string>(), arguments, Invocation{window_.label()},
      [pending](CommandResult result) {
        // Worker commands answer on their own thread.
        run_on_main([pending, result = std::move(result)] { pending->answer(result); });
      });
}

// Runs at once on the calling thread and answers null on success; an unknown name is answered with
// an error that repeats it.
void PageBridge::window_operation(const std::string& operation, JSCContext* context,
                                  WebKitScriptMessageReply* reply) {
  PendingReply pending(reply, context);
  if (operation == "minimize") {
    window_.minimize();
  } else if (operation == "close") {
    // The page's close button hides the window, just as the window manager's does.
    window_.hide();
  } else if (operation == "show") {
    window_.show_and_focus();
  } else if (operation == "startDrag") {
    window_.start_drag();
  } else {
    pending.answer(fail("unknown window operation: " + operation));
    return;
  }
  pending.answer(Json(nullptr));
}

// Events for a foreign page are dropped, not kept. A level event off the screen replaces the held
// one: after levels A, B and C on a minimised window only C is left.
void PageBridge::deliver_event(const std::string& name, const std::string& payload_json) {
  if (!window_.shows_own_page()) return;
  if (name == kLevelEvent) {
    if (!window_.on_screen()) {
      held_level_ = payload_json;
      return;
    }
    // A level sent now is newer than a held one, which would otherwise go out at the next state
    // change and set the meters back.
    held_level_.reset();
  }
  send_event(name, payload_json);
}

gboolean PageBridge::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  constexpr auto kOffScreen = GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED;
  // Both off-screen bits must be clear: a window going from iconified to no flags gets its held
  // level, while one that is still withdrawn keeps it waiting.
  if (bridge->held_level_ && (event->new_window_state & kOffScreen) == 0 &&
      bridge->window_.shows_own_page()) {
    // Taken out and cleared before sending, so one held level is sent at most once.
    std::string level = std::move(*bridge->held_level_);
    bridge->held_level_.reset();
    bridge->send_event(kLevelEvent, level);
  }
  return FALSE;
}

// The dictionary's keys become the parameters name and payload of the script function, which keeps
// the script text constant. A page that has not defined its dispatcher yet loses the event
// silently, and no callback reports the outcome.
void PageBridge::send_event(const std::string& name, const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  static constexpr const char* kDispatch =
      "if (typeof window.__dezivDispatch === 'function') window.__dezivDispatch(name, payload);";
  webkit_web_view_call_async_javascript_function(window_.view(), kDispatch, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace deziv
