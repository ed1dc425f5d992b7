/*
 * Fetches one model into a ".part" file, checks its digest and renames it to the name the catalog
 * looks for. The HTTP client drives a PartialFileWriter through two callbacks: create() on the
 * response, then write() for the body. After the transfer, finish() must close the file before it
 * is hashed, and the rename comes last. A failure at any of these steps returns through
 * fetch_verified_model, which removes the partial file.
 */
#include "models/download_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/unique_fd.hpp"
#include "models/sha256_file.hpp"
#include "net/http_client.hpp"

namespace deziv {
namespace {

using Clock = std::chrono::steady_clock;
// Least time between two progress events sent from write(), so at most about five a second however
// small the chunks are.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Call it straight after the failing system call, since any later one may overwrite errno.
std::string os_error(const char* prefix) {
  return std::string(prefix) + std::strerror(errno);
}

// The partial file and the progress reports while the body arrives.
class PartialFileWriter {
 public:
  explicit PartialFileWriter(const DownloadJob& job) : job_(job) {}

  Result<void> create(std::uint64_t total) {
    total_ = total;
    // O_TRUNC drops whatever an earlier attempt left under this name, so a download starts from
    // byte zero and never resumes.
    file_ =
        UniqueFd(::open(job_.partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file_.valid()) return fail(os_error("couldn't create file: "));
    // The pages show the download, with its size, from before its first
    // byte: a large model on a slow line must not look like nothing at all.
    send_progress();
    last_progress_ = Clock::now();
    return {};
  }

  Result<void> write(const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
      // A write may take fewer bytes than asked: if 10000 of 16384 are taken, the next pass writes
      // the remaining 6384 from data + 10000.
      ssize_t count = ::write(file_.get(), data + written, size - written);
      if (count < 0) {
        // Interrupted by a signal before anything was written, so the same range is tried again.
        if (errno == EINTR) continue;
        return fail(os_error("write error: "));
      }
      written += static_cast<std::size_t>(count);
    }
    received_ += size;
    if (Clock::now() - last_progress_ >= kProgressInterval) {
      send_progress();
      last_progress_ = Clock::now();
    }
    return {};
  }

  // The last progress event, whatever the interval, then the file is closed.
  // It is flushed to disk first: once renamed, a file of this name is taken
  // as a complete model, so a crash must not leave a short one behind.
  Result<void> finish() {
    send_progress();
    if (::fsync(file_.get()) != 0) return fail(os_error("write error: "));
    // Closing can still report a write error, so its result decides the outcome as well.
    if (file_.close() != 0) return fail(os_error("write error: "));
    return {};
  }

 private:
  void send_progress() {
    Json payload = Json::object();
    payload["id"] = job_.id;
    payload["received"] = received_;
    payload["total"] = total_;
    job_.events->emit(kModelProgressEvent, payload);
  }

  // Held by reference, so the job must outlive the writer.
  const DownloadJob& job_;
  UniqueFd file_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  Clock::time_point last_progress_;
};

Result<void> download_verify_rename(const DownloadJob& job, std::stop_token stop) {
  PartialFileWriter writer(job);
  HttpStreamConsumer consumer{
      [&](std::uint64_t total) { return writer.create(total); },
      [&](const char* data, std::size_t size) { return writer.write(data, size); },
  };
  HttpGetOptions options;
  options.stop = std::move(stop);
  if (auto fetched = HttpClient(HttpPolicy::network()).get_stream(job.url, consumer, options);
      !fetched) {
    return fetched;
  }
  // The size and digest on disk are settled only once this succeeds; hashing reads the file back
  // by its path.
  if (auto finished = writer.finish(); !finished) return finished;

  auto actual = sha256_file(job.partial_path);
  if (!actual) return fail("couldn't verify download: " + actual.error());
  if (!digests_match(actual.value(), job.expected_digest)) {
    return fail("Integrity check failed — the download was discarded. Expected sha256 " +
                job.expected_digest + ", got " + actual.value() + ". Please try again.");
  }

  // Both paths lie in one folder when make_download_job built them, so the rename replaces an
  // earlier model in a single step and no reader sees half a file.
  if (std::rename(job.partial_path.c_str(), job.final_path.c_str()) != 0) {
    return fail(os_error("couldn't finalize file: "));
  }
  return {};
}

}  // namespace

// For the tiny.en row the paths end in ggml-tiny.en.bin.part and ggml-tiny.en.bin. The catalog
// looks only for the second name, so an unfinished download doesn't count as a model.
DownloadJob make_download_job(std::shared_ptr<EventSink> events, const ModelEntry& entry,
                              const std::filesystem::path& models_dir, std::string_view base_url) {
  DownloadJob job;
  job.events = std::move(events);
  job.id = std::string(entry.id);
  job.url = std::string(base_url) + "/" + std::string(entry.file);
  job.partial_path = models_dir / (std::string(entry.file) + ".part");
  job.final_path = models_dir / entry.file;
  job.expected_digest = std::string(entry.sha256);
  return job;
}

Result<void> fetch_verified_model(const DownloadJob& job, std::stop_token stop) {
  auto outcome = download_verify_rename(job, std::move(stop));
  if (!outcome) {
    // The removal may fail, for instance when the file was never created; that is ignored so the
    // caller gets the error that ended the download.
    std::error_code ignored;
    std::filesystem::remove(job.partial_path, ignored);
  }
  return outcome;
}

void send_download_outcome(const DownloadJob& job, const Result<void>& outcome) {
  Json payload = Json::object();
  payload["id"] = job.id;
  payload["ok"] = outcome.ok();
  payload["message"] = outcome.ok() ? std::string("Download complete.") : outcome.error();
  job.events->emit(kModelReadyEvent, payload);
}

// Passes no stop token and doesn't claim the id as start_download does, so the caller must see to
// it that no other download writes the same partial file.
void run_download(const DownloadJob& job) {
  send_download_outcome(job, fetch_verified_model(job));
}

}  // namespace deziv
