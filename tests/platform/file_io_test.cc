// Positioned file I/O through os::File: opening modes, reads at and past the
// end, writes beyond the end, and the failures the core relies on.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

// Exercises os::File and the path-level calls beside it on real files in a temporary folder. The
// fixture asks for that folder before each test, and Path turns a bare name into a path inside it.
// Tests put contents in place with testsupport::WriteBytes, act through one or two handles, and
// then check what the handle reports or read the whole file back by path. Output variables often
// start at an odd value, so that a zero found later must have been written by the call.
class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = testsupport::MakeTempHome("fileio"); }
  std::string Path(const char* name) const { return testsupport::PathIn(home_, name); }
  std::string home_;
};

TEST_F(FileIoTest, OpenFileCreatesAMissingFileEmpty) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(Path("new.dat").c_str(), os::Share::kReadWrite, &file));
  EXPECT_TRUE(file.IsOpen());
  uint32_t size = 99;
  ASSERT_TRUE(file.SeekToEnd(&size));
  EXPECT_EQ(0u, size);
  EXPECT_TRUE(testsupport::Exists(Path("new.dat")));
}

TEST_F(FileIoTest, OpenFileKeepsExistingContents) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("keep.dat"), "abcdef"));
  os::File file;
  ASSERT_TRUE(os::OpenFile(Path("keep.dat").c_str(), os::Share::kRead, &file));
  char buffer[16];
  uint32_t done = 0;
  // From offset 2 of "abcdef" four bytes are left, so a request for 16 succeeds with done at 4.
  // The buffer gets no terminator, which is why the string is built from done.
  ASSERT_TRUE(file.Seek(2));
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ("cdef", std::string(buffer, done));
}

TEST_F(FileIoTest, OpenExistingFileFailsOnAMissingFileAndCreatesNothing) {
  os::File file;
  // The same sharing mode as in the creating test, so the only difference is the call: this one
  // must not leave an empty file behind when it fails.
  EXPECT_FALSE(os::OpenExistingFile(Path("absent.dat").c_str(), os::Share::kReadWrite, &file));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(testsupport::Exists(Path("absent.dat")));
}

TEST_F(FileIoTest, OpenTruncatedFileEmptiesAnExistingFile) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("trunc.dat"), "old contents"));
  os::File file;
  ASSERT_TRUE(os::OpenTruncatedFile(Path("trunc.dat").c_str(), os::Share::kNone, &file));
  // Closed before ReadBytes opens the path, since a handle opened with kNone may keep others out.
  file.Close();
  EXPECT_EQ("", testsupport::ReadBytes(Path("trunc.dat")));
}

TEST_F(FileIoTest, OpeningInAMissingFolderFails) {
  os::File file;
  // OpenFile makes a missing file but not a missing folder on the way to it.
  EXPECT_FALSE(os::OpenFile(Path("nofolder\\x.dat").c_str(), os::Share::kReadWrite, &file));
}

TEST_F(FileIoTest, ReadAtTheEndReturnsZeroBytesWithoutFailing) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("short.dat"), "xyz"));
  os::File file;
  ASSERT_TRUE(os::OpenExistingFile(Path("short.dat").c_str(), os::Share::kReadWrite, &file));
  char buffer[30];
  uint32_t done = 77;
  ASSERT_TRUE(file.Seek(3));
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(0u, done);
  // Seeking to 100 in a file of 3 bytes is no error, and neither is the read there; only done
  // tells the caller that nothing came.
  ASSERT_TRUE(file.Seek(100));
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(0u, done);
  // The empty reads must not spoil the handle: back at offset 1 it still gives the last two bytes.
  ASSERT_TRUE(file.Seek(1));
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ("yz", std::string(buffer, done));
}

TEST_F(FileIoTest, WriteBeyondTheEndExtendsTheFileWithZeros) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(Path("grow.dat").c_str(), os::Share::kReadWrite, &file));
  // The file is still empty here. The two bytes written at offset 4 make it 4 + 2 = 6 bytes long,
  // with zeros in the gap.
  ASSERT_TRUE(file.Seek(4));
  ASSERT_TRUE(file.Write("AB", 2));
  uint32_t size = 0;
  ASSERT_TRUE(file.SeekToEnd(&size));
  EXPECT_EQ(6u, size);
  ASSERT_TRUE(file.Write("C", 1));  // at the end after SeekToEnd
  ASSERT_TRUE(file.Flush());
  file.Close();
  // The length 7 is needed because the literal starts with a zero byte; without it the string
  // would be empty.
  EXPECT_EQ(std::string("\0\0\0\0ABC", 7), testsupport::ReadBytes(Path("grow.dat")));
}

TEST_F(FileIoTest, WritesOverwriteInPlaceAndSequentialReadsAdvance) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("rec.dat"), "0123456789"));
  os::File file;
  ASSERT_TRUE(os::OpenFile(Path("rec.dat").c_str(), os::Share::kReadWrite, &file));
  // Offsets 3 and 4 are replaced, so the file becomes "012xy56789" and stays 10 bytes long. The
  // write leaves the position behind those bytes, hence the seek back to 0 before reading.
  ASSERT_TRUE(file.Seek(3));
  ASSERT_TRUE(file.Write("xy", 2));
  ASSERT_TRUE(file.Seek(0));
  char first[4];
  char second[4];
  uint32_t done = 0;
  ASSERT_TRUE(file.Read(first, 4, &done));
  // Stops the test on a short read, because the comparisons below take four bytes from an array
  // that was never initialised.
  ASSERT_EQ(4u, done);
  ASSERT_TRUE(file.Read(second, 4, &done));
  ASSERT_EQ(4u, done);
  EXPECT_EQ("012x", std::string(first, 4));
  EXPECT_EQ("y567", std::string(second, 4));
}

TEST_F(FileIoTest, TwoHandlesOnOneFileSeeEachOthersWrites) {
  os::File writer;
  os::File reader;
  // Both handles must allow sharing for reading and writing, or Windows would refuse the second
  // open.
  ASSERT_TRUE(os::OpenFile(Path("shared.dat").c_str(), os::Share::kReadWrite, &writer));
  ASSERT_TRUE(os::OpenFile(Path("shared.dat").c_str(), os::Share::kReadWrite, &reader));
  ASSERT_TRUE(writer.Seek(0));
  ASSERT_TRUE(writer.Write("hello", 5));
  char buffer[8];
  uint32_t done = 0;
  ASSERT_TRUE(reader.Seek(0));
  // The writer has neither flushed nor closed, yet its bytes must already be visible here.
  ASSERT_TRUE(reader.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ("hello", std::string(buffer, done));
}

TEST_F(FileIoTest, ClosedFileRefusesEveryOperation) {
  os::File file;
  char buffer[4];
  // Read and SeekToEnd must set their results to 0 even when they refuse, so both start at 5.
  uint32_t done = 5;
  uint32_t size = 5;
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(0u, done);
  EXPECT_FALSE(file.Write("a", 1));
  EXPECT_FALSE(file.SeekToEnd(&size));
  EXPECT_EQ(0u, size);
}

TEST_F(FileIoTest, MovedFileKeepsTheHandle) {
  os::File file;
  ASSERT_TRUE(os::OpenFile(Path("move.dat").c_str(), os::Share::kReadWrite, &file));
  os::File moved(std::move(file));
  // Looking at the moved-from object is deliberate: it must have given up the handle, or two
  // objects would own it.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_TRUE(moved.Write("m", 1));
}

TEST_F(FileIoTest, ReplaceFileOverwritesTheTarget) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("from.tmp"), "new"));
  ASSERT_TRUE(testsupport::WriteBytes(Path("to.dat"), "old old"));
  ASSERT_TRUE(os::MoveFileOver(Path("from.tmp").c_str(), Path("to.dat").c_str()));
  EXPECT_EQ("new", testsupport::ReadBytes(Path("to.dat")));
  EXPECT_FALSE(os::FileExists(Path("from.tmp").c_str()));
  // The first move took the source away, so repeating it has nothing to move and must fail.
  EXPECT_FALSE(os::MoveFileOver(Path("from.tmp").c_str(), Path("to.dat").c_str()));
}

TEST_F(FileIoTest, RemoveFileAndFileExists) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("gone.dat"), "x"));
  EXPECT_TRUE(os::FileExists(Path("gone.dat").c_str()));
  EXPECT_TRUE(os::RemoveFile(Path("gone.dat").c_str()));
  EXPECT_FALSE(os::FileExists(Path("gone.dat").c_str()));
  EXPECT_FALSE(os::RemoveFile(Path("gone.dat").c_str()));
}

TEST_F(FileIoTest, MakeDirectoryFailsWhenItExists) {
  EXPECT_TRUE(os::MakeDirectory(Path("sub").c_str()));
  EXPECT_FALSE(os::MakeDirectory(Path("sub").c_str()));
  // FileExists answers true for a folder as well, but OpenFile below still refuses to open one.
  EXPECT_TRUE(os::FileExists(Path("sub").c_str()));
  os::File file;
  EXPECT_FALSE(os::OpenFile(Path("sub").c_str(), os::Share::kReadWrite, &file));
}

TEST_F(FileIoTest, FindFileSizeReadsTheDirectoryEntry) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("sized.dat"), std::string(1234, 'q')));
  uint32_t size = 0;
  ASSERT_TRUE(os::FindFileSize(Path("sized.dat").c_str(), &size));
  EXPECT_EQ(1234u, size);
  EXPECT_FALSE(os::FindFileSize(Path("nothing.dat").c_str(), &size));
  // size held 1234 from the call before, so 0 shows that a failed lookup clears it.
  EXPECT_EQ(0u, size);
}

// A view shows the file's bytes in place, and what another handle writes
// over them; it maps no more than the file holds, and an injected read
// failure maps nothing.
TEST_F(FileIoTest, AFileViewShowsTheBytesInPlaceAndOnlyBytesThatAreThere) {
  ASSERT_TRUE(testsupport::WriteBytes(Path("view.dat"), "abcdefgh"));
  os::File reader;
  ASSERT_TRUE(os::OpenReadOnlyFile(Path("view.dat").c_str(), &reader));
  struct Case {
    size_t size;
    bool readingAll;
    bool mapped;
  };
  const Case cases[] = {{8, false, true}, {3, true, true}, {9, false, false}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    os::FileView view;
    EXPECT_EQ(view.Map(reader, c.size, c.readingAll), c.mapped);
    EXPECT_EQ(view.IsMapped(), c.mapped);
    EXPECT_EQ(view.Size(), c.mapped ? c.size : 0u);
    if (c.mapped) {
      EXPECT_EQ(std::string(view.Data(), view.Size()), std::string("abcdefgh", c.size));
    }
  }

  os::FileView view;
  ASSERT_TRUE(view.Map(reader, 8, false));
  os::File writer;
  ASSERT_TRUE(os::OpenExistingFile(Path("view.dat").c_str(), os::Share::kReadWrite, &writer));
  ASSERT_TRUE(writer.Seek(2));
  ASSERT_TRUE(writer.Write("XY", 2));
  EXPECT_EQ(std::string(view.Data(), 8), "abXYefgh");
  os::FileView moved = std::move(view);
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(std::string(moved.Data(), moved.Size()), "abXYefgh");
  moved.Unmap();
  EXPECT_FALSE(moved.IsMapped());

  os::fault::Reset();
  os::fault::Arm(os::fault::Kind::kRead, 1);
  EXPECT_FALSE(moved.Map(reader, 8, false));
  EXPECT_TRUE(os::fault::Triggered());
  os::fault::Reset();
  EXPECT_TRUE(moved.Map(reader, 8, false));
}

}  // namespace
