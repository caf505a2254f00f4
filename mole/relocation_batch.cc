// The drive scan's batches of relocations (see relocation_batch.h).
#include "mole/relocation_batch.h"

#include <cstring>

#include "mole/mole_scan.h"

const unsigned char* RelocationBatch::Pending(int32_t recordIndex) const {
  const auto at = byIndex_.find(recordIndex);
  return at == byIndex_.end() ? nullptr : records_[at->second].moved;
}

void RelocationBatch::Add(int32_t recordIndex, const unsigned char* bytes, int32_t dirOffset,
                          const char* fullName) {
  auto at = byIndex_.find(recordIndex);
  if (at == byIndex_.end()) {
    Record record;
    record.index = recordIndex;
    std::memcpy(record.stored, bytes, sizeof record.stored);
    std::memcpy(record.moved, bytes, sizeof record.moved);
    std::memcpy(record.fullName, fullName, sizeof record.fullName);
    record.fullName[sizeof record.fullName - 1] = '\0';
    record.unchanged = false;
    at = byIndex_.emplace(recordIndex, records_.size()).first;
    records_.push_back(record);
  }
  Record& record = records_[at->second];
  moves_.push_back(Move{at->second, RecordDirOffset(record.moved), dirOffset});
  SetRecordDirOffset(record.moved, dirOffset);
}

bool RelocationBatch::NoteListingEnd() {
  if (moves_.empty()) return false;
  ++listings_;
  if (moves_.size() > movesAtListingEnd_) ++folders_;
  movesAtListingEnd_ = moves_.size();
  return folders_ >= kBatchFolders || listings_ >= kBatchListings || IsFull();
}

// Only the Mole rewrites records while it runs, and a delete or a
// resequencing stops it first; a record that changed all the same is not
// overwritten with bytes read before the change.
void RelocationBatch::CheckRecordsUnchanged(os::File* dataFile) {
  for (Record& record : records_) {
    unsigned char now[kHistoryRecordSize];
    record.unchanged = ReadRecordBytes(dataFile, record.index, now) &&
                       std::memcmp(now, record.stored, sizeof now) == 0;
  }
}

// The trace goes before the changes: a crash between them leaves lines for
// moves that the next scan makes again, never a move without its line.
void RelocationBatch::Commit(os::File* dataFile, MoveLog* moveLog) {
  if (records_.empty()) return;
  os::MutexLock lock(GetDatabaseMutex());
  if (ForceDirectoryLines()) {
    CheckRecordsUnchanged(dataFile);
    for (const Move& move : moves_) {
      const Record& record = records_[move.record];
      if (!record.unchanged) continue;
      moveLog->Add(record.fullName, RecordExt(record.stored),
                   move.from == 0 ? nullptr : ResolveDirectory(move.from),
                   ResolveDirectory(move.to));
    }
    moveLog->WritePending();
    for (Record& record : records_) {
      if (!record.unchanged) continue;
      WriteRecordDirectory(dataFile, record.index, record.moved, RecordDirOffset(record.moved));
      EntryBuffer entry{};
      std::memcpy(entry.name, record.fullName, sizeof entry.name);
      SetLocationClass(&entry, kNotFixedDisk);
    }
  }
  Clear();
}

void RelocationBatch::Clear() {
  records_.clear();
  byIndex_.clear();
  moves_.clear();
  movesAtListingEnd_ = 0;
  folders_ = 0;
  listings_ = 0;
}
