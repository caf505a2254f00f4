// The one rule from a file's name to its entry.
#include <gtest/gtest.h>

#include <string>

#include "database/stored_name.h"

namespace {

TEST(StoredName, NameToTheFirstDotExtensionThreeCharacters) {
  struct Case {
    const char* fileName;
    const char* name;
    const char* ext;
  } cases[] = {
      {"photo.jpeg", "PHOTO", "JPE"},         {"IMG_0042.HEIC", "IMG_0042", "HEI"},
      {"scan.final.tiff", "SCAN", "FIN"},     {"tool.exe.txt", "TOOL", "EXE"},
      {"REPORT.DOC", "REPORT", "DOC"},        {"README", "README", ""},
      {"a.b", "A", "B"},                      {"trailing.", "TRAILING", ""},
      {".profile", "", "PRO"},                {"caf\xE9.txt", "CAF\xE9", "TXT"},
      {"backup.tar.gz", "BACKUP", "TAR"},     {"x..y", "X", ".Y"},
  };
  for (const Case& c : cases) {
    StoredName stored;
    ASSERT_TRUE(StoredNameOf(c.fileName, &stored)) << c.fileName;
    EXPECT_STREQ(stored.name, c.name) << c.fileName;
    EXPECT_STREQ(stored.ext, c.ext) << c.fileName;
  }
}

TEST(StoredName, ANameLongerThanAnEntryHoldsIsRefused) {
  StoredName stored;
  std::string longest(kMaxStoredNameLength, 'n');
  ASSERT_TRUE(StoredNameOf((longest + ".txt").c_str(), &stored));
  EXPECT_EQ(std::string(stored.name), std::string(kMaxStoredNameLength, 'N'));
  EXPECT_FALSE(StoredNameOf((longest + "n.txt").c_str(), &stored));
  EXPECT_STREQ(stored.name, "");
  EXPECT_STREQ(stored.ext, "");
}

TEST(StoredName, AFileIsItsEntrysWhenItsStoredFormEqualsTheEntry) {
  struct Case {
    const char* fileName;
    const char* entryName;
    const char* entryExt;
    bool matches;
  } cases[] = {
      {"photo.jpeg", "PHOTO", "JPE", true},    {"photo.jpg", "PHOTO", "JPE", false},
      {"photo.jpe", "PHOTO", "JPE", true},     {"scan.final.tiff", "SCAN", "FIN", true},
      {"scan.tiff", "SCAN", "FIN", false},     {"tool.exe", "TOOL", "EXE", true},
      {"tool.exe.txt", "TOOL", "TXT", false},  {"README", "README", "", true},
      {"README.1", "README", "", false},       {"photos.jpeg", "PHOTO", "JPE", false},
      {"Photo.JPEG", "photo", "jpe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFileOfEntry(c.fileName, c.entryName, c.entryExt), c.matches)
        << c.fileName << " vs " << c.entryName << "." << c.entryExt;
  }
}

}  // namespace
