// DeleteEntry: the gap closed in compfile.dat and compfile.mis, the table
// renumbered and compacted, and every failure part-way leaving the files
// loadable, the table in step with them, and nothing lost but the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "database/delete_journal.h"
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
  bool deleted;  // the reopen finished the deletion from its journal
};

// Deleting DELTA (record 0 of 5) moves its four successors as one
// journalled block. Its calls, in order: the reads of the deleted record and
// its statistics; the read of record 0 again and the block's reads (data,
// statistics); the count forced onto the disk; the journal created, written
// and forced; the block's writes (data, statistics); both files forced; the
// lower count written and forced; the journal removed. A failure before the
// block's first write changes nothing and is reported; from it on the
// journal stays and the reopen that follows finishes the deletion, which
// has then not failed.
const DeleteFailure kDeleteFailures[] = {
    {"reading the deleted record", Kind::kRead, 1, Mode::kOnce, 12, false},
    {"reading its statistics", Kind::kRead, 2, Mode::kOnce, 19, false},
    {"reading the records to move", Kind::kRead, 4, Mode::kOnce, 12, false},
    {"reading their statistics", Kind::kRead, 5, Mode::kOnce, 19, false},
    {"forcing the count read", Kind::kFlush, 1, Mode::kOnce, 1, false},
    {"creating the journal", Kind::kOpen, 1, Mode::kOnce, 12, false},
    {"writing the journal", Kind::kWrite, 1, Mode::kOnce, 12, false},
    {"a torn journal", Kind::kWrite, 1, Mode::kTornOnce, 12, false},
    {"forcing the journal", Kind::kFlush, 2, Mode::kOnce, 12, false},
    {"writing the block", Kind::kWrite, 2, Mode::kOnce, 0, true},
    {"a torn block", Kind::kWrite, 2, Mode::kTornOnce, 0, true},
    {"writing the block's statistics", Kind::kWrite, 3, Mode::kOnce, 0, true},
    {"torn statistics", Kind::kWrite, 3, Mode::kTornOnce, 0, true},
    {"forcing the records", Kind::kFlush, 3, Mode::kOnce, 0, true},
    {"writing the count", Kind::kWrite, 4, Mode::kOnce, 0, true},
    {"forcing the count", Kind::kFlush, 5, Mode::kOnce, 0, true},
};

TEST_F(DeleteEntryTest, AFailurePartWayKeepsEveryOtherEntryAndTheTableInStep) {
  for (const DeleteFailure& failure : kDeleteFailures) {
    SCOPED_TRACE(failure.what);
    FreshHome();
    AddFiveEntries();
    os::fault::Reset();
    os::fault::Arm(failure.kind, failure.call, failure.mode);
    EXPECT_EQ(Delete("DELTA"), failure.deleted ? 0 : 1);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    if (failure.message != 0) {
      EXPECT_THAT(messages_.ids(), ElementsAre(failure.message));
    } else {
      EXPECT_TRUE(messages_.ids().empty());  // the reopen finished it
    }

    // The table says what the files say, every entry once with its own
    // statistics, and no journal is left.
    ASSERT_TRUE(historyDatabase.isOpen);
    ExpectTableMatchesFiles();
    EXPECT_FALSE(testsupport::Exists(File(kDeleteJournalName)));
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    std::multiset<std::string> names;
    for (const StoredEntry& entry : stored) names.insert(entry.name);
    for (const std::string& name : kNames) {
      const size_t expected = name == "DELTA" && failure.deleted ? 0 : 1;
      EXPECT_EQ(names.count(name), expected) << name;
    }
    ExpectStatisticsBesideRecords(stored);
    for (const StoredEntry& entry : stored) {
      EXPECT_TRUE(SameStats(entry.stats, madeFiles_[entry.name])) << entry.name;
    }
    ASSERT_TRUE(Reopen());
    ExpectTableMatchesFiles();
  }
}

TEST_F(DeleteEntryTest, AFailedReadOfALaterBlockIsFinishedByTheReopen) {
  // Deleting record 0 of 1200 moves blocks of 512; the second block's reads
  // (data, then statistics) fail after the whole first block has moved
  // down: the journal stays and the reopen moves the rest, unreported.
  const int reads[] = {6, 7};
  for (int read : reads) {
    SCOPED_TRACE(read);
    FreshHome(false, /*open=*/false);
    std::vector<StoredEntry> entries = MakeSyntheticHistory(1200);
    entries[0].name = "FIRST";  // short: its lookup reads no tails
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    os::fault::Arm(Kind::kRead, read, Mode::kOnce);
    EXPECT_EQ(Delete("FIRST"), 0);
    os::fault::Reset();
    EXPECT_TRUE(messages_.ids().empty());
    ExpectTableMatchesFiles();
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), entries.size() - 1);
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].name, entries[i + 1].name) << i;
      EXPECT_TRUE(SameStats(stored[i].stats, entries[i + 1].stats)) << i;
    }
    EXPECT_FALSE(testsupport::Exists(File(kDeleteJournalName)));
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

TEST_F(DeleteEntryTest, ACountThatCannotBeWrittenIsLoweredByTheReopen) {
  AddFiveEntries();
  os::fault::Arm(Kind::kWrite, 4, Mode::kOnce);  // the count, after the journal and the block
  ASSERT_EQ(Delete("DELTA"), 0);
  os::fault::Reset();
  EXPECT_TRUE(messages_.ids().empty());
  ASSERT_EQ(historyDatabase.entryCount, 4);
  ASSERT_EQ(Delete("BRAVO"), 0);
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "CHARLIE", "ECHOLONGNAME"));
  ASSERT_TRUE(Reopen());
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "CHARLIE", "ECHOLONGNAME"));
  ExpectStatisticsBesideRecords(ReadStoredHistory(home_));
}

}  // namespace
}  // namespace changes
