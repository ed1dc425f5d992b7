#include "models/download_worker.hpp"

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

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

bool start_download(DownloadJob job) {
  if (!running_downloads().claim(job.id)) return false;
  const std::string id = job.id;
  auto events = job.events;
  try {
    std::thread([job = std::move(job)] {
      auto outcome = fetch_verified_model(job);
      running_downloads().release(job.id);
      send_download_outcome(job, outcome);
    }).detach();
  } catch (const std::system_error& error) {
    // Out of threads: the download never began, and still ends with an
    // outcome the page can show.
    running_downloads().release(id);
    DownloadJob failed;
    failed.events = std::move(events);
    failed.id = id;
    send_download_outcome(failed,
                          fail(std::string("couldn't start the download: ") + error.what()));
  }
  return true;
}

}  // namespace deziv
