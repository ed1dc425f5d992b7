#pragma once

// Downloads run on detached worker threads, one per model. A second request
// for a model whose download is still running is not started: two writers on
// one partial file would corrupt it, and each would remove it when the other
// finished. The running download reports for both.

#include "models/download_job.hpp"

namespace deziv {

// Starts a detached worker for the job and returns true, or returns false at
// once when a download of the same id is running. The id is free again before
// the worker sends its outcome event, so a retry right after a failure
// starts.
bool start_download(DownloadJob job);

}  // namespace deziv
