// The failures met while an open finishes an interrupted deletion or
// resequencing: whichever call fails, the open reports it with the id of that
// step, leaves the journal or marker in place, and the next open finishes
// the same history; a journal whose blocks cannot belong to the history is
// dropped without touching it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "database/history_database.h"
#include "database/delete_journal.h"
#include "database/resequence.h"
#include "tests/database_changes/history_fixture.h"

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using Files = std::map<std::string, std::string>;

constexpr Kind kKinds[] = {Kind::kOpen, Kind::kRead, Kind::kWrite, Kind::kSeek, Kind::kAlloc};

using testsupport::KindName;

// Record 0 of 1200 has three blocks behind it: 512, 512 and 175 records.
constexpr int32_t kHistorySize = 1200;
constexpr char kFirstName[] = "FIRST";

const char* const kFileNames[] = {"compfile.dat",        "compfile.idx", "compfile.ext",
                                  "compfile.dir",        "compfile.mis", kDeleteJournalName,
                                  kResequenceMarkerName, "compfile.tmp", "misfile.tmp"};

// One row of a table of the calls a recovery makes in order: the `call`th
// call of `kind` fails, and the open returns `result`.
struct FailingStep {
  const char* what;
  Kind kind;
  int call;
  int32_t result;
};

// Every file of a home that an open may read or change ("" when absent).
Files FilesIn(const std::string& home) {
  Files files;
  for (const char* name : kFileNames) {
    std::string path = testsupport::PathIn(home, name);
    files[name] = testsupport::Exists(path) ? testsupport::ReadBytes(path) : "<absent>";
  }
  return files;
}

// Where two snapshots first differ (their bytes are too long to print).
::testing::AssertionResult SameBytes(const Files& actual, const Files& expected,
                                     const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string& a = actual.at(name);
    const std::string& e = expected.at(name);
    if (a == e) continue;
    size_t at = 0;
    while (at < a.size() && at < e.size() && a[at] == e[at]) ++at;
    return ::testing::AssertionFailure() << name << " differs from byte " << at << " (sizes "
                                         << a.size() << " and " << e.size() << ")";
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::string> kHistoryFiles = {"compfile.dat", "compfile.idx", "compfile.ext",
                                                "compfile.dir", "compfile.mis"};

class RecoveryErrorPathsTest : public HistoryTest {
 protected:
  void WriteFiles(const Files& files) {
    CloseDatabase();  // it holds compfile.idx against writers
    for (const auto& file : files) {
      std::string path = File(file.first.c_str());
      if (file.second == "<absent>") {
        os::RemoveFile(path.c_str());
      } else {
        ASSERT_TRUE(testsupport::WriteBytes(path, file.second)) << file.first;
      }
    }
  }

  // The calls of each kind that one undisturbed open of `state` makes.
  std::map<Kind, int> CallsOfOpen(const Files& state) {
    WriteFiles(state);
    os::fault::Reset();
    EXPECT_EQ(OpenDatabase(home_.c_str()), 0);
    std::map<Kind, int> calls;
    for (Kind kind : kKinds) calls[kind] = os::fault::CallCount(kind);
    os::fault::Reset();
    CloseDatabase();
    return calls;
  }

  // Opens `state` with the n-th call of `kind` failing; the open's result.
  int32_t OpenFailing(const Files& state, Kind kind, int call) {
    WriteFiles(state);
    os::fault::Reset();
    os::fault::Arm(kind, call, Mode::kOnce);
    int32_t result = OpenDatabase(home_.c_str());
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    return result;
  }
};

// ---------------------------------------------------------------------------
// An interrupted deletion
// ---------------------------------------------------------------------------

class DeleteRecoveryTest : public RecoveryErrorPathsTest {
 protected:
  void SetUp() override {
    RecoveryErrorPathsTest::SetUp();
    std::vector<StoredEntry> entries = MakeSyntheticHistory(kHistorySize);
    entries[0].name = kFirstName;

    // The files after an undisturbed deletion of FIRST.
    CloseDatabase();
    std::string reference = MakeFreshHome("deleted");
    ASSERT_TRUE(WriteHistoryFiles(reference, entries));
    ASSERT_EQ(OpenDatabase(reference.c_str()), 0);
    EntryBuffer entry = MakeEntry(kFirstName);
    ASSERT_EQ(DeleteEntry(nullptr, &entry), 0);
    CloseDatabase();
    deleted_ = FilesIn(reference);
    countKept_ = deleted_;
    countKept_["compfile.idx"] = EncodeCountBytes(kHistorySize);

    // The first block's data moved, its statistics not, and the put-back
    // failed too: the journal is what ties the two files together again.
    FreshHome(false, /*open=*/false);
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    // The reload that follows fails too, so the database is left closed.
    os::fault::Arm(Kind::kWrite, 3, Mode::kFromThenOn);
    EXPECT_EQ(Delete(kFirstName), 2);
    os::fault::Reset();
    ASSERT_TRUE(testsupport::Exists(File(kDeleteJournalName)));
    CloseDatabase();
    interrupted_ = FilesIn(home_);
    messages_.Clear();
  }

  // The history opens as after the whole deletion (or, when only the
  // unchecked count write failed, with the count not yet lowered).
  void ExpectFinished(bool countMayBeKept) {
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    ExpectTableMatchesFiles();
    Files files = FilesIn(home_);
    EXPECT_EQ(files[kDeleteJournalName], "<absent>");
    if (countMayBeKept && files["compfile.idx"] == countKept_["compfile.idx"]) {
      EXPECT_TRUE(SameBytes(files, countKept_, kHistoryFiles));
    } else {
      EXPECT_TRUE(SameBytes(files, deleted_, kHistoryFiles));
    }
  }

  Files deleted_;
  Files countKept_;
  Files interrupted_;
};

TEST_F(DeleteRecoveryTest, EveryFailingCallLeavesTheJournalOrAFinishedDeletion) {
  const std::map<Kind, int> calls = CallsOfOpen(interrupted_);
  ASSERT_GT(calls.at(Kind::kWrite), 6);  // two blocks moved by the recovery
  int tried = 0;
  for (Kind kind : kKinds) {
    for (int call = 1; call <= calls.at(kind); ++call) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(call));
      int32_t result = OpenFailing(interrupted_, kind, call);
      EXPECT_TRUE(messages_.ids().empty());
      if (result != 0) {
        EXPECT_FALSE(historyDatabase.isOpen);
        // The open reports the failure: the recovery's ids or the load's.
        EXPECT_TRUE((std::set<int32_t>{1, 4, 5, 7, 8, 10, 11, 12, 15, 18, 19}.count(result)))
            << result;
      }
      ExpectFinished(kind == Kind::kWrite || kind == Kind::kSeek);
      ++tried;
    }
  }
  RecordProperty("failing_calls", tried);
}

TEST_F(DeleteRecoveryTest, EachStepOfTheRecoveryFailsWithItsOwnId) {
  // The recovery's calls in order: open the journal and read it whole, open
  // compfile.idx and read its count, open compfile.dat and compfile.mis,
  // read the places of the journalled block in both (does the journal
  // belong to these files?), write the journalled block again, then move
  // the second block as the deletion would (read data, read statistics,
  // journal, write data, write statistics). A read that fails says nothing
  // of the files: the journal stays.
  const FailingStep steps[] = {
      {"opening the journal", Kind::kOpen, 1, 5},
      {"reading the journal", Kind::kRead, 1, 12},
      {"opening compfile.idx", Kind::kOpen, 2, 10},
      {"reading the count", Kind::kRead, 2, 1},
      {"opening compfile.dat", Kind::kOpen, 3, 5},
      {"opening compfile.mis", Kind::kOpen, 4, 5},
      {"reading the block's places", Kind::kRead, 3, 12},
      {"reading the block's places of statistics", Kind::kRead, 4, 12},
      {"writing the journalled data again", Kind::kWrite, 1, 11},
      {"writing the journalled statistics again", Kind::kWrite, 2, 19},
      {"reading the next block's data", Kind::kRead, 5, 12},
      {"reading the next block's statistics", Kind::kRead, 6, 18},
      {"journalling the next block", Kind::kWrite, 3, 11},
      {"writing the next block's data", Kind::kWrite, 4, 11},
      {"writing the next block's statistics", Kind::kWrite, 5, 19},
  };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(OpenFailing(interrupted_, step.kind, step.call), step.result);
    EXPECT_FALSE(historyDatabase.isOpen);
    EXPECT_TRUE(testsupport::Exists(File(kDeleteJournalName)));
    ExpectFinished(false);
  }
}

// Blocks whose checksum is right but whose fields cannot describe a move of
// this history (only a faulty writer could make them): written back, they
// would land before the first record or past the count.
TEST_F(DeleteRecoveryTest, AJournalWhoseBlocksDoNotFitTheHistoryIsDroppedUntouched) {
  struct Case {
    const char* what;
    int32_t source;
    int32_t records;
  };
  const Case cases[] = {
      {"a block that starts at record 0", 0, 4},
      {"a block of no records", 1, 0},
      {"a block that reaches past the count", kHistorySize - 2, 5},
  };
  FreshHome(false, /*open=*/false);
  ASSERT_TRUE(WriteHistoryFiles(home_, MakeSyntheticHistory(kHistorySize)));
  const Files original = FilesIn(home_);
  const std::string data(8 * kHistoryRecordSize, 'D');
  const std::string stats(8 * kFileStatsRecordSize, 'S');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFiles(original);
    {
      DeleteJournal journal;
      ASSERT_TRUE(journal.Create(File(kDeleteJournalName).c_str()));
      DeleteJournalBlock block;
      block.sequence = 0;
      block.count = kHistorySize;
      block.source = c.source;
      block.records = c.records;
      block.data = reinterpret_cast<const unsigned char*>(data.data());
      block.stats = reinterpret_cast<const unsigned char*>(stats.data());
      ASSERT_TRUE(journal.Record(block));
    }
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    CloseDatabase();
    Files files = FilesIn(home_);
    EXPECT_EQ(files[kDeleteJournalName], "<absent>");
    EXPECT_TRUE(SameBytes(files, original, kHistoryFiles));
  }
}

// The first slot damaged, the second whole: the second block was journalled
// after the first had moved, so the recovery goes on from the second.
TEST_F(DeleteRecoveryTest, ADamagedFirstSlotBesideAWholeSecondOneIsFinishedFromTheSecond) {
  FreshHome(false, /*open=*/false);
  std::vector<StoredEntry> entries = MakeSyntheticHistory(kHistorySize);
  entries[0].name = kFirstName;
  ASSERT_TRUE(WriteHistoryFiles(home_, entries));
  Files files = FilesIn(home_);
  // Block 1 moved, block 2 journalled and cut short in the files: what a
  // deletion leaves when it dies before the second block's statistics.
  const std::string data = files["compfile.dat"];
  const std::string stats = files["compfile.mis"];
  std::string movedData = data;
  std::string movedStats = stats;
  for (int32_t i = 1; i <= 2 * kDeleteBlockRecords; ++i) {
    movedData.replace((i - 1) * kHistoryRecordSize, kHistoryRecordSize,
                      data.substr(i * kHistoryRecordSize, kHistoryRecordSize));
    if (i <= kDeleteBlockRecords) {
      movedStats.replace((i - 1) * kFileStatsRecordSize, kFileStatsRecordSize,
                         stats.substr(i * kFileStatsRecordSize, kFileStatsRecordSize));
    }
  }
  files["compfile.dat"] = movedData;
  files["compfile.mis"] = movedStats;
  WriteFiles(files);
  {
    DeleteJournal journal;
    ASSERT_TRUE(journal.Create(File(kDeleteJournalName).c_str()));
    for (int32_t block = 0; block < 2; ++block) {
      const int32_t source = 1 + block * kDeleteBlockRecords;
      const std::string blockData =
          data.substr(source * kHistoryRecordSize, kDeleteBlockRecords * kHistoryRecordSize);
      const std::string blockStats =
          stats.substr(source * kFileStatsRecordSize, kDeleteBlockRecords * kFileStatsRecordSize);
      DeleteJournalBlock recorded;
      recorded.sequence = block;
      recorded.count = kHistorySize;
      recorded.source = source;
      recorded.records = kDeleteBlockRecords;
      recorded.data = reinterpret_cast<const unsigned char*>(blockData.data());
      recorded.stats = reinterpret_cast<const unsigned char*>(blockStats.data());
      ASSERT_TRUE(journal.Record(recorded));
    }
  }
  std::string journalBytes = testsupport::ReadBytes(File(kDeleteJournalName));
  journalBytes[DeleteJournal::kHeaderSize + 7] ^= 0x20;
  ASSERT_TRUE(testsupport::WriteBytes(File(kDeleteJournalName), journalBytes));
  ExpectFinished(false);
}

// ---------------------------------------------------------------------------
// An interrupted resequencing
// ---------------------------------------------------------------------------

// More than one chunk, so the second pass can stop between chunks.
constexpr int32_t kResequenceSize = 700;

class ResequenceRecoveryTest : public RecoveryErrorPathsTest {
 protected:
  void SetUp() override {
    RecoveryErrorPathsTest::SetUp();
    const std::vector<StoredEntry> entries = MakeSyntheticHistory(kResequenceSize);

    // The files after an undisturbed resequencing.
    CloseDatabase();
    std::string reference = MakeFreshHome("resequenced");
    ASSERT_TRUE(WriteHistoryFiles(reference, entries));
    ASSERT_EQ(OpenDatabase(reference.c_str()), 0);
    os::fault::Reset();
    ASSERT_EQ(ResequenceDatabase(nullptr, reference.c_str()), 1);
    const int writes = os::fault::CallCount(Kind::kWrite);
    os::fault::Reset();
    CloseDatabase();
    resequenced_ = FilesIn(reference);
    ASSERT_EQ(resequenced_[kResequenceMarkerName], "<absent>");

    // The second pass stopped at its last write (the second chunk's
    // statistics): the marker stays, the database half rewritten.
    FreshHome(false, /*open=*/false);
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    original_ = FilesIn(home_);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    os::fault::Arm(Kind::kWrite, writes, Mode::kOnce);
    EXPECT_EQ(ResequenceDatabase(nullptr, home_.c_str()), 1);
    os::fault::Reset();
    EXPECT_EQ(messages_.ids(), std::vector<int>{19});
    CloseDatabase();
    interrupted_ = FilesIn(home_);
    ASSERT_NE(interrupted_[kResequenceMarkerName], "<absent>");
    ASSERT_NE(interrupted_["compfile.dat"], original_["compfile.dat"]);
    ASSERT_NE(interrupted_["compfile.mis"], resequenced_["compfile.mis"]);
    messages_.Clear();
  }

  void ExpectFinished() {
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    ExpectTableMatchesFiles();
    Files files = FilesIn(home_);
    EXPECT_EQ(files[kResequenceMarkerName], "<absent>");
    EXPECT_TRUE(SameBytes(files, resequenced_, kHistoryFiles));
  }

  Files original_;
  Files resequenced_;
  Files interrupted_;
};

TEST_F(ResequenceRecoveryTest, EveryFailingCallLeavesTheMarkerOrAFinishedCopy) {
  const std::map<Kind, int> calls = CallsOfOpen(interrupted_);
  int tried = 0;
  for (Kind kind : kKinds) {
    for (int call = 1; call <= calls.at(kind); ++call) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(call));
      int32_t result = OpenFailing(interrupted_, kind, call);
      EXPECT_TRUE(messages_.ids().empty());
      if (result != 0) {
        EXPECT_FALSE(historyDatabase.isOpen);
        EXPECT_TRUE((std::set<int32_t>{1, 4, 5, 7, 8, 10, 11, 12, 15, 18, 19}.count(result)))
            << result;
      }
      ExpectFinished();
      ++tried;
    }
  }
  RecordProperty("failing_calls", tried);
}

TEST_F(ResequenceRecoveryTest, EachStepOfTheCompletionFailsWithItsOwnId) {
  // The completion's calls in order: open the marker and read its count,
  // open compfile.idx and read the history's count, open both scratch files
  // and take their sizes, open compfile.dat and compfile.mis, read both
  // scratch files for their checksum, read the first and the last entry of
  // the history and of the scratch files, then per chunk read compfile.tmp,
  // write compfile.dat, read misfile.tmp, write compfile.mis.
  const FailingStep steps[] = {
      {"opening the marker", Kind::kOpen, 1, 5},
      {"reading the marker", Kind::kRead, 1, 5},
      {"opening compfile.idx", Kind::kOpen, 2, 10},
      {"positioning compfile.idx", Kind::kSeek, 2, 1},
      {"reading compfile.idx", Kind::kRead, 2, 1},
      {"opening compfile.tmp", Kind::kOpen, 3, 5},
      {"opening misfile.tmp", Kind::kOpen, 4, 5},
      {"taking the size of compfile.tmp", Kind::kSeek, 3, 5},
      {"opening compfile.dat", Kind::kOpen, 5, 5},
      {"opening compfile.mis", Kind::kOpen, 6, 5},
      {"reading compfile.tmp for its checksum", Kind::kRead, 3, 12},
      {"reading misfile.tmp for its checksum", Kind::kRead, 4, 18},
      {"reading the first record", Kind::kRead, 5, 12},
      {"reading the first statistics", Kind::kRead, 6, 18},
      {"reading the last record", Kind::kRead, 7, 12},
      {"reading the last statistics", Kind::kRead, 8, 18},
      {"reading the first scratch record", Kind::kRead, 9, 12},
      {"reading the last scratch statistics", Kind::kRead, 12, 18},
      {"reading compfile.tmp", Kind::kRead, 13, 12},
      {"writing compfile.dat", Kind::kWrite, 1, 11},
      {"reading misfile.tmp", Kind::kRead, 14, 18},
      {"writing compfile.mis", Kind::kWrite, 2, 19},
  };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(OpenFailing(interrupted_, step.kind, step.call), step.result);
    EXPECT_FALSE(historyDatabase.isOpen);
    EXPECT_TRUE(testsupport::Exists(File(kResequenceMarkerName)));
    ExpectFinished();
  }
}

// A marker that names its files is followed only when they bear it out:
// scratch files other than its own, a first or last entry that is neither
// as it was nor as the copy leaves it, or a marker cut short or damaged, and
// it is dropped with nothing copied, though the count is the history's.
TEST_F(ResequenceRecoveryTest, AMarkerTheFilesDoNotBearOutIsDroppedUnused) {
  // Record 1's place in the scratch file lies inside the checksum only.
  const size_t scratchByte = kHistoryRecordSize + 3;
  const size_t lastRecord = (kResequenceSize - 1) * kHistoryRecordSize;
  struct Damage {
    const char* what;
    std::function<void(Files*)> apply;
  };
  const Damage damages[] = {
      {"another history's scratch records",
       [&](Files* f) { (*f)["compfile.tmp"][scratchByte] ^= 0x01; }},
      {"another history's scratch statistics",
       [&](Files* f) { (*f)["misfile.tmp"][kFileStatsRecordSize + 1] ^= 0x01; }},
      {"a first record neither before nor after",
       [&](Files* f) { (*f)["compfile.dat"][2] = '#'; }},
      {"a last record neither before nor after",
       [&](Files* f) { (*f)["compfile.dat"][lastRecord + 1] = '#'; }},
      {"a marker cut short", [&](Files* f) { (*f)[kResequenceMarkerName].resize(50); }},
      {"a damaged marker", [&](Files* f) { (*f)[kResequenceMarkerName][20] ^= 0x40; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Files files = interrupted_;
    damage.apply(&files);
    WriteFiles(files);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    CloseDatabase();
    Files after = FilesIn(home_);
    EXPECT_EQ(after[kResequenceMarkerName], "<absent>");
    EXPECT_TRUE(SameBytes(after, files, kHistoryFiles));
  }
}

// A marker of the earliest layout, its count alone, is still finished.
TEST_F(ResequenceRecoveryTest, AMarkerOfTheCountAloneIsStillFinished) {
  Files files = interrupted_;
  files[kResequenceMarkerName] = EncodeCountBytes(kResequenceSize);
  WriteFiles(files);
  ExpectFinished();
}

// A marker's count of 0 (or a damaged one below it) vouches for no record.
TEST_F(ResequenceRecoveryTest, AMarkerWithoutRecordsIsDroppedAndCopiesNothing) {
  for (int32_t count : {0, -3}) {
    SCOPED_TRACE(count);
    Files files = original_;
    files[kResequenceMarkerName] = EncodeCountBytes(count);
    files["compfile.tmp"] = interrupted_["compfile.tmp"];
    files["misfile.tmp"] = interrupted_["misfile.tmp"];
    WriteFiles(files);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    CloseDatabase();
    Files after = FilesIn(home_);
    EXPECT_EQ(after[kResequenceMarkerName], "<absent>");
    EXPECT_TRUE(SameBytes(after, original_, kHistoryFiles));
  }
}

}  // namespace
}  // namespace changes
