// The one rule from a file's name to its entry.
#include <gtest/gtest.h>

#include <string>

#include "database/stored_name.h"
#include "platform/os.h"
#include "tests/support/code_page_fixture.h"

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

TEST(StoredName, TheQueryNameIsTheNamePartOfATypedText) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"report.txt", "REPORT"}, {"A.B", "A"}, {"README", "README"}, {"", " "}, {".txt", ""},
  };
  for (const Case& c : cases) {
    char name[kMaxStoredNameLength + 1];
    QueryNameOf(c.text, name);
    EXPECT_STREQ(c.name, name) << c.text;
  }
  char name[kMaxStoredNameLength + 1];
  QueryNameOf(std::string(300, 'a').c_str(), name);
  EXPECT_EQ(std::string(kMaxStoredNameLength, 'A'), name);
}

// In code page 932 the second byte of a character can be "." (never: it is
// 0x40 and above), "\", "[" , "]" or a lower-case letter: ヂ is 0x83 0x61,
// which a bytewise upper-casing turns into ア (0x83 0x41).
class StoredNameUnderCodePage932 : public testsupport::CodePageTest<932> {};

TEST_F(StoredNameUnderCodePage932, KeepsEverySecondByteAsItIs) {
  struct Case {
    const char* fileName;
    const char* name;
    const char* ext;
  } cases[] = {
      {"x\x83\x61.txt", "X\x83\x61", "TXT"},
      {"a.\x83\x61\x83\x61", "A", "\x83\x61"},  // the extension ends before a split character
      {"a.b\x83\x61", "A", "B\x83\x61"},
  };
  for (const Case& c : cases) {
    StoredName stored;
    ASSERT_TRUE(StoredNameOf(c.fileName, &stored)) << c.fileName;
    EXPECT_STREQ(c.name, stored.name) << c.fileName;
    EXPECT_STREQ(c.ext, stored.ext) << c.fileName;
  }
  EXPECT_TRUE(IsFileOfEntry("x\x83\x61.txt", "X\x83\x61", "TXT"));
  EXPECT_FALSE(IsFileOfEntry("x\x83\x61.txt", "X\x83\x41", "TXT"));
  EXPECT_TRUE(IsFileOfEntry("x\x83\x61.txt", "x\x83\x61", "txt"));
}

TEST(StoredName, UnderASingleByteCodePageEveryByteIsACharacter) {
  ASSERT_EQ(1252u, os::ThreadCodePage());
  StoredName stored;
  ASSERT_TRUE(StoredNameOf("x\x83\x61.txt", &stored));
  EXPECT_STREQ("X\x83\x41", stored.name);
}

}  // namespace
