// Movable heap blocks: zeroed allocation, resizing that keeps the contents,
// and failures that leave the block as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fault.h"
#include "platform/os.h"

namespace {

// Checks how os::MemoryBlock allocates, resizes, fails and changes owner. The failure tests arm
// os::fault to make an allocation fail on demand, and TearDown resets it so that an armed fault
// cannot reach the next test, even if an assertion ended this one early.
class MemoryBlockTest : public ::testing::Test {
 protected:
  void TearDown() override { os::fault::Reset(); }
};

TEST_F(MemoryBlockTest, AllocateGivesZeroedMemory) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Allocate(1000));
  EXPECT_TRUE(block.IsAllocated());
  EXPECT_EQ(1000u, block.Size());
  for (size_t i = 0; i < block.Size(); ++i) ASSERT_EQ(0, block.Data()[i]) << i;
}

TEST_F(MemoryBlockTest, ResizeKeepsTheContents) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Allocate(64));
  // Values from 1 to 64, never 0, so that a new zeroed block without the copied contents cannot
  // pass.
  for (int i = 0; i < 64; ++i) block.Data()[i] = static_cast<char>(i + 1);
  ASSERT_TRUE(block.Resize(1 << 20));
  EXPECT_EQ(size_t{1} << 20, block.Size());
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<char>(i + 1), block.Data()[i]) << i;
  ASSERT_TRUE(block.Resize(10));
  EXPECT_EQ(10u, block.Size());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(static_cast<char>(i + 1), block.Data()[i]) << i;
}

TEST_F(MemoryBlockTest, FailedResizeLeavesTheBlockUnchanged) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Allocate(32));
  // Eight bytes take in the terminator, which EXPECT_STREQ needs later.
  std::memcpy(block.Data(), "keep me", 8);
  // Armed only after the first Allocate, so that the Resize is the call to meet the failure.
  os::fault::Arm(os::fault::Kind::kAlloc, 1, os::fault::Mode::kOnce);
  EXPECT_FALSE(block.Resize(4096));
  EXPECT_EQ(32u, block.Size());
  EXPECT_STREQ("keep me", block.Data());
}

TEST_F(MemoryBlockTest, FailedAllocateLeavesNoBlock) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Allocate(32));
  os::fault::Arm(os::fault::Kind::kAlloc, 1, os::fault::Mode::kOnce);
  EXPECT_FALSE(block.Allocate(64));
  // Unlike a failed Resize, a failed Allocate does not keep the former block: the 32 bytes are
  // gone too.
  EXPECT_FALSE(block.IsAllocated());
  EXPECT_EQ(0u, block.Size());
}

TEST_F(MemoryBlockTest, ResizeOfNoBlockAllocates) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Resize(16));
  EXPECT_TRUE(block.IsAllocated());
  EXPECT_EQ(16u, block.Size());
}

TEST_F(MemoryBlockTest, MoveTransfersOwnership) {
  os::MemoryBlock block;
  ASSERT_TRUE(block.Allocate(8));
  std::memcpy(block.Data(), "moved", 6);
  os::MemoryBlock other(std::move(block));
  // The source must be empty after the move, or both objects would free the same memory.
  EXPECT_FALSE(block.IsAllocated());
  EXPECT_STREQ("moved", other.Data());
  os::MemoryBlock third;
  third = std::move(other);
  EXPECT_STREQ("moved", third.Data());
  third.Free();
  EXPECT_FALSE(third.IsAllocated());
}

}  // namespace
