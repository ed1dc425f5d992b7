// Floods the page bridge: shows a page in a window of the program, with the
// program's own bridge and a command surface of echo commands, on the display
// that DISPLAY names. The page sends rounds of large commands, some answered
// at once and some from the worker pool, and reports through the bridge how
// many replies came back with their own text. Exits with 0 when all did; the
// page's report goes to standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "commands/command_surface.hpp"
#include "commands/worker_pool.hpp"
#include "lib/gobject_ptr.hpp"
#include "lib/main_thread.hpp"
#include "lib/page_bridge.hpp"
#include "lib/page_origin.hpp"
#include "lib/page_window.hpp"

using namespace deziv;

namespace {

// Rounds of ten calls in flight together, each carrying a text of 1 MB and
// a list of small objects; every reply is the text back. The page reports
// how many replies matched, or the first failure, through the bridge too.
constexpr const char* kFloodPage = R"(<!doctype html>
<html><body><script>
const bridge = window.webkit.messageHandlers.deziv;
const report = (outcome) =>
  bridge.postMessage({cmd: 'report', args: {text: JSON.stringify(outcome)}});
(async () => {
  const items = Array.from({length: 50}, (_, k) => ({k, name: 'item ' + k}));
  let matched = 0;
  for (let round = 0; round < 20; round++) {
    const text = String(round).padEnd(1000000, '.');
    const calls = [];
    for (let i = 0; i < 10; i++) {
      const cmd = i % 2 ? 'echo' : 'echo_on_worker';
      calls.push(bridge.postMessage({cmd, args: {text, items}}).then((reply) => {
        if (JSON.parse(reply) === text) matched++;
      }));
    }
    await Promise.all(calls);
  }
  await report({matched});
})().catch((error) => report({error: String(error)}));
</script></body></html>)";

constexpr int kCalls = 20 * 10;

CommandResult echo(const Invocation&, std::string text) {
  return Json(std::move(text));
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("cannot open the display\n", stderr);
    return 2;
  }
  mark_main_thread();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<std::string> outcome;
  CommandSurface commands(std::make_shared<WorkerPool>(2));
  commands.add<std::string>("echo", Runs::AtOnce, {"text"}, echo);
  commands.add<std::string>("echo_on_worker", Runs::Worker, {"text"}, echo);
  commands.add<std::string>("report", Runs::AtOnce, {"text"},
                            [&](const Invocation&, std::string text) -> CommandResult {
                              outcome = std::move(text);
                              g_main_loop_quit(loop);
                              return Json(nullptr);
                            });

  GtkApplication* app =
      gtk_application_new("com.zelvik.voice.BridgeTest", G_APPLICATION_NON_UNIQUE);
  g_application_register(G_APPLICATION(app), nullptr, nullptr);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto window =
      std::make_unique<PageWindow>(kDashboardWindow, app, context.get(), content.get(), false);
  auto bridge = std::make_unique<PageBridge>(*window, content.get(), [&] { return &commands; });
  gtk_widget_show(GTK_WIDGET(window->window()));
  // The bridge answers only the program's own pages.
  webkit_web_view_load_html(window->view(), kFloodPage, page_url("flood.html").c_str());

  // A page that stops answering fails the test rather than hanging it.
  g_timeout_add_seconds(
      60,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return gboolean(G_SOURCE_REMOVE);
      },
      loop);
  g_main_loop_run(loop);
  std::fprintf(stderr, "page reported: %s\n",
               outcome ? outcome->c_str() : "nothing within the deadline");
  bool all_answered =
      outcome && Json::parse(*outcome, nullptr, false) == Json({{"matched", kCalls}});

  bridge.reset();
  webkit_web_view_terminate_web_process(window->view());
  // WebKit keeps part of what it made for the view until the process ends,
  // which LeakSanitizer would report at a normal exit; the program's own
  // leaks are checked where the whole program runs. Memory errors end the
  // process when they happen either way.
  std::_Exit(all_answered ? 0 : 1);
}
