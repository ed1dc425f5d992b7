#include "models/download_worker.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace deziv {
namespace {

// The downloads running in this process, each with what stops it when the
// user cancels it.
class RunningDownloads {
 public:
  // The download's stop source, or none when one of that id is running.
  std::shared_ptr<std::stop_source> claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto source = std::make_shared<std::stop_source>();
    if (!running_.emplace(id, source).second) return nullptr;
    return source;
  }

  void release(const std::string& id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
  }

  bool cancel(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = running_.find(id);
    if (found == running_.end()) return false;
    found->second->request_stop();
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::stop_source>, std::less<>> running_;
};

RunningDownloads& running_downloads() {
  static RunningDownloads running;
  return running;
}

}  // namespace

bool start_download(WorkerPool& pool, DownloadJob job) {
  auto cancel = running_downloads().claim(job.id);
  if (!cancel) return false;
  const std::string id = job.id;
  const bool queued = pool.post([job = std::move(job), cancel](std::stop_token pool_stop) {
    // The pool stopping (the program ending) breaks the transfer off as a
    // cancel does.
    std::stop_callback pool_stopping(pool_stop, [cancel] { cancel->request_stop(); });
    auto outcome = fetch_verified_model(job, cancel->get_token());
    if (!outcome && cancel->stop_requested() && !pool_stop.stop_requested()) {
      outcome = fail(std::string(kDownloadCancelled));
    }
    running_downloads().release(job.id);
    send_download_outcome(job, outcome);
  });
  // Only a pool that has stopped refuses: the program is ending, and nobody
  // waits for the outcome any more.
  if (!queued) running_downloads().release(id);
  return true;
}

bool cancel_download(std::string_view id) { return running_downloads().cancel(id); }

}  // namespace deziv
