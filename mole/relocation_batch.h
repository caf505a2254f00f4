// The drive scan's relocations, made a batch at a time: the lines of the
// folders they move records into are appended to compfile.dir unforced and
// forced onto the disk together, once per batch instead of once per folder;
// only then do the move-log lines and the records follow. The scan sees a
// record the batch holds as the batch will leave it, so a batch makes the
// same changes, and writes the same lines, as moves made one by one.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "database/database.h"
#include "database/records.h"
#include "mole/move_log.h"
#include "platform/os.h"

// When a batch is due: it moves records into this many folders, it holds
// this many moves, or this many folders were listed since its first move
// (so that moves met on a large drive with few of them wait only so long).
constexpr uint32_t kBatchFolders = 64;
constexpr uint32_t kBatchMoves = 1024;
constexpr uint32_t kBatchListings = 512;

class RelocationBatch {
 public:
  RelocationBatch() = default;
  RelocationBatch(const RelocationBatch&) = delete;
  RelocationBatch& operator=(const RelocationBatch&) = delete;

  // The record as the batch will leave it, or nullptr when it holds no move
  // of it.
  const unsigned char* Pending(int32_t recordIndex) const;
  // Moves record `recordIndex`, whose bytes are `bytes` (as the scan sees
  // them: from compfile.dat, or Pending's), into the directory at
  // `dirOffset`, whose line may still be unforced. `fullName` is the
  // entry's full name (a NUL-ended EntryBuffer name).
  void Add(int32_t recordIndex, const unsigned char* bytes, int32_t dirOffset,
           const char* fullName);
  // One folder's listing has ended; true when the batch is due.
  bool NoteListingEnd();
  bool IsFull() const { return moves_.size() >= kBatchMoves; }

  // Makes the batch's moves through `dataFile` and empties it; takes the
  // database mutex. The directory lines are forced first (when that fails
  // nothing is changed: the next scan finds the files again), then a record
  // that no longer holds the bytes the scan read is left out, then the
  // lines of the rest go to `moveLog` in one write and their records are
  // written.
  void Commit(os::File* dataFile, MoveLog* moveLog);

 private:
  struct Record {
    int32_t index;
    unsigned char stored[kHistoryRecordSize];  // as read from compfile.dat
    unsigned char moved[kHistoryRecordSize];   // as the batch leaves it
    char fullName[sizeof(EntryBuffer::name)];
    bool unchanged;  // at the commit: compfile.dat still holds `stored`
  };
  // One line of the move log: a record from one directory to another.
  struct Move {
    size_t record;
    int32_t from;
    int32_t to;
  };

  void CheckRecordsUnchanged(os::File* dataFile);
  void Clear();

  std::vector<Record> records_;
  std::unordered_map<int32_t, size_t> byIndex_;
  std::vector<Move> moves_;
  size_t movesAtListingEnd_ = 0;
  uint32_t folders_ = 0;
  uint32_t listings_ = 0;
};
