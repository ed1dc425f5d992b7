// Verifying a downloaded model hashes several hundred megabytes; it should
// run about as fast as the system's sha256sum. Both hash the same 500 MB file
// from the page cache, and the ratio of their times is printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "models/sha256_file.hpp"

extern char** environ;

namespace {

// 500 blocks of 1 MiB, 524,288,000 bytes in all, so the writing loop below ends exactly on this
// size with whole blocks.
constexpr std::size_t kFileSize = 500u * 1024 * 1024;

std::string g_path;
std::string g_expected;

struct Timing {
  double seconds = 0;
  std::int64_t runs = 0;
  // Gives 0 when nothing ran, so there is no division by zero; a total of 3.3 s over 3 runs gives
  // 1.1 s.
  double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
Timing g_ours;
Timing g_sha256sum;

bool write_test_file(const std::string& path) {
  std::vector<char> block(1024 * 1024);
  std::mt19937_64 generator(42);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  for (std::size_t written = 0; written < kFileSize; written += block.size()) {
    for (auto& byte : block) byte = static_cast<char>(generator());
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
      std::fclose(file);
      return false;
    }
  }
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
  return std::fclose(file) == 0;
}

// The digest printed by `sha256sum path`, or empty on failure.
std::string run_sha256sum(const std::string& path) {
  int pipe_fds[2];
  // Close-on-exec leaves the child with just the copy that dup2 puts on its standard output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const char* argv[] = {"sha256sum", path.c_str(), nullptr};
  pid_t pid = 0;
  int spawned =
      posix_spawnp(&pid, "sha256sum", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now; were it open, read would never report the end of the
  // output. Draining the pipe before waitpid also keeps the child from blocking on a full one.
  std::string output;
  char buffer[256];
  ssize_t count = 0;
  while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
  ::close(pipe_fds[0]);
  // Tested after both pipe ends are closed, so a failed spawn leaks no descriptor. There is no
  // child to wait for then.
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // The line reads digest, spaces, file name; cutting at the first space leaves the digest.
  return output.substr(0, output.find(' '));
}

// Keeps its own clock around the hash call alone, leaving the digest comparison out of the mean. A
// hash that fails returns an empty string, which differs from the expected digest and ends the
// benchmark with an error.
template <typename Hash>
void timed_hash(benchmark::State& state, Timing& timing, Hash hash) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string digest = hash();
    timing.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++timing.runs;
    if (digest != g_expected) {
      state.SkipWithError("wrong digest");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Sha256File(benchmark::State& state) {
  timed_hash(state, g_ours, [] {
    auto digest = deziv::sha256_file(g_path);
    return digest ? digest.value() : std::string();
  });
}

void BM_Sha256sum(benchmark::State& state) {
  timed_hash(state, g_sha256sum, [] { return run_sha256sum(g_path); });
}

// Real time matters because sha256sum works in a child process, whose CPU time is not this
// process's own.
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char pattern[] = "/tmp/deziv-bench-sha256-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  ::close(fd);
  g_path = pattern;
  if (!write_test_file(g_path)) {
    std::fprintf(stderr, "couldn't write %s\n", g_path.c_str());
    std::filesystem::remove(g_path);
    return 1;
  }
  // The reference run also warms the page cache for both contenders.
  g_expected = run_sha256sum(g_path);
  // 256 bits at 4 per hex digit make 64 characters; a failed run returns an empty string and stops
  // here.
  if (g_expected.size() != 64) {
    std::fprintf(stderr, "sha256sum did not run\n");
    std::filesystem::remove(g_path);
    return 1;
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(g_path);

  // A filter on the command line can leave one side without runs, and then no ratio is printed.
  if (g_ours.runs && g_sha256sum.runs) {
    double ratio = g_ours.mean() / g_sha256sum.mean();
    std::printf(
        "sha256 of %zu MB: verifier %.0f ms, sha256sum %.0f ms, ratio %.2fx (goal <= 1.10x)%s\n",
        kFileSize / (1024 * 1024), g_ours.mean() * 1000, g_sha256sum.mean() * 1000, ratio,
        ratio <= 1.1 ? "" : "  OVER GOAL");
  }
  return 0;
}
