// The entry point of the whole-program test binaries: the program under test is the first
// argument.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/program_runner.h"

std::string gProgram;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program>\n", argv[0]);
    return 2;
  }
  gProgram = std::filesystem::absolute(argv[1]).string();
  return RUN_ALL_TESTS();
}
