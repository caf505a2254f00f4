// Fault injection at the OS layer's choke point: which call fails, for how
// long, and that every kind of call passes through it.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

using os::fault::Kind;
using os::fault::Mode;

// Each test works on its own ten-byte file, and the armed fault and the call counts are shared
// state outside the fixture, so they are reset on both sides of every test.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeTempHome("fault");
    path_ = testsupport::PathIn(home_, "f.dat");
    ASSERT_TRUE(testsupport::WriteBytes(path_, "0123456789"));
    // Comes after the set-up write, so that calls made while preparing the file do not shift the
    // counts that the tests check.
    os::fault::Reset();
  }
  // A fault armed with kFromThenOn would otherwise still be failing calls in the next test.
  void TearDown() override { os::fault::Reset(); }
  std::string home_;
  std::string path_;
};

TEST_F(FaultTest, OnceFailsOnlyTheNthCall) {
  os::fault::Arm(Kind::kOpen, 2, Mode::kOnce);
  os::File a, b, c;
  EXPECT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &a));
  EXPECT_FALSE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &b));
  EXPECT_FALSE(b.IsOpen());
  EXPECT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &c));
  EXPECT_TRUE(os::fault::Triggered());
  // The failed call counts too: pass, fail, pass makes 3.
  EXPECT_EQ(3, os::fault::CallCount(Kind::kOpen));
}

TEST_F(FaultTest, FromThenOnFailsEveryLaterCall) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
  // The open is already done and is of another kind; read 1 passes, and reads 2 to 4 in the loop
  // fail.
  os::fault::Arm(Kind::kRead, 2, Mode::kFromThenOn);
  char buffer[2];
  uint32_t done = 0;
  EXPECT_TRUE(file.Read(buffer, 2, &done));
  EXPECT_EQ(2u, done);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(file.Read(buffer, 2, &done));
    // The first read left 2 here, so a failed read must itself set the count to 0.
    EXPECT_EQ(0u, done);
  }
}

TEST_F(FaultTest, FailedCallsHaveNoEffect) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
  // Fixes the position at 0, which the read after the failed seek relies on.
  ASSERT_TRUE(file.Seek(0));
  os::fault::Arm(Kind::kWrite, 1, Mode::kOnce);
  EXPECT_FALSE(file.Write("XX", 2));
  // Arming again replaces the write fault, which has already fired.
  os::fault::Arm(Kind::kSeek, 1, Mode::kOnce);
  EXPECT_FALSE(file.Seek(5));
  char buffer[3];
  uint32_t done = 0;
  ASSERT_TRUE(file.Read(buffer, 3, &done));  // still at 0: the seek did not move
  EXPECT_EQ("012", std::string(buffer, done));
  file.Close();
  EXPECT_EQ("0123456789", testsupport::ReadBytes(path_));
}

TEST_F(FaultTest, EveryKindPassesThroughTheChokePoint) {
  struct KindCase {
    const char* label;
    Kind kind;
    // Returns true only if the whole sequence succeeds. Since a single kind is armed, the opens
    // that lead up to a read, write or seek still pass, and the failure comes from the kind under
    // test.
    bool (*call)(const std::string& path);
  } cases[] = {
      {"open", Kind::kOpen,
       [](const std::string& path) {
         os::File file;
         return os::OpenExistingFile(path.c_str(), os::Share::kReadWrite, &file);
       }},
      {"search start counts as an open", Kind::kOpen,
       [](const std::string& path) {
         os::FileSearch search;
         return search.Start(path.c_str());
       }},
      {"read", Kind::kRead,
       [](const std::string& path) {
         os::File file;
         char buffer[4];
         uint32_t done = 0;
         return os::OpenFile(path.c_str(), os::Share::kReadWrite, &file) &&
                file.Read(buffer, 4, &done);
       }},
      {"write", Kind::kWrite,
       [](const std::string& path) {
         os::File file;
         // Offset 10 is the end of the ten digits, so the write appends and leaves them in place
         // for the later cases.
         return os::OpenFile(path.c_str(), os::Share::kReadWrite, &file) && file.Seek(10) &&
                file.Write("w", 1);
       }},
      {"seek", Kind::kSeek,
       [](const std::string& path) {
         os::File file;
         return os::OpenFile(path.c_str(), os::Share::kReadWrite, &file) && file.Seek(1);
       }},
      {"seek to end", Kind::kSeek,
       [](const std::string& path) {
         os::File file;
         uint32_t size = 0;
         return os::OpenFile(path.c_str(), os::Share::kReadWrite, &file) && file.SeekToEnd(&size);
       }},
      {"allocation", Kind::kAlloc,
       [](const std::string&) {
         os::MemoryBlock block;
         return block.Allocate(16);
       }},
      {"flush", Kind::kFlush,
       [](const std::string& path) {
         os::File file;
         return os::OpenFile(path.c_str(), os::Share::kReadWrite, &file) && file.Write("f", 1) &&
                file.Flush();
       }},
      {"file removal", Kind::kRemove,
       [](const std::string& path) {
         // Removes a file of its own, because the cases share the one at path.
         const std::string doomed = path + ".del";
         os::File file;
         if (!os::OpenFile(doomed.c_str(), os::Share::kReadWrite, &file)) return false;
         // Windows may refuse to remove a file that still has an open handle.
         file.Close();
         return os::RemoveFile(doomed.c_str()) && !os::FileExists(doomed.c_str());
       }},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    os::fault::Reset();
    // The run without a fault shows that the call works by itself and is counted; without it, the
    // failure below could have another cause.
    EXPECT_TRUE(c.call(path_));
    int before = os::fault::CallCount(c.kind);
    EXPECT_GT(before, 0);
    os::fault::Reset();
    // Fails every call of the kind, so the result does not depend on how many the case makes.
    os::fault::Arm(c.kind, 1, Mode::kFromThenOn);
    EXPECT_FALSE(c.call(path_));
    EXPECT_TRUE(os::fault::Triggered());
  }
}

// A torn write puts down the first half of its bytes and fails, as a write
// cut short by the disk would; only the armed call tears.
TEST_F(FaultTest, ATornWriteLeavesHalfItsBytesAndFails) {
  os::File file;
  ASSERT_TRUE(os::OpenTruncatedFile(path_.c_str(), os::Share::kReadWrite, &file));
  ASSERT_TRUE(file.Write("........", 8));
  os::fault::Arm(Kind::kWrite, 1, Mode::kTornOnce);
  // Seeks are another kind, so this one neither fails nor uses up the armed write.
  ASSERT_TRUE(file.Seek(0));
  // Puts ABCD at offsets 0 to 3; had fewer bytes landed, dots would show in the final check.
  EXPECT_FALSE(file.Write("ABCDEFGH", 8));
  EXPECT_TRUE(os::fault::Triggered());
  ASSERT_TRUE(file.Seek(4));
  EXPECT_TRUE(file.Write("WXYZ", 4));
  file.Close();
  EXPECT_EQ(testsupport::ReadBytes(path_), "ABCDWXYZ");
}

TEST_F(FaultTest, ResetDisarmsAndClearsCounts) {
  os::fault::Arm(Kind::kOpen, 1, Mode::kFromThenOn);
  os::fault::Reset();
  os::File file;
  EXPECT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
  EXPECT_FALSE(os::fault::Triggered());
  // Calls are counted even when nothing is armed.
  EXPECT_EQ(1, os::fault::CallCount(Kind::kOpen));
}

TEST_F(FaultTest, ArmingCountsFromNow) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
  ASSERT_TRUE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
  // Two opens have already passed; if they counted, the first call would be behind us and the next
  // open would succeed.
  os::fault::Arm(Kind::kOpen, 1, Mode::kOnce);
  EXPECT_FALSE(os::OpenFile(path_.c_str(), os::Share::kReadWrite, &file));
}

TEST_F(FaultTest, CrashEndsTheProcessBeforeTheCallActs) {
  std::string target = testsupport::PathIn(home_, "crash.dat");
  // The statement runs in a child process, so the crash and the armed fault stay there and this
  // process can look at the disk afterwards.
  EXPECT_EXIT(
      {
        os::fault::Arm(Kind::kOpen, 1, Mode::kCrash);
        os::File file;
        os::OpenFile(target.c_str(), os::Share::kReadWrite, &file);
      },
      ::testing::ExitedWithCode(os::fault::kCrashExitCode), "");
  // OpenFile creates a missing file, so its absence shows that the process ended before the open
  // took effect.
  EXPECT_FALSE(testsupport::Exists(target));
}

}  // namespace
