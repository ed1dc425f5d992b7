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

void* open_indicator_library(std::string& why) {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    const char* error = dlerror();
    if (!why.empty()) why += "; ";
    why += error ? error : name;
  }
  return nullptr;
}

// The indicator shows icons from files, so the built-in icon is written to
// the per-session runtime folder. Returns the file's path, or "" on failure.
std::string write_tray_icon() {
  GBytes* bytes = lookup_shell_resource(kAppIconResource);
  if (!bytes) return {};
  std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / kAppIdentifier;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  gsize size = 0;
  const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes, &size));
  std::string file = (folder / (std::string(kTrayIconName) + ".png")).string();
  bool written = g_file_set_contents(file.c_str(), data, static_cast<gssize>(size), nullptr);
  g_bytes_unref(bytes);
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
  GtkWidget* overlay = gtk_check_menu_item_new_with_label("Status overlay");
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(overlay), TRUE);
  GtkWidget* separator = gtk_separator_menu_item_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  for (GtkWidget* item : {show, overlay, separator, quit}) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Connected after the initial check mark is set, so setting it runs nothing.
  g_signal_connect(show, "activate", G_CALLBACK(on_show), tray.get());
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
  std::string icon_file = write_tray_icon();
  if (!icon_file.empty()) set_icon(tray->indicator_, icon_file.c_str(), kProductName);
  set_title(tray->indicator_, kProductName);
  set_menu(tray->indicator_, GTK_MENU(menu));
  set_status(tray->indicator_, kStatusActive);
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) g_object_unref(menu_);
  // The library stays loaded: the indicator's type lives in it.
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
