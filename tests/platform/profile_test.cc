// Settings files under the private-profile rules: what a read gives for each
// kind of line, and how a write rewrites the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

// Checks reads and writes of settings files by section and key. Read tests put raw bytes into a
// file and pass a table of these cases to ExpectReads, which compares both the text and the
// returned length. Write tests store a value and compare the whole file byte by byte, or read the
// value back. Each test takes its folder from SetUp, and Path names the file in it.
struct ReadCase {
  const char* label;
  const char* section;
  const char* key;
  const char* fallback;
  uint32_t size;
  const char* expected;
};

// Holds the folder for one test and the shared loop over read cases. A test fills the file at
// Path() before it calls ExpectReads, since the loop only reads.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = testsupport::MakeTempHome("profile"); }
  std::string Path(const char* name = "KESTR.INI") const {
    return testsupport::PathIn(home_, name);
  }
  // Each case read from the file at Path(): the text it gives and its length.
  template <size_t N>
  void ExpectReads(const ReadCase (&cases)[N]) {
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(c.label);
      char out[260];
      // Filled with a visible character so that an expected empty string must really have been
      // written by the call.
      std::memset(out, '#', sizeof out);
      // The case's own size is passed, not the size of the buffer, which is how the cutting cases
      // work. No case may give more than the 260 bytes of out.
      uint32_t count =
          os::ReadProfileString(c.section, c.key, c.fallback, out, c.size, Path().c_str());
      EXPECT_STREQ(c.expected, out);
      // The count is the length after cutting, without the terminator: "abcdefghij" read with size
      // 5 gives "abcd" and 4.
      EXPECT_EQ(std::strlen(c.expected), count);
    }
  }
  std::string home_;
};

TEST_F(ProfileTest, ReadingRules) {
  // homedir stands in both sections with different values and onlyhere just in the second, so a
  // search that ran past its section would show.
  ASSERT_TRUE(testsupport::WriteBytes(Path(),
                                      "[Kestrova]\r\n"
                                      "homedir=C:\\KESTR\\\r\n"
                                      "empty=\r\n"
                                      "spaced  =   value with spaces   \r\n"
                                      "quoted=\"in quotes\"\r\n"
                                      "single='single'\r\n"
                                      "half=\"half\r\n"
                                      "long=abcdefghij\r\n"
                                      "[Other]\r\n"
                                      "homedir=other\r\n"
                                      "onlyhere=x\r\n"));
  // An entry with nothing after the equals sign counts as found and gives "", while a key that is
  // absent gives the default. The default obeys the size too: "defaultvalue" with size 4 becomes
  // "def".
  const ReadCase cases[] = {
      {"a plain value", "Kestrova", "homedir", "dflt", 260, "C:\\KESTR\\"},
      {"names without regard to case", "KESTROVA", "HomeDir", "dflt", 260, "C:\\KESTR\\"},
      {"an empty value is not the default", "Kestrova", "empty", "dflt", 260, ""},
      {"a missing key gives the default", "Kestrova", "nokey", "dflt", 260, "dflt"},
      {"a key of another section is missing here", "Kestrova", "onlyhere", "dflt", 260, "dflt"},
      {"a missing section gives the default", "Nowhere", "homedir", "dflt", 260, "dflt"},
      {"blanks around names and values are trimmed", "Kestrova", "spaced", "", 260,
       "value with spaces"},
      {"surrounding double quotes are removed", "Kestrova", "quoted", "", 260, "in quotes"},
      {"surrounding single quotes are removed", "Kestrova", "single", "", 260, "single"},
      {"an unmatched quote stays", "Kestrova", "half", "", 260, "\"half"},
      {"a long value is cut to size - 1", "Kestrova", "long", "", 5, "abcd"},
      {"a long default is cut too", "Kestrova", "nokey", "defaultvalue", 4, "def"},
      {"the same key in a later section", "Other", "homedir", "", 260, "other"},
  };
  ExpectReads(cases);
}

// The corners of the line rules: which section and which entry a read finds.
TEST_F(ProfileTest, ReadingFindsTheFirstSectionAndItsFirstEntry) {
  // Bare line feeds, a repeated section, a repeated key and a last line without an end are put
  // together here, so each case below picks out one corner.
  ASSERT_TRUE(testsupport::WriteBytes(Path(),
                                      "[Dup]\n"
                                      "k=1\n"
                                      "[dup]\n"
                                      "only2=2\n"
                                      "  [ Kestrova ] trailing\n"
                                      "first = one\n"
                                      "first=two\n"
                                      "tabbed\t=\tv\t\r\r\n"
                                      "a=b=c\n"
                                      "noequals\n"
                                      "=of the empty key\n"
                                      "[Kestrova\n"
                                      "after=x"));
  // "[Kestrova" lacks its bracket and so does not start a section; after=x still belongs to the
  // Kestrova section opened above it. In "a=b=c" the key ends at the first equals sign, which
  // leaves "b=c" as the value.
  const ReadCase cases[] = {
      {"the first of two sections", "Dup", "k", "dflt", 260, "1"},
      {"a later section of the same name is not read", "DUP", "only2", "dflt", 260, "dflt"},
      {"a header with blanks and text after it", "Kestrova", "first", "", 260, "one"},
      {"blanks and carriage returns around a value", "Kestrova", "tabbed", "", 260, "v"},
      {"the value runs from the first equals sign", "Kestrova", "a", "", 260, "b=c"},
      {"a line without an equals sign is no entry", "Kestrova", "noequals", "dflt", 260, "dflt"},
      {"an empty key", "Kestrova", "", "dflt", 260, "of the empty key"},
      {"an unclosed header starts no section", "Kestrova", "after", "dflt", 260, "x"},
  };
  ExpectReads(cases);
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  char out[16];
  // A file that is not there acts like a missing key: the default is copied and its length of 3
  // returned.
  EXPECT_EQ(3u, os::ReadProfileString("Kestrova", "drive", "C:\\", out, sizeof out,
                                      Path("NONE.INI").c_str()));
  EXPECT_STREQ("C:\\", out);
}

TEST_F(ProfileTest, WriteCreatesTheFileAndSection) {
  ASSERT_TRUE(os::StoreProfileString("Kestrova", "drive", "C:", Path().c_str()));
  // The section header is written before the entry, and both lines end in CR LF.
  EXPECT_EQ("[Kestrova]\r\ndrive=C:\r\n", testsupport::ReadBytes(Path()));
}

TEST_F(ProfileTest, WriteReplacesAValueInPlaceAndKeepsTheRest) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "[Kestrova]\ndrive=A:\ndir=\\x\\\n[Z]\nk=v\n"));
  ASSERT_TRUE(os::StoreProfileString("kestrova", "DRIVE", "D:", Path().c_str()));
  // The names match without regard to case and the file keeps its own spelling, so "DRIVE" changes
  // the line "drive". Untouched lines keep their text, but their bare line feeds come out as CR
  // LF.
  EXPECT_EQ("[Kestrova]\r\ndrive=D:\r\ndir=\\x\\\r\n[Z]\r\nk=v\r\n",
            testsupport::ReadBytes(Path()));
}

TEST_F(ProfileTest, WriteAddsAKeyToItsOwnSection) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"));
  ASSERT_TRUE(os::StoreProfileString("A", "z", "3", Path().c_str()));
  // The new entry goes after the last one of section A. At the end of the file it would belong to
  // B.
  EXPECT_EQ("[A]\r\nx=1\r\nz=3\r\n[B]\r\ny=2\r\n", testsupport::ReadBytes(Path()));
}

TEST_F(ProfileTest, WriteAddsAMissingSectionAndReadsBack) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "[A]\r\nx=1\r\n"));
  ASSERT_TRUE(os::StoreProfileString("B", "y", "two words", Path().c_str()));
  char out[32];
  // Nine is the length of "two words"; the space inside the value survives the round trip. The
  // second read shows that adding section B left A as it was.
  EXPECT_EQ(9u, os::ReadProfileString("B", "y", "", out, sizeof out, Path().c_str()));
  EXPECT_STREQ("two words", out);
  EXPECT_EQ(1u, os::ReadProfileString("A", "x", "", out, sizeof out, Path().c_str()));
  EXPECT_STREQ("1", out);
}

TEST_F(ProfileTest, WriteIntoAMissingFolderFails) {
  // Storing creates a missing file, as an earlier test shows, but not the folder above it.
  EXPECT_FALSE(os::StoreProfileString(
      "Kestrova", "drive", "C:", testsupport::PathIn(home_, "nofolder\\KESTR.INI").c_str()));
}

TEST_F(ProfileTest, WindowsDirectoryIsAbsolute) {
  char out[os::kMaxPath];
  uint32_t length = os::WindowsDirectory(out, sizeof out);
  // Asserted before out[1] is looked at, so the drive colon is checked only in a string that is
  // long enough.
  ASSERT_GT(length, 2u);
  EXPECT_EQ(std::strlen(out), length);
  EXPECT_EQ(':', out[1]);
  // Two bytes cannot hold the path and its terminator, and the answer is then 0.
  EXPECT_EQ(0u, os::WindowsDirectory(out, 2));
}

}  // namespace
