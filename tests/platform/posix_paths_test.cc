// The POSIX backend's drive map: Windows-style paths resolved without regard
// to case, drive types, the drive list and the Windows directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "platform/posix_drives.h"
#include "tests/support/test_support.h"

namespace {

// Checks how Windows-style paths become host paths and how drive types, the drive list, searches
// and the Windows directory answer. Before each test a new temporary folder is mapped as CD-ROM
// drive D: and given Photos/Old/Cat.JPG. The drive map is shared by the whole process, so it is
// cleared both before and after a test. Tests that need more drives map them on top of D:, and the
// tables of paths go through Resolve, which gives failures a text of their own.
class PosixPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-paths-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/Photos/Old");
    // With D: not mapped, a write through it has to fail.
    ASSERT_TRUE(testsupport::WriteBytes(std::string("D:\\x"), "") == false);  // unmapped yet
    os::posix::ClearDriveMap();
    // Mapped with a small letter and used below with a capital one, so the letter's case must not
    // matter.
    os::posix::MapDrive('d', root_.c_str(), os::DriveType::kCdrom);
    // Written through the drive map, which keeps the case of the new name on disk. The four bytes
    // are what the read and link-size tests expect.
    ASSERT_TRUE(testsupport::WriteBytes("D:\\Photos\\Old\\Cat.JPG", "meow"));
  }
  void TearDown() override {
    os::posix::ClearDriveMap();
    std::filesystem::remove_all(root_);
  }
  // Returns a marker instead of a host path on failure, so one table can list both outcomes.
  std::string Resolve(const char* path) {
    char host[1024];
    if (!os::posix::ResolvePath(path, host, sizeof host)) return "<fails>";
    return host;
  }
  std::string root_;
};

TEST_F(PosixPathsTest, ResolutionRules) {
  struct Case {
    const char* label;
    const char* path;
    std::string expected;
  } cases[] = {
      {"exact case", "D:\\Photos\\Old\\Cat.JPG", root_ + "/Photos/Old/Cat.JPG"},
      {"every component in another case", "d:\\PHOTOS\\old\\cat.jpg",
       root_ + "/Photos/Old/Cat.JPG"},
      {"forward slashes", "D:/photos/old/cat.jpg", root_ + "/Photos/Old/Cat.JPG"},
      {"a missing name keeps its case", "D:\\PHOTOS\\New.TXT", root_ + "/Photos/New.TXT"},
      {"below a missing folder", "D:\\Nope\\Cat.JPG", root_ + "/Nope/Cat.JPG"},
      {"the drive root", "D:\\", root_},
      {"dot and dot-dot", "D:\\Photos\\.\\Old\\..\\Old\\cat.jpg", root_ + "/Photos/Old/Cat.JPG"},
      {"dot-dot stops at the root", "D:\\..\\photos", root_ + "/Photos"},
      {"an unmapped drive", "E:\\Photos", "<fails>"},
      {"no drive letter means the current drive C:, unmapped here", "\\Photos", "<fails>"},
      {"a UNC name", "\\\\server\\share", "<fails>"},
  };
  // For example, "D:\..\photos" drops the ".." at the drive root and then finds Photos, while
  // "D:\PHOTOS\New.TXT" corrects only the folder, as there is no New.TXT to take a spelling from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, Resolve(c.path));
  }
}

// Paths that exist as written take a short cut past the name-by-name search;
// these are the cases where the two could part.
TEST_F(PosixPathsTest, ResolutionNearTheShortCut) {
  // Straight on the host: through the drive map the name would find Cat.JPG.
  FILE* variant = std::fopen((root_ + "/Photos/Old/cat.jpg").c_str(), "wb");
  ASSERT_NE(nullptr, variant);
  std::fclose(variant);
  // Old now holds both Cat.JPG and cat.jpg. CAT.jpg equals neither, so the lowest name is taken:
  // 'C' is 67 and 'c' is 99, which puts Cat.JPG first.
  struct Case {
    const char* label;
    const char* path;
    std::string expected;
  } cases[] = {
      {"an exact name wins over its other cases", "D:\\Photos\\Old\\cat.jpg",
       root_ + "/Photos/Old/cat.jpg"},
      {"without one the lowest name wins", "D:\\Photos\\Old\\CAT.jpg",
       root_ + "/Photos/Old/Cat.JPG"},
      {"a new name in a folder written as on disk", "D:\\Photos\\Old\\New.TXT",
       root_ + "/Photos/Old/New.TXT"},
      {"a file taken for a folder", "d:\\photos\\old\\CAT.JPG\\x", root_ + "/Photos/Old/Cat.JPG/x"},
      {"a missing folder taken back leaves later names as written", "D:\\Nope\\..\\PHOTOS\\old",
       root_ + "/PHOTOS/old"},
      {"a trailing separator is kept", "D:\\photos\\", root_ + "/Photos/"},
  };
  // Once Nope is not found, the names after it are no longer searched, so PHOTOS and old stay as
  // typed even though ".." steps back out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, Resolve(c.path));
  }
}

TEST_F(PosixPathsTest, ResolutionRefusesAPathThatDoesNotFit) {
  // The mapped folder's own name is already longer than eight bytes, so no path on D: can fit.
  char host[8];
  EXPECT_FALSE(os::posix::ResolvePath("D:\\Photos\\Old", host, sizeof host));
  // A refused path leaves an empty string, not a cut one that could name something else.
  EXPECT_STREQ("", host);
}

TEST_F(PosixPathsTest, FilesOpenThroughAnyCase) {
  os::File file;
  ASSERT_TRUE(os::OpenExistingFile("d:\\photos\\OLD\\CAT.jpg", os::Share::kRead, &file));
  char buffer[8];
  uint32_t done = 0;
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  // The read adds no terminator, so the text is built from the byte count.
  EXPECT_EQ("meow", std::string(buffer, done));
}

TEST_F(PosixPathsTest, DriveTypes) {
  // C and N point at the same folder as D, so the differing answers can only come from the type
  // given with each mapping.
  os::posix::MapDrive('C', root_.c_str(), os::DriveType::kFixed);
  os::posix::MapDrive('N', root_.c_str(), os::DriveType::kRemote);
  struct Case {
    const char* root;
    os::DriveType type;
  } cases[] = {
      {"C:\\", os::DriveType::kFixed},
      {"c:\\", os::DriveType::kFixed},
      {"D:\\", os::DriveType::kCdrom},
      {"n:\\", os::DriveType::kRemote},
      {"Q:\\", os::DriveType::kNoRootDir},
      {"\\", os::DriveType::kFixed},
      {"", os::DriveType::kFixed},
      {"C:", os::DriveType::kFixed},
      {"C:\\Photos\\", os::DriveType::kNoRootDir},
  };
  // Without a drive letter the current drive C: answers, hence kFixed for "\" and "". "C:\Photos\"
  // names an existing folder but not a root, so it gets kNoRootDir.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(c.type, os::DriveTypeOf(c.root));
  }
  os::posix::UnmapDrive('n');
  EXPECT_EQ(os::DriveType::kNoRootDir, os::DriveTypeOf("N:\\"));
}

TEST_F(PosixPathsTest, DriveListShowsMappedLettersSortedInLowerCase) {
  os::posix::MapDrive('Z', root_.c_str(), os::DriveType::kFixed);
  os::posix::MapDrive('c', root_.c_str(), os::DriveType::kFixed);
  os::DriveList drives;
  ASSERT_TRUE(os::ListDrives(&drives));
  // C and Z from this test plus D from SetUp. Z is mapped before c, so the expected order cannot
  // be the order of mapping.
  ASSERT_EQ(3, drives.count);
  EXPECT_STREQ("[-c-]", drives.entries[0]);
  EXPECT_STREQ("[-d-]", drives.entries[1]);
  EXPECT_STREQ("[-z-]", drives.entries[2]);
}

TEST_F(PosixPathsTest, DriveRootSearchHasNoDotEntries) {
  os::FileSearch search;
  ASSERT_TRUE(search.Start("D:\\*.*"));
  std::vector<std::string> names;
  // Start already stands on the first match, so the name is taken before Next is called. "*.*"
  // also matches Photos, which has no dot.
  do names.push_back(search.Current().name);
  while (search.Next());
  EXPECT_EQ(std::vector<std::string>{"Photos"}, names);
}

TEST_F(PosixPathsTest, SymbolicLinksAreReparsePointsWithTheTargetsSize) {
  std::filesystem::create_symlink(root_ + "/Photos/Old/Cat.JPG", root_ + "/Photos/link.jpg");
  os::FileSearch search;
  ASSERT_TRUE(search.Start("D:\\Photos\\link.jpg"));
  // Four is the length of "meow" in the target; a link's own size would be the length of the path
  // it stores.
  EXPECT_EQ(4u, search.Current().sizeLow);
  EXPECT_NE(0u, search.Current().attributes & os::kAttributeReparsePoint);
  EXPECT_EQ(0u, search.Current().attributes & os::kAttributeDirectory);
}

TEST_F(PosixPathsTest, WindowsDirectoryIsSettable) {
  char out[os::kMaxPath];
  os::posix::SetWindowsDirectory("D:\\WIN");
  // The count leaves out the terminator: "D:\WIN" has 6 characters and "C:\WINDOWS" has 10.
  EXPECT_EQ(6u, os::WindowsDirectory(out, sizeof out));
  EXPECT_STREQ("D:\\WIN", out);
  os::posix::SetWindowsDirectory("C:\\WINDOWS");
  EXPECT_EQ(10u, os::WindowsDirectory(out, sizeof out));
}

}  // namespace
