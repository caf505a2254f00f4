// Deleting an entry: the records behind it move down one place in
// compfile.dat and compfile.mis, the name table is renumbered and compacted,
// and the lower count is written to compfile.idx.
//
// Every move is journalled (delete_journal.h), however few records it
// moves: a record moved in place without a journal would, cut short, leave
// its entry twice and the files in step with neither count. What is forced
// onto the disk, and why:
// - the count read, before the journal: the journal names that count, and
//   the next open follows it only while the disk holds it (or one lower);
// - each journal entry, before its block is written (DeleteJournal::Record),
//   and the blocks before it, before it takes an earlier entry's slot;
// - both record files after the last block, before the count is lowered:
//   a lower count on the disk says the move is there;
// - the lower count, before the journal is removed: without the journal, a
//   count that had not reached the disk would leave the last record twice.
// Deleting the last record moves nothing: only the lower count is written,
// and forced, so that a later add cannot land before it.
//
// Should a call fail once a block has been written, the journal stays and
// the database is reopened, whose recovery finishes the deletion from it:
// the entry is then deleted and nothing is reported. Had nothing been
// written, nothing changed, the journal goes and the failure is reported.
#include <algorithm>
#include <cstring>

#include "database/add_log.h"
#include "database/database.h"
#include "database/history_database.h"
#include "database/message_ids.h"
#include "database/delete_journal.h"
#include "database/file_access.h"
#include "platform/os.h"

namespace {

constexpr char kDirFileName[] = "\\compfile.dir";

uint32_t DataOffset(int32_t position) {
  return static_cast<uint32_t>(position) * kHistoryRecordSize;
}

uint32_t StatsOffset(int32_t position) {
  return static_cast<uint32_t>(position) * kFileStatsRecordSize;
}

struct GapResult {
  int failure = 0;            // 0, or the id of the message to show
  bool filesChanged = false;  // something was written: the journal stays
  // Every block is written but could not be forced onto the disk: the
  // reopen finishes the deletion from the journal, and nothing failed.
  bool finishedByReopen = false;
};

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

// The deleted record and the one behind it, in both files; 0 or the id of
// the failure.
int ReadDeletedRecord(int32_t deleted, DeletedRecord* record) {
  HistoryDatabase& database = historyDatabase;
  record->place = deleted;
  unsigned char data[2 * kHistoryRecordSize];
  unsigned char stats[2 * kFileStatsRecordSize];
  if (!ReadAt(database.dataFile, DataOffset(deleted), data, sizeof data)) return kDataReadError;
  if (!ReadAt(database.misFile, StatsOffset(deleted), stats, sizeof stats)) return kMisWriteError;
  std::memcpy(record->data, data, kHistoryRecordSize);
  std::memcpy(record->nextData, data + kHistoryRecordSize, kHistoryRecordSize);
  std::memcpy(record->stats, stats, kFileStatsRecordSize);
  std::memcpy(record->nextStats, stats + kFileStatsRecordSize, kFileStatsRecordSize);
  return 0;
}

// Moves the records behind `deleted` down one place, journalled.
GapResult CloseGap(int32_t deleted, int32_t count, DeleteJournal* journal) {
  GapResult result;
  const int32_t behind = count - 1 - deleted;
  if (behind <= 0) return result;
  HistoryDatabase& database = historyDatabase;
  char path[os::kMaxPath];
  DeletedRecord record;
  RecordBlockMover mover(&database.dataFile, &database.misFile, journal, count, 0,
                         DeleteBlockRecordsFor(behind));
  if (!mover.Ready()) {
    result.failure = kMemoryAllocateFailed;
    return result;
  }
  result.failure = ReadDeletedRecord(deleted, &record);
  if (result.failure != 0) return result;
  if (!database.indexFile.Flush()) {
    result.failure = kIndexAccessError;
    return result;
  }
  if (!JournalPath(path, sizeof path) || !journal->Create(path)) {
    result.failure = kDataReadError;
    return result;
  }
  journal->Name(record);
  BlockStep failed = mover.StartAt(deleted + 1);
  if (failed == BlockStep::kNone) failed = mover.MoveRemaining();
  result.filesChanged = mover.MovedAny() || failed == BlockStep::kWriteData ||
                        failed == BlockStep::kWriteStats || failed == BlockStep::kFlush;
  if (failed == BlockStep::kNone) return result;
  if (failed == BlockStep::kFlush) {
    result.finishedByReopen = true;
    return result;
  }
  result.failure = DeleteMessageFor(failed);
  // Nothing written: the journal goes, nothing changed. Otherwise it stays
  // for the reopen, which finishes the move from it.
  if (!result.filesChanged && !journal->Discard()) result.filesChanged = true;
  return result;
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
  return WriteAt(historyDatabase.indexFile, 0, bytes, sizeof bytes) &&
         historyDatabase.indexFile.Flush();
}

// Rebuilds the whole database from its files; false when that fails. The
// database then stays closed and empty so that nothing acts on stale
// positions.
// A failed open shows `failure` (when not 0), then the open's own message.
bool ReloadDatabase(os::WindowHandle owner, int failure) {
  char home[os::kMaxPath];
  const bool knowsHome = HomeDirectoryOfDatabase(home, sizeof home);
  CloseDatabase();
  int32_t opened = knowsHome ? OpenDatabase(home) : kDataOpenError;
  if (opened == 0) return true;
  if (failure != 0) os::ShowMessage(owner, failure);
  os::ShowMessage(owner, opened);
  CloseDatabase();
  return false;
}

// The reopen finishes the deletion from the journal left in place and
// rebuilds the table: 0 when the entry is gone, which is no failure to
// report; otherwise `failure` is shown.
int32_t FinishByReopen(os::WindowHandle owner, EntryBuffer* entry, DeleteJournal* journal,
                       int failure) {
  journal->Close();
  if (!ReloadDatabase(owner, failure)) return kDeleteLeftDatabaseClosed;
  if (FindEntry(entry) != 1) return 0;
  if (failure != 0) os::ShowMessage(owner, failure);
  return 1;
}

}  // namespace

int32_t DeleteEntry(os::WindowHandle owner, EntryBuffer* entry) {
  HistoryDatabase& database = historyDatabase;
  const int32_t count = database.entryCount;
  if (count <= 0) return 1;
  if (FindEntry(entry) != 1) return 1;
  const int32_t place = database.foundPosition;
  const int32_t deleted = database.NameTable()[place].recordIndex;
  // The adds before it are on the disk first: their log must not outlive
  // the places it names.
  if (!CloseAddGroup()) {
    os::ShowMessage(owner, kIndexAccessError);
    return 1;
  }

  DeleteJournal journal;
  GapResult gap = CloseGap(deleted, count, &journal);
  if (gap.finishedByReopen) return FinishByReopen(owner, entry, &journal, kDataReadError);
  if (gap.failure == 0 && !WriteCount(count - 1)) {
    // The journal (when records moved) stays, and the reopen lowers the
    // count; the count on the disk decides, whatever reached it.
    gap.failure = kIndexAccessError;
    gap.filesChanged = true;
  }
  if (gap.failure != 0) {
    if (gap.filesChanged) return FinishByReopen(owner, entry, &journal, gap.failure);
    os::ShowMessage(owner, gap.failure);
    return 1;
  }
  // The lower count is on the disk: the journal has done its work. One that
  // cannot go is removed by the reopen, which finds the move finished.
  if (deleted < count - 1 && !journal.Discard()) {
    return FinishByReopen(owner, entry, &journal, kDataReadError);
  }
  RemoveFromNameTable(place, deleted, count);
  database.entryCount = count - 1;
  if (place < database.orderedCount) --database.orderedCount;
  return 0;
}
