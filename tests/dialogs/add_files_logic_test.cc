// The Add Files dialog's text rules: trimming, directory splitting, drive
// names, moving through directories and splitting names and patterns.
#include "dialogs/add_files_logic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/code_page_fixture.h"

namespace {

using addfiles::DirectoryMove;

TEST(TrimListText, RemovesLeadingBlanksAndHyphensAndTrailingBlanks) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"---- SYSTEM ", "SYSTEM"},  // a subdirectory listed after the parent entry
      {" FOO", "FOO"},             // the parent entry
      {" SYSTEM ", "SYSTEM"},      // a subdirectory of the root
      {"", ""},
      {"   ", ""},
      {"- -A- ", "A-"},  // a hyphen inside or at the end stays
      {"A B  ", "A B"},
      {"-\t-", "\t-"},  // only blanks and hyphens lead off
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.text);
    addfiles::TrimListText(text);
    EXPECT_STREQ(c.expected, text) << "text \"" << c.text << "\"";
  }
}

std::vector<std::string> Components(const char* path) {
  addfiles::DirectoryComponents components;
  int count = addfiles::SplitDirectory(path, &components);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(components.start[i]);
  return result;
}

TEST(SplitDirectory, YieldsTheComponentsOfAPath) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"\\WINDOWS\\SYSTEM\\", {"WINDOWS", "SYSTEM"}},
      {"\\", {}},
      {"", {}},
      {"\\KESTR\\", {"KESTR"}},
      {"FOO\\BAR\\", {"FOO", "BAR"}},  // no leading backslash
      {"\\A\\B", {"A", "B"}},          // no trailing backslash
      {"[-c-]", {"c"}},                // a drive entry's brackets are blanked
      {"\\X[-Y\\", {"X"}},             // so is a "[-" inside a component
      {"\\\\A\\", {"", "A"}},          // a doubled backslash gives an empty one
      // The scan stops at the ninth component, which keeps the rest of the path.
      {"\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\",
       {"A", "B", "C", "D", "E", "F", "G", "H", "I\\J\\K\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Components(c.path)) << "path " << c.path;
}

TEST(SplitDirectory, StaysInsideItsCopyForAPathLongerThanTheField) {
  std::string path = "\\" + std::string(400, 'A') + "\\B\\";
  std::vector<std::string> components = Components(path.c_str());
  ASSERT_EQ(1u, components.size());
  EXPECT_EQ(addfiles::kMaxDirLength - 1, components[0].size());
}

TEST(ParseDriveText, DerivesTheDriveAndTheEntryToSelect) {
  struct Case {
    const char* text;
    const char* current;
    const char* drive;
    const char* entry;
  };
  const Case cases[] = {
      {"[-d-]", "C:", "D:", "[-D-]"},  // a drive list entry selects itself
      {"[-C-]", "D:", "C:", "[-C-]"},
      {"e:", "C:", "E:", "[-E-]"},  // a typed drive in lower case
      {"E:\\FOO", "C:", "E:", "[-E-]"},
      {"", "C:", "C:", "[-C-]"},  // no colon keeps the current drive
      {"FOO", "D:", "D:", "[-D-]"},
      {":", "D:", "D:", "[-D-]"},  // a colon in first place too
  };
  for (const Case& c : cases) {
    addfiles::DriveChoice choice;
    ASSERT_TRUE(addfiles::ParseDriveText(c.text, c.current, &choice)) << c.text;
    EXPECT_STREQ(c.drive, choice.drive) << c.text;
    EXPECT_STREQ(c.entry, choice.entry) << c.text;
  }
}

TEST(ParseDriveText, RefusesTextThatNamesNoSingleDrive) {
  struct Case {
    const char* text;
    const char* current;
  };
  const Case cases[] = {
      {"[-", "C:"},                      // nothing after "[-"
      {"[-x", "C:"},                     // no hyphen after its first character
      {"[--]", "C:"}, {"[-ab-]", "C:"},  // two letters do not fit the drive field
      {"AB:", "C:"},  {"ABC:", "C:"},   {"[-averyveryverylongdrive-]", "C:"},
      {"FOO", ""},  // no colon and no current drive
  };
  for (const Case& c : cases) {
    addfiles::DriveChoice choice;
    EXPECT_FALSE(addfiles::ParseDriveText(c.text, c.current, &choice)) << c.text;
  }
}

TEST(ApplyDirectoryChoice, GoesUpOnTheLastComponentAndDownOtherwise) {
  struct Case {
    const char* dir;
    const char* text;
    DirectoryMove move;
    const char* after;
  };
  const Case cases[] = {
      {"\\WINDOWS\\SYSTEM\\", "SYSTEM", DirectoryMove::kWentUp, "\\WINDOWS\\"},
      {"\\WINDOWS\\", "WINDOWS", DirectoryMove::kWentUp, "\\"},
      {"\\FOO\\FOO\\", "FOO", DirectoryMove::kWentUp, "\\FOO\\"},
      {"\\FOO\\", "FOO", DirectoryMove::kWentUp, "\\"},  // FOO inside FOO cannot be entered
      {"FOO\\", "FOO", DirectoryMove::kWentUp, "\\"},
      {"\\", "KESTR", DirectoryMove::kWentDown, "\\KESTR\\"},
      {"\\WINDOWS\\", "SYSTEM", DirectoryMove::kWentDown, "\\WINDOWS\\SYSTEM\\"},
      {"\\A\\B\\", "A", DirectoryMove::kWentDown, "\\A\\B\\A\\"},
      {"\\WINDOWS\\", "windows", DirectoryMove::kWentDown, "\\WINDOWS\\windows\\"},
      // Ten levels deep the parent entry shows the rest from the ninth on.
      {"\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\", "I\\J\\", DirectoryMove::kWentUp,
       "\\A\\B\\C\\D\\E\\F\\G\\H\\I\\"},
  };
  for (const Case& c : cases) {
    char dir[addfiles::kMaxDirLength + 1];
    std::strcpy(dir, c.dir);
    EXPECT_EQ(c.move, addfiles::ApplyDirectoryChoice(dir, c.text)) << c.dir << " + " << c.text;
    EXPECT_STREQ(c.after, dir) << c.dir << " + " << c.text;
  }
}

TEST(ApplyDirectoryChoice, RefusesToGoDownPastWhatCanBeListed) {
  // "C:" + dir + "*.*" must stay within MAX_PATH - 1: dir at most 254.
  // The base is 250 characters; 3 more and a backslash make exactly 254.
  std::string base = "\\" + std::string(248, 'A') + "\\";
  struct Case {
    const char* text;
    DirectoryMove move;
  };
  const Case cases[] = {
      {"BCD", DirectoryMove::kWentDown},
      {"BCDE", DirectoryMove::kTooLong},  // 255: fits the field, but cannot be listed
      {"A_VERY_LONG_DIRECTORY_NAME_THAT_CANNOT_FIT", DirectoryMove::kTooLong},
  };
  for (const Case& c : cases) {
    char dir[addfiles::kMaxDirLength + 1];
    std::strcpy(dir, base.c_str());
    EXPECT_EQ(c.move, addfiles::ApplyDirectoryChoice(dir, c.text)) << c.text;
    if (c.move == DirectoryMove::kTooLong) {
      EXPECT_EQ(base, dir);
    } else {
      EXPECT_EQ(base + c.text + "\\", dir);
      EXPECT_EQ(254u, std::strlen(dir));
      EXPECT_EQ(259u, std::strlen("C:") + std::strlen(dir) + std::strlen("*.*"));
    }
  }
}

// A file system of a few directories for the probe: "missing" for any other
// directory, "unknown" for those under \LOCKED\.
addfiles::DirectoryState ProbeSomeDirectories(const char* dir, void* context) {
  std::vector<std::string>* probed = static_cast<std::vector<std::string>*>(context);
  probed->push_back(dir);
  const std::string path = dir;
  if (path.rfind("\\LOCKED\\", 0) == 0) return addfiles::DirectoryState::kUnknown;
  for (const char* existing : {"\\T\\", "\\T\\ONE\\", "\\LONG\\"}) {
    if (path == existing) return addfiles::DirectoryState::kExists;
  }
  return addfiles::DirectoryState::kMissing;
}

TEST(FallBackToListableDirectory, GoesUpToTheNearestParentThatIsNotKnownMissing) {
  const std::string tooLong = "\\LONG\\" + std::string(248, 'X') + "\\";  // 255 > 254
  struct Case {
    const char* name;
    std::string dir;
    std::string after;
    bool changed;
  };
  const Case cases[] = {
      {"an existing directory stays", "\\T\\ONE\\", "\\T\\ONE\\", false},
      {"a vanished one gives its parent", "\\T\\ONE\\GONE\\", "\\T\\ONE\\", true},
      {"several levels up", "\\T\\GONE\\DEEPER\\", "\\T\\", true},
      {"else the root", "\\GONE\\DEEPER\\", "\\", true},
      {"the root stays", "\\", "\\", false},
      {"one that cannot be told stays", "\\LOCKED\\GONE\\", "\\LOCKED\\GONE\\", false},
      {"too long to list gives its parent", tooLong, "\\LONG\\", true},
      {"one without a leading backslash is taken from the root", "T\\ONE\\", "\\T\\ONE\\", true},
      {"slashes and dots are read", "/T/./X/../ONE", "\\T\\ONE\\", true},
      {"too long and without a leading backslash", tooLong.substr(1), "\\LONG\\", true},
      {"empty is the root", "", "\\", true},
  };
  for (const Case& c : cases) {
    char dir[addfiles::kMaxDirLength + 1];
    std::snprintf(dir, sizeof dir, "%s", c.dir.c_str());
    std::vector<std::string> probed;
    EXPECT_EQ(c.changed, addfiles::FallBackToListableDirectory(dir, ProbeSomeDirectories, &probed))
        << c.name;
    EXPECT_EQ(c.after, dir) << c.name;
    for (const std::string& p : probed) {
      EXPECT_NE("\\", p) << c.name << ": the root is not probed";
      EXPECT_LE(p.size(), addfiles::kMaxListedDirLength) << c.name;
    }
  }
}

TEST(MakeDirectoryAbsolute, TakesARelativePartFromTheCurrentDirectory) {
  struct Case {
    const char* current;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"\\T\\", "KEEP\\", "\\T\\KEEP\\"},
      {"\\T\\", "\\KEEP\\", "\\KEEP\\"},
      {"\\T\\", "/KEEP/SUB/", "\\KEEP\\SUB\\"},
      {"\\T\\ONE\\", "..\\TWO\\", "\\T\\TWO\\"},
      {"\\T\\", "..\\..\\..\\", "\\"},  // no higher than the root
      {"\\T\\", ".\\A\\.\\B\\", "\\T\\A\\B\\"},
      {"\\T\\", "A\\\\B\\", "\\T\\A\\B\\"},
      {"\\", "KEEP", "\\KEEP\\"},  // a trailing backslash is added
      {"", "KEEP\\", "\\KEEP\\"},
      {"\\", "...\\", "\\...\\"},  // three dots are a name
  };
  for (const Case& c : cases) {
    char out[addfiles::kMaxDirLength + 1];
    EXPECT_TRUE(addfiles::MakeDirectoryAbsolute(c.current, c.typed, out)) << c.typed;
    EXPECT_STREQ(c.expected, out) << c.current << " + " << c.typed;
  }
}

TEST(MakeDirectoryAbsolute, RefusesWhatCouldNotBeListed) {
  const std::string current = "\\" + std::string(200, 'C') + "\\";
  char out[addfiles::kMaxDirLength + 1];
  const std::string fits(current.size() + 51, 'x');  // 202 + 51 + 1 = 254
  EXPECT_TRUE(
      addfiles::MakeDirectoryAbsolute(current.c_str(), (fits.substr(0, 51) + "\\").c_str(), out));
  EXPECT_EQ(254u, std::strlen(out));
  EXPECT_FALSE(
      addfiles::MakeDirectoryAbsolute(current.c_str(), (fits.substr(0, 52) + "\\").c_str(), out));
  EXPECT_STREQ("", out);
  const std::string typed(255, 'T');
  EXPECT_FALSE(addfiles::MakeDirectoryAbsolute(current.c_str(), typed.c_str(), out));
}

TEST(CheckPatternLength, ANameLongerThanAFileNameIsNotCut) {
  using addfiles::PatternFit;
  struct Case {
    const char* name;
    std::string text;
    PatternFit fit;
  };
  const Case cases[] = {
      {"short", "REPORT.DOC", PatternFit::kFits},
      {"57 characters", std::string(53, 'N') + ".TXT", PatternFit::kFits},
      {"255 with the extension", std::string(251, 'N') + ".TXT", PatternFit::kFits},
      {"256 with the extension", std::string(252, 'N') + ".TXT", PatternFit::kNameTooLong},
      {"the directory does not count",
       "T:\\" + std::string(200, 'D') + "\\" + std::string(251, 'N') + ".TXT", PatternFit::kFits},
      {"a directory part past dir", "\\" + std::string(255, 'D') + "\\N",
       PatternFit::kDirectoryTooLong},
      {"slashes separate too", "/" + std::string(100, 'D') + "/" + std::string(252, 'N') + ".TXT",
       PatternFit::kNameTooLong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fit, addfiles::CheckPatternLength(c.text.c_str())) << c.name;
  }
}

TEST(RewriteDirectoryEntry, BlanksTheBracketsAndPutsThePrefixInFront) {
  struct Case {
    const char* entry;
    const char* prefix;
    const char* expected;
  };
  const Case cases[] = {
      {"[SYSTEM]", "----", "---- SYSTEM "},
      {"[SYSTEM]", "", " SYSTEM "},
      {"[A]B]", "", " A B]"},  // only the first "]" is replaced
      {"[A[B]", "", " A[B "},
      {"PLAIN", "----", "----PLAIN"},
  };
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(addfiles::RewriteDirectoryEntry(c.entry, c.prefix, out, sizeof out));
    EXPECT_STREQ(c.expected, out);
  }
}

TEST(RewriteDirectoryEntry, KeepsALongNameWholeInTheSizeItAsksFor) {
  std::string entry = "[" + std::string(255, 'N') + "]";
  size_t size = addfiles::RewrittenEntrySize(entry.c_str(), "----");
  ASSERT_EQ(4 + entry.size() + 1, size);
  std::vector<char> out(size + 1, '#');
  ASSERT_TRUE(addfiles::RewriteDirectoryEntry(entry.c_str(), "----", out.data(), size));
  EXPECT_EQ("---- " + std::string(255, 'N') + " ", std::string(out.data()));
  EXPECT_EQ('#', out[size]);  // nothing written past the size
  EXPECT_FALSE(addfiles::RewriteDirectoryEntry(entry.c_str(), "----", out.data(), size - 1));
}

TEST(SplitSelectedFileName, TakesTheNameToTheFirstDotAndThreeCharactersAfterIt) {
  struct Case {
    const char* text;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"report.txt", "REPORT", "TXT"},
      {"archive.tar.gz", "ARCHIVE", "TAR"},
      {"README", "README", ""},
      {"photo.jpeg", "PHOTO", "JPE"},
      {"trailing.", "TRAILING", ""},
      {".profile", "", "PRO"},
      {"Mixed-Case_1.Doc", "MIXED-CASE_1", "DOC"},
      {"A.B.TXT", "A", "B.T"},
      {"__~~~BQ5.TXT", "__~~~BQ5", "TXT"},
  };
  for (const Case& c : cases) {
    StoredName stored;
    ASSERT_TRUE(addfiles::SplitSelectedFileName(c.text, &stored)) << c.text;
    EXPECT_STREQ(c.name, stored.name) << c.text;
    EXPECT_STREQ(c.ext, stored.ext) << c.text;
  }
}

TEST(SplitSelectedFileName, RefusesWhatNoEntryCanStandFor) {
  StoredName stored;
  const std::string longest = std::string(255, 'a') + ".txt";
  ASSERT_TRUE(addfiles::SplitSelectedFileName(longest.c_str(), &stored));
  EXPECT_EQ(std::string(255, 'A'), stored.name);
  EXPECT_STREQ("TXT", stored.ext);

  struct Case {
    const char* why;
    std::string text;
  };
  const Case refused[] = {
      {"a name part longer than an entry holds", std::string(256, 'a') + ".txt"},
      {"characters the code page could not hold", "??.txt"},
      {"one such character among others", "x?y.jpg"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(addfiles::SplitSelectedFileName(c.text.c_str(), &stored)) << c.why;
    EXPECT_FALSE(addfiles::IsStorableFileName(c.text.c_str())) << c.why;
    EXPECT_STREQ("", stored.name) << c.why;
    EXPECT_STREQ("", stored.ext) << c.why;
  }
}

// What the pattern field makes of a typed file name is what the file list
// makes of a file of that name.
TEST(SplitTypedName, StoresATypedNameAsTheListStoresThatFile) {
  const char* texts[] = {"a.b.txt",         "A.B.TXT", "report.txt", "photo.jpeg",
                         "scan.final.tiff", "README",  "x..y",       "tool.exe.txt"};
  for (const char* text : texts) {
    char upper[64];
    std::snprintf(upper, sizeof upper, "%s", text);
    addfiles::UpperCaseAscii(upper);
    addfiles::PatternParts parts;
    addfiles::SplitPattern(upper, &parts);
    StoredName typed;
    StoredName listed;
    ASSERT_TRUE(addfiles::SplitTypedName(parts.name, parts.ext, &typed)) << text;
    ASSERT_TRUE(addfiles::SplitSelectedFileName(text, &listed)) << text;
    EXPECT_STREQ(listed.name, typed.name) << text;
    EXPECT_STREQ(listed.ext, typed.ext) << text;
  }
}

TEST(SplitTypedName, TheExtensionPatternOfAnyExtensionIsStoredAsAStar) {
  StoredName stored;
  ASSERT_TRUE(addfiles::SplitTypedName("REPORT", ".*", &stored));
  EXPECT_STREQ("REPORT", stored.name);
  EXPECT_STREQ("*", stored.ext);
  ASSERT_TRUE(addfiles::SplitTypedName("REPORT", "", &stored));
  EXPECT_STREQ("", stored.ext);
  EXPECT_FALSE(addfiles::SplitTypedName(std::string(256, 'N').c_str(), ".TXT", &stored));
}

TEST(ListedNameOf, ShowsTheShortNameOfALongNameTheCodePageCannotHold) {
  struct Case {
    const char* name;
    const char* shortName;
    const char* listed;
  };
  const Case cases[] = {
      {"??.txt", "__~~~BQ5.TXT", "__~~~BQ5.TXT"},
      {"x?.txt", "X_~~~YJH.TXT", "X_~~~YJH.TXT"},
      {"??.txt", "", "??.txt"},  // no short name: listed, then refused by the add
      {"photo.jpeg", "PHOT~0QA.JPE", "photo.jpeg"},
      {"plain.txt", "", "plain.txt"},
  };
  for (const Case& c : cases) {
    os::FindData found{};
    std::snprintf(found.name, sizeof found.name, "%s", c.name);
    std::snprintf(found.shortName, sizeof found.shortName, "%s", c.shortName);
    EXPECT_STREQ(c.listed, addfiles::ListedNameOf(found)) << c.name << " / " << c.shortName;
  }
}

TEST(SplitPattern, SplitsLikeAPath) {
  struct Case {
    const char* text;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"*.*", "", "", "*", ".*"},
      {"REPORT", "", "", "REPORT", ""},
      {"REP?RT.TXT", "", "", "REP?RT", ".TXT"},
      {"C:\\FOO\\*.TXT", "C:", "\\FOO\\", "*", ".TXT"},
      {"D:", "D:", "", "", ""},
      {"\\KESTR\\", "", "\\KESTR\\", "", ""},
      {"A.B.C", "", "", "A.B", ".C"},
      {"FOO\\BAR.X/Y", "", "FOO\\BAR.X/", "Y", ""},
      {".TXT", "", "", "", ".TXT"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    addfiles::PatternParts parts;
    addfiles::SplitPattern(c.text, &parts);
    EXPECT_STREQ(c.drive, parts.drive) << c.text;
    EXPECT_STREQ(c.dir, parts.dir) << c.text;
    EXPECT_STREQ(c.name, parts.name) << c.text;
    EXPECT_STREQ(c.ext, parts.ext) << c.text;
  }
}

TEST(UpperCaseAscii, ChangesOnlyTheLettersAToZ) {
  char text[] = "abc-XYZ_09.\xe9z";
  addfiles::UpperCaseAscii(text);
  EXPECT_STREQ("ABC-XYZ_09.\xe9Z", text);
}

// Under a double-byte code page the second byte of a character can be "\",
// "]", "[" or a lower-case letter: no rule may take it for one. The
// characters, in code page 932: 表 0x95 0x5C, ソ 0x83 0x5C, ゾ 0x83 0x5D,
// ヂ 0x83 0x61 (upper-cased bytewise it would read as ア, 0x83 0x41).
class DoubleByteCodePage : public testsupport::CodePageTest<932> {};

TEST_F(DoubleByteCodePage, ADirectoryWhoseNameEndsInA5CByteIsOneComponent) {
  addfiles::DirectoryComponents components;
  ASSERT_EQ(2, addfiles::SplitDirectory("\\PICS\\\x95\x5C\\", &components));
  EXPECT_STREQ("PICS", components.start[0]);
  EXPECT_STREQ("\x95\x5C", components.start[1]);
  // 0x83 0x5B is a character too: its second byte and the "-" after it are
  // no "[-".
  ASSERT_EQ(1, addfiles::SplitDirectory("\\\x83\x5B-X\\", &components));
  EXPECT_STREQ("\x83\x5B-X", components.start[0]);
}

TEST_F(DoubleByteCodePage, TheParentEntryOfSuchADirectoryGoesUp) {
  char dir[addfiles::kMaxDirLength + 1] = "\\PICS\\\x95\x5C\\";
  EXPECT_EQ(addfiles::DirectoryMove::kWentUp, addfiles::ApplyDirectoryChoice(dir, "\x95\x5C"));
  EXPECT_STREQ("\\PICS\\", dir);
  EXPECT_EQ(addfiles::DirectoryMove::kWentDown, addfiles::ApplyDirectoryChoice(dir, "\x95\x5C"));
  EXPECT_STREQ("\\PICS\\\x95\x5C\\", dir);
}

TEST_F(DoubleByteCodePage, BracketBlankingKeepsASecondByteOf5D) {
  char out[32];
  ASSERT_TRUE(addfiles::RewriteDirectoryEntry("[\x83\x5D]", "----", out, sizeof out));
  EXPECT_STREQ("---- \x83\x5D ", out);
  ASSERT_TRUE(addfiles::RewriteDirectoryEntry("[A\x83\x5D\x83\x5B]", "", out, sizeof out));
  EXPECT_STREQ(" A\x83\x5D\x83\x5B ", out);
}

TEST_F(DoubleByteCodePage, UpperCasingAndTheNameRuleLeaveSecondBytesAlone) {
  char text[] = "x\x83\x61.txt";
  addfiles::UpperCaseAscii(text);
  EXPECT_STREQ("X\x83\x61.TXT", text);

  StoredName stored;
  ASSERT_TRUE(addfiles::SplitSelectedFileName("x\x83\x61.txt", &stored));
  EXPECT_STREQ("X\x83\x61", stored.name);
  EXPECT_STREQ("TXT", stored.ext);
}

TEST_F(DoubleByteCodePage, APatternSplitsAtSeparatorsAndDotsOfTheirOwn) {
  addfiles::PatternParts parts;
  addfiles::SplitPattern("C:\\\x95\x5C\\\x83\x5C.TXT", &parts);
  EXPECT_STREQ("C:", parts.drive);
  EXPECT_STREQ("\\\x95\x5C\\", parts.dir);
  EXPECT_STREQ("\x83\x5C", parts.name);
  EXPECT_STREQ(".TXT", parts.ext);
}

TEST_F(DoubleByteCodePage, DirectoriesAreResolvedAndLimitedByTheirOwnSeparators) {
  char out[addfiles::kMaxDirLength + 1];
  ASSERT_TRUE(addfiles::MakeDirectoryAbsolute("\\PICS\\", "\x95\x5C\\..\\\x83\x5C\\", out));
  EXPECT_STREQ("\\PICS\\\x83\x5C\\", out);
  char dir[addfiles::kMaxDirLength + 1] = "\\PICS\\\x95\x5C\\";
  addfiles::GoUpOneLevel(dir);
  EXPECT_STREQ("\\PICS\\", dir);
  // The limit counts the bytes the name is stored in; its 0x5C bytes
  // separate nothing.
  std::string name;
  for (int i = 0; i < 125; ++i) name += "\x95\x5C";  // 250 bytes, 254 with ".TXT"
  EXPECT_EQ(addfiles::PatternFit::kFits,
            addfiles::CheckPatternLength(("\\PICS\\" + name + ".TXT").c_str()));
  EXPECT_EQ(addfiles::PatternFit::kNameTooLong,
            addfiles::CheckPatternLength(("\\PICS\\" + name + "\x95\x5C.TXT").c_str()));
}

// The same bytes under a single-byte code page are single characters: the
// code page, not the bytes alone, decides.
TEST(SingleByteCodePage, TakesEveryByteForACharacter) {
  ASSERT_EQ(1252u, os::ThreadCodePage());
  addfiles::DirectoryComponents components;
  EXPECT_EQ(2, addfiles::SplitDirectory("\\\x95\x5C\x41\\", &components));
  char text[] = "\x83\x61";
  addfiles::UpperCaseAscii(text);
  EXPECT_STREQ("\x83\x41", text);
}

}  // namespace
