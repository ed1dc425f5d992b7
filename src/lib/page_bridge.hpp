#pragma once

// The bridge between a page and the core. The page posts {cmd, args} (or
// {window: operation}) to one script message handler and gets a promise; the
// answer comes back as a JSON text or an error text. Events go the other way
// as a name and a JSON text handed to the page's dispatcher as arguments, so
// that nothing from the core is ever pasted into script source.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace deziv {

class CommandSurface;
class PageWindow;

inline constexpr const char* kBridgeHandlerName = "deziv";

class PageBridge {
 public:
  // `commands` gives the core's command surface, or null while it does not
  // exist yet; `first_command` runs once, when the page's script first asks
  // it for a command: the page has loaded and runs. Register the handler
  // before the page loads.
  PageBridge(PageWindow& window, WebKitUserContentManager* content,
             std::function<CommandSurface*()> commands, std::function<void()> first_command = {});
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Main thread only. Level events only move the meters: while the window
  // is off the screen they are not sent, and the latest one is sent when
  // it comes back.
  void deliver_event(const std::string& name, const std::string& payload_json);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const std::string& message_json, JSCContext* context,
              WebKitScriptMessageReply* reply);
  void window_operation(const std::string& operation, JSCContext* context,
                        WebKitScriptMessageReply* reply);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void send_event(const std::string& name, const std::string& payload_json);

  PageWindow& window_;
  std::function<CommandSurface*()> commands_;
  std::function<void()> first_command_;
  std::optional<std::string> held_level_;
  // The window whose state is watched; cleared by GLib if it goes first.
  GtkWidget* watched_window_ = nullptr;
};

}  // namespace deziv
