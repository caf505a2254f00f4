// libFuzzer entry point for the database loader (see loader_input.h). A
// broken promise aborts, so that libFuzzer keeps the input that showed it.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/loader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzload::Options options;
  std::string problem = fuzzload::Run(data, size, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "loader fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
