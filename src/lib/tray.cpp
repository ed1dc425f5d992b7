#include "lib/tray.hpp"

#include <dlfcn.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <string>

#include "base/app_paths.hpp"
#include "lib/shell_resources.hpp"

namespace deziv {
namespace {

// The few entry points used, with the C types of the indicator library.
using IndicatorNew = GObject* (*)(const gchar* id, const gchar* icon_name, int category);
using IndicatorSetStatus = void (*)(GObject*, int status);
using IndicatorSetMenu = void (*)(GObject*, GtkMenu*);
using IndicatorSetTitle = void (*)(GObject*, const gchar*);
using IndicatorSetIcon = void (*)(GObject*, const gchar* icon_name, const gchar* description);

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;
constexpr const char* kTrayIconName = "zelvik-deziv";
constexpr const char* kRecordingIconName = "zelvik-deziv-recording";

void* open_indicator_library(std::string& why) {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    const char* error = dlerror();
    if (!why.empty()) why += "; ";
    why += error ? error : name;
  }
  return nullptr;
}

std::filesystem::path icon_folder() {
  std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / kAppIdentifier;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

// The indicator shows icons from files, so the built-in icon is written to
// the per-session runtime folder. Returns the file's path, or "" on failure.
std::string write_tray_icon() {
  GBytes* bytes = lookup_shell_resource(kAppIconResource);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes, &size));
  std::string file = (icon_folder() / (std::string(kTrayIconName) + ".png")).string();
  bool written = g_file_set_contents(file.c_str(), data, static_cast<gssize>(size), nullptr);
  g_bytes_unref(bytes);
  return written ? file : std::string();
}

// The recording icon: the program's icon with a dot in the recording red of
// the pages (#ff5a6e) in its lower right corner, ringed in white so that it
// stands out on dark and light panels alike. Drawn from the built-in icon,
// so the two never drift apart. Returns the file's path, or "" on failure.
std::string write_recording_icon(const std::string& icon_file) {
  if (icon_file.empty()) return {};
  cairo_surface_t* surface = cairo_image_surface_create_from_png(icon_file.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  const double size = cairo_image_surface_get_width(surface);
  cairo_t* cr = cairo_create(surface);
  const double radius = size * 0.22;
  const double centre = size - radius - size * 0.02;
  cairo_arc(cr, centre, centre, radius, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre, centre, radius * 0.78, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 0xff / 255.0, 0x5a / 255.0, 0x6e / 255.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string file = (icon_folder() / (std::string(kRecordingIconName) + ".png")).string();
  bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written ? file : std::string();
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(TrayActions actions) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->actions_ = std::move(actions);

  std::string why;
  tray->library_ = open_indicator_library(why);
  if (!tray->library_) return fail("couldn't load the tray library: " + why);
  auto symbol = [&](const char* name) { return dlsym(tray->library_, name); };
  auto indicator_new = reinterpret_cast<IndicatorNew>(symbol("app_indicator_new"));
  auto set_status = reinterpret_cast<IndicatorSetStatus>(symbol("app_indicator_set_status"));
  auto set_menu = reinterpret_cast<IndicatorSetMenu>(symbol("app_indicator_set_menu"));
  auto set_title = reinterpret_cast<IndicatorSetTitle>(symbol("app_indicator_set_title"));
  auto set_icon = reinterpret_cast<IndicatorSetIcon>(symbol("app_indicator_set_icon_full"));
  if (!indicator_new || !set_status || !set_menu || !set_title || !set_icon) {
    return fail("the tray library lacks the indicator functions");
  }

  GtkWidget* menu = gtk_menu_new();
  tray->menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  GtkWidget* show = gtk_menu_item_new_with_label("Show Zelvik Deziv");
  GtkWidget* start = gtk_menu_item_new_with_label("Start dictation");
  GtkWidget* stop = gtk_menu_item_new_with_label("Stop dictation");
  GtkWidget* overlay = gtk_check_menu_item_new_with_label("Status widget");
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(overlay), TRUE);
  GtkWidget* separator = gtk_separator_menu_item_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  for (GtkWidget* item : {show, start, stop, overlay, separator, quit}) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  tray->start_item_ = start;
  tray->stop_item_ = stop;
  // Connected after the initial check mark is set, so setting it runs nothing.
  g_signal_connect(show, "activate", G_CALLBACK(on_show), tray.get());
  g_signal_connect(start, "activate", G_CALLBACK(on_start), tray.get());
  g_signal_connect(stop, "activate", G_CALLBACK(on_stop), tray.get());
  g_signal_connect(overlay, "toggled", G_CALLBACK(on_overlay), tray.get());
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), tray.get());
  gtk_widget_show_all(menu);

  tray->indicator_ = indicator_new(kAppIdentifier, kTrayIconName, kCategoryApplicationStatus);
  if (!tray->indicator_) return fail("couldn't create the tray indicator");
  // The icon is given as an absolute path, never by name from an added theme
  // folder: where no StatusNotifier host runs (plain window managers such as
  // openbox or i3), the library falls back to a GtkStatusIcon, and with an
  // icon theme path set that fallback reads past the end of GTK's icon search
  // path array, which can crash the program.
  tray->icon_file_ = write_tray_icon();
  tray->recording_icon_file_ = write_recording_icon(tray->icon_file_);
  if (!tray->icon_file_.empty()) set_icon(tray->indicator_, tray->icon_file_.c_str(), kProductName);
  tray->set_title_ = set_title;
  tray->set_icon_ = set_icon;
  set_menu(tray->indicator_, GTK_MENU(menu));
  set_status(tray->indicator_, kStatusActive);
  tray->show(TrayState{});
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) g_object_unref(menu_);
  // The library stays loaded: the indicator's type lives in it.
}

void Tray::show(const TrayState& state) {
  const std::string title = tray_title(state);
  set_title_(indicator_, title.c_str());
  const bool recording = state.status.engine_running && state.status.recording;
  if (recording != showing_recording_ && !recording_icon_file_.empty()) {
    showing_recording_ = recording;
    const std::string& file = recording ? recording_icon_file_ : icon_file_;
    set_icon_(indicator_, file.c_str(), title.c_str());
  }
  // Only the item that applies: a desktop may show a greyed-out one as
  // if it could be chosen.
  gtk_widget_set_visible(start_item_, !state.status.engine_running);
  gtk_widget_set_visible(stop_item_, state.status.engine_running);
}

void Tray::on_start(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->actions_.start_dictation) tray->actions_.start_dictation();
}

void Tray::on_stop(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->actions_.stop_dictation) tray->actions_.stop_dictation();
}

void Tray::on_show(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->actions_.show_dashboard) tray->actions_.show_dashboard();
}

void Tray::on_overlay(GtkCheckMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->actions_.overlay_toggled) {
    tray->actions_.overlay_toggled(gtk_check_menu_item_get_active(item));
  }
}

void Tray::on_quit(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->actions_.quit) tray->actions_.quit();
}

}  // namespace deziv
