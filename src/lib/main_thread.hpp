#pragma once

// The one path to the main thread: every GTK and WebKit call happens there,
// and work from other threads is handed over as a task.

#include <functional>

namespace deziv {

// Remembers the calling thread as the main thread; call once before the
// event loop starts.
void mark_main_thread();
bool on_main_thread();

// Runs the task on the main thread: at once when already there, otherwise
// queued on the default main context in the order of the calls. The task is
// never run on the caller's thread, even while the loop is not running.
void run_on_main(std::function<void()> task);

// Always queues, also from the main thread: for work that must not run inside
// the current call (for example destroying a menu that is still emitting).
void post_to_main(std::function<void()> task);

}  // namespace deziv
