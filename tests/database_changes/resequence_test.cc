// ResequenceDatabase and the completion of an interrupted one: the files in
// name order afterwards, the scratch files reused, and every failure either
// leaving the database as it was or finished by the next open.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/history_database.h"
#include "database/resequence.h"
#include "tests/database_changes/history_fixture.h"

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using ::testing::ElementsAre;

class ResequenceTest : public HistoryTest {
 protected:
  // Added out of order; two long names share their first eight characters.
  void AddEntries() {
    for (size_t i = 0; i < kNames.size(); ++i) {
      MakeFile(kNames[i], "TXT", 200 + i);
      ASSERT_EQ(Add(kNames[i]), 0);
    }
  }

  int32_t Resequence() { return ResequenceDatabase(nullptr, home_.c_str()); }

  // What the dialog does after a resequencing, with the recovery first.
  bool CloseAndReopen() {
    CloseDatabase();
    if (CompleteInterruptedResequence(home_.c_str()) != 0) return false;
    return OpenDatabase(home_.c_str()) == 0;
  }

  // The files hold the entries in name order, each with its own statistics,
  // and the loaded table numbers every entry by its place.
  void ExpectResequenced(const std::vector<std::string>& sortedNames) {
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), sortedNames.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].name, sortedNames[i]) << "record " << i;
      EXPECT_TRUE(SameStats(stored[i].stats, madeFiles_[stored[i].name])) << stored[i].name;
    }
    std::vector<TableSlot> table = Table();
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].recordIndex, static_cast<int32_t>(i)) << table[i].name;
    }
  }

  bool MarkerExists() const { return testsupport::Exists(File(kResequenceMarkerName)); }

  const std::vector<std::string> kNames = {"MIKE", "HOLIDAYPHOTOS", "ALPHA", "HOLIDAYPHOTO",
                                           "ZULU", "HOLIDAYP",      "BRAVO"};
  const std::vector<std::string> kSorted = {"ALPHA",         "BRAVO", "HOLIDAYP", "HOLIDAYPHOTO",
                                            "HOLIDAYPHOTOS", "MIKE",  "ZULU"};
};

TEST_F(ResequenceTest, AnEmptyHistoryRewritesNothing) {
  const auto before = Snapshot();
  EXPECT_EQ(Resequence(), 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(testsupport::Exists(File("compfile.tmp")));
  EXPECT_TRUE(testsupport::Exists(File("misfile.tmp")));
  EXPECT_FALSE(MarkerExists());
  ASSERT_TRUE(CloseAndReopen());
  EXPECT_EQ(historyDatabase.entryCount, 0);
}

TEST_F(ResequenceTest, RewritesBothFilesInNameOrder) {
  AddEntries();
  const auto before = Snapshot();
  EXPECT_EQ(Resequence(), 1);
  EXPECT_TRUE(messages_.ids().empty());
  EXPECT_FALSE(MarkerExists());
  const auto after = Snapshot();
  for (const char* untouched : {"compfile.idx", "compfile.ext", "compfile.dir"}) {
    EXPECT_EQ(after.at(untouched), before.at(untouched)) << untouched;
  }
  ASSERT_TRUE(CloseAndReopen());
  EXPECT_EQ(TableNames(), kSorted);
  ExpectResequenced(kSorted);
}

TEST_F(ResequenceTest, StaleScratchFilesAreReusedNotTruncated) {
  AddEntries();
  const std::string staleData(20 * kHistoryRecordSize, 'J');
  const std::string staleStats(20 * kFileStatsRecordSize, 'J');
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.tmp"), staleData));
  ASSERT_TRUE(testsupport::WriteBytes(File("misfile.tmp"), staleStats));
  EXPECT_EQ(Resequence(), 1);
  const std::string scratch = testsupport::ReadBytes(File("compfile.tmp"));
  ASSERT_EQ(scratch.size(), staleData.size());
  const size_t used = kNames.size() * kHistoryRecordSize;
  EXPECT_EQ(scratch.substr(used), staleData.substr(used));
  EXPECT_EQ(scratch.substr(0, 5), "ALPHA");
  EXPECT_EQ(testsupport::ReadBytes(File("misfile.tmp")).size(), staleStats.size());
  ASSERT_TRUE(CloseAndReopen());
  ExpectResequenced(kSorted);
}

TEST_F(ResequenceTest, RunsTwiceInOneRun) {
  AddEntries();
  EXPECT_EQ(Resequence(), 1);
  ASSERT_TRUE(CloseAndReopen());
  MakeFile("AARDVARK", "TXT", 77);
  ASSERT_EQ(Add("AARDVARK"), 0);
  ASSERT_EQ(Delete("MIKE"), 0);
  EXPECT_EQ(Resequence(), 1);
  ASSERT_TRUE(CloseAndReopen());
  std::vector<std::string> expected = kSorted;
  expected.erase(std::find(expected.begin(), expected.end(), "MIKE"));
  expected.insert(expected.begin(), "AARDVARK");
  EXPECT_EQ(TableNames(), expected);
  ExpectResequenced(expected);
}

TEST_F(ResequenceTest, HistoriesLargerThanOneChunkComeOutWhole) {
  FreshHome(false, /*open=*/false);
  std::vector<StoredEntry> entries;
  std::vector<std::string> sorted;
  for (int i = 1300; i > 0; --i) {  // in reverse name order
    StoredEntry entry;
    entry.name = "E" + std::to_string(100000 + i);
    if (i % 3 == 0) entry.name += "LONGTAIL";
    entry.ext = "DAT";
    entry.stats.fileSize = static_cast<uint32_t>(i);
    entry.stats.creationDate = 20260000 + i;
    madeFiles_[entry.name] = entry.stats;
    entries.push_back(entry);
    sorted.push_back(entry.name);
  }
  std::reverse(sorted.begin(), sorted.end());
  ASSERT_TRUE(WriteHistoryFiles(home_, entries));
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(Resequence(), 1);
  ASSERT_TRUE(CloseAndReopen());
  ExpectResequenced(sorted);
}

struct ResequenceFailure {
  const char* what;
  Kind kind;
  int call;
  int message;
  bool secondPassBegun;  // the marker was written: the next open finishes
};

// For seven entries (one chunk) the calls, in order: the opens of the two
// scratch files; per entry the reads of its record and statistics; the
// writes of the two scratch files; the reads of the first and the last
// entry, which the marker names; the marker; then the second pass: read and
// write of the records, read and write of the statistics. Each read and
// write is preceded by its seek.
const ResequenceFailure kResequenceFailures[] = {
    {"reading a record", Kind::kRead, 1, 12, false},
    {"reading statistics", Kind::kRead, 4, 18, false},
    {"writing compfile.tmp", Kind::kWrite, 1, 11, false},
    {"writing misfile.tmp", Kind::kWrite, 2, 19, false},
    {"positioning in misfile.tmp", Kind::kSeek, 16, 19, false},
    {"writing the marker", Kind::kWrite, 3, 11, false},
    {"creating the marker", Kind::kOpen, 3, 5, false},
    {"reading the first record for the marker", Kind::kRead, 15, 12, false},
    {"reading the first statistics for the marker", Kind::kRead, 16, 18, false},
    {"reading the last record for the marker", Kind::kRead, 17, 12, false},
    {"reading the last statistics for the marker", Kind::kRead, 18, 18, false},
    {"reading compfile.tmp back", Kind::kRead, 19, 12, true},
    {"writing compfile.dat", Kind::kWrite, 4, 11, true},
    {"writing compfile.mis", Kind::kWrite, 5, 19, true},
};

TEST_F(ResequenceTest, AFailedPassIsReportedAndNothingIsLost) {
  for (const ResequenceFailure& failure : kResequenceFailures) {
    SCOPED_TRACE(failure.what);
    FreshHome();
    AddEntries();
    const auto before = Snapshot();
    os::fault::Reset();
    os::fault::Arm(failure.kind, failure.call, Mode::kOnce);
    EXPECT_EQ(Resequence(), 1);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAre(failure.message));
    EXPECT_EQ(MarkerExists(), failure.secondPassBegun);
    if (!failure.secondPassBegun) {
      EXPECT_EQ(Snapshot(), before);
    }
    ASSERT_TRUE(CloseAndReopen());
    EXPECT_FALSE(MarkerExists());
    EXPECT_EQ(TableNames(), kSorted);
    if (failure.secondPassBegun) {
      ExpectResequenced(kSorted);
    } else {
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(ResequenceTest, AScratchFileThatCannotBeOpenedStopsEverything) {
  for (int call : {1, 2}) {
    SCOPED_TRACE(call);
    FreshHome();
    AddEntries();
    const auto before = Snapshot();
    os::fault::Arm(Kind::kOpen, call, Mode::kOnce);
    EXPECT_EQ(Resequence(), 1);
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAre(kDataOpenError));
    EXPECT_EQ(Snapshot(), before);
  }
}

class InterruptedResequenceTest : public ResequenceTest {
 protected:
  // A database whose first pass finished: the scratch files hold the
  // entries in name order, the database files still in added order.
  void SetUpInterrupted() {
    AddEntries();
    CloseDatabase();
    std::vector<StoredEntry> sorted = ReadStoredHistory(home_);
    std::sort(sorted.begin(), sorted.end(),
              [](const StoredEntry& a, const StoredEntry& b) { return a.name < b.name; });
    // Build the scratch files by hand: records as stored, in sorted order.
    const std::string data = testsupport::ReadBytes(File("compfile.dat"));
    const std::string stats = testsupport::ReadBytes(File("compfile.mis"));
    std::string scratchData, scratchStats;
    for (const StoredEntry& entry : sorted) {
      size_t i = std::find(kNames.begin(), kNames.end(), entry.name) - kNames.begin();
      scratchData += data.substr(i * kHistoryRecordSize, kHistoryRecordSize);
      scratchStats += stats.substr(i * kFileStatsRecordSize, kFileStatsRecordSize);
    }
    ASSERT_TRUE(testsupport::WriteBytes(File("compfile.tmp"), scratchData));
    ASSERT_TRUE(testsupport::WriteBytes(File("misfile.tmp"), scratchStats));
    before_ = Snapshot();
  }

  std::map<std::string, std::string> before_;
};

TEST_F(InterruptedResequenceTest, AMarkerWithItsCountIsFinished) {
  SetUpInterrupted();
  ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName),
                                      EncodeCountBytes(static_cast<int32_t>(kNames.size()))));
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
  EXPECT_FALSE(MarkerExists());
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ExpectResequenced(kSorted);
}

// The load reads a short index's missing bytes as 0, so a one-byte index
// holds the history's count: the marker for it is this history's and is
// finished, never dropped over half-rewritten record files.
TEST_F(InterruptedResequenceTest, AShortIndexHoldsTheCountTheLoadReads) {
  SetUpInterrupted();
  const int32_t count = static_cast<int32_t>(kNames.size());
  ASSERT_TRUE(
      testsupport::WriteBytes(File("compfile.idx"), std::string(1, static_cast<char>(count))));
  ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName), EncodeCountBytes(count)));
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
  EXPECT_FALSE(MarkerExists());
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ExpectResequenced(kSorted);
}

TEST_F(InterruptedResequenceTest, AMarkerWithoutACountIsDroppedUntouched) {
  SetUpInterrupted();
  ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName), std::string("\x07\x00", 2)));
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(InterruptedResequenceTest, NoMarkerMeansNothingToDo) {
  SetUpInterrupted();
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(InterruptedResequenceTest, ScratchFilesShorterThanTheMarkerSaysAreNotCopied) {
  SetUpInterrupted();
  ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName),
                                      EncodeCountBytes(static_cast<int32_t>(kNames.size()))));
  for (const char* scratch : {"compfile.tmp", "misfile.tmp"}) {
    std::string bytes = testsupport::ReadBytes(File(scratch));
    ASSERT_TRUE(testsupport::WriteBytes(File(scratch), bytes.substr(0, bytes.size() - 1)));
  }
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 5);
  EXPECT_TRUE(MarkerExists());
  EXPECT_EQ(Snapshot(), before_);
}

// A marker left beside another history (its count is not the one in
// compfile.idx) vouches for scratch files that are not this history's: it is
// dropped and nothing is copied, even where the scratch files are long enough.
TEST_F(InterruptedResequenceTest, AMarkerWhoseCountIsNotTheHistorysIsDroppedUnused) {
  const int32_t size = static_cast<int32_t>(kNames.size());
  for (int32_t count : {size - 1, size + 1, 1}) {
    SCOPED_TRACE(count);
    FreshHome();
    SetUpInterrupted();
    for (const auto& scratch : {std::make_pair("compfile.tmp", kHistoryRecordSize),
                                std::make_pair("misfile.tmp", kFileStatsRecordSize)}) {
      std::string bytes = testsupport::ReadBytes(File(scratch.first));
      bytes += bytes.substr(0, scratch.second);  // room for a larger count
      ASSERT_TRUE(testsupport::WriteBytes(File(scratch.first), bytes));
    }
    ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName), EncodeCountBytes(count)));
    EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
    EXPECT_FALSE(MarkerExists());
    EXPECT_EQ(Snapshot(), before_);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    ExpectTableMatchesFiles();
  }
}

TEST_F(InterruptedResequenceTest, AFailedCompletionKeepsTheMarkerForTheNextTry) {
  SetUpInterrupted();
  ASSERT_TRUE(testsupport::WriteBytes(File(kResequenceMarkerName),
                                      EncodeCountBytes(static_cast<int32_t>(kNames.size()))));
  os::fault::Arm(Kind::kWrite, 2, Mode::kOnce);  // the statistics
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 19);
  os::fault::Reset();
  EXPECT_TRUE(MarkerExists());
  EXPECT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
  EXPECT_FALSE(MarkerExists());
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ExpectResequenced(kSorted);
}

}  // namespace
}  // namespace changes
