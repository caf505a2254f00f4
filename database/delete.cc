// Deleting an entry: the records behind it move down one place in
// compfile.dat and compfile.mis, the name table is renumbered and compacted,
// and the lower count is written to compfile.idx.
//
// Records move in journalled blocks (delete_journal.h) when a block's worth
// or more lie behind the deleted one; fewer move one record at a time, which
// costs little and needs no journal. Either way the files end with the same
// bytes.
//
// The count is written last, so whatever stops the deletion part-way, every
// other entry keeps its record and its statistics beside it. The rule on a
// failed read or write while records are moving: the step that failed is
// taken back (a data record whose statistics could not follow is restored),
// the count stays at its old value and the files are left as after the last
// whole step. Then the deleted entry is gone and the record moved last stands
// twice, which loses nothing; had no step completed, nothing changed at all.
// Writing the lower count there instead would drop the last record. Because
// the moved records no longer sit where the name table says, the table is
// then rebuilt from the files by reopening the database.
#include <algorithm>
#include <cstring>

#include "database/database.h"
#include "database/history_database.h"
#include "database/message_ids.h"
#include "database/delete_journal.h"
#include "database/file_access.h"
#include "platform/os.h"

namespace {

constexpr char kDirFileName[] = "\\compfile.dir";
constexpr int32_t kRecordsPerBlock = 512;

enum class MoveMethod { kBlocksWhereWorthIt, kOneRecordAtATime };

uint32_t DataOffset(int32_t position) {
  return static_cast<uint32_t>(position) * kHistoryRecordSize;
}

uint32_t StatsOffset(int32_t position) {
  return static_cast<uint32_t>(position) * kFileStatsRecordSize;
}

struct GapResult {
  int failure = 0;            // 0, or the id of the message to show
  bool filesChanged = false;  // some record was left moved
  // Every record moved, but the journal stays: the reopen completes the
  // deletion from it and lowers the count.
  bool finishedByReopen = false;
};

// Moves records deleted + 1 ... count - 1 of both files down one place, one
// record at a time so that at most one place is ever out of step between the
// two files. Reads go ahead a block at a time; they change nothing. A write
// that fails may have put down part of its bytes: the place it was writing
// gets back what it held, so no record or statistics load as a mix of two.
GapResult CloseRecordGap(int32_t deleted, int32_t count) {
  HistoryDatabase& database = historyDatabase;
  GapResult result;
  if (deleted >= count - 1) return result;
  // What stands at place position - 1 before each step, in both files.
  unsigned char displaced[kHistoryRecordSize];
  unsigned char displacedStats[kFileStatsRecordSize];
  if (!ReadAt(database.dataFile, DataOffset(deleted), displaced, sizeof displaced)) {
    result.failure = kDataReadError;
    return result;
  }
  unsigned char records[kRecordsPerBlock * kHistoryRecordSize];
  // Place 0: the statistics at the gap, read with the first block.
  unsigned char stats[(kRecordsPerBlock + 1) * kFileStatsRecordSize];
  const unsigned char* blockStats = stats + kFileStatsRecordSize;
  for (int32_t block = deleted + 1; block < count; block += kRecordsPerBlock) {
    const int32_t inBlock = std::min(kRecordsPerBlock, count - block);
    if (!ReadAt(database.dataFile, DataOffset(block), records, DataOffset(inBlock))) {
      result.failure = kDataReadError;
      return result;
    }
    const bool first = block == deleted + 1;
    if (!ReadAt(database.misFile, StatsOffset(first ? deleted : block),
                first ? stats : stats + kFileStatsRecordSize,
                StatsOffset(first ? inBlock + 1 : inBlock))) {
      result.failure = kMisWriteError;
      return result;
    }
    if (first) std::memcpy(displacedStats, stats, sizeof displacedStats);
    for (int32_t k = 0; k < inBlock; ++k) {
      const int32_t target = block + k - 1;
      const unsigned char* record = records + DataOffset(k);
      const unsigned char* recordStats = blockStats + StatsOffset(k);
      const bool dataWritten =
          WriteAt(database.dataFile, DataOffset(target), record, kHistoryRecordSize);
      if (!dataWritten ||
          !WriteAt(database.misFile, StatsOffset(target), recordStats, kFileStatsRecordSize)) {
        result.failure = kDataReadError;
        bool restored =
            WriteAt(database.dataFile, DataOffset(target), displaced, sizeof displaced) &&
            (!dataWritten ||
             WriteAt(database.misFile, StatsOffset(target), displacedStats, sizeof displacedStats));
        if (!restored || target > deleted) result.filesChanged = true;
        return result;
      }
      result.filesChanged = true;
      std::memcpy(displaced, record, sizeof displaced);
      std::memcpy(displacedStats, recordStats, sizeof displacedStats);
    }
  }
  return result;
}

// The home directory is what precedes "\compfile.dir" in dirFilePath.
bool HomeDirectoryOfDatabase(char* home, size_t capacity) {
  const char* path = historyDatabase.dirFilePath;
  const size_t length = std::strlen(path);
  const size_t suffix = sizeof kDirFileName - 1;
  if (length < suffix || std::strcmp(path + length - suffix, kDirFileName) != 0) return false;
  if (length - suffix >= capacity) return false;
  std::memcpy(home, path, length - suffix);
  home[length - suffix] = '\0';
  return true;
}

bool JournalPath(char* path, size_t capacity) {
  char home[os::kMaxPath];
  if (!HomeDirectoryOfDatabase(home, sizeof home)) return false;
  const size_t homeLength = std::strlen(home);
  if (homeLength + 1 + sizeof kDeleteJournalName > capacity) return false;
  std::memcpy(path, home, homeLength);
  path[homeLength] = '\\';
  std::memcpy(path + homeLength + 1, kDeleteJournalName, sizeof kDeleteJournalName);
  return true;
}

int DeleteMessageFor(BlockStep step) {
  return step == BlockStep::kReadStats ? kMisWriteError : kDataReadError;
}

// The block move, with the failure rule of the record-at-a-time move: a
// block whose write failed is put back, so the files are as after the last
// whole block. Should that fail, or the journal not go away, the journal
// stays for the reopen that follows, which finishes the deletion from it.
GapResult CloseGapInBlocks(int32_t deleted, RecordBlockMover& mover, DeleteJournal* journal) {
  BlockStep failed = mover.StartAt(deleted + 1);
  if (failed == BlockStep::kNone) failed = mover.MoveRemaining();
  GapResult result;
  result.filesChanged = mover.MovedAny();
  if (failed == BlockStep::kNone || failed == BlockStep::kFlush) {
    // Every block is written. The journal goes before the count is lowered:
    // a journal only ever stands beside the count it was written for. When
    // it cannot go, or the blocks could not be forced onto the disk, the
    // reopen finishes the deletion from it.
    if (failed == BlockStep::kNone && journal->Discard()) return result;
    result.finishedByReopen = true;
    return result;
  }
  result.failure = DeleteMessageFor(failed);
  bool settled = true;
  if (failed == BlockStep::kWriteData || failed == BlockStep::kWriteStats) {
    settled = mover.TakeBackFailedBlock();
  }
  if (!settled || !journal->Discard()) result.filesChanged = true;
  return result;
}

GapResult CloseGap(int32_t deleted, int32_t count, MoveMethod method) {
  const int32_t behind = count - 1 - deleted;
  if (method == MoveMethod::kOneRecordAtATime || behind < kDeleteBlockRecords) {
    return CloseRecordGap(deleted, count);
  }
  char path[os::kMaxPath];
  DeleteJournal journal;
  HistoryDatabase& database = historyDatabase;
  RecordBlockMover mover(&database.dataFile, &database.misFile, &journal, count, 0,
                         DeleteBlockRecordsFor(behind));
  // Without a journal (or the memory for the blocks) the records can still
  // move safely, one at a time.
  if (!mover.Ready() || !JournalPath(path, sizeof path) || !journal.Create(path)) {
    return CloseRecordGap(deleted, count);
  }
  return CloseGapInBlocks(deleted, mover, &journal);
}

// One pass: every index behind the deleted record drops by one and every
// entry after the deleted place moves up one slot; the order is kept.
void RemoveFromNameTable(int32_t place, int32_t deleted, int32_t count) {
  NoteSlotsMoved(historyDatabase.tableSorted);
  NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t slot = 0; slot < count; ++slot) {
    NameTableEntry entry = table[slot];
    if (entry.recordIndex > deleted) --entry.recordIndex;
    if (slot > place) {
      table[slot - 1] = entry;
    } else {
      table[slot] = entry;
    }
  }
}

bool WriteCount(int32_t count) {
  unsigned char bytes[4];
  EncodeInt32(count, bytes);
  return WriteAt(historyDatabase.indexFile, 0, bytes, sizeof bytes);
}

// Rebuilds the whole database from its files; false when that fails. The
// database then stays closed and empty so that nothing acts on stale
// positions.
bool ReloadDatabase(os::WindowHandle owner) {
  char home[os::kMaxPath];
  const bool knowsHome = HomeDirectoryOfDatabase(home, sizeof home);
  CloseDatabase();
  int32_t failure = knowsHome ? OpenDatabase(home) : kDataOpenError;
  if (failure == 0) return true;
  os::ShowMessage(owner, failure);
  CloseDatabase();
  return false;
}

int32_t DeleteEntryMoving(os::WindowHandle owner, EntryBuffer* entry, MoveMethod method) {
  HistoryDatabase& database = historyDatabase;
  const int32_t count = database.entryCount;
  if (count <= 0) return 1;
  if (FindEntry(entry) != 1) return 1;
  const int32_t place = database.foundPosition;
  const int32_t deleted = database.NameTable()[place].recordIndex;

  GapResult gap = CloseGap(deleted, count, method);
  if (gap.finishedByReopen) {
    if (!ReloadDatabase(owner)) return kDeleteLeftDatabaseClosed;
    // The reopen has finished the move and lowered the count: deleted.
    if (FindEntry(entry) != 1) return 0;
    os::ShowMessage(owner, kDataReadError);
    return 1;
  }
  if (gap.failure == 0 && !WriteCount(count - 1)) {
    // The count still says `count`: if records moved, the last one now
    // stands twice and the deleted entry is gone; if none did, nothing changed.
    gap.failure = kIndexAccessError;
  }
  if (gap.failure != 0) {
    os::ShowMessage(owner, gap.failure);
    if (gap.filesChanged && !ReloadDatabase(owner)) return kDeleteLeftDatabaseClosed;
    return 1;
  }
  RemoveFromNameTable(place, deleted, count);
  database.entryCount = count - 1;
  if (place < database.orderedCount) --database.orderedCount;
  return 0;
}

}  // namespace

int32_t DeleteEntry(os::WindowHandle owner, EntryBuffer* entry) {
  return DeleteEntryMoving(owner, entry, MoveMethod::kBlocksWhereWorthIt);
}

int32_t DeleteEntryOneRecordAtATime(os::WindowHandle owner, EntryBuffer* entry) {
  return DeleteEntryMoving(owner, entry, MoveMethod::kOneRecordAtATime);
}
