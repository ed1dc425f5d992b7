/*
 * Lets a test see what happens to another program's sound, such as being muted or turned down.
 * Player starts the process and keeps its id; stream() runs pactl anew and picks the block that
 * carries this id, so each call is a fresh snapshot. The player connects some time after its
 * start, so an empty answer at first is normal and callers should ask again.
 */
#pragma once

// Other applications on the test PulseAudio daemon: a player started with
// paplay, and the state of its playback stream as pactl reports it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace deziv::testing {

struct SinkInput {
  std::uint32_t index = 0;
  bool muted = false;
  std::vector<std::uint32_t> volume;  // per channel, 65536 = 100 %
};

// Runs the command through the shell and collects its standard output. The exit status is dropped,
// so a command that could not run looks like one that printed nothing.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// The playback stream of the process `pid`, if it has one.
inline std::optional<SinkInput> sink_input_of(pid_t pid) {
  // The C locale keeps pactl's words untranslated; the text searches below depend on them.
  const std::string listing = command_output("LC_ALL=C pactl list sink-inputs");
  // The closing quote belongs to the pattern: without it, process 12 would also match 123.
  const std::string owner = "application.process.id = \"" + std::to_string(pid) + "\"";
  std::size_t start = 0;
  while ((start = listing.find("Sink Input #", start)) != std::string::npos) {
    std::size_t end = listing.find("Sink Input #", start + 1);
    const std::string block = listing.substr(start, end == std::string::npos ? end : end - start);
    // Moves on before the owner is checked, so that continue reaches the next block. After the
    // last block the search starts at the end of the listing, finds nothing and ends the loop.
    start = end == std::string::npos ? listing.size() : end;
    if (block.find(owner) == std::string::npos) continue;
    SinkInput input;
    // "Sink Input #" is 12 characters long, so the number starts at offset 12, and stoul stops at
    // the first character that is no digit.
    input.index = static_cast<std::uint32_t>(std::stoul(block.substr(12)));
    input.muted = block.find("\tMute: yes") != std::string::npos;
    const std::size_t volume_at = block.find("\tVolume:");
    const std::string line = block.substr(volume_at, block.find('\n', volume_at) - volume_at);
    // Matches the raw value of each channel: "front-left: 32768 / 50%" gives 32768, and the
    // percentage is passed over.
    static const std::regex value(R"(: (\d+) /)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), value);
         it != std::sregex_iterator(); ++it) {
      input.volume.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1])));
    }
    return input;
  }
  return std::nullopt;
}

// A player of `file` on the test daemon's speakers, ended with its object.
class Player {
 public:
  explicit Player(const std::string& file) {
    std::string program = "paplay";
    std::string device = "--device=deziv_speakers";
    std::string path = file;
    char* argv[] = {program.data(), device.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The player keeps only the standard streams. Any other inherited descriptor, such as a socket
    // or pipe of the test, would stay open as long as it runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (posix_spawnp(&pid_, "paplay", &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Player() {
    // Without a process there is nothing to end, and kill with id 0 would signal the test's own
    // process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child, so that no zombie keeps the process id in use.
    waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and reap the same process a second time.
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  pid_t pid() const { return pid_; }
  std::optional<SinkInput> stream() const { return sink_input_of(pid_); }

 private:
  pid_t pid_ = 0;
};

}  // namespace deziv::testing
