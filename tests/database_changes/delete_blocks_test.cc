// Deleting in journalled blocks: the files end with the same bytes as when
// every record moves on its own, a failure inside a block leaves them as
// after the last whole block, and a process that dies at any write of the
// deletion, or of the recovery at the next open, leaves a history that
// opens with every entry beside its own statistics.
//
// The crashes run in GoogleTest death-test children, which start the test
// over: they take the parent's home and what to do from the environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/history_database.h"
#include "database/delete_journal.h"
#include "tests/database_changes/history_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix_drives.h"
#endif

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Record 0 of 1200 has three blocks behind it: 512, 512 and 175 records.
constexpr int32_t kHistorySize = 1200;
constexpr char kFirstName[] = "FIRST";

using Files = std::map<std::string, std::string>;

const char* const kHistoryFileNames[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                         "compfile.dir", "compfile.mis"};

Files FilesIn(const std::string& home) {
  Files files;
  for (const char* name : kHistoryFileNames) {
    files[name] = testsupport::ReadBytes(testsupport::PathIn(home, name));
  }
  return files;
}

// Equal files, or where the first of them differs (their bytes are too
// long to print).
::testing::AssertionResult SameFiles(const Files& actual, const Files& expected) {
  for (const auto& file : expected) {
    auto found = actual.find(file.first);
    const std::string bytes = found == actual.end() ? std::string() : found->second;
    if (bytes == file.second) continue;
    size_t at = 0;
    while (at < bytes.size() && at < file.second.size() && bytes[at] == file.second[at]) ++at;
    return ::testing::AssertionFailure() << file.first << " differs from byte " << at << " (sizes "
                                         << bytes.size() << " and " << file.second.size() << ")";
  }
  return ::testing::AssertionSuccess();
}

// `records` of `size` bytes moved down one place over record `deleted`, as
// a deletion from a history of `count` leaves them: each record read as far
// as the file holds it (zeros beyond) and written whole one place lower.
std::string MovedDown(std::string bytes, size_t size, int32_t deleted, int32_t count) {
  const size_t last = static_cast<size_t>(count);
  std::string padded = bytes;
  if (padded.size() < last * size) padded.resize(last * size, '\0');
  if (bytes.size() < (last - 1) * size) bytes.resize((last - 1) * size, '\0');
  for (size_t i = static_cast<size_t>(deleted); i + 1 < last; ++i) {
    bytes.replace(i * size, size, padded, (i + 1) * size, size);
  }
  return bytes;
}

// The files of a history of `count` after deleting record `deleted`.
Files Deleted(Files files, int32_t deleted, int32_t count) {
  files["compfile.dat"] = MovedDown(files["compfile.dat"], kHistoryRecordSize, deleted, count);
  files["compfile.mis"] = MovedDown(files["compfile.mis"], kFileStatsRecordSize, deleted, count);
  files["compfile.idx"] = EncodeCountBytes(count - 1);
  return files;
}

std::vector<StoredEntry> BlockHistory(int32_t size = kHistorySize) {
  std::vector<StoredEntry> entries = MakeSyntheticHistory(size);
  entries[0].name = kFirstName;  // short: its lookup reads no tails
  return entries;
}

// A table slot with everything the table keeps.
std::vector<std::string> TableDump() {
  std::vector<std::string> slots;
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t i = 0; i < historyDatabase.entryCount; ++i) {
    slots.push_back(std::string(table[i].name) + "@" + std::to_string(table[i].recordIndex) + "/" +
                    std::to_string(table[i].hasTail) + "/" +
                    std::to_string(table[i].locationClass));
  }
  return slots;
}

// What the files may hold after a deletion of record 0 that was stopped.
enum class Outcome {
  kUnchanged,        // nothing moved
  kFirstBlockMoved,  // records 1..512 one place down, the rest as it was
  kMovedCountKept,   // every record moved, the count not lowered
  kDeleted,          // the deletion is complete
};

std::vector<StoredEntry> Expected(const std::vector<StoredEntry>& entries, Outcome outcome) {
  std::vector<StoredEntry> expected;
  const size_t size = entries.size();
  for (size_t i = 0; i < size; ++i) {
    switch (outcome) {
      case Outcome::kUnchanged: expected.push_back(entries[i]); break;
      case Outcome::kFirstBlockMoved:
        expected.push_back(entries[i < kDeleteBlockRecords ? i + 1 : i]);
        break;
      case Outcome::kMovedCountKept: expected.push_back(entries[i + 1 < size ? i + 1 : i]); break;
      case Outcome::kDeleted:
        if (i + 1 < size) expected.push_back(entries[i + 1]);
        break;
    }
  }
  return expected;
}

std::vector<std::string> NamesAndStats(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> out;
  for (const StoredEntry& entry : entries) {
    out.push_back(entry.name + "|" + std::to_string(entry.stats.fileSize) + "|" +
                  std::to_string(entry.stats.creationDate));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Crash children
// ---------------------------------------------------------------------------

constexpr char kHomeVariable[] = "KESTROVA_BLOCKS_HOME";
constexpr char kDriveVariable[] = "KESTROVA_BLOCKS_DRIVE";
constexpr char kPlanVariable[] = "KESTROVA_BLOCKS_PLAN";

using testsupport::GetVariable;
using testsupport::SetVariable;

bool InCrashChild() { return !GetVariable(kPlanVariable).empty(); }

// In the child: "delete N" deletes FIRST and dies before its N-th write;
// "open N" opens the history and dies before the N-th write of the open.
[[noreturn]] void RunPlanFromEnvironment() {
  const std::string home = GetVariable(kHomeVariable);
#ifndef _WIN32
  os::posix::MapDrive('C', GetVariable(kDriveVariable).c_str(), os::DriveType::kFixed);
#endif
  char action[16] = {};
  int write = 0;
  if (std::sscanf(GetVariable(kPlanVariable).c_str(), "%15s %d", action, &write) != 2) {
    std::_Exit(4);
  }
  CloseDatabase();
  os::fault::Reset();
  if (std::string(action) == "delete") {
    if (OpenDatabase(home.c_str()) != 0) std::_Exit(3);
    os::fault::Arm(Kind::kWrite, write, Mode::kCrash);
    EntryBuffer entry = MakeEntry(kFirstName);
    DeleteEntry(nullptr, &entry);
  } else {
    os::fault::Arm(Kind::kWrite, write, Mode::kCrash);
    OpenDatabase(home.c_str());
  }
  std::_Exit(0);  // no crash: the plan asked for a write that never came
}

class DeleteBlocksTest : public HistoryTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HistoryTest::SetUp();
  }

  // A home holding `entries`, open unless told otherwise.
  std::string HomeWith(const std::vector<StoredEntry>& entries, bool open = true) {
    CloseDatabase();
    std::string home = MakeFreshHome("blocks");
    EXPECT_TRUE(WriteHistoryFiles(home, entries));
    if (open) {
      EXPECT_EQ(OpenDatabase(home.c_str()), 0);
    }
    return home;
  }

  // The files after an undisturbed deletion of FIRST, record 0.
  Files ReferenceDeletion(const std::vector<StoredEntry>& entries) {
    std::string home = HomeWith(entries, /*open=*/false);
    return Deleted(FilesIn(home), 0, static_cast<int32_t>(entries.size()));
  }

  std::string JournalPath() const { return File(kDeleteJournalName); }

  // Parent: the child runs `plan` on home_ and must die at its crash point.
  // Child: runs the plan its parent set (the parent's call of the same
  // index is the one that runs).
  void RunCrashChild(const std::string& plan) {
    const bool child = InCrashChild();
    if (!child) {
      CloseDatabase();
      SetVariable(kHomeVariable, home_);
      SetVariable(kDriveVariable, testsupport::HostPath("C:\\"));
      SetVariable(kPlanVariable, plan);
    }
    EXPECT_EXIT(RunPlanFromEnvironment(), ::testing::ExitedWithCode(os::fault::kCrashExitCode), "")
        << plan;
    if (!child) {
      SetVariable(kPlanVariable, "");
      SetVariable(kHomeVariable, "");
      SetVariable(kDriveVariable, "");
    }
  }

  // A crash child reaches here at the start of its test: it runs through
  // the test's crash points until its own, where it ends.
  bool RunAsCrashChild() {
    if (!InCrashChild()) return false;
    for (int point = 0; point < 10000; ++point) RunCrashChild("");
    return true;
  }

  void RestoreFiles(const Files& files) {
    CloseDatabase();  // it holds compfile.idx against writers
    for (const auto& file : files) {
      ASSERT_TRUE(testsupport::WriteBytes(File(file.first.c_str()), file.second));
    }
  }

  // The home opens as the next start would, with the files that `outcome`
  // says, byte for byte, and no journal left.
  void ExpectOpensAs(Outcome outcome) {
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    ExpectTableMatchesFiles();
    EXPECT_FALSE(testsupport::Exists(JournalPath()));
    Files files = FilesIn(home_);
    switch (outcome) {
      case Outcome::kUnchanged: EXPECT_TRUE(SameFiles(files, original_)); break;
      case Outcome::kDeleted: EXPECT_TRUE(SameFiles(files, deleted_)); break;
      case Outcome::kMovedCountKept: {
        Files expected = deleted_;
        expected["compfile.idx"] = original_["compfile.idx"];
        EXPECT_TRUE(SameFiles(files, expected));
        break;
      }
      case Outcome::kFirstBlockMoved: ADD_FAILURE() << "not an outcome of a crash"; break;
    }
  }

  // Builds the history in home_ and keeps its files before and after an
  // undisturbed deletion.
  void StartBlockHistory() {
    entries_ = BlockHistory();
    deleted_ = ReferenceDeletion(entries_);
    FreshHome(false, /*open=*/false);
    ASSERT_TRUE(WriteHistoryFiles(home_, entries_));
    original_ = FilesIn(home_);
  }

  std::vector<StoredEntry> entries_;
  Files original_;
  Files deleted_;
};

// ---------------------------------------------------------------------------
// The same bytes and the same table
// ---------------------------------------------------------------------------

TEST_F(DeleteBlocksTest, FilesAndTableEndAsWithEveryRecordMovedDown) {
  struct Case {
    const char* what;
    int32_t size;
    int32_t deleted;       // record index
    size_t cutDataBytes;   // taken off the end of compfile.dat
    size_t cutStatsBytes;  // taken off the end of compfile.mis
  };
  const Case cases[] = {
      {"exactly one block behind", 513, 0, 0, 0},
      {"three blocks behind the first record", kHistorySize, 0, 0, 0},
      {"a block and a part behind a middle record", kHistorySize, 400, 0, 0},
      {"exactly one block behind a middle record", kHistorySize, kHistorySize - 513, 0, 0},
      {"one record short of a block", kHistorySize, kHistorySize - 512, 0, 0},
      {"a short last record and short statistics", kHistorySize, 3, 10, 3 * 16 + 5},
      {"blocks longer than the fewest, the last one short", 70001, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StoredEntry> entries = MakeSyntheticHistory(c.size);
    const std::string name = entries[static_cast<size_t>(c.deleted)].name;
    std::vector<std::string> tables[2];
    Files files[2];
    int32_t results[2];
    for (int way = 0; way < 2; ++way) {
      std::string home = HomeWith(entries, /*open=*/false);
      for (auto cut : {std::make_pair("compfile.dat", c.cutDataBytes),
                       std::make_pair("compfile.mis", c.cutStatsBytes)}) {
        std::string path = testsupport::PathIn(home, cut.first);
        std::string bytes = testsupport::ReadBytes(path);
        ASSERT_TRUE(testsupport::WriteBytes(path, bytes.substr(0, bytes.size() - cut.second)));
      }
      if (way == 1) {
        // The reference: the files moved down by hand, loaded afresh.
        files[1] = Deleted(FilesIn(home), c.deleted, c.size);
        for (const auto& file : files[1]) {
          ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home, file.first.c_str()),
                                              file.second));
        }
        ASSERT_EQ(OpenDatabase(home.c_str()), 0);
        results[1] = 0;
        tables[1] = TableDump();
        continue;
      }
      ASSERT_EQ(OpenDatabase(home.c_str()), 0);
      messages_.Clear();
      EntryBuffer entry = MakeEntry(name);
      results[way] = DeleteEntry(nullptr, &entry);
      tables[way] = TableDump();
      files[way] = FilesIn(home);
      EXPECT_FALSE(testsupport::Exists(testsupport::PathIn(home, kDeleteJournalName)));
    }
    EXPECT_TRUE(messages_.ids().empty());
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_TRUE(SameFiles(files[0], files[1]));
    EXPECT_EQ(tables[0].size(), static_cast<size_t>(c.size - 1));
  }
}

// ---------------------------------------------------------------------------
// Failures inside a block
// ---------------------------------------------------------------------------

struct BlockFailure {
  const char* what;
  Kind kind;
  int call;
  Mode mode;
  std::vector<int> messages;
  int32_t result;
  Outcome outcome;
};

// Deleting FIRST (record 0 of 1200), in blocks of 512, 512 and 175. Reads:
// the deleted record and its statistics, the record at the gap again, then
// per block its data and statistics. Forced: the count read; per block the
// files written so far (not before the first) and the journal entry; both
// files after the last block; the lower count. Writes: per block the
// journal, the data and the statistics, then the count. The one open is the
// journal's. Until the first block's data is written nothing has changed,
// the journal goes and the failure is reported; from then on it stays, and
// the reopen that follows finishes the deletion from it, which has then
// not failed.
const BlockFailure kBlockFailures[] = {
    {"reading the deleted record", Kind::kRead, 1, Mode::kOnce, {12}, 1, Outcome::kUnchanged},
    {"reading its statistics", Kind::kRead, 2, Mode::kOnce, {19}, 1, Outcome::kUnchanged},
    {"reading the first block's statistics", Kind::kRead, 5, Mode::kOnce, {19}, 1,
     Outcome::kUnchanged},
    {"forcing the count read", Kind::kFlush, 1, Mode::kOnce, {1}, 1, Outcome::kUnchanged},
    {"creating the journal", Kind::kOpen, 1, Mode::kOnce, {12}, 1, Outcome::kUnchanged},
    {"writing the first journal entry", Kind::kWrite, 1, Mode::kOnce, {12}, 1, Outcome::kUnchanged},
    {"forcing the first journal entry", Kind::kFlush, 2, Mode::kOnce, {12}, 1, Outcome::kUnchanged},
    {"writing the first block's data", Kind::kWrite, 2, Mode::kOnce, {}, 0, Outcome::kDeleted},
    {"a torn write of the first block's data", Kind::kWrite, 2, Mode::kTornOnce, {}, 0,
     Outcome::kDeleted},
    {"writing the first block's statistics", Kind::kWrite, 3, Mode::kOnce, {}, 0,
     Outcome::kDeleted},
    {"writing the second journal entry", Kind::kWrite, 4, Mode::kOnce, {}, 0, Outcome::kDeleted},
    {"forcing the first block onto the disk", Kind::kFlush, 3, Mode::kOnce, {}, 0,
     Outcome::kDeleted},
    {"reading the second block's statistics", Kind::kRead, 7, Mode::kOnce, {}, 0,
     Outcome::kDeleted},
    {"writing the second block's statistics", Kind::kWrite, 6, Mode::kOnce, {}, 0,
     Outcome::kDeleted},
    {"forcing the moved records", Kind::kFlush, 9, Mode::kOnce, {}, 0, Outcome::kDeleted},
    {"writing the count", Kind::kWrite, 10, Mode::kOnce, {}, 0, Outcome::kDeleted},
    {"forcing the count", Kind::kFlush, 11, Mode::kOnce, {}, 0, Outcome::kDeleted},
};

TEST_F(DeleteBlocksTest, AFailureLeavesTheHistoryUntouchedOrTheDeletionFinished) {
  const std::vector<StoredEntry> entries = BlockHistory();
  for (const BlockFailure& failure : kBlockFailures) {
    SCOPED_TRACE(failure.what);
    FreshHome(false, /*open=*/false);
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    os::fault::Arm(failure.kind, failure.call, failure.mode);
    EXPECT_EQ(Delete(kFirstName), failure.result);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAreArray(failure.messages));
    EXPECT_FALSE(testsupport::Exists(JournalPath()));
    ASSERT_TRUE(historyDatabase.isOpen);
    ExpectTableMatchesFiles();
    EXPECT_EQ(NamesAndStats(ReadStoredHistory(home_)),
              NamesAndStats(Expected(entries, failure.outcome)));
    ASSERT_TRUE(Reopen());
    ExpectTableMatchesFiles();
  }
}

TEST_F(DeleteBlocksTest, ABlockThatCannotBePutBackIsFinishedFromTheJournalAtTheNextOpen) {
  const std::vector<StoredEntry> entries = BlockHistory();
  FreshHome(false, /*open=*/false);
  ASSERT_TRUE(WriteHistoryFiles(home_, entries));
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  // The first block's statistics and every write after: the put-back fails,
  // then so does the reopen's recovery, and the database stays closed; the
  // result says so, for the dialog to end the program.
  os::fault::Arm(Kind::kWrite, 3, Mode::kFromThenOn);
  EXPECT_EQ(Delete(kFirstName), kDeleteLeftDatabaseClosed);
  os::fault::Reset();
  EXPECT_THAT(messages_.ids(), ElementsAre(kDataReadError, kDataWriteError));
  EXPECT_FALSE(historyDatabase.isOpen);
  EXPECT_TRUE(testsupport::Exists(JournalPath()));

  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_FALSE(testsupport::Exists(JournalPath()));
  EXPECT_EQ(historyDatabase.entryCount, kHistorySize - 1);
  ExpectTableMatchesFiles();
  EXPECT_EQ(NamesAndStats(ReadStoredHistory(home_)),
            NamesAndStats(Expected(entries, Outcome::kDeleted)));
}

// Every block is written but the journal cannot go, or the blocks cannot be
// forced onto the disk: the reopen that follows finishes the deletion from
// the journal, so the entry is deleted and no failure is reported.
TEST_F(DeleteBlocksTest, ACompleteMoveWhoseJournalStaysIsFinishedByTheReopen) {
  struct Case {
    const char* what;
    std::vector<std::pair<Kind, int>> failing;  // each fails once
  };
  // Flushes: the count read; the first journal entry; for the other two
  // blocks the data and statistics files, then the journal entry; both
  // files at the end. The journal is opened once to create it and once more
  // to empty it when it cannot be removed.
  const Case cases[] = {
      {"the journal can be neither removed nor emptied", {{Kind::kRemove, 1}, {Kind::kOpen, 2}}},
      {"the moved data cannot be forced onto the disk", {{Kind::kFlush, 9}}},
      {"the moved statistics cannot be forced onto the disk", {{Kind::kFlush, 10}}},
  };
  StartBlockHistory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFiles(original_);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    messages_.Clear();
    for (const auto& failing : c.failing) os::fault::Arm(failing.first, failing.second);
    EXPECT_EQ(Delete(kFirstName), 0);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_TRUE(messages_.ids().empty());
    ASSERT_TRUE(historyDatabase.isOpen);
    EXPECT_EQ(historyDatabase.entryCount, kHistorySize - 1);
    EXPECT_FALSE(testsupport::Exists(JournalPath()));
    ExpectTableMatchesFiles();
    EXPECT_TRUE(SameFiles(FilesIn(home_), deleted_));
  }
}

// ---------------------------------------------------------------------------
// Journals found at open
// ---------------------------------------------------------------------------

// The bytes of records first .. first + records - 1 of a file of
// `recordSize`-byte records.
std::string RecordRange(const std::string& file, int32_t first, int32_t records,
                        uint32_t recordSize) {
  return file.substr(static_cast<size_t>(first) * recordSize,
                     static_cast<size_t>(records) * recordSize);
}

TEST_F(DeleteBlocksTest, AJournalFoundAtOpenIsFinishedOrDropped) {
  struct Case {
    const char* what;
    int32_t journalCount;  // the count the journalled blocks say
    bool secondBlock;      // a second block follows the first
    long cutAt;            // the journal is cut to this many bytes (-1: whole)
    long flipAt;           // this byte of the journal is changed (-1: none)
    Outcome outcome;
  };
  const long secondSlot = static_cast<long>(DeleteJournal::kSlotSize);
  const long firstPayload = static_cast<long>(DeleteJournal::kHeaderSize);
  const Case cases[] = {
      {"a whole first block", kHistorySize, false, -1, -1, Outcome::kDeleted},
      {"a second block cut short", kHistorySize, true, secondSlot + 100, -1, Outcome::kDeleted},
      {"a second block with a changed byte", kHistorySize, true, -1, secondSlot + 4000,
       Outcome::kDeleted},
      {"a first block cut short", kHistorySize, false, 5000, -1, Outcome::kUnchanged},
      {"a first block with a changed byte", kHistorySize, false, -1, firstPayload + 7,
       Outcome::kUnchanged},
      {"an empty journal", kHistorySize, false, 0, -1, Outcome::kUnchanged},
      {"a journal of another count", kHistorySize + 5, false, -1, -1, Outcome::kUnchanged},
  };
  StartBlockHistory();
  const std::string data = original_["compfile.dat"];
  const std::string stats = original_["compfile.mis"];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFiles(original_);
    {
      DeleteJournal journal;
      ASSERT_TRUE(journal.Create(JournalPath().c_str()));
      for (int32_t block = 0; block < (c.secondBlock ? 2 : 1); ++block) {
        const int32_t source = 1 + block * kDeleteBlockRecords;
        const std::string blockData =
            RecordRange(data, source, kDeleteBlockRecords, kHistoryRecordSize);
        const std::string blockStats =
            RecordRange(stats, source, kDeleteBlockRecords, kFileStatsRecordSize);
        DeleteJournalBlock recorded;
        recorded.sequence = block;
        recorded.count = c.journalCount;
        recorded.source = source;
        recorded.records = kDeleteBlockRecords;
        recorded.data = reinterpret_cast<const unsigned char*>(blockData.data());
        recorded.stats = reinterpret_cast<const unsigned char*>(blockStats.data());
        ASSERT_TRUE(journal.Record(recorded));
      }
    }
    std::string journalBytes = testsupport::ReadBytes(JournalPath());
    if (c.cutAt >= 0) journalBytes.resize(static_cast<size_t>(c.cutAt));
    if (c.flipAt >= 0) journalBytes[static_cast<size_t>(c.flipAt)] ^= 0x20;
    ASSERT_TRUE(testsupport::WriteBytes(JournalPath(), journalBytes));
    ExpectOpensAs(c.outcome);
  }
}

// A journal as the program wrote it while every block held 512 records:
// slots of kSmallSlotSize bytes, magic "KDEL". Encoded here, not by the
// program, so that the layout it must still read stays pinned.
uint32_t SmallSlotChecksum(const std::string& bytes, size_t from, size_t size, uint32_t hash) {
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[from + i]));
  };
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const uint32_t word = byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
    hash = (hash ^ word) * 16777619u;
    hash ^= hash >> 15;
  }
  for (; i < size; ++i) hash = (hash ^ byte(i)) * 16777619u;
  return hash;
}

// Block `sequence` of a move of record 0 of `count`: records source ..
// source + 511 of the original files, in its small slot.
void PutSmallSlot(std::string* journal, int32_t sequence, int32_t count, const std::string& data,
                  const std::string& stats) {
  const int32_t source = 1 + sequence * kDeleteBlockRecords;
  std::string slot = "KDEL" + testsupport::Int32Bytes(sequence) + testsupport::Int32Bytes(count) +
                     testsupport::Int32Bytes(source) + testsupport::Int32Bytes(kDeleteBlockRecords);
  const std::string payload = RecordRange(data, source, kDeleteBlockRecords, kHistoryRecordSize) +
                              RecordRange(stats, source, kDeleteBlockRecords, kFileStatsRecordSize);
  std::string header = slot;
  uint32_t hash = SmallSlotChecksum(header, 0, 20, 2166136261u);
  hash = SmallSlotChecksum(payload, 0, payload.size(), hash);
  slot += testsupport::Int32Bytes(static_cast<int32_t>(hash)) + payload;
  const size_t at = static_cast<size_t>(sequence % 2) * DeleteJournal::kSmallSlotSize;
  if (journal->size() < at + slot.size()) journal->resize(at + slot.size());
  journal->replace(at, slot.size(), slot);
}

// Records 1 .. 512 of `file` moved one place down: the first block written.
std::string FirstBlockMoved(std::string file, uint32_t recordSize) {
  file.replace(0, kDeleteBlockRecords * recordSize,
               RecordRange(file, 1, kDeleteBlockRecords, recordSize));
  return file;
}

// A deletion cut short by a program whose journal had small slots is
// finished by this one, also when the first entry this one writes is torn
// by a power loss: that entry must not land on the one it continues from.
// The history is large enough for the recovery's blocks to be longer than
// both small slots together.
TEST_F(DeleteBlocksTest, ASmallSlotJournalOfAnEarlierVersionIsFinishedAtOpen) {
  constexpr int32_t kLargeHistory = 70000;
  // The first half of the recovery's first entry reaches past small slot 0.
  const int32_t recoveryBlock = DeleteBlockRecordsFor(kLargeHistory - 1 - 2 * kDeleteBlockRecords);
  ASSERT_GT(recoveryBlock * (kHistoryRecordSize + kFileStatsRecordSize),
            2 * DeleteJournal::kSmallSlotSize + 2 * DeleteJournal::kHeaderSize);
  struct Case {
    const char* what;
    int32_t blocks;  // journalled blocks; every one but the last is moved
    long cutAt;      // the journal is cut to this many bytes (-1: whole)
    bool tornFirstEntry;
    Outcome outcome;
  };
  const long secondSlot = static_cast<long>(DeleteJournal::kSmallSlotSize);
  const Case cases[] = {
      {"a whole first block", 1, -1, false, Outcome::kDeleted},
      {"a first block moved, the second journalled", 2, -1, false, Outcome::kDeleted},
      {"the second block cut short", 2, secondSlot + 100, false, Outcome::kDeleted},
      {"a first block cut short", 1, 5000, false, Outcome::kUnchanged},
      {"the recovery's first entry torn (latest in slot 0)", 1, -1, true, Outcome::kDeleted},
      {"the recovery's first entry torn (latest in slot 1)", 2, -1, true, Outcome::kDeleted},
  };
  entries_ = BlockHistory(kLargeHistory);
  deleted_ = ReferenceDeletion(entries_);
  FreshHome(false, /*open=*/false);
  ASSERT_TRUE(WriteHistoryFiles(home_, entries_));
  original_ = FilesIn(home_);
  const std::string data = original_["compfile.dat"];
  const std::string stats = original_["compfile.mis"];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files start = original_;
    std::string journal;
    for (int32_t block = 0; block < c.blocks; ++block) {
      PutSmallSlot(&journal, block, kLargeHistory, data, stats);
    }
    if (c.blocks == 2) {
      start["compfile.dat"] = FirstBlockMoved(data, kHistoryRecordSize);
      start["compfile.mis"] = FirstBlockMoved(stats, kFileStatsRecordSize);
    }
    if (c.cutAt >= 0) journal.resize(static_cast<size_t>(c.cutAt));
    RestoreFiles(start);
    ASSERT_TRUE(testsupport::WriteBytes(JournalPath(), journal));
    if (c.tornFirstEntry) {
      // Writes of the recovery: the journalled block's data and statistics
      // again, then the next block's journal entry.
      os::fault::Arm(Kind::kWrite, 3, Mode::kTornOnce);
      EXPECT_NE(OpenDatabase(home_.c_str()), 0);
      EXPECT_TRUE(os::fault::Triggered());
      os::fault::Reset();
      EXPECT_TRUE(testsupport::Exists(JournalPath()));
    }
    ExpectOpensAs(c.outcome);
  }
}

// ---------------------------------------------------------------------------
// Crashes
// ---------------------------------------------------------------------------

TEST_F(DeleteBlocksTest, ACrashAtAnyWriteOfTheDeletionOpensCompleteOrUntouched) {
  if (RunAsCrashChild()) return;
  StartBlockHistory();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  os::fault::Reset();
  ASSERT_EQ(Delete(kFirstName), 0);
  const int writes = os::fault::CallCount(Kind::kWrite);
  os::fault::Reset();
  ASSERT_EQ(writes, 10);  // three blocks of three writes, then the count
  int tried = 0;
  for (int write = 1; write <= writes; ++write) {
    SCOPED_TRACE("crash before write " + std::to_string(write));
    RestoreFiles(original_);
    RunCrashChild("delete " + std::to_string(write));
    // Before the first journal entry nothing moved; from it on the open
    // finishes the deletion, up to the lower count: the journal stays until
    // that count is on the disk.
    ExpectOpensAs(write == 1 ? Outcome::kUnchanged : Outcome::kDeleted);
    ++tried;
  }
  std::printf("crash points tried: %d\n", tried);
  RecordProperty("crash_points", tried);
}

TEST_F(DeleteBlocksTest, ACrashInTheRecoveryIsRecoveredAtTheOpenAfter) {
  if (RunAsCrashChild()) return;
  StartBlockHistory();
  int tried = 0;
  // Dying before the first block's statistics (data moved, statistics not)
  // and before the second block's.
  for (int deleteWrite : {3, 6}) {
    RestoreFiles(original_);
    RunCrashChild("delete " + std::to_string(deleteWrite));
    Files crashed = FilesIn(home_);
    crashed[kDeleteJournalName] = testsupport::ReadBytes(JournalPath());
    ASSERT_FALSE(crashed[kDeleteJournalName].empty());

    CloseDatabase();
    os::fault::Reset();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    const int writes = os::fault::CallCount(Kind::kWrite);
    os::fault::Reset();
    ASSERT_GT(writes, 2);
    for (int write = 1; write <= writes; ++write) {
      SCOPED_TRACE("deletion crashed before write " + std::to_string(deleteWrite) +
                   ", its recovery before write " + std::to_string(write));
      RestoreFiles(crashed);
      RunCrashChild("open " + std::to_string(write));
      ExpectOpensAs(Outcome::kDeleted);
      ++tried;
    }
  }
  std::printf("crash points tried: %d\n", tried);
  RecordProperty("crash_points", tried);
}

}  // namespace
}  // namespace changes
