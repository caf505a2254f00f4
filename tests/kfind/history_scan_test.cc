// The read-only scan against the plain rules it stands for: its sifted
// pattern queries against the full match of every record, its exact lookup
// against the loaded database's, and its directories against the text
// stream's lines. The histories are large enough that the records are
// sifted in parts on several threads, with the hard cases at the parts' ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "database/history_scan.h"
#include "database/pattern.h"
#include "database/records.h"
#include "platform/os.h"
#include "tests/database/database_fixture.h"
#include "tests/support/test_support.h"

namespace {

using dbtest::DatabaseBuilder;

// More records than one part of a sift takes, several times over.
constexpr int kFillerRecords = 140000;

// The hard cases of the sifts: where a name's anchor starts (in the name, at
// its last byte, in the tail, across the two), tails that start mid-string
// or at offset 0, a tail cut at the length a read takes, a nameless and a
// damaged record, a short name with a tail, letters beyond ASCII in either
// case. Appended to `builder`, with its tails at the end of compfile.ext.
void AddHardCases(DatabaseBuilder* builder) {
  const std::string longTail(300, 'Q');
  builder->Add("2002 HOLIDAY BEACH", "C:\\PICS\\", "JPG")
      .Add("XHOLIDAY", "C:\\PICS\\", "JPG")
      .Add("ABCDEHOLIDAY", "C:\\PICS\\", "DOC")
      .Add("ABCDEFGHOLIDAY", "C:\\PICS\\", "TXT")
      .Add("holiday photo", "C:\\PICS\\", "jpg")
      .Add("caf\xE9 au lait", "C:\\BAR\\", "TXT")
      .Add("ZZZZZZZZ" + longTail + "HOLIDAY", "C:\\PICS\\", "TXT")
      .Add("ZZZZZZZZ" + std::string(230, 'Q') + "HOLIDAY", "C:\\PICS\\", "TXT");
  // A tail that starts inside another one: "LIDAY BEACH".
  const int32_t inside = static_cast<int32_t>(builder->ext.rfind("LIDAY BEACH"));
  builder->AddRecord(dbtest::MakeRecord("YYYYYYYY", EncodeOffset(inside), 0, "TXT"));
  // Short names with a tail after them, and a nameless one: HOL + IDAY,
  // XYZH + OLIDAY, BADREC + IDAY.
  const int32_t iday = static_cast<int32_t>(builder->ext.size());
  builder->ext += std::string("IDAY") + '\0';
  builder->AddRecord(dbtest::MakeRecord("HOL", EncodeOffset(iday), 0, "TXT"));
  const int32_t oliday = static_cast<int32_t>(builder->ext.size());
  builder->ext += std::string("OLIDAY") + '\0';
  builder->AddRecord(dbtest::MakeRecord("XYZH", EncodeOffset(oliday), 0, "TXT"));
  HistoryRecord nameless = dbtest::MakeRecord("X", EncodeOffset(iday), 0, "TXT");
  nameless.name[0] = '\0';
  builder->AddRecord(nameless);
  HistoryRecord damaged = dbtest::MakeRecord("HOLIDAYS", 0, 0, "TXT");
  damaged.name[0] = static_cast<char>(0xC8);
  builder->AddRecord(damaged);
  builder->AddRecord(dbtest::MakeRecord("STRAYTAI", 1 << 30, 0, "BIN"));
}

class HistoryScanTest : public dbtest::DatabaseTest {
 protected:
  // The hard cases first (the first tail at offset 0 of compfile.ext) and,
  // with `between`, again at about every tenth of the history and last.
  void Build(bool between) {
    builder_.Reserve(kFillerRecords + 200);
    AddHardCases(&builder_);
    for (int i = 0; i < kFillerRecords; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 3 == 0 ? "H%07d_CAMERA" : "D%07d", i);
      builder_.Add(name, "C:\\PICS\\", "JPG");
      if (between && i % (kFillerRecords / 10) == kFillerRecords / 10 - 1) AddHardCases(&builder_);
    }
    if (between) AddHardCases(&builder_);
    builder_.WriteTo(home_);
    ASSERT_EQ(scan_.Open(home_.c_str()), 0);
  }

  // What the pattern selects when every record takes the full match.
  std::vector<int32_t> Expected(const char* text) {
    NamePattern pattern;
    FormNamePattern(text, &pattern);
    std::vector<int32_t> records;
    scan_.Select(
        [&](int32_t record) {
          ScannedEntry entry;
          scan_.Read(record, &entry);
          return MatchesNamePattern(pattern, entry.fullName, entry.ext);
        },
        &records);
    return records;
  }

  DatabaseBuilder builder_;
  HistoryScan scan_;
};

TEST_F(HistoryScanTest, PatternsFindWhatTheFullMatchOfEveryRecordFinds) {
  Build(true);
  const char* const patterns[] = {
      "*HOLIDAY*",  "*holiday*", "*OLIDA*",      "*H*",          "*Y",
      "HOL*",       "*BADREC*",  "*BADRECHOL*",  "*LIDAY BEACH*", "*AY B?ACH*",
      "*CAF\xC9*",  "*\xE9 AU*", "*ZQX*",        "*DAY*.TXT",    "?OLIDAY*",
      "*Q*HOLIDAY", "*QH*",      "*_CAMERA*",    "*0000_*",      "*GHOL*",
      "*XXX*",      "*.XXX",     "*STRAY*",      "*.JP?",        "*"};
  for (const char* text : patterns) {
    SCOPED_TRACE(text);
    NamePattern pattern;
    FormNamePattern(text, &pattern);
    std::vector<int32_t> found;
    scan_.FindPattern(pattern, &found);
    EXPECT_EQ(found, Expected(text));
  }
  // The anchor beyond the 247 characters a tail read takes is not found.
  EXPECT_EQ(Expected("*Q*HOLIDAY").size(), 12u);
}

// Names are unique here, as adds keep them: the one lookup's answer is the
// one record of that name.
TEST_F(HistoryScanTest, AnExactNameFindsTheRecordTheLoadedLookupFinds) {
  Build(false);
  const char* const names[] = {"2002 HOLIDAY BEACH", "XHOLIDAY", "ABCDEHOLIDAY", "ABCDEHOL",
                               "H0000003_CAMERA",    "D0000001", "D0139999",     "HOLIDAY",
                               "HOL",                "STRAYTAI", "YYYYYYYY",     "D0000000",
                               "ZQX",                " ",        "CAFÉ AU LAIT"};
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EntryBuffer entry = dbtest::NamedEntry(name);
    const int32_t expected = GetRecordIndex(&entry) == 0 ? entry.recordIndex : -1;
    EXPECT_EQ(scan_.FindExact(name), expected);
  }
  CloseDatabase();
}

// The DirectoryTable as the loader's text stream reads compfile.dir.
std::vector<std::pair<int32_t, std::string>> StreamLines(const std::string& path) {
  std::vector<std::pair<int32_t, std::string>> lines;
  os::TextFile file;
  EXPECT_TRUE(file.OpenReadOnly(path.c_str()));
  char line[os::kMaxPath];
  uint32_t length = 0;
  int32_t offset = 0;
  while (file.ReadLine(line, sizeof line, &length) == os::TextFile::LineResult::kLine) {
    lines.emplace_back(offset, std::string(line, length));
    offset += static_cast<int32_t>(length) + 1;
  }
  lines.emplace_back(offset, "");  // the end of the table
  return lines;
}

TEST_F(HistoryScanTest, DirectoriesAreTheLinesTheTextStreamReads) {
  const std::string longLine = "C:\\" + std::string(600, 'L') + "\\";
  const std::string exact = "C:\\" + std::string(255, 'E') + "\\";  // 259 characters
  const std::string texts[] = {
      "C:\\A\\\r\nD:\\B\\\r\n",
      "C:\\A\\\nD:\\B\\",
      "C:\\A\r\\\r\r\n\r\nD:\\B\\\r\r",
      "C:\\A\\\r\n\x1A" "D:\\AFTER\\\r\n",
      "C:\\A\\\x1A",
      exact + "\r\nD:\\B\\\r\n",
      exact + "\r\r",
      longLine + "\r\nD:\\B\\\r\n",
      "\r\n\r\n\nC:\\A\\",
      "\r\r\r",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
    DatabaseBuilder builder;
    ASSERT_TRUE(testsupport::WriteBytes(File("compfile.dir"), text));
    const std::vector<std::pair<int32_t, std::string>> lines = StreamLines(File("compfile.dir"));
    // A record at each line, one in the middle of the first, one just past
    // the table and one beyond it.
    std::vector<std::pair<int32_t, std::string>> wanted = lines;
    if (!lines.front().second.empty())
      wanted.emplace_back(lines.front().first + 1, lines.front().second.substr(1));
    wanted.emplace_back(lines.back().first + 1, "");
    for (const auto& line : wanted) {
      builder.AddRecord(dbtest::MakeRecord("NAME", 0, EncodeOffset(line.first), "TXT"));
    }
    builder.dir = text;
    builder.WriteTo(home_);
    HistoryScan scan;
    ASSERT_EQ(scan.Open(home_.c_str()), 0);
    ASSERT_EQ(scan.Count(), static_cast<int32_t>(wanted.size()));
    // Asked from the last to the first, so that the lines are laid out in one go.
    for (int32_t record = scan.Count() - 1; record >= 0; --record) {
      SCOPED_TRACE(record);
      EXPECT_EQ(scan.Directory(record), wanted[record].second);
    }
  }
}

}  // namespace
