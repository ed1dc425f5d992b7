#include "updater/process_restart.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace deziv {

Error replace_process(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);

  // A descriptor some library opened without close-on-exec would otherwise
  // live on in the new program (a listening socket it then cannot bind, for
  // one). Kernels before 5.11 lack this; their descriptors stay as they are.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  ::execv(executable.c_str(), argv.data());
  return fail("couldn't start " + executable.string() + ": " + std::strerror(errno));
}

}  // namespace deziv
