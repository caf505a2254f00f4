// The Mole beside the user: entries added on the main thread while the Mole
// verifies and walks must all arrive whole, and every directory either side
// stores must resolve after a reopen.
#include <cstdio>
#include <cstring>
#include <set>

#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

namespace moletest {
namespace {

class MoleConcurrencyTest : public MoleTest {};

TEST_F(MoleConcurrencyTest, AddsWhileTheMoleWalksLoseNothing) {
  constexpr int kFolders = 40;
  constexpr int kFilesPerFolder = 40;
  constexpr int kAdds = 200;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      char path[64];
      std::snprintf(path, sizeof path, "\\TREE\\F%02d\\file%04d.dat", folder, file);
      MakeFile(fixed_ + path);
    }
  }
  // Files for the entries about to be added: recorded on the other drive,
  // each may be relocated by the Mole once it is in the history.
  for (int i = 0; i < kAdds; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "\\TREE\\ADDS\\add%03d.txt", i);
    MakeFile(fixed_ + path);
  }
  MakeFile(fixed_ + "\\TREE\\PICS\\photo.jpg");
  int32_t photo = history_.Record("PHOTO", "JPG", 0);
  OpenHistory();
  const int32_t initialCount = GetEntryCount();
  const std::string addDirectory = notFixed_ + "\\ADDS\\";

  ASSERT_TRUE(StartMole(home_.c_str()));
  for (int i = 0; i < kAdds; ++i) {
    EntryBuffer entry{};
    std::snprintf(entry.name, sizeof entry.name, "ADD%03d", i);
    std::strcpy(entry.ext, "TXT");
    std::strcpy(entry.date, "12/31/99");
    ASSERT_EQ(AddEntry(nullptr, &entry, addDirectory.c_str(), 0), 0) << i;
  }
  EXPECT_TRUE(WaitForState(0));
  StopMole();
  uint32_t code = 999;
  EXPECT_TRUE(GetMoleExitCode(&code));
  EXPECT_EQ(code, 0u);

  EXPECT_EQ(GetEntryCount(), initialCount + kAdds);
  EXPECT_EQ(DirectoryOf(RecordAt(photo).dirOffset), fixedListed_ + "\\TREE\\PICS\\");
  // Reopen from the files: every record must be whole and its directory must
  // be one of the two places it can have.
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ASSERT_EQ(GetEntryCount(), initialCount + kAdds);
  std::set<std::string> names;
  for (int32_t index = initialCount; index < initialCount + kAdds; ++index) {
    HistoryRecord record = RecordAt(index);
    names.insert(record.name);
    EXPECT_STREQ(record.ext, "TXT");
    std::string directory = DirectoryOf(record.dirOffset);
    EXPECT_TRUE(directory == addDirectory || directory == fixedListed_ + "\\TREE\\ADDS\\")
        << record.name << " in " << directory;
    EXPECT_NE(ClassOf(record.name), 255) << record.name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kAdds));
  std::vector<std::string> lines = DirectoryLines();
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size()) << "a directory was interned twice";
}

}  // namespace
}  // namespace moletest
