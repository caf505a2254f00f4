// A fixture whose cases run under one code page on the test's thread; the
// code page before is restored when each case ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/os.h"

namespace testsupport {

template <uint32_t kCodePage>
class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = os::ThreadCodePage();
    ASSERT_TRUE(os::SetThreadCodePage(kCodePage));
  }
  void TearDown() override { os::SetThreadCodePage(previous_); }

 private:
  uint32_t previous_ = 1252;
};

}  // namespace testsupport
