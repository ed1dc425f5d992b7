#include "lib/desktop_text_output.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

#include "lib/hotkey_service.hpp"
#include "lib/main_thread.hpp"
#include "lib/portal_keyboard.hpp"
#include "lib/wayland_desktop.hpp"
#include "lib/x11_keyboard.hpp"

namespace deziv {
namespace {

// How long the worker waits for the main loop to take the clipboard. Past it
// the loop is stuck or the program is ending, and delivery reports a failure
// instead of hanging.
constexpr auto kMainLoopWait = std::chrono::seconds(5);

// Sets one GTK selection on the main thread.
Result<void> set_selection_text(GdkAtom selection, const std::string& text) {
  auto set = call_on_main<Result<void>>(
      [selection, text]() -> Result<void> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return fail("no display");
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, selection);
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
        // Asks a clipboard manager, where one runs, to copy the text, so it
        // stays available after the program has ended. Only asked, not
        // waited for: the manager may take seconds (or forever), and the text
        // is on the clipboard already, so the paste keys must not wait. The
        // manager fetches the text from the clipboard's owner as any
        // application does.
        if (selection == GDK_SELECTION_CLIPBOARD &&
            gdk_display_supports_clipboard_persistence(display)) {
          if (GdkWindow* owner = gdk_selection_owner_get_for_display(display, selection)) {
            gdk_display_store_clipboard(display, owner, GDK_CURRENT_TIME, nullptr, 0);
          }
        }
        return {};
      },
      kMainLoopWait);
  if (!set) return fail("the desktop did not answer in time");
  return std::move(*set);
}

// How long a read of the clipboard waits for the application that holds it.
constexpr auto kClipboardReadWait = std::chrono::seconds(1);

using TextReply = OneShotSender<std::optional<std::string>>;

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<TextReply> reply(static_cast<TextReply*>(data));
  reply->send(text ? std::optional<std::string>(text) : std::nullopt);
}

// Asks for the clipboard's text on the main thread; the holder answers
// through the main loop, so the answer is awaited here, off it.
Result<std::optional<std::string>> clipboard_text() {
  if (on_main_thread()) return fail("the clipboard cannot be read from the main thread");
  auto [sender, receiver] = make_oneshot<std::optional<std::string>>();
  auto reply = std::make_shared<std::unique_ptr<TextReply>>(
      std::make_unique<TextReply>(std::move(sender)));
  post_to_main([reply] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
      (*reply)->send(std::nullopt);
      return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_text(clipboard, on_clipboard_text, reply->release());
  });
  auto text = receiver.wait_for(kMainLoopWait + kClipboardReadWait);
  if (!text) return fail("the application holding the clipboard did not answer in time");
  return std::move(*text);
}

class GtkClipboardHandle : public ClipboardHandle {
 public:
  Result<std::optional<std::string>> text() override { return clipboard_text(); }
  Result<void> set_text(const std::string& text) override {
    return set_selection_text(GDK_SELECTION_CLIPBOARD, text);
  }
  Result<void> set_primary_text(const std::string& text) override {
    return set_selection_text(GDK_SELECTION_PRIMARY, text);
  }
};

}  // namespace

// Connects at once: the virtual keyboard should be on the seat long before
// the first text, for applications to have taken it up.
DesktopTextOutput::DesktopTextOutput() { wayland(); }
DesktopTextOutput::~DesktopTextOutput() = default;

WaylandDesktop* DesktopTextOutput::wayland() {
  std::lock_guard lock(wayland_mutex_);
  if (wayland_ && !wayland_->alive()) wayland_.reset();
  if (!wayland_) {
    // Without a compositor (an X11 session) this fails at once, every time.
    if (auto connected = WaylandDesktop::connect()) wayland_ = std::move(connected).value();
  }
  return wayland_.get();
}

std::shared_ptr<PortalKeyboardSession> DesktopTextOutput::portal_session() {
  std::lock_guard lock(portal_mutex_);
  if (!portal_) {
    auto token_file = portal_restore_token_file();
    portal_ = std::make_shared<PortalKeyboardSession>(
        token_file ? std::optional(token_file.value()) : std::nullopt);
  }
  return portal_;
}

std::vector<DesktopTextOutput::KeyboardWay> DesktopTextOutput::keyboard_ways() {
  return {
      // A wlroots compositor's virtual keyboard reaches every window, native
      // and XWayland alike.
      [this]() -> std::optional<Result<std::unique_ptr<KeyboardSimulator>>> {
        WaylandDesktop* desktop = wayland();
        if (!desktop || !desktop->offers_virtual_keyboard()) return std::nullopt;
        return desktop->create_keyboard();
      },
      // GNOME and KDE give no program a keyboard of its own, but type what
      // their remote desktop portal is sent, once the user has allowed it.
      [this]() -> std::optional<Result<std::unique_ptr<KeyboardSimulator>>> {
        if (!read_desktop_session("").wayland) return std::nullopt;
        auto keyboard = open_portal_keyboard(portal_session());
        if (!keyboard && keyboard.error() == kNoKeyboardPortal) return std::nullopt;
        // Refused, the keys would reach XWayland windows at most: the text
        // stays on the clipboard, as on a desktop with no way at all.
        if (!keyboard && keyboard.error() == kKeyboardAccessRefused) {
          return Error{std::string(kNoWayToSendKeys)};
        }
        return keyboard;
      },
      // XTEST: every window of an X11 session; under a Wayland compositor
      // only the XWayland windows.
      []() -> std::optional<Result<std::unique_ptr<KeyboardSimulator>>> {
        if (!std::getenv("DISPLAY")) return std::nullopt;
        auto keyboard = X11Keyboard::open();
        if (!keyboard) return Error{keyboard.error()};
        return std::unique_ptr<KeyboardSimulator>(std::move(keyboard).value());
      },
  };
}

Result<std::unique_ptr<ClipboardHandle>> DesktopTextOutput::open_clipboard() {
  if (WaylandDesktop* desktop = wayland(); desktop && desktop->offers_clipboard()) {
    return desktop->open_clipboard();
  }
  enum class Display { None, X11, Wayland };
  auto display = call_on_main<Display>(
      [] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return Display::None;
#ifdef GDK_WINDOWING_WAYLAND
        if (GDK_IS_WAYLAND_DISPLAY(display)) return Display::Wayland;
#endif
        return Display::X11;
      },
      kMainLoopWait);
  if (!display) return fail("the desktop did not answer in time");
  if (*display == Display::None) return fail("no display");
  // A Wayland compositor takes the clipboard only from the application that
  // has the keyboard focus, which, when the user dictates, is never ours.
  if (*display == Display::Wayland) return fail(kNoWayToSetClipboard);
  return std::unique_ptr<ClipboardHandle>(new GtkClipboardHandle());
}

Result<std::unique_ptr<KeyboardSimulator>> DesktopTextOutput::create_keyboard() {
  for (const KeyboardWay& way : keyboard_ways()) {
    if (auto keyboard = way()) return std::move(*keyboard);
  }
  return fail(kNoWayToSendKeys);
}

}  // namespace deziv
