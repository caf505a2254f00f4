// DeleteEntry: the gap closed in compfile.dat and compfile.mis, the table
// renumbered and compacted, and every failure part-way leaving the files
// loadable, the table in step with them, and nothing lost but the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "database/history_database.h"
#include "tests/database_changes/history_fixture.h"

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using ::testing::ElementsAre;

class DeleteEntryTest : public HistoryTest {
 protected:
  // Adds real files in this order (so record i is kNames[i]), each with its
  // own size.
  void AddFiveEntries() {
    for (size_t i = 0; i < kNames.size(); ++i) {
      MakeFile(kNames[i], "TXT", 100 + i);
      ASSERT_EQ(Add(kNames[i]), 0);
    }
  }

  // Every stored entry carries the statistics of its own file.
  void ExpectStatisticsBesideRecords(const std::vector<StoredEntry>& stored) {
    for (const StoredEntry& entry : stored) {
      EXPECT_TRUE(SameStats(entry.stats, madeFiles_[entry.name])) << entry.name;
    }
  }

  const std::vector<std::string> kNames = {"DELTA", "ALPHA", "ECHOLONGNAME", "CHARLIE", "BRAVO"};
};

TEST_F(DeleteEntryTest, EntriesBehindTheDeletedRecordMoveDownOnePlace) {
  AddFiveEntries();
  const auto sizesBefore = Snapshot();
  ASSERT_EQ(Delete("ECHOLONGNAME"), 0);
  EXPECT_TRUE(messages_.ids().empty());

  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "BRAVO", "CHARLIE", "DELTA"));
  std::map<std::string, int32_t> indexOf;
  for (const TableSlot& slot : Table()) indexOf[slot.name] = slot.recordIndex;
  EXPECT_EQ(indexOf["DELTA"], 0);  // before the gap: unchanged
  EXPECT_EQ(indexOf["ALPHA"], 1);
  EXPECT_EQ(indexOf["CHARLIE"], 2);  // behind it: one lower
  EXPECT_EQ(indexOf["BRAVO"], 3);
  ExpectTableMatchesFiles();
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  ExpectStatisticsBesideRecords(stored);

  // Nothing is shortened: the last record now stands beyond the count too.
  for (const auto& file : Snapshot()) {
    EXPECT_EQ(file.second.size(), sizesBefore.at(file.first).size()) << file.first;
  }
  ASSERT_TRUE(Reopen());
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "BRAVO", "CHARLIE", "DELTA"));
  ExpectTableMatchesFiles();
}

TEST_F(DeleteEntryTest, DeletingTheLastRecordMovesNothing) {
  AddFiveEntries();
  const std::string dataBefore = testsupport::ReadBytes(File("compfile.dat"));
  const std::string statsBefore = testsupport::ReadBytes(File("compfile.mis"));
  ASSERT_EQ(Delete("BRAVO"), 0);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.dat")), dataBefore);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.mis")), statsBefore);
  EXPECT_EQ(DecodeCountBytes(testsupport::ReadBytes(File("compfile.idx"))), 4);
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "CHARLIE", "DELTA", "ECHOLONGNAME"));
  ExpectTableMatchesFiles();
}

TEST_F(DeleteEntryTest, DeletingTheOnlyEntryLeavesAnEmptyHistory) {
  MakeFile("SOLO", "TXT", 9);
  ASSERT_EQ(Add("SOLO"), 0);
  ASSERT_EQ(Delete("SOLO"), 0);
  EXPECT_EQ(historyDatabase.entryCount, 0);
  EXPECT_EQ(DecodeCountBytes(testsupport::ReadBytes(File("compfile.idx"))), 0);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.dat")).size(), kHistoryRecordSize);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(historyDatabase.entryCount, 0);
}

TEST_F(DeleteEntryTest, ANameNotInTheHistoryChangesNothing) {
  struct Case {
    const char* what;
    bool filled;
    const char* name;
  };
  const Case cases[] = {
      {"empty history", false, "ALPHA"},
      {"unknown name", true, "ZULU"},
      {"short name of a long entry", true, "ECHOLONG"},
      {"long name with another tail", true, "ECHOLONGNAMES"},
      {"empty name", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHome();
    if (c.filled) AddFiveEntries();
    const auto before = Snapshot();
    const std::vector<std::string> tableBefore = TableNames();
    EXPECT_EQ(Delete(c.name), 1);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(TableNames(), tableBefore);
    EXPECT_TRUE(messages_.ids().empty());
  }
}

TEST_F(DeleteEntryTest, EveryRemainingEntryIsFoundAtItsNewRecord) {
  AddFiveEntries();
  ASSERT_EQ(Delete("DELTA"), 0);  // record 0: every other record moves
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  for (const char* name : {"ALPHA", "ECHOLONGNAME", "CHARLIE", "BRAVO"}) {
    EntryBuffer entry = MakeEntry(name);
    ASSERT_EQ(GetRecordIndex(&entry), 0) << name;
    EXPECT_EQ(stored[entry.recordIndex].name, name);
  }
  ExpectStatisticsBesideRecords(stored);
  EXPECT_EQ(stored.size(), 4u);
}

struct DeleteFailure {
  const char* what;
  Kind kind;
  int call;
  Mode mode;
  int message;
  bool entryStays;       // the deleted entry is still in the history
  const char* twice;     // the entry that stands twice, or ""
  bool statsStayBeside;  // every record has its own statistics
};

// Deleting DELTA (record 0 of 5). The calls of the deletion, in order: the
// read of record 0; the reads of records 1..4 and of their statistics, one
// block each; per moved record i = 1..4 the writes at i - 1 (data, then
// statistics); the count. Each read and write is preceded by its seek.
const DeleteFailure kDeleteFailures[] = {
    {"first read of the data file", Kind::kRead, 1, Mode::kOnce, 12, true, "", true},
    {"reading the records to move", Kind::kRead, 2, Mode::kOnce, 12, true, "", true},
    {"reading their statistics", Kind::kRead, 3, Mode::kOnce, 19, true, "", true},
    {"positioning for their statistics", Kind::kSeek, 3, Mode::kOnce, 19, true, "", true},
    {"writing the first record", Kind::kWrite, 1, Mode::kOnce, 12, true, "", true},
    {"writing the first statistics", Kind::kWrite, 2, Mode::kOnce, 12, true, "", true},
    {"second record", Kind::kWrite, 3, Mode::kOnce, 12, false, "ALPHA", true},
    {"second statistics", Kind::kWrite, 4, Mode::kOnce, 12, false, "ALPHA", true},
    {"positioning for the third record", Kind::kSeek, 8, Mode::kOnce, 12, false, "ECHOLONGNAME",
     true},
    {"last statistics", Kind::kWrite, 8, Mode::kOnce, 12, false, "CHARLIE", true},
    {"the count", Kind::kWrite, 9, Mode::kOnce, 1, false, "BRAVO", true},
    {"positioning for the count", Kind::kSeek, 12, Mode::kOnce, 1, false, "BRAVO", true},
    // Writes cut short half-way: the place they were writing gets back what
    // it held, so no record or statistics read as a mix of two.
    {"a torn first record", Kind::kWrite, 1, Mode::kTornOnce, 12, true, "", true},
    {"a torn second record", Kind::kWrite, 3, Mode::kTornOnce, 12, false, "ALPHA", true},
    {"torn second statistics", Kind::kWrite, 4, Mode::kTornOnce, 12, false, "ALPHA", true},
    {"torn last statistics", Kind::kWrite, 8, Mode::kTornOnce, 12, false, "CHARLIE", true},
    // The put-back write fails too: the copy at place 1 keeps ALPHA's
    // statistics under ECHOLONGNAME's record.
    {"second statistics and everything after", Kind::kWrite, 4, Mode::kFromThenOn, 12, false,
     "ECHOLONGNAME", false},
};

TEST_F(DeleteEntryTest, AFailurePartWayKeepsEveryOtherEntryAndTheTableInStep) {
  for (const DeleteFailure& failure : kDeleteFailures) {
    SCOPED_TRACE(failure.what);
    FreshHome();
    AddFiveEntries();
    os::fault::Reset();
    os::fault::Arm(failure.kind, failure.call, failure.mode);
    EXPECT_EQ(Delete("DELTA"), 1);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAre(failure.message));

    // The table now says what the files say, and lookups land on records
    // of the right name.
    ASSERT_TRUE(historyDatabase.isOpen);
    ExpectTableMatchesFiles();
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    std::multiset<std::string> names;
    for (const StoredEntry& entry : stored) names.insert(entry.name);
    for (const std::string& name : kNames) {
      size_t expected = name == "DELTA" ? (failure.entryStays ? 1 : 0) : 1;
      if (name == failure.twice) expected = 2;
      EXPECT_EQ(names.count(name), expected) << name;
    }
    if (failure.statsStayBeside) {
      ExpectStatisticsBesideRecords(stored);
    }
    // Whatever copy a name has, one of them carries its own statistics.
    for (const std::string& name : names) {
      EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const StoredEntry& entry) {
        return entry.name == name && SameStats(entry.stats, madeFiles_[name]);
      })) << name;
    }
    ASSERT_TRUE(Reopen());
    ExpectTableMatchesFiles();
  }
}

TEST_F(DeleteEntryTest, AFailedReadOfALaterBlockKeepsWhatWasMoved) {
  // Deleting record 0 of 1200 reads the records to move in blocks of 512;
  // the second block's reads (data, then statistics) fail after the whole
  // first block has moved down.
  const std::pair<int, int> readAndMessage[] = {{4, 12}, {5, 19}};
  for (const auto& failure : readAndMessage) {
    SCOPED_TRACE(failure.first);
    FreshHome(false, /*open=*/false);
    std::vector<StoredEntry> entries = MakeSyntheticHistory(1200);
    entries[0].name = "FIRST";  // short: its lookup reads no tails
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    os::fault::Arm(Kind::kRead, failure.first, Mode::kOnce);
    EXPECT_EQ(Delete("FIRST"), 1);
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAre(failure.second));
    ExpectTableMatchesFiles();
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), entries.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      // Places 0..511 hold records 1..512; from 512 on all is as it was.
      const StoredEntry& expected = entries[i < 512 ? i + 1 : i];
      EXPECT_EQ(stored[i].name, expected.name) << i;
      EXPECT_TRUE(SameStats(stored[i].stats, expected.stats)) << i;
    }
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(historyDatabase.entryCount, 1200);
  }
}

TEST_F(DeleteEntryTest, ACountThatCannotBeWrittenAfterNoMoveChangesNothing) {
  AddFiveEntries();
  const auto before = Snapshot();
  const std::vector<std::string> tableBefore = TableNames();
  os::fault::Arm(Kind::kWrite, 1, Mode::kOnce);  // BRAVO is last: the count is the only write
  EXPECT_EQ(Delete("BRAVO"), 1);
  os::fault::Reset();
  EXPECT_THAT(messages_.ids(), ElementsAre(kIndexAccessError));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(TableNames(), tableBefore);
  ExpectTableMatchesFiles();
}

TEST_F(DeleteEntryTest, TheDuplicateLeftByAFailureCanBeDeletedAfterwards) {
  AddFiveEntries();
  os::fault::Arm(Kind::kWrite, 9, Mode::kOnce);  // the count
  ASSERT_EQ(Delete("DELTA"), 1);
  os::fault::Reset();
  ASSERT_EQ(historyDatabase.entryCount, 5);
  ASSERT_EQ(Delete("BRAVO"), 0);
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "BRAVO", "CHARLIE", "ECHOLONGNAME"));
  ASSERT_TRUE(Reopen());
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "BRAVO", "CHARLIE", "ECHOLONGNAME"));
  ExpectStatisticsBesideRecords(ReadStoredHistory(home_));
}

}  // namespace
}  // namespace changes
