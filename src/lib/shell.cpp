#include "lib/shell.hpp"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "audio/dictation.hpp"
#include "base/app_paths.hpp"
#include "base/event_names.hpp"
#include "lib/core.hpp"
#include "lib/main_thread.hpp"
#include "lib/page_bridge.hpp"
#include "lib/page_context.hpp"
#include "lib/page_window.hpp"
#include "lib/shell_resources.hpp"
#include "lib/tray.hpp"
#include "lib/tray_state.hpp"
#include "lib/widget_menu.hpp"
#include "lib/widget_visibility.hpp"
#include "lib/widget_window.hpp"
#include "base/app_version.hpp"
#include "updater/installation.hpp"
#include "updater/process_restart.hpp"
#include "updater/update_trial.hpp"

namespace deziv {
namespace {

constexpr const char* kBuildFailure = "error while building Zelvik Deziv: ";

void report_build_failure(const std::string& cause) {
  std::fprintf(stderr, "%s%s\n", kBuildFailure, cause.c_str());
}

}  // namespace

int Shell::run(int argc, char** argv) {
  // Kept as given, for a restart: GTK takes its own options out of argv.
  const std::vector<std::string> arguments(argv, argv + argc);
  mark_main_thread();
  // On a Wayland desktop that also runs XWayland, the windows go through
  // X11: there the widget keeps the place it was dropped at and stays above
  // the other windows, which Wayland leaves to the compositor. Without
  // XWayland they run on Wayland itself. A backend the user chose wins.
  if (!std::getenv("GDK_BACKEND") && std::getenv("DISPLAY")) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    report_build_failure(std::string("cannot open display ") + (display ? display : "(unset)"));
    return 1;
  }

  std::shared_ptr<Shell> shell(new Shell());
  shell->automation_ = automation_requested();
  shell->app_ = gtk_application_new(kAppIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(shell->app_, "startup", G_CALLBACK(on_startup), shell.get());
  g_signal_connect(shell->app_, "command-line", G_CALLBACK(on_command_line), shell.get());

  // Registering claims the name on the session bus; in the first instance it
  // also runs the start-up. A later launch registers as a remote and its
  // arguments travel to the first through g_application_run.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(shell->app_), nullptr, &error)) {
    GErrorPtr owned(error);
    report_build_failure(owned->message);
    return 1;
  }
  if (shell->startup_error_) {
    report_build_failure(*shell->startup_error_);
    // The core may have been built before the step that failed.
    drop_main_thread_tasks();
    shell->release_core();
    return 1;
  }

  int status = g_application_run(G_APPLICATION(shell->app_), argc, argv);

  // Nothing runs the main loop any more: a thread that waits for it must hear
  // so, or joining that thread below would wait for ever.
  drop_main_thread_tasks();
  // The exit handler: no recording and no whisper-server outlive the program.
  if (shell->core_) shell->core_->shutdown();
  if (shell->widget_window_) shell->widget_window_->flush_position();

  // An installed update takes this process's place.
  if (auto restart = shell->take_restart()) {
    shell->release_bus_name();
    if (restart->before) restart->before(arguments);
    Error failed = replace_process(restart->executable, arguments);
    std::fprintf(stderr, "couldn't restart %s: %s\n", kProductName, failed.message.c_str());
    restart->reply->send(std::move(failed));
    status = 1;
  }
  // The core and everything it shares with the shell go, and with them the
  // last of the program's threads is joined.
  shell->release_core();
  return status;
}

Shell::~Shell() = default;

void Shell::on_startup(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  auto built = shell->build();
  if (!built) {
    shell->startup_error_ = built.error();
    return;
  }
  // The program lives in the tray; hidden windows must not end it.
  g_application_hold(G_APPLICATION(shell->app_));
}

int Shell::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  bool background = false;
  bool acted = false;
  for (int i = 1; i < argc; ++i) {
    background = background || std::strcmp(argv[i], kBackgroundFlag) == 0;
    // A dictation action is carried out whichever launch asked for it: the
    // first one, which starts the program for it, or a later one, handed
    // over to the running program.
    if (auto action = dictation_action_for(argv[i])) {
      if (shell->core_) shell->core_->queue_action(*action);
      acted = true;
    }
  }
  g_strfreev(argv);
  // Otherwise the first instance does not read its own arguments; a later
  // launch brings the window forward, unless it asked to stay in the
  // background or only for an action.
  if (g_application_command_line_get_is_remote(command_line) && !background && !acted) {
    shell->show_dashboard_window();
  }
  return 0;
}

gboolean Shell::on_terminate(gpointer self) {
  // SIGTERM and SIGINT end the program like "Quit", so the exit handler runs.
  static_cast<Shell*>(self)->quit_app();
  return G_SOURCE_CONTINUE;
}

Result<void> Shell::build() {
  // First of all, so that a signal sent as soon as a window appears ends the
  // program like "Quit"; the handler runs once the main loop does.
  g_unix_signal_add(SIGTERM, on_terminate, this);
  g_unix_signal_add(SIGINT, on_terminate, this);

  register_shell_resources();
  {
    auto icons = load_app_icons();
    GList* list = nullptr;
    for (auto& icon : icons) list = g_list_append(list, icon.get());
    if (list) gtk_window_set_default_icon_list(list);  // takes its own references
    g_list_free(list);
  }

  create_windows();
  // The pages start loading at once, while the rest is set up: their web
  // processes take the longest to start. Nothing they ask can arrive before
  // the core exists, since the bridge is only heard from the main loop.
  dashboard_->load_page();
  widget_->load_page();

  // The engine, cue worker, capture record, transcription worker, dictation
  // controller, the widget switch and the default hotkey, in that order. The
  // hotkey is grabbed on the display the windows are on.
  GdkDisplay* display = gdk_display_get_default();
  core_ = Core::create(shared_from_this(), display ? gdk_display_get_name(display) : "");
  {
    std::lock_guard lock(shared_mutex_);
    dictation_ = core_->dictation();
    overlay_enabled_ = core_->overlay_enabled();
  }

  auto tray = Tray::create(TrayActions{
      [this] { show_dashboard_window(); },
      [this] {
        if (core_) core_->queue_action(DictationAction::Start);
      },
      [this] {
        if (core_) core_->queue_action(DictationAction::Stop);
      },
      [this](bool enabled) { set_overlay_enabled(enabled); },
      [this] { quit_app(); },
  });
  if (!tray) return Error{tray.error()};
  tray_ = std::move(tray).value();

  // The widget shows at start whatever the settings say; the dashboard's
  // first set_config applies hide-when-idle.
  widget_window_->restore_position();
  widget_window_->show();
  return {};
}

void Shell::create_windows() {
  context_ = create_page_context(automation_, [this] { return dashboard_->view(); });
  auto commands = [this]() -> CommandSurface* { return core_ ? &core_->commands() : nullptr; };

  auto make = [&](const WindowDefinition& definition, std::unique_ptr<PageWindow>& window,
                  std::unique_ptr<PageBridge>& bridge) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    window =
        std::make_unique<PageWindow>(definition, app_, context_.get(), content.get(), automation_);
    bridge = std::make_unique<PageBridge>(*window, content.get(), commands,
                                          [this] { page_runs(); });
  };
  make(kDashboardWindow, dashboard_, dashboard_bridge_);
  make(kWidgetWindow, widget_, widget_bridge_);
  widget_window_ = std::make_unique<WidgetWindow>(widget_->window());
}

void Shell::page_runs() {
  if (++pages_running_ != 2) return;
  // With both pages running, an update on trial has proved itself; a trial
  // that ended with the previous version back is told where the user looks.
  auto installation = locate_installation();
  if (!installation) return;
  if (auto line = settle_update_trial(installation.value(), kAppVersion)) emit(kLogEvent, *line);
}

void Shell::emit(std::string_view event, const Json& payload) {
  // Under automation (a test run), the activity lines also go to standard
  // error, where a failed test's report shows them.
  if (automation_ && event == kLogEvent && payload.is_string()) {
    std::fprintf(stderr, "activity: %s\n", payload.get_ref<const std::string&>().c_str());
  }
  // Encoded here, on the sender's thread; the text is handed to the pages as
  // an argument, never as script.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The tray follows the few events it shows; the level's twelve a second
  // are not copied for it.
  std::optional<Json> for_tray;
  if (event == kStatusEvent || event == kHotkeyEvent) for_tray = payload;
  run_on_main([weak = weak_from_this(), name = std::string(event), text = std::move(text),
               for_tray = std::move(for_tray)] {
    auto shell = weak.lock();
    if (!shell) return;
    if (shell->dashboard_bridge_) shell->dashboard_bridge_->deliver_event(name, text);
    if (shell->widget_bridge_) shell->widget_bridge_->deliver_event(name, text);
    if (for_tray && follow_tray_event(shell->tray_state_, name, *for_tray) && shell->tray_) {
      shell->tray_->show(shell->tray_state_);
    }
  });
}

void Shell::update_widget_visibility(bool active) {
  std::shared_ptr<Dictation> dictation;
  std::shared_ptr<std::atomic<bool>> overlay_enabled;
  {
    std::lock_guard lock(shared_mutex_);
    dictation = dictation_;
    overlay_enabled = overlay_enabled_;
  }
  bool enabled = !overlay_enabled || overlay_enabled->load();
  bool hide_when_idle = dictation && dictation->settings().hide_widget_when_idle;
  bool wanted = widget_wanted_visible(enabled, active, hide_when_idle);
  run_on_main([weak = weak_from_this(), wanted] {
    auto shell = weak.lock();
    if (shell && shell->widget_window_) shell->widget_window_->apply_visibility(wanted);
  });
}

void Shell::show_dashboard_window() {
  run_on_main([weak = weak_from_this()] {
    auto shell = weak.lock();
    if (shell && shell->dashboard_) shell->dashboard_->show_and_focus();
  });
}

Result<void> Shell::show_overlay_menu(std::string_view window_label) {
  if (on_main_thread()) return show_overlay_menu_on_main(std::string(window_label));
  auto [sender, receiver] = make_oneshot<Result<void>>();
  auto shared_sender = std::make_shared<OneShotSender<Result<void>>>(std::move(sender));
  post_to_main([weak = weak_from_this(), label = std::string(window_label), shared_sender] {
    auto shell = weak.lock();
    if (shell) shared_sender->send(shell->show_overlay_menu_on_main(label));
  });
  auto shown = receiver.wait();
  if (!shown) return fail("the program is ending");
  return std::move(*shown);
}

Result<void> Shell::show_overlay_menu_on_main(const std::string& window_label) {
  PageWindow* window = window_with_label(window_label);
  if (!window) return fail("no window labelled " + window_label);
  return pop_up_widget_menu(
      window->window(), window->last_button_press(),
      WidgetMenuActions{[this] { show_dashboard_window(); }, [this] { quit_app(); }});
}

void Shell::quit_app() {
  post_to_main([weak = weak_from_this()] {
    if (auto shell = weak.lock()) g_application_quit(G_APPLICATION(shell->app_));
  });
}

Result<void> Shell::restart_app(const std::filesystem::path& executable, RestartHook before) {
  if (on_main_thread()) return fail("the main thread can't wait for its own restart");
  auto [sender, receiver] = make_oneshot<Result<void>>();
  {
    std::lock_guard lock(restart_mutex_);
    if (restart_) return fail("a restart is already under way");
    // Asked after the exit looked for a restart, nobody would ever answer.
    if (restart_taken_) return fail("the program ended before it could restart");
    restart_ = RestartRequest{executable, std::move(before),
                              std::make_shared<OneShotSender<Result<void>>>(std::move(sender))};
  }
  quit_app();
  // Answered only if the new program could not be started.
  auto outcome = receiver.wait();
  if (!outcome) return fail("the program ended before it could restart");
  return std::move(*outcome);
}

std::optional<Shell::RestartRequest> Shell::take_restart() {
  std::lock_guard lock(restart_mutex_);
  restart_taken_ = true;
  return std::exchange(restart_, std::nullopt);
}

void Shell::release_core() {
  {
    std::lock_guard lock(shared_mutex_);
    dictation_.reset();
    overlay_enabled_.reset();
  }
  core_.reset();
}

void Shell::release_bus_name() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (!bus) return;
  // Waits for the bus's answer: once it arrives the name is free.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", kAppIdentifier), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void Shell::set_overlay_enabled(bool enabled) {
  std::shared_ptr<Dictation> dictation;
  {
    std::lock_guard lock(shared_mutex_);
    if (overlay_enabled_) overlay_enabled_->store(enabled);
    dictation = dictation_;
  }
  update_widget_visibility(dictation && dictation->status_snapshot().active());
}

PageWindow* Shell::window_with_label(std::string_view label) const {
  if (dashboard_ && dashboard_->label() == label) return dashboard_.get();
  if (widget_ && widget_->label() == label) return widget_.get();
  return nullptr;
}

}  // namespace deziv
