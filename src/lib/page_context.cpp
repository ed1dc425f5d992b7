/*
 * Builds the WebKit context for the pages, with its storage folders, the page scheme and, on
 * request, automation. For automation, one heap-allocated view source is handed from the context's
 * signal to each session's signal, and a session calls it when it needs a web view.
 */
#include "lib/page_context.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/app_paths.hpp"
#include "lib/page_scheme.hpp"

namespace deziv {
namespace {

using ViewSource = std::function<WebKitWebView*()>;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer source) {
  return (*static_cast<ViewSource*>(source))();
}

// Names the program to the WebDriver client and passes on the same source pointer. The session
// does not own it; the context's signal closure does.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer source) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 3, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), source);
}

// Data and cache go to separate base folders, each ending in webview: the data under the program's
// data folder, the cache under the user's cache folder and the program's identifier.
GObjectPtr<WebKitWebsiteDataManager> persistent_data_manager() {
  auto data = app_data_dir();
  if (!data) {
    // Without a home folder nothing can persist; the pages still work.
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
  std::string data_dir = (data.value() / "webview").string();
  std::string cache_dir =
      (std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview").string();
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
}

}  // namespace

// Compares the whole value, so an unset variable, "true" or "01" all leave automation off.
bool automation_requested() {
  const char* value = std::getenv(kAutomationVariable);
  return value && std::strcmp(value, "1") == 0;
}

GObjectPtr<WebKitWebContext> create_page_context(bool automation, ViewSource automation_view) {
  auto manager = persistent_data_manager();
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // Done before the context is handed out, so no view can ask for a page while the scheme is still
  // unknown.
  register_page_scheme(context.get());
  if (automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    // Lives as long as the context, which lives as long as the program.
    auto* source = new ViewSource(std::move(automation_view));
    // The closure's destroy function deletes the source when the handler goes away, so it must not
    // be freed anywhere else.
    g_signal_connect_data(
        context.get(), "automation-started", G_CALLBACK(on_automation_started), source,
        [](gpointer data, GClosure*) { delete static_cast<ViewSource*>(data); }, GConnectFlags(0));
  }
  return context;
}

}  // namespace deziv
