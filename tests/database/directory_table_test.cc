// InternDirectory and ResolveDirectory: offsets, the file kept in step with
// the table whatever fails, lines forced before their offsets are handed
// out, and strings that cannot be stored.
#include "database/history_database.h"
#include "tests/database/database_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using dbtest::DatabaseBuilder;
using os::fault::Kind;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

class DirectoryTableTest : public dbtest::DatabaseTest {
 protected:
  // Opens a database whose compfile.dir holds `dirFile`.
  void OpenWithDirFile(const std::string& dirFile) {
    DatabaseBuilder builder;
    builder.dir = dirFile;
    ASSERT_EQ(OpenBuilt(builder), 0);
  }
  std::string DirFile() const { return ReadBytes(File("compfile.dir")); }
  void Reopen() {
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  // compfile.dir holding one directory line, ended or not.
  struct AppendCase {
    const char* what;
    std::string file;
    std::string fileAfter;  // after "C:\B\" is interned
  };
  // "C:\B\" goes in as the second string, lands in the file as
  // `fileAfter` says and reads back as the second line.
  void ExpectSecondLineAppended(const AppendCase& c) {
    OpenWithDirFile(c.file);
    EXPECT_EQ(InternDirectory("C:\\B\\"), 6) << c.what;
    EXPECT_EQ(DirFile(), c.fileAfter) << c.what;
    Reopen();
    EXPECT_STREQ(ResolveDirectory(6), "C:\\B\\") << c.what;
    EXPECT_EQ(historyDatabase.directoryCount, 2) << c.what;
    CloseDatabase();
  }
};

TEST_F(DirectoryTableTest, NewStringsGoAtTheEndOfTheTable) {
  OpenWithDirFile("");
  EXPECT_FALSE(historyDatabase.directoryTableBlock.IsAllocated());
  struct Case {
    const char* directory;
    int32_t result;
  } cases[] = {{"C:\\ABCD\\", -1}, {"C:\\ABCDEFGH\\", 9}, {"D:\\WXYZ\\", 22}};
  for (const Case& c : cases) EXPECT_EQ(InternDirectory(c.directory), c.result) << c.directory;
  EXPECT_EQ(historyDatabase.directoryBytes, 31);
  EXPECT_EQ(historyDatabase.directoryCount, 3);
  EXPECT_EQ(DirFile(), "C:\\ABCD\\\r\nC:\\ABCDEFGH\\\r\nD:\\WXYZ\\\r\n");
  Reopen();
  EXPECT_EQ(historyDatabase.directoryBytes, 31);
  for (const Case& c : cases) {
    EXPECT_STREQ(ResolveDirectory(c.result), c.directory);
    EXPECT_EQ(InternDirectory(c.directory), c.result) << c.directory;
  }
}

TEST_F(DirectoryTableTest, SameStringTwiceIsStoredOnce) {
  OpenWithDirFile("C:\\A\\\r\n");
  EXPECT_EQ(InternDirectory("C:\\PICS\\"), 6);
  std::string file = DirFile();
  EXPECT_EQ(InternDirectory("C:\\PICS\\"), 6);
  EXPECT_EQ(InternDirectory("C:\\A\\"), -1);
  EXPECT_EQ(DirFile(), file);
  EXPECT_EQ(historyDatabase.directoryCount, 2);
}

TEST_F(DirectoryTableTest, StringsThatDifferInCaseAreTwoLines) {
  OpenWithDirFile("");
  EXPECT_EQ(InternDirectory("C:\\PICS\\"), -1);
  EXPECT_EQ(InternDirectory("c:\\pics\\"), 9);
  EXPECT_EQ(DirFile(), "C:\\PICS\\\r\nc:\\pics\\\r\n");
}

TEST_F(DirectoryTableTest, LastLineWithoutItsEndIsEndedBeforeTheNextLine) {
  const AppendCase cases[] = {
      {"no line end", "C:\\A\\", "C:\\A\\\r\nC:\\B\\\r\n"},
      {"bare carriage return", "C:\\A\\\r", "C:\\A\\\r\r\nC:\\B\\\r\n"},
      {"bare line feed", "C:\\A\\\n", "C:\\A\\\nC:\\B\\\r\n"},
  };
  for (const AppendCase& c : cases) ExpectSecondLineAppended(c);
}

struct AppendFailure {
  const char* what;
  Kind kind;
  std::string dirFile;
};
void PrintTo(const AppendFailure& c, std::ostream* out) { *out << c.what; }

class InternFailureTest : public DirectoryTableTest,
                          public ::testing::WithParamInterface<AppendFailure> {};

// Whatever step fails, neither the table nor the file moves, and the next
// string takes the place the failed one would have had.
TEST_P(InternFailureTest, LeavesTableAndFileAsTheyWere) {
  const AppendFailure& c = GetParam();
  OpenWithDirFile(c.dirFile);
  bool hadBlock = historyDatabase.directoryTableBlock.IsAllocated();
  int32_t bytes = historyDatabase.directoryBytes;
  int32_t count = historyDatabase.directoryCount;
  os::fault::Arm(c.kind, 1);
  EXPECT_EQ(InternDirectory("C:\\NEW\\"), 0) << c.what;
  EXPECT_TRUE(os::fault::Triggered()) << c.what;
  EXPECT_EQ(historyDatabase.directoryBytes, bytes);
  EXPECT_EQ(historyDatabase.directoryCount, count);
  EXPECT_EQ(historyDatabase.directoryTableBlock.IsAllocated(), hadBlock);
  EXPECT_EQ(DirFile(), c.dirFile);

  int32_t next = InternDirectory("C:\\NEXT\\");
  EXPECT_EQ(next, EncodeOffset(bytes));
  Reopen();
  EXPECT_STREQ(ResolveDirectory(next), "C:\\NEXT\\");
  EXPECT_EQ(historyDatabase.directoryCount, count + 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, InternFailureTest,
    ::testing::Values(AppendFailure{"OpenEmpty", Kind::kOpen, ""},
                      AppendFailure{"OpenFilled", Kind::kOpen, "C:\\A\\\r\n"},
                      AppendFailure{"SeekEmpty", Kind::kSeek, ""},
                      AppendFailure{"WriteEmpty", Kind::kWrite, ""},
                      AppendFailure{"WriteFilled", Kind::kWrite, "C:\\A\\\r\n"},
                      AppendFailure{"ReadFilled", Kind::kRead, "C:\\A\\\r\n"},
                      AppendFailure{"AllocEmpty", Kind::kAlloc, ""},
                      AppendFailure{"AllocFilled", Kind::kAlloc, "C:\\A\\\r\n"}),
    [](const ::testing::TestParamInfo<AppendFailure>& info) { return info.param.what; });

// A line may be appended unforced (the Mole's drive scan forces a batch of
// them at once); no caller is handed its offset by InternDirectory before it
// is forced, and every flush forces all the lines before it.
struct ForcingStep {
  enum Call { kIntern, kInternUnforced, kForce } call;
  const char* directory;  // for the interns
  int flushes;            // the flushes the step must make
  bool flushFails;        // its first flush fails
};

struct ForcingCase {
  const char* what;
  std::vector<ForcingStep> steps;
};

TEST_F(DirectoryTableTest, NoLineIsHandedOutForcedBeforeAFlushHasForcedIt) {
  using S = ForcingStep;
  const char* a = "C:\\A\\";
  const char* b = "C:\\B\\";
  const ForcingCase cases[] = {
      {"an unforced line waits for the force",
       {{S::kInternUnforced, a, 0, false}, {S::kForce, "", 1, false}, {S::kForce, "", 0, false}}},
      {"an unforced line met again unforced still waits",
       {{S::kInternUnforced, a, 0, false},
        {S::kInternUnforced, a, 0, false},
        {S::kForce, "", 1, false}}},
      {"a caller handed an unforced line forces it first",
       {{S::kInternUnforced, a, 0, false}, {S::kIntern, a, 1, false}, {S::kForce, "", 0, false}}},
      {"a forced append forces the unforced lines before it",
       {{S::kInternUnforced, a, 0, false}, {S::kIntern, b, 1, false}, {S::kForce, "", 0, false}}},
      {"a line forced before the unforced ones needs no flush",
       {{S::kIntern, a, 1, false},
        {S::kInternUnforced, b, 0, false},
        {S::kIntern, a, 0, false},
        {S::kForce, "", 1, false}}},
      {"a force that failed is tried again",
       {{S::kInternUnforced, a, 0, false}, {S::kForce, "", 1, true}, {S::kForce, "", 1, false}}},
      {"a line whose flush failed is forced before it is handed out again",
       {{S::kIntern, a, 1, true}, {S::kIntern, a, 1, false}, {S::kForce, "", 0, false}}},
  };
  for (const ForcingCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWithDirFile("C:\\OLD\\\r\n");
    std::string lines = "C:\\OLD\\\r\n";
    int32_t next = 8;
    for (const ForcingStep& step : c.steps) {
      os::fault::Reset();
      if (step.flushFails) os::fault::Arm(Kind::kFlush, 1);
      if (step.call == S::kForce) {
        EXPECT_EQ(ForceDirectoryLines(), !step.flushFails);
      } else {
        const bool known = lines.find(std::string(step.directory) + "\r\n") != std::string::npos;
        const int32_t offset = step.call == S::kIntern ? InternDirectory(step.directory)
                                                       : InternDirectoryUnforced(step.directory);
        EXPECT_STREQ(ResolveDirectory(offset), step.directory);
        if (!known) {
          EXPECT_EQ(offset, next);
          lines += std::string(step.directory) + "\r\n";
          next += static_cast<int32_t>(std::strlen(step.directory)) + 1;
        }
      }
      EXPECT_EQ(os::fault::CallCount(Kind::kFlush), step.flushes) << "step " << &step - &c.steps[0];
      // Forced or not, the line is in the file at once.
      EXPECT_EQ(DirFile(), lines);
    }
    os::fault::Reset();
    Reopen();
    EXPECT_STREQ(ResolveDirectory(8), c.steps[0].directory);
    CloseDatabase();
  }
}

TEST_F(DirectoryTableTest, StringsThatCannotBeOneLineAreRefused) {
  OpenWithDirFile("C:\\A\\\r\n");
  const std::string refused[] = {
      "C:\\TWO\nLINES\\",
      "C:\\CR\rHERE\\",
      std::string("C:\\EOF\x1A\\"),
      "C:\\" + std::string(256, 'L') + "\\",
  };
  for (const std::string& directory : refused) EXPECT_EQ(InternDirectory(directory.c_str()), 0);
  EXPECT_EQ(DirFile(), "C:\\A\\\r\n");
  EXPECT_EQ(historyDatabase.directoryBytes, 6);
  std::string longest = "C:\\" + std::string(255, 'L') + "\\";  // 259 characters
  EXPECT_EQ(InternDirectory(longest.c_str()), 6);
  Reopen();
  EXPECT_EQ(ResolveDirectory(6), longest);
}

// The reader drops every CR, so a line end followed by lone CRs leaves no
// line open: another CR LF there would read back as an empty line and move
// every later directory one byte on.
TEST_F(DirectoryTableTest, LineEndIsJudgedAsTheReaderReadsTheFile) {
  const AppendCase cases[] = {
      {"line end, lone CR", "C:\\A\\\r\n\r", "C:\\A\\\r\n\rC:\\B\\\r\n"},
      {"line feed, two CRs", "C:\\A\\\n\r\r", "C:\\A\\\n\r\rC:\\B\\\r\n"},
      {"CR, line feed, CR", "C:\\A\\\r\n\r\r\r", "C:\\A\\\r\n\r\r\rC:\\B\\\r\n"},
  };
  for (const AppendCase& c : cases) ExpectSecondLineAppended(c);
}

// Every reader ends the text at a Ctrl-Z, so the open cuts the file there:
// what it loads stays the same, and new directories read back again.
TEST_F(DirectoryTableTest, CtrlZIsCutAtOpenAndLaterLinesReadBack) {
  struct Case {
    const char* what;
    std::string file;
    std::string fileAtOpen;
    int32_t next;
    std::string fileAfter;
  } cases[] = {
      {"after a line end", std::string("C:\\A\\\r\n\x1A", 8), "C:\\A\\\r\n", 6,
       "C:\\A\\\r\nC:\\B\\\r\n"},
      {"inside the text",
       std::string("C:\\A\\\r\n\x1A"
                   "D:\\X\\\r\n"),
       "C:\\A\\\r\n", 6, "C:\\A\\\r\nC:\\B\\\r\n"},
      {"in an open line", std::string("C:\\A\\\x1A\r\n"), "C:\\A\\", 6, "C:\\A\\\r\nC:\\B\\\r\n"},
      {"first byte",
       std::string("\x1A"
                   "C:\\A\\\r\n"),
       "", -1, "C:\\B\\\r\n"},
  };
  for (const Case& c : cases) {
    OpenWithDirFile(c.file);
    int32_t count = historyDatabase.directoryCount;
    EXPECT_EQ(DirFile(), c.fileAtOpen) << c.what;
    EXPECT_EQ(InternDirectory("C:\\B\\"), c.next) << c.what;
    EXPECT_EQ(DirFile(), c.fileAfter) << c.what;
    Reopen();
    EXPECT_STREQ(ResolveDirectory(c.next), "C:\\B\\") << c.what;
    EXPECT_EQ(historyDatabase.directoryCount, count + 1) << c.what;
    CloseDatabase();
  }
}

// A soft hyphen weighs nothing in the platform comparison, but the two
// directories are two places: each keeps its own line.
TEST_F(DirectoryTableTest, DirectoriesAreToldApartByTheirBytes) {
  OpenWithDirFile("");
  const char* directories[] = {"C:\\AB\\",
                               "C:\\A\xAD"
                               "B\\",
                               "C:\\A\xAD\xAD"
                               "B\\"};
  ASSERT_EQ(os::CompareNames(directories[0], directories[1]), 0);
  int32_t offsets[] = {-1, 7, 15};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(InternDirectory(directories[i]), offsets[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(InternDirectory(directories[i]), offsets[i]) << i;
  Reopen();
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(ResolveDirectory(offsets[i]), directories[i]) << i;
  EXPECT_EQ(historyDatabase.directoryCount, 3);
}

// The offset a walk through the table gives: the first string with these bytes.
int32_t FirstOffsetByWalking(const std::string& directory) {
  const char* table = historyDatabase.directoryTableBlock.Data();
  for (int32_t offset = 0; offset < historyDatabase.directoryBytes;
       offset += static_cast<int32_t>(std::strlen(table + offset)) + 1) {
    if (directory == table + offset) return EncodeOffset(offset);
  }
  return 0;
}

// Lookups go through an index over the strings' bytes: whatever changed the
// table (a load with repeated lines, appends that grow the index many times,
// a failed append, a reload, the seal of an end in use), each string is
// found where a walk through the table finds it first, and nothing else is.
TEST_F(DirectoryTableTest, IndexAnswersAsAWalkThroughTheTable) {
  DatabaseBuilder builder;
  builder.dir = "C:\\A\\\r\nC:\\B\\\r\nC:\\A\\\r\n\r\n";
  builder.AddRecord(dbtest::MakeRecord("ATEND", 0, 19));  // the end of the table: sealed
  ASSERT_EQ(OpenBuilt(builder), 0);
  std::vector<std::string> strings = {"C:\\A\\", "C:\\B\\", ""};
  auto expectAllFound = [&](const char* when) {
    for (const std::string& directory : strings) {
      int32_t expected = FirstOffsetByWalking(directory);
      ASSERT_NE(expected, 0) << when << " " << directory;
      EXPECT_EQ(InternDirectory(directory.c_str()), expected) << when << " " << directory;
    }
  };
  expectAllFound("after the load");
  EXPECT_EQ(InternDirectory("C:\\A\\"), -1);
  for (int i = 0; i < 500; ++i) {
    std::string directory = "C:\\D" + std::to_string(i) + "\\";
    if (i == 250) {
      os::fault::Arm(Kind::kWrite, 1);
      EXPECT_EQ(InternDirectory("C:\\FAILED\\"), 0);
      os::fault::Reset();
      EXPECT_EQ(FirstOffsetByWalking("C:\\FAILED\\"), 0);
    }
    int32_t bytes = historyDatabase.directoryBytes;
    EXPECT_EQ(InternDirectory(directory.c_str()), EncodeOffset(bytes)) << directory;
    strings.push_back(directory);
  }
  expectAllFound("after the appends");
  int32_t bytes = historyDatabase.directoryBytes;
  int32_t count = historyDatabase.directoryCount;
  Reopen();
  EXPECT_EQ(historyDatabase.directoryBytes, bytes);
  EXPECT_EQ(historyDatabase.directoryCount, count);
  expectAllFound("after a reload");
  EXPECT_EQ(InternDirectory("C:\\FAILED\\"), EncodeOffset(bytes));
  EXPECT_EQ(InternDirectory("c:\\a\\"), EncodeOffset(bytes + 11));
}

// A damaged line that holds NULs puts many strings into the table under one
// line: every one of them is found, and new ones are still added, however
// many more strings than lines the table holds.
TEST_F(DirectoryTableTest, ALineHoldingNulsIsManyStringsAndInterningStillEnds) {
  std::string dirFile;
  std::vector<std::string> pieces;
  for (int line = 0; line < 10; ++line) {
    for (int i = 0; i < 40; ++i) {
      pieces.push_back(std::to_string(line) + "-" + std::to_string(i));
      dirFile += pieces.back() + '\0';
    }
    dirFile += "\r\n";
  }
  OpenWithDirFile(dirFile);
  ASSERT_EQ(historyDatabase.directoryCount, 10);
  for (const std::string& piece : pieces) {
    ASSERT_NE(FirstOffsetByWalking(piece), 0) << piece;
    EXPECT_EQ(InternDirectory(piece.c_str()), FirstOffsetByWalking(piece)) << piece;
  }
  for (int i = 0; i < 100; ++i) {
    std::string directory = "C:\\N" + std::to_string(i) + "\\";
    int32_t bytes = historyDatabase.directoryBytes;
    ASSERT_EQ(InternDirectory(directory.c_str()), EncodeOffset(bytes)) << directory;
    EXPECT_EQ(InternDirectory(directory.c_str()), EncodeOffset(bytes)) << directory;
  }
  EXPECT_EQ(historyDatabase.directoryCount, 110);
}

TEST_F(DirectoryTableTest, ResolveGivesEmptyForOffsetsThatDesignateNoString) {
  OpenWithDirFile("");
  EXPECT_STREQ(ResolveDirectory(-1), "");
  ASSERT_EQ(InternDirectory("C:\\A\\"), -1);
  ASSERT_EQ(InternDirectory("C:\\BB\\"), 6);
  struct Case {
    int32_t dirOffset;
    const char* expected;
  } cases[] = {{-1, "C:\\A\\"}, {6, "C:\\BB\\"}, {13, ""}, {14, ""}, {-2, ""}, {INT32_MIN, ""}};
  for (const Case& c : cases)
    EXPECT_STREQ(ResolveDirectory(c.dirOffset), c.expected) << c.dirOffset;
}

}  // namespace
