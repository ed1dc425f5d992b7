#include "lib/shell.hpp"

int main(int argc, char** argv) {
  return deziv::Shell::run(argc, argv);
}
