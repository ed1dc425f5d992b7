#include <cstring>

#include "lib/shell.hpp"
#include "updater/update_trial.hpp"

int main(int argc, char** argv) {
  // The watch of an installed update's trial needs no desktop.
  if (argc > 1 && std::strcmp(argv[1], deziv::kWatchUpdateFlag) == 0) {
    return deziv::run_update_watch(argc, argv);
  }
  return deziv::Shell::run(argc, argv);
}
