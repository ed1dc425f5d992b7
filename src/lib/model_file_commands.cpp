/*
 * Lets the user pick a model file to import, or opens the folder that holds the models. The choice
 * runs on a worker, which posts the chooser to the main thread, waits for the one-shot reply sent
 * by the response handler, then does the import itself. Opening the folder calls GTK directly, so
 * it needs the main thread.
 */
#include "lib/model_file_commands.hpp"

#include <gtk/gtk.h>

#include <optional>

#include "lib/main_thread.hpp"
#include "models/catalog.hpp"
#include "models/model_import.hpp"

namespace deziv {
namespace {

using ChosenFile = std::optional<std::string>;
using ChoiceReply = OneShotSender<ChosenFile>;

// The program's window the user is working in, for the chooser to sit on.
GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* item = windows; item; item = item->next) {
    if (gtk_window_is_active(GTK_WINDOW(item->data))) active = GTK_WINDOW(item->data);
  }
  // Only the list is freed; the windows in it still belong to GTK.
  g_list_free(windows);
  return active;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the reply that show_chooser released to the signal, so this may run only once per
  // chooser.
  std::unique_ptr<ChoiceReply> reply(static_cast<ChoiceReply*>(data));
  ChosenFile chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  // Cancelling or closing sends an empty choice, which still ends the wait.
  reply->send(std::move(chosen));
  // Drops the reference show_chooser got from creating the chooser and left to this handler.
  g_object_unref(dialog);
}

// Shows the desktop's file chooser (through the portal where the desktop
// has one) without blocking the main loop.
void show_chooser(std::unique_ptr<ChoiceReply> reply) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Use a model file", active_window(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Use", "_Cancel");
  GtkFileFilter* models = gtk_file_filter_new();
  gtk_file_filter_set_name(models, "Model files (*.bin)");
  gtk_file_filter_add_pattern(models, "*.bin");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), models);
  GtkFileFilter* everything = gtk_file_filter_new();
  gtk_file_filter_set_name(everything, "All files");
  gtk_file_filter_add_pattern(everything, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), everything);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), reply.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Waits for the user's choice, for as long as they take, but not past the
// end of the main loop, whose chooser will never answer.
Result<ChosenFile> ask_for_model_file() {
  auto [sender, receiver] = make_oneshot<ChosenFile>();
  // std::function needs a copyable callable, so the move-only pointer travels inside a shared one.
  auto reply = std::make_shared<std::unique_ptr<ChoiceReply>>(
      std::make_unique<ChoiceReply>(std::move(sender)));
  post_to_main([reply] { show_chooser(std::move(*reply)); });
  for (;;) {
    if (auto chosen = receiver.wait_for(std::chrono::seconds(1))) return std::move(*chosen);
    // After each second without an answer, an empty task tests whether the main loop still runs;
    // one not run within five seconds ends the wait. On the main thread this test would pass at
    // once while the chooser could never appear, so the wait would not end.
    if (!call_on_main<bool>([] { return true; }, std::chrono::seconds(5))) {
      return fail("the program is ending");
    }
  }
}

CommandResult choose_model_file() {
  auto dir = models_dir();
  if (!dir) return Error{dir.error()};
  auto chosen = ask_for_model_file();
  if (!chosen) return Error{chosen.error()};
  // A cancelled choice is a null result, not an error.
  if (!chosen.value()) return Json(nullptr);
  auto imported = import_model_file(*chosen.value(), dir.value());
  if (!imported) return Error{imported.error()};
  return Json{{"id", std::string(imported.value().entry->id)},
              {"message", imported_model_message(imported.value())}};
}

CommandResult open_models_folder() {
  auto dir = models_dir();
  if (!dir) return Error{dir.error()};
  gchar* uri = g_filename_to_uri(dir.value().c_str(), nullptr, nullptr);
  if (!uri) return fail("couldn't open the models folder: its path is not valid");
  GError* error = nullptr;
  const gboolean shown = gtk_show_uri_on_window(active_window(), uri, GDK_CURRENT_TIME, &error);
  g_free(uri);
  if (!shown) {
    std::string reason = error ? error->message : "no file manager answered";
    g_clear_error(&error);
    return fail("couldn't open the models folder: " + reason);
  }
  return Json(nullptr);
}

}  // namespace

void add_model_file_commands(CommandSurface& surface) {
  surface.add("choose_model_file", Runs::Worker, {},
              [](const Invocation&) { return choose_model_file(); });
  surface.add("open_models_folder", Runs::AtOnce, {},
              [](const Invocation&) { return open_models_folder(); });
}

}  // namespace deziv
