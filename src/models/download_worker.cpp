#include "models/download_worker.hpp"

#include <mutex>
#include <set>
#include <string>

namespace deziv {
namespace {

// The ids of the downloads running in this process.
class RunningDownloads {
 public:
  bool claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    return ids_.insert(id).second;
  }

  void release(const std::string& id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

RunningDownloads& running_downloads() {
  static RunningDownloads running;
  return running;
}

}  // namespace

bool start_download(WorkerPool& pool, DownloadJob job) {
  if (!running_downloads().claim(job.id)) return false;
  const std::string id = job.id;
  const bool queued = pool.post([job = std::move(job)](std::stop_token stop) {
    auto outcome = fetch_verified_model(job, std::move(stop));
    running_downloads().release(job.id);
    send_download_outcome(job, outcome);
  });
  // Only a pool that has stopped refuses: the program is ending, and nobody
  // waits for the outcome any more.
  if (!queued) running_downloads().release(id);
  return true;
}

}  // namespace deziv
