#pragma once

// Downloads run on the command worker pool, one task per model. A second
// request for a model whose download is still running is not started: two
// writers on one partial file would corrupt it, and each would remove it when
// the other finished. The running download reports for both.

#include <string_view>

#include "commands/worker_pool.hpp"
#include "models/catalog.hpp"
#include "models/download_job.hpp"

namespace deziv {

// At most one download per catalog model runs at a time, so downloads never
// hold more of the pool's threads than this.
inline constexpr unsigned kMostDownloadsAtOnce = MODEL_CATALOG.size();

// Queues the job on `pool` and returns true, or returns false at once when a
// download of the same id is running. The id is free again before the task
// sends its outcome event, so a retry right after a failure starts. When the
// pool stops, a running download breaks off and fails.
bool start_download(WorkerPool& pool, DownloadJob job);

inline constexpr std::string_view kDownloadCancelled = "Download cancelled.";

// Breaks off the running download of `id`: its partial file is removed and
// its outcome is kDownloadCancelled. False when none of that id is running.
bool cancel_download(std::string_view id);

}  // namespace deziv
