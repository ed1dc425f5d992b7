#pragma once

// The bridge between a page and the core. The page posts {cmd, args} (or
// {window: operation}) to one script message handler and gets a promise; the
// answer comes back as a JSON text or an error text. Events go the other way
// as a name and a JSON text handed to the page's dispatcher as arguments, so
// that nothing from the core is ever pasted into script source.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace deziv {

class CommandSurface;
class PageWindow;

inline constexpr const char* kBridgeHandlerName = "deziv";

class PageBridge {
 public:
  // `commands` gives the core's command surface, or null while it does not
  // exist yet. Register the handler before the page loads.
  PageBridge(PageWindow& window, WebKitUserContentManager* content,
             std::function<CommandSurface*()> commands);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Main thread only.
  void deliver_event(const std::string& name, const std::string& payload_json);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const std::string& message_json, WebKitScriptMessageReply* reply);
  void window_operation(const std::string& operation, WebKitScriptMessageReply* reply);

  PageWindow& window_;
  std::function<CommandSurface*()> commands_;
};

}  // namespace deziv
