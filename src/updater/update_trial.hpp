#pragma once

// The trial of an installed update. After the swap the previous installation
// stays beside the new one, and a watch started from the previous copy's
// executable waits for the new version to prove itself: to start and load
// its pages. A new version that exits before then, or is not there within
// 30 s, is ended, the previous installation goes back in its place and is
// started with the same arguments, and its next start says so in Activity.
// A good update's previous copy goes at the start after the one that proved
// it.
//
// Beside the installation folder (say ~/.local/lib/zelvik-deziv) lie, while
// a trial is under way or settled:
// - .zelvik-deziv-previous: the installation before the update;
// - .zelvik-deziv-trial: the trial's state, {"state": "pending" | "good" |
//   "restored", "version": the update's, "previousVersion": the one before}.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "updater/installation.hpp"

namespace deziv {

inline constexpr std::chrono::seconds kUpdateTrialTime{30};
// How the previous copy's executable is started to watch the trial:
// `--watch-update PID INSTALLATION -- ARGUMENTS…`, with the process that
// becomes the new version and the arguments it was started with.
inline constexpr const char* kWatchUpdateFlag = "--watch-update";

std::filesystem::path previous_installation(const Installation& installation);
std::filesystem::path update_trial_file(const Installation& installation);

enum class TrialState { Pending, Good, Restored };

struct UpdateTrial {
  TrialState state = TrialState::Pending;
  std::string version;
  std::string previous_version;
};

// The trial as it stands; none when no update is on trial or settled.
std::optional<UpdateTrial> read_update_trial(const Installation& installation);
Result<void> write_update_trial(const Installation& installation, const UpdateTrial& trial);

// Keeps `old_copy` (what the swap left of the previous installation) as the
// previous installation, in place of an older one, and puts `version` on
// trial.
Result<void> begin_update_trial(const Installation& installation,
                                const std::filesystem::path& old_copy, const std::string& version,
                                const std::string& previous_version);

// Starts the watch of the trial, detached from this process, for this process
// once it has become the new version; `arguments` are the ones it was started
// with. For the moment right before the process is replaced.
Result<void> start_update_watch(const Installation& installation,
                                const std::vector<std::string>& arguments);

// Waits until the trial of `version` is marked good, or the process `pid`
// ends before that, or `limit` passes, when the process is ended. In the two
// last cases the previous installation goes back in place; the answer is
// whether it did.
Result<bool> watch_update_trial(const Installation& installation, pid_t pid,
                                std::chrono::milliseconds limit = kUpdateTrialTime);

// The watch's process: `argv` as kWatchUpdateFlag describes. Returns only
// when it could not start the restored program (or had nothing to do: the
// update proved itself).
int run_update_watch(int argc, char** argv);

// For the program once its pages have loaded: marks a pending trial of this
// version good, removes what a trial settled before left (the previous copy,
// the state) and, when that trial ended with the previous version restored,
// gives the Activity line that says so.
std::optional<std::string> settle_update_trial(const Installation& installation,
                                               const std::string& running_version);

}  // namespace deziv
