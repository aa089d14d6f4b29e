// Prints the real model's folder for the suites that run the app (fetching it once per machine),
// or why there is none, exiting 3.
#include <cstdio>

#include "tests/support/test_model.h"

int main() {
  std::string why;
  auto folder = tessary::testing::test_model_folder(&why);
  if (!folder) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 3;
  }
  std::printf("%s\n", folder->c_str());
  return 0;
}
