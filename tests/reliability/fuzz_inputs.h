// The kept fuzz inputs, embedded at build time (see fuzz_inputs.cmake).
#pragma once

#include <cstddef>

struct FuzzInput {
  const char* name;  // "corpus/<file>" or "regressions/<file>"
  const unsigned char* bytes;
  size_t size;
};
// Ends with an entry whose name is null.
extern const FuzzInput kFuzzInputs[];
