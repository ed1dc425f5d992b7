#pragma once

// One model download: fetch into a partial file with progress events, verify
// its SHA-256, and only then give it the final name. The outcome reaches the
// pages only through events.

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/event_sink.hpp"
#include "models/catalog.hpp"

namespace deziv {

struct DownloadJob {
  std::shared_ptr<EventSink> events;
  std::string id;
  std::string url;
  std::filesystem::path partial_path;
  std::filesystem::path final_path;
  std::string expected_digest;
};

// The job for a catalog row: "{base_url}/{file}" into `models_dir`, checked
// against the row's digest.
DownloadJob make_download_job(std::shared_ptr<EventSink> events, const ModelEntry& entry,
                              const std::filesystem::path& models_dir, std::string_view base_url);

// Downloads, verifies and renames, sending the progress events on the way.
// On failure the partial file is removed and a final file of an earlier
// download is left as it was; the error is the outcome message. A stop
// request breaks the transfer off, which fails it.
Result<void> fetch_verified_model(const DownloadJob& job, std::stop_token stop = {});

// Sends the one "voice://model-ready" event for this outcome.
void send_download_outcome(const DownloadJob& job, const Result<void>& outcome);

// The whole download on the calling thread, ending with its outcome event.
void run_download(const DownloadJob& job);

}  // namespace deziv
