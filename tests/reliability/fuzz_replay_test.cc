// Replays every kept fuzz input (the seed corpus and each input that once
// crashed the loader) through the same run as the fuzzer, on this backend.
#include <gtest/gtest.h>

#include "platform/os.h"
#include "tests/fuzz/loader_input.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/fuzz_inputs.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace reliability {
namespace {

class FuzzReplayTest : public moletest::MoleTest {};

TEST_F(FuzzReplayTest, EveryKeptInputRunsClean) {
  fuzzload::Options options;
  options.home = home_;
#ifdef _WIN32
  // The locator file lives in the real Windows directory here: leave it be.
  options.viaSettings = false;
#else
  ASSERT_TRUE(os::MakeDirectory("C:\\WINDOWS"));
  os::posix::SetWindowsDirectory("C:\\WINDOWS");
  options.windows = "C:\\WINDOWS";
#endif
  int replayed = 0;
  for (const FuzzInput* input = kFuzzInputs; input->name; ++input) {
    EXPECT_EQ(fuzzload::Run(input->bytes, input->size, options), "") << input->name;
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no seed corpus was embedded";
}

}  // namespace
}  // namespace reliability
