// Wildcard patterns: the matching rules, the split at the last dot, and the
// snapshot that a pattern search walks (full names with their tails, in name
// order, damaged records included).
#include <cstdio>
#include <string>
#include <vector>

#include "database/history_database.h"
#include "database/pattern.h"
#include "database/stored_name.h"
#include "platform/fault.h"
#include "tests/database/database_fixture.h"

namespace {

using dbtest::DatabaseBuilder;

// Tests wildcard matching from a single comparison up to a search over a loaded history. One table
// of patterns and texts drives MatchWildcards, and its rows then go through CompiledWildcards to
// show that both agree. FormNamePattern splits and upper-cases a pattern before it meets a name
// and extension. The snapshot tests need a fixed order: open a built history, call Take, then
// search through the fixture's helper.
struct WildcardCase {
  const char* pattern;
  const char* text;
  bool matches;
};

const WildcardCase kWildcardCases[] = {
    {"*", "", true},
    {"*", "ANYTHING", true},
    {"", "", true},
    {"", "A", false},
    {"?", "", false},
    {"?", "A", true},
    {"?", "AB", false},
    {"*HOLIDAY*", "2019 HOLIDAY BEACH", true},
    {"*HOLIDAY*", "2019 holiday beach", true},
    {"*holiday*", "2019 HOLIDAY BEACH", true},
    {"*HOLIDAY*", "2019 HOLIDA BEACH", false},
    {"HOLIDAY", "HOLIDAYS", false},  // the whole name, not a prefix
    {"HOLIDAY*", "HOLIDAYS", true},
    {"*S", "HOLIDAYS", true},
    {"*S", "HOLIDAY", false},
    {"IMG_00??", "IMG_0042", true},
    {"IMG_00??", "IMG_042", false},
    {"IMG_00??", "IMG_00423", false},
    {"A*B*C", "AXXBYYC", true},
    {"A*B*C", "AXXBYYCD", false},
    {"A*B*C", "ACB", false},
    {"*AB*AB*", "XABYAB", true},
    {"*AAB", "AAAAB", true},  // a retry after a partial match
    {"**?*", "A", true},
    {"**?*", "", false},
    {"*\xC4*", "X\xC4Y", true},
    // Beyond ASCII the ANSI code page's case pairs (here Windows-1252).
    {"*\xE4*", "X\xC4Y", true},
    {"CAF\xC9", "caf\xE9", true},
    {"*\x9A*", "\x8A", true},
    {"\xFF", "\x9F", true},
    {"\xF7", "\xD7", false},  // the division and multiplication signs are no pair
    {"\xE4", "A", false},
};

TEST(NamePatternTest, MatchesTheWholeTextIgnoringCase) {
  for (const WildcardCase& c : kWildcardCases) {
    EXPECT_EQ(MatchWildcards(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(NamePatternTest, TheCompiledShapesAgreeWithTheGeneralMatch) {
  const char* const extra[][2] = {{"*", "X"},    {"**", ""},       {"AB*", "A"},
                                  {"*AB", "B"},  {"*AB*", "XAXB"}, {"AB", "AB"},
                                  {"AB", "ABC"}, {"*B*D", "ABCD"}, {"A?*", "A"}};
  std::vector<std::pair<std::string, std::string>> cases;
  for (const WildcardCase& c : kWildcardCases) cases.emplace_back(c.pattern, c.text);
  for (const auto& c : extra) cases.emplace_back(c[0], c[1]);
  for (const auto& c : cases) {
    NamePattern pattern;
    FormNamePattern(c.first.c_str(), &pattern);
    std::string upper = c.second;
    for (char& ch : upper) ch = static_cast<char>(os::AnsiUpperCaseTable()[static_cast<unsigned char>(ch)]);
    CompiledWildcards compiled;
    compiled.Compile(pattern.name);
    EXPECT_EQ(compiled.Matches(upper.c_str(), upper.size()),
              MatchWildcards(pattern.name, upper.c_str()))
        << c.first << " on " << c.second;
  }
}

TEST(NamePatternTest, TellsPatternsFromNames) {
  EXPECT_TRUE(IsNamePattern("*.NEF"));
  EXPECT_TRUE(IsNamePattern("IMG_00?"));
  EXPECT_FALSE(IsNamePattern("REPORT.TXT"));
  EXPECT_FALSE(IsNamePattern(""));
}

// Split as an add splits a file's name: at the first dot, with the part
// after it cut to the three characters an extension keeps.
TEST(NamePatternTest, SplitsAsANameIsStoredAndUpperCases) {
  struct Case {
    const char* text;
    const char* name;
    const char* ext;
    bool hasExt;
  };
  const Case cases[] = {{"*.nef", "*", "NEF", true},
                        {"*holiday*", "*HOLIDAY*", "", false},
                        {"my.file.*", "MY", "FIL", true},
                        {"*.", "*", "", true},
                        {"img_00??.jpg", "IMG_00??", "JPG", true},
                        {"*.jpeg", "*", "JPE", true},
                        {"*.TAR.GZ", "*", "TAR", true},
                        {"*.J*PEG", "*", "J*P", true},
                        {"*.?", "*", "?", true},
                        {".jp?", "*", "JP?", true},
                        {".", "*", "", true},
                        {"caf\xe9*", "CAF\xC9*", "", false}};
  for (const Case& c : cases) {
    NamePattern pattern;
    FormNamePattern(c.text, &pattern);
    EXPECT_STREQ(pattern.name, c.name) << c.text;
    EXPECT_STREQ(pattern.ext, c.ext) << c.text;
    EXPECT_EQ(pattern.hasExt, c.hasExt) << c.text;
  }
}

// Whatever a file is called, the pattern of its own name finds the entry an
// add makes of it.
TEST(NamePatternTest, AFilesOwnNameAsAPatternFindsItsStoredEntry) {
  const char* const files[] = {"photo.jpeg", "backup.tar.gz", "report.docx", "README",
                               "scan.final.tiff", "x.y"};
  for (const char* file : files) {
    StoredName stored;
    ASSERT_TRUE(StoredNameOf(file, &stored));
    std::string text = std::string(file) + "*";  // a pattern, still naming the file
    NamePattern pattern;
    FormNamePattern(text.c_str(), &pattern);
    EXPECT_TRUE(MatchesNamePattern(pattern, stored.name, stored.ext)) << text;
    std::string star = std::string("*") + file;
    FormNamePattern(star.c_str(), &pattern);
    EXPECT_TRUE(MatchesNamePattern(pattern, stored.name, stored.ext)) << star;
  }
}

TEST(NamePatternTest, TheExtensionPartMatchesTheExtensionOnly) {
  NamePattern pattern;
  FormNamePattern("*.NEF", &pattern);
  EXPECT_TRUE(MatchesNamePattern(pattern, "DSC_0001", "NEF"));
  EXPECT_TRUE(MatchesNamePattern(pattern, "DSC_0001", "nef"));
  EXPECT_FALSE(MatchesNamePattern(pattern, "DSC_0001", "JPG"));
  EXPECT_FALSE(MatchesNamePattern(pattern, "NEF", "JPG"));
  FormNamePattern("*.", &pattern);
  EXPECT_TRUE(MatchesNamePattern(pattern, "README", ""));
  EXPECT_FALSE(MatchesNamePattern(pattern, "README", "TXT"));
  FormNamePattern(".NE?", &pattern);  // no name part: any name
  EXPECT_TRUE(MatchesNamePattern(pattern, "DSC_0001", "NEF"));
  EXPECT_FALSE(MatchesNamePattern(pattern, "DSC_0001", "JPG"));
  FormNamePattern("*.JPEG", &pattern);
  EXPECT_TRUE(MatchesNamePattern(pattern, "PHOTO", "JPE"));
  FormNamePattern("*NEF*", &pattern);  // without a dot the extension is free
  EXPECT_FALSE(MatchesNamePattern(pattern, "DSC_0001", "NEF"));
  EXPECT_TRUE(MatchesNamePattern(pattern, "NEFARIOUS", "DOC"));
}

class NameSnapshotTest : public dbtest::DatabaseTest {
 protected:
  std::vector<std::string> Matches(const char* text) {
    NamePattern pattern;
    FormNamePattern(text, &pattern);
    std::vector<int32_t> slots(static_cast<size_t>(snapshot_.Count()) + 1);
    int32_t found = snapshot_.FindMatches(pattern, slots.data());
    std::vector<std::string> names;
    for (int32_t i = 0; i < found; ++i) names.push_back(NameOf(slots[i]) + "." + ExtOf(slots[i]));
    return names;
  }
  // The name and extension of a slot as the snapshot reads them back ("?"
  // when that read fails).
  std::string NameOf(int32_t slot) {
    char fullName[kDisplayTextSize];
    char ext[4];
    return snapshot_.ReadName(slot, fullName, ext) ? fullName : "?";
  }
  std::string ExtOf(int32_t slot) {
    char fullName[kDisplayTextSize];
    char ext[4];
    return snapshot_.ReadName(slot, fullName, ext) ? ext : "?";
  }
  NameSnapshot snapshot_;
};

TEST_F(NameSnapshotTest, HoldsEveryFullNameInNameOrder) {
  DatabaseBuilder builder;
  builder.Add("2019 HOLIDAY BEACH", "C:\\PICS\\", "JPG")
      .Add("DSC_0001", "C:\\PICS\\", "NEF")
      .Add("ABCDEFGH", "", "TXT")
      .Add("ABCDEFGHX", "", "TXT")
      .Add("HOLIDAY", "", "DOC")
      .Add("A-VERY-LONG-NAME-THAT-GOES-ON-AND-ON-FOR-A-WHILE", "", "LOG");
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  ASSERT_EQ(snapshot_.Count(), 6);
  std::vector<std::string> loaded = dbtest::LoadedFullNames();
  for (int32_t slot = 0; slot < snapshot_.Count(); ++slot) {
    std::string expected = loaded[static_cast<size_t>(slot)];
    size_t plus = expected.find('+');
    if (plus != std::string::npos) expected.erase(plus, 1);
    EXPECT_EQ(NameOf(slot), expected) << "slot " << slot;
    EXPECT_EQ(snapshot_.RecordIndex(slot), historyDatabase.NameTable()[slot].recordIndex);
  }
  EXPECT_EQ(Matches("*HOLIDAY*"),
            (std::vector<std::string>{"2019 HOLIDAY BEACH.JPG", "HOLIDAY.DOC"}));
  EXPECT_EQ(Matches("*.nef"), std::vector<std::string>{"DSC_0001.NEF"});
  EXPECT_EQ(Matches("ABCDEFGH?"), std::vector<std::string>{"ABCDEFGHX.TXT"});
  EXPECT_EQ(Matches("*ON-FOR-A-WHILE.LOG").size(), 1u);
  EXPECT_TRUE(Matches("*.XYZ").empty());
  EXPECT_EQ(Matches("*").size(), 6u);
}

TEST_F(NameSnapshotTest, MatchesExtensionsAsStoredAndLettersBeyondAscii) {
  DatabaseBuilder builder;
  builder.Add("PHOTO", "", "JPE").Add("CAF\xC9", "", "TXT").Add("BACKUP", "", "TAR");
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  EXPECT_EQ(Matches("*.jpeg"), std::vector<std::string>{"PHOTO.JPE"});
  EXPECT_EQ(Matches("*.TAR.GZ"), std::vector<std::string>{"BACKUP.TAR"});
  EXPECT_EQ(Matches(".?PE"), std::vector<std::string>{"PHOTO.JPE"});
  EXPECT_EQ(Matches("*\xE9*"), std::vector<std::string>{"CAF\xC9.TXT"});
  EXPECT_EQ(Matches("caf\xe9.txt*"), std::vector<std::string>{"CAF\xC9.TXT"});
}

TEST_F(NameSnapshotTest, DamagedRecordsAndStrayTailsReadAsTheLoaderReadsThem) {
  DatabaseBuilder builder;
  builder.Add("GOODNAMEWITHTAIL", "", "TXT");
  HistoryRecord damaged = dbtest::MakeRecord("DAMAGED");
  // A first byte with its high bit set marks the record as damaged; it stays in the snapshot under
  // the name BADREC.XXX.
  damaged.name[0] = static_cast<char>(0xC1);
  builder.AddRecord(damaged);
  builder.AddRecord(dbtest::MakeRecord("STRAYTAI", 100000));  // beyond compfile.ext
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  EXPECT_EQ(Matches("BADREC.XXX"), std::vector<std::string>{"BADREC.XXX"});
  // The tail offset leads nowhere, so the name is just the eight characters in the record, and the
  // entry can still be found.
  EXPECT_EQ(Matches("STRAYTAI*"), std::vector<std::string>{"STRAYTAI.TXT"});
  EXPECT_EQ(Matches("*TAIL"), std::vector<std::string>{"GOODNAMEWITHTAIL.TXT"});
}

TEST_F(NameSnapshotTest, ANameReadBackInItsOwnCaseFailsWhenItsReadFails) {
  DatabaseBuilder builder;
  builder.Add("Mixed Case Tail Name", "", "Jpg").Add("lower", "", "txt");
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  std::vector<std::string> loaded = dbtest::LoadedFullNames();
  ASSERT_EQ(snapshot_.Count(), 2);
  for (int32_t slot = 0; slot < snapshot_.Count(); ++slot) {
    std::string expected = loaded[static_cast<size_t>(slot)];
    size_t plus = expected.find('+');
    if (plus != std::string::npos) expected.erase(plus, 1);
    EXPECT_EQ(NameOf(slot), expected) << "slot " << slot;
  }
  // Patterns match the upper-case copy; the names come back as stored.
  EXPECT_EQ(Matches("*CASE*"), std::vector<std::string>{"Mixed Case Tail Name.Jpg"});
  EXPECT_EQ(Matches("LOWER.TXT"), std::vector<std::string>{"lower.txt"});
  os::fault::Arm(os::fault::Kind::kRead, 1);
  char fullName[kDisplayTextSize];
  char ext[4];
  EXPECT_FALSE(snapshot_.ReadName(0, fullName, ext));
  os::fault::Reset();
  EXPECT_TRUE(snapshot_.ReadName(0, fullName, ext));
}

// Large enough that the names are folded in two halves at once: records in
// both halves, long names and a damaged record in the second, read back in
// name order, the halves joined without a seam.
TEST_F(NameSnapshotTest, ALargeHistoryFoldedInTwoHalvesReadsAsOne) {
  constexpr int kRecords = 70001;
  // Record i holds number kRecords - i, so that records and slots run apart;
  // every thousandth is a long name, every other has a lower-case extension.
  auto isLong = [](int record) { return record % 1000 == 7; };
  auto extOf = [](int record) { return record % 2 ? "jpg" : "TXT"; };
  auto nameOf = [&](int record) {
    char name[40];
    std::snprintf(name, sizeof name, isLong(record) ? "R%07d LONG NAME %d" : "R%07d",
                  kRecords - record, record);
    return std::string(name);
  };
  DatabaseBuilder builder;
  for (int i = 0; i < kRecords; ++i) {
    if (i == kRecords - 3) {
      HistoryRecord damaged = dbtest::MakeRecord("DAMAGED");
      damaged.name[0] = static_cast<char>(0xC1);
      builder.AddRecord(damaged);
    } else {
      builder.Add(nameOf(i), "", extOf(i));
    }
  }
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  ASSERT_EQ(snapshot_.Count(), kRecords);
  EXPECT_EQ(Matches("BADREC.XXX"), std::vector<std::string>{"BADREC.XXX"});
  // Long names at the start of the first half and the end of the second.
  for (int record : {7, 69007}) {
    std::string tail = " LONG NAME " + std::to_string(record);
    EXPECT_EQ(Matches(("*" + tail).c_str()),
              std::vector<std::string>{nameOf(record) + "." + extOf(record)});
  }
  // A run of names across the middle, where the halves meet, in name order.
  std::vector<std::string> expected;
  for (int number = 34950; number < 35050; ++number) {
    if (!isLong(kRecords - number))
      expected.push_back(nameOf(kRecords - number) + "." + extOf(kRecords - number));
  }
  std::vector<std::string> found = Matches("R00349??");
  std::vector<std::string> after = Matches("R00350??");
  found.insert(found.end(), after.begin(), after.end());
  std::vector<std::string> window;
  for (const std::string& name : found) {
    int number = std::stoi(name.substr(1, 7));
    if (number >= 34950 && number < 35050) window.push_back(name);
  }
  EXPECT_EQ(window, expected);
  EXPECT_EQ(Matches("R003500*").size(), 10u);  // at each name's start
  EXPECT_EQ(Matches("*9999").size(), 7u);      // R0009999 .. R0069999, in both halves
  EXPECT_EQ(Matches("*.JPG").size(), static_cast<size_t>(kRecords / 2));
  EXPECT_EQ(Matches("*").size(), static_cast<size_t>(kRecords));
}

TEST_F(NameSnapshotTest, AFailedReadOfEitherHalfFailsTheWholeCopy) {
  DatabaseBuilder builder;
  char name[16];
  for (int i = 0; i < 70000; ++i) {
    std::snprintf(name, sizeof name, "R%07d", i);
    builder.Add(name);
  }
  ASSERT_EQ(OpenBuilt(builder), 0);
  // compfile.ext, then compfile.dat in pieces of 16384 records: the first
  // and the last piece of the reads.
  for (int failing : {2, 6}) {
    os::fault::Arm(os::fault::Kind::kRead, failing);
    EXPECT_FALSE(snapshot_.Take()) << "read " << failing;
    EXPECT_TRUE(os::fault::Triggered()) << "read " << failing;
    EXPECT_FALSE(snapshot_.IsTaken());
    os::fault::Reset();
  }
  ASSERT_TRUE(snapshot_.Take());
  EXPECT_EQ(Matches("R0069999").size(), 1u);
}

TEST_F(NameSnapshotTest, MatchesAreWalkedFromAnySlotEitherWay) {
  DatabaseBuilder builder;
  for (const char* name : {"A1", "B1", "A2", "B2", "A3", "B3", "A4"}) builder.Add(name);
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_TRUE(snapshot_.Take());
  NamePattern pattern;
  FormNamePattern("A*", &pattern);
  ASSERT_EQ(snapshot_.MarkMatches(pattern), 4);
  // Slots in name order: A1 A2 A3 A4 B1 B2 B3 are 0 .. 6.
  struct Case {
    bool next;
    int32_t from;
    int32_t most;
    std::vector<int32_t> slots;
  };
  const Case cases[] = {
      {true, -1, 2, {0, 1}},    {true, 1, 7, {2, 3}},  {true, 3, 7, {}},  {true, 0, 0, {}},
      {false, 3, 7, {2, 1, 0}}, {false, 7, 2, {3, 2}}, {false, 0, 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> slots(7);
    int32_t found = c.next ? snapshot_.NextMatches(c.from, c.most, slots.data())
                           : snapshot_.PreviousMatches(c.from, c.most, slots.data());
    slots.resize(static_cast<size_t>(found));
    EXPECT_EQ(slots, c.slots) << (c.next ? "after " : "before ") << c.from;
  }
}

TEST_F(NameSnapshotTest, AnEmptyHistoryMatchesNothing) {
  ASSERT_EQ(OpenBuilt(DatabaseBuilder()), 0);
  ASSERT_TRUE(snapshot_.Take());
  EXPECT_EQ(snapshot_.Count(), 0);
  // "*" matches even an empty text, so the empty result comes from having no entries to try.
  EXPECT_TRUE(Matches("*").empty());
}

}  // namespace
