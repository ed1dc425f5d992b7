/*
 * Offers texts as the seat's clipboard or primary selection and reads the clipboard's text back,
 * through either of two data control protocols. One class template holds the logic, and a
 * macro-made struct for each protocol supplies its functions. A text set from the delivering
 * thread is stored under a new source, then served by callbacks on the event thread until the
 * compositor cancels that source. In the other direction, callbacks collect offers and their
 * types, and a read picks one type and passes a pipe to the clipboard's holder. The mutex guards
 * the maps both threads use; requests are only queued here, so the caller must flush.
 */
#include "lib/wayland_selections.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace deziv {
namespace {

// How long a pasting application may leave its pipe full before we give up
// on it: one that stops reading must not hold the event thread forever.
constexpr int kWriteTimeoutMs = 5000;

// Offered for every text: the types GTK, Qt, terminals and XWayland's X11
// clients ask for.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                      "TEXT", "STRING"};

// Writes all of `text` to a pasting application's pipe and closes it.
void write_selection(int fd, const std::string& text) {
  // Without this flag, a write to a full pipe would block with no time limit; with it, the write
  // fails with EAGAIN and the wait moves to poll, which has one.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  // Writes may be partial: with 65536 bytes free in the pipe, a text of 100000 bytes goes out as
  // 65536, then a wait, then the remaining 34464 as the reader makes room. An empty text skips the
  // loop, and the reader just sees the end.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The timeout starts anew each time the pipe is full, so a slow reader that keeps reading is
      // not cut off. Poll also returns above 0 when the reader has closed its end; the next write
      // then fails and ends the loop.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, kWriteTimeoutMs) > 0) continue;
    }
    break;
  }
  // Reached on every way out of the loop: closing is what tells the reader that the text is over.
  close(fd);
}

// The two protocols have the same messages under different names; the
// generated functions of each, by one set of names. A macro, so that the
// two lists cannot drift apart.
#define DEZIV_DATA_CONTROL(Family, prefix, primary_version, highest_version)                       \
  struct Family {                                                                                  \
    using Manager = prefix##_manager_v1;                                                           \
    using Device = prefix##_device_v1;                                                             \
    using Source = prefix##_source_v1;                                                             \
    using Offer = prefix##_offer_v1;                                                               \
    using DeviceListener = prefix##_device_v1_listener;                                            \
    using SourceListener = prefix##_source_v1_listener;                                            \
    using OfferListener = prefix##_offer_v1_listener;                                              \
    static constexpr const wl_interface* manager_interface = &prefix##_manager_v1_interface;       \
    static constexpr std::uint32_t primary_since = primary_version;                                \
    static constexpr std::uint32_t highest = highest_version;                                      \
    static Source* create_source(Manager* m) { return prefix##_manager_v1_create_data_source(m); } \
    static Device* get_device(Manager* m, wl_seat* s) {                                            \
      return prefix##_manager_v1_get_data_device(m, s);                                            \
    }                                                                                              \
    static void offer(Source* s, const char* type) { prefix##_source_v1_offer(s, type); }          \
    static void set_selection(Device* d, Source* s) { prefix##_device_v1_set_selection(d, s); }    \
    static void set_primary(Device* d, Source* s) {                                                \
      prefix##_device_v1_set_primary_selection(d, s);                                              \
    }                                                                                              \
    static void listen(Source* s, const SourceListener* l, void* data) {                           \
      prefix##_source_v1_add_listener(s, l, data);                                                 \
    }                                                                                              \
    static void listen(Device* d, const DeviceListener* l, void* data) {                           \
      prefix##_device_v1_add_listener(d, l, data);                                                 \
    }                                                                                              \
    static void listen(Offer* o, const OfferListener* l, void* data) {                             \
      prefix##_offer_v1_add_listener(o, l, data);                                                  \
    }                                                                                              \
    static void receive(Offer* o, const char* type, int fd) {                                      \
      prefix##_offer_v1_receive(o, type, fd);                                                      \
    }                                                                                              \
    static void destroy(Manager* m) { prefix##_manager_v1_destroy(m); }                            \
    static void destroy(Device* d) { prefix##_device_v1_destroy(d); }                              \
    static void destroy(Source* s) { prefix##_source_v1_destroy(s); }                              \
    static void destroy(Offer* o) { prefix##_offer_v1_destroy(o); }                                \
  };

// The numbers are the first version with a primary selection and the highest version bound. A wlr
// manager announced at version 1 is bound at min(1, 2) = 1, which is below 2, so setting the
// primary selection fails while the clipboard works.
DEZIV_DATA_CONTROL(ExtDataControl, ext_data_control, 1, 1)
DEZIV_DATA_CONTROL(WlrDataControl, zwlr_data_control, 2, 2)
#undef DEZIV_DATA_CONTROL

template <typename P>
class DataControlSelections : public WaylandSelections {
 public:
  DataControlSelections(wl_registry* registry, const DataControlGlobal& global, wl_seat* seat)
      : version_(std::min(global.version, P::highest)) {
    manager_ = static_cast<typename P::Manager*>(
        wl_registry_bind(registry, global.name, P::manager_interface, version_));
    auto* device = P::get_device(manager_, seat);
    // The listener has to be attached before the device's events are dispatched, since libwayland
    // drops events for an object that has none. It keeps `this` as its data, so the object must
    // stay at its address.
    P::listen(device, &kDeviceListener, this);
    device_ = device;
  }

  // After the event thread has ended.
  ~DataControlSelections() override {
    // No lock is taken, because no callback can run any more. The clipboard's offer is also a key
    // of offers_, so it is destroyed here once and needs no step of its own.
    for (const auto& [source, text] : sources_) P::destroy(source);
    for (const auto& [offer, types] : offers_) P::destroy(offer);
    if (auto* device = device_.load()) P::destroy(device);
    P::destroy(manager_);
  }

  bool usable() const override { return device_.load() != nullptr; }

  Result<void> set(const std::string& text, bool primary) override {
    typename P::Device* device = device_;
    if (!device) return fail("the Wayland compositor offers no clipboard");
    if (primary && version_ < P::primary_since) {
      return fail("the Wayland compositor offers no primary selection");
    }
    // Each call makes a source of its own, as the protocols allow a source to be used for one
    // selection only. The source it replaces is cleaned up in on_cancelled, not here.
    typename P::Source* source = P::create_source(manager_);
    {
      // Known before the compositor can ask for it.
      std::lock_guard lock(mutex_);
      sources_[source] = text;
    }
    P::listen(source, &kSourceListener, this);
    // All types must be announced before the source becomes a selection; the protocols treat a
    // later offer as an error.
    for (const char* type : kTextTypes) P::offer(source, type);
    if (primary) {
      P::set_primary(device, source);
    } else {
      P::set_selection(device, source);
    }
    return {};
  }

  Result<std::optional<UniqueFd>> receive_text() override {
    // Held to the end, so that on_selection cannot destroy the offer on the event thread between
    // the choice of a type and the request.
    std::lock_guard lock(mutex_);
    if (!clipboard_offer_) return std::optional<UniqueFd>();
    const std::vector<std::string>& types = offers_[clipboard_offer_];
    const char* chosen = nullptr;
    // The order of kTextTypes decides, not the holder's: an offer of "STRING" and then
    // "text/plain;charset=utf-8" is read as the latter. An offer of "image/png" alone leaves
    // nothing chosen, which counts as no text rather than as a failure.
    for (const char* type : kTextTypes) {
      if (std::find(types.begin(), types.end(), type) != types.end()) {
        chosen = type;
        break;
      }
    }
    if (!chosen) return std::optional<UniqueFd>();
    int ends[2];
    // The reader sees the end of the text only when every copy of the writing end is closed.
    // Close-on-exec keeps a started program from inheriting one, and this process closes its own
    // below.
    if (pipe2(ends, O_CLOEXEC) != 0) return fail("couldn't make a pipe for the clipboard");
    UniqueFd reader(ends[0]);
    P::receive(clipboard_offer_, chosen, ends[1]);
    // The request carries its own copy of the writing end.
    close(ends[1]);
    // If this object holds the clipboard itself, on_send fills the pipe on the event thread, so
    // the pipe must be read on another thread.
    return std::optional<UniqueFd>(std::move(reader));
  }

 private:
  static DataControlSelections* self(void* data) {
    return static_cast<DataControlSelections*>(data);
  }

  // The descriptor belongs to this callback, and both paths close it. The requested type is
  // ignored because the same bytes serve every type offered.
  static void on_send(void* data, typename P::Source* source, const char*, int32_t fd) {
    std::string text;
    {
      std::lock_guard lock(self(data)->mutex_);
      auto found = self(data)->sources_.find(source);
      if (found == self(data)->sources_.end()) {
        close(fd);
        return;
      }
      // Copied so that the lock is free during the write, which may wait seconds for the reader;
      // set and receive_text would otherwise wait with it.
      text = found->second;
    }
    write_selection(fd, text);
  }
  static void on_cancelled(void* data, typename P::Source* source) {
    {
      std::lock_guard lock(self(data)->mutex_);
      // Erased as well as destroyed, or the destructor would destroy the source a second time.
      self(data)->sources_.erase(source);
    }
    P::destroy(source);
  }
  // Every offer is kept with its types until the compositor says which
  // selection it is: the clipboard's stays for reading until the next one,
  // the primary selection's is never read.
  static void on_data_offer(void* data, typename P::Device*, typename P::Offer* offer) {
    {
      std::lock_guard lock(self(data)->mutex_);
      // The subscript alone creates the entry, with an empty list of types, so even an offer that
      // never names a type is found by the destructor.
      self(data)->offers_[offer];
    }
    P::listen(offer, &kOfferListener, data);
  }
  static void on_offer_type(void* data, typename P::Offer* offer, const char* type) {
    std::lock_guard lock(self(data)->mutex_);
    self(data)->offers_[offer].emplace_back(type);
  }
  static void on_selection(void* data, typename P::Device*, typename P::Offer* offer) {
    std::lock_guard lock(self(data)->mutex_);
    // The offer is null when the clipboard is empty; the exchange then leaves null behind, and
    // receive_text reports no text.
    if (auto* previous = std::exchange(self(data)->clipboard_offer_, offer)) {
      self(data)->forget(previous);
    }
  }
  static void on_primary_selection(void* data, typename P::Device*, typename P::Offer* offer) {
    if (!offer) return;
    std::lock_guard lock(self(data)->mutex_);
    // Dropped at once, so offers_ does not grow with each new primary selection.
    self(data)->forget(offer);
  }
  // Mutex held.
  void forget(typename P::Offer* offer) {
    offers_.erase(offer);
    P::destroy(offer);
  }
  static void on_finished(void* data, typename P::Device* device) {
    // From here on usable is false, set fails and the destructor skips the device.
    self(data)->device_ = nullptr;
    P::destroy(device);
  }

  static constexpr typename P::SourceListener kSourceListener{on_send, on_cancelled};
  // The handlers stand in the order of the protocol's events, which is how libwayland picks them.
  // The tables are static because libwayland keeps only a pointer to them.
  static constexpr typename P::DeviceListener kDeviceListener{on_data_offer, on_selection,
                                                              on_finished, on_primary_selection};
  static constexpr typename P::OfferListener kOfferListener{on_offer_type};

  std::uint32_t version_;
  typename P::Manager* manager_ = nullptr;
  // Gone when the compositor finishes it, on the event thread.
  std::atomic<typename P::Device*> device_{nullptr};
  // Guards sources_, offers_ and clipboard_offer_; version_ and manager_ do not change after
  // construction.
  std::mutex mutex_;
  std::map<typename P::Source*, std::string> sources_;
  // Offers with the types they were announced with; the clipboard's one.
  std::map<typename P::Offer*, std::vector<std::string>> offers_;
  typename P::Offer* clipboard_offer_ = nullptr;
};

}  // namespace

std::unique_ptr<WaylandSelections> bind_selections(wl_registry* registry,
                                                   const DataControlGlobal& global, wl_seat* seat) {
  // The kind must match the interface announced under global.name, since it alone decides which
  // interface is bound.
  if (global.kind == DataControlGlobal::Kind::Ext) {
    return std::make_unique<DataControlSelections<ExtDataControl>>(registry, global, seat);
  }
  return std::make_unique<DataControlSelections<WlrDataControl>>(registry, global, seat);
}

}  // namespace deziv
