#include "lib/main_thread.hpp"

#include <glib.h>

#include <mutex>
#include <thread>
#include <unordered_set>

namespace deziv {
namespace {

std::thread::id main_thread_id;

struct QueuedTask {
  std::function<void()> run;
  GSource* source = nullptr;
};

// The sources of the tasks not yet run, kept so the exit can drop them.
std::mutex queue_mutex;
bool tasks_dropped = false;
std::unordered_set<GSource*> queued_sources;

gboolean run_task(gpointer data) {
  auto* task = static_cast<QueuedTask*>(data);
  {
    std::lock_guard lock(queue_mutex);
    queued_sources.erase(task->source);
  }
  task->run();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  delete static_cast<QueuedTask*>(data);
}

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void post_to_main(std::function<void()> task) {
  auto queued = std::make_unique<QueuedTask>(QueuedTask{std::move(task)});
  std::unique_lock lock(queue_mutex);
  // Dropped: the task is freed once the lock is released.
  if (tasks_dropped) return;
  // An idle source rather than g_main_context_invoke: invoke runs the task on
  // the calling thread whenever no thread owns the context, as before the
  // loop starts or after it ends.
  GSource* source = g_idle_source_new();
  queued->source = source;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, queued.release(), free_task);
  queued_sources.insert(source);
  g_source_attach(source, nullptr);
  // The context holds the source until it has run or is destroyed.
  g_source_unref(source);
}

void run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
  } else {
    post_to_main(std::move(task));
  }
}

void drop_main_thread_tasks() {
  std::unordered_set<GSource*> dropped;
  {
    std::lock_guard lock(queue_mutex);
    tasks_dropped = true;
    dropped.swap(queued_sources);
  }
  // Destroying a source frees its task; outside the lock, since a task's
  // captures may post again as they go.
  for (GSource* source : dropped) g_source_destroy(source);
}

}  // namespace deziv
