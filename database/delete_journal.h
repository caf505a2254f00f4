// Deleting in blocks: the records behind a deleted one move down a block at
// a time, and before each block is written its source bytes from both
// files go into a journal in the home directory. Should the process die in
// the middle of a block, the data file's part and the statistics' part of
// that block may disagree; the next open redoes the journalled block from
// the journal (which holds what the interrupted writes may have
// overwritten), finishes the remaining moves, removes the journal and then
// lowers the count.
//
// The journal exists only while a deletion moves blocks, and while it exists
// compfile.idx still holds the count from before the deletion: the journal
// is removed before the lower count is written. A journal whose count is not
// the one in compfile.idx is stale and is dropped.
//
// Not safe across threads: a deletion and the open run on the user-interface
// thread while the Mole is stopped.
#pragma once

#include <cstdint>
#include <memory>

#include "database/database.h"
#include "database/records.h"
#include "platform/os.h"

// In the home directory beside compfile.dat.
constexpr char kDeleteJournalName[] = "compfile.del";

// The fewest records per journalled block. Gaps with fewer records behind
// them move one record at a time and need no journal.
constexpr int32_t kDeleteBlockRecords = 512;
// The most: each block costs three forced writes, so a large history moves
// in about kDeleteBlocksPerMove blocks, each held in memory twice (the move
// and the journal entry), about 0.75 MB each at most.
constexpr int32_t kDeleteMaxBlockRecords = 16384;
constexpr int32_t kDeleteBlocksPerMove = 64;

// The records per block when `behind` records are to move.
int32_t DeleteBlockRecordsFor(int32_t behind);

// One block of a deletion's move: the bytes of records source ..
// source + records - 1 of both files as they were read, to be written one
// place lower. `count` is the count of the history being shortened; the
// blocks of one deletion carry increasing sequence numbers.
struct DeleteJournalBlock {
  int32_t sequence = 0;
  int32_t count = 0;
  int32_t source = 0;
  int32_t records = 0;
  const unsigned char* data = nullptr;   // records * kHistoryRecordSize bytes
  const unsigned char* stats = nullptr;  // records * kFileStatsRecordSize bytes
  // Read from a journal of the earlier layout (set by ReadLatest only).
  bool smallSlots = false;
};

// The journal file: two slots written in turn, so that a slot cut short by
// the process dying leaves the one before it readable.
//
// Journals were once written with slots of kDeleteBlockRecords records
// (kSmallSlotSize bytes, magic "KDEL"); such a journal, left by a deletion
// cut short before an update, is still read and finished. Slots now hold up
// to kDeleteMaxBlockRecords (magic "KDE2"); the second one starts past both
// small slots, so the first entry written while finishing a small-slot
// journal (into slot 1, see FinishMove) cannot overwrite the entry it
// continues from.
class DeleteJournal {
 public:
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kSlotSize =
      kHeaderSize + kDeleteMaxBlockRecords * (kHistoryRecordSize + kFileStatsRecordSize);
  static constexpr uint32_t kSmallSlotSize =
      kHeaderSize + kDeleteBlockRecords * (kHistoryRecordSize + kFileStatsRecordSize);
  static_assert(kSlotSize >= 2 * kSmallSlotSize, "slot 1 must lie past both small slots");

  DeleteJournal() = default;
  DeleteJournal(const DeleteJournal&) = delete;
  DeleteJournal& operator=(const DeleteJournal&) = delete;

  // Creates `path` empty, or opens it as it is. False also when the slot's
  // buffer cannot be had.
  bool Create(const char* path);
  bool OpenExisting(const char* path);
  // An existing journal through a read-only shared handle, for ReadLatest only.
  bool OpenForReading(const char* path);
  // Writes `block` into its slot in one write and forces it onto the disk.
  bool Record(const DeleteJournalBlock& block);
  enum class ReadResult { kFound, kEmpty, kFailed };
  // The whole block with the highest sequence (kEmpty when no slot holds a
  // whole block). Its bytes stay valid until the next call on this journal.
  ReadResult ReadLatest(DeleteJournalBlock* block);
  // Closes and removes the file; when it cannot be removed it is emptied,
  // which holds no block either. False when neither could be done.
  bool Discard();

 private:
  bool ReadChunk(int32_t chunk, uint32_t* done);
  bool Allocate();

  os::File file_;
  char path_[os::kMaxPath] = {};
  std::unique_ptr<unsigned char[]> slot_;  // kSlotSize bytes
};

// The step of a block move that failed.
// kFlush: the moved blocks could not be forced onto the disk at the end, so
// the journal must stay for the next open to finish from.
enum class BlockStep { kNone, kReadData, kReadStats, kJournal, kWriteData, kWriteStats, kFlush };

// Moves records first .. count - 1 of compfile.dat and compfile.mis down one
// place, one block at a time: the block's records are read from both files,
// journalled, then written one place lower, data first.
class RecordBlockMover {
 public:
  // Blocks of up to `blockRecords` (at most kDeleteMaxBlockRecords).
  RecordBlockMover(os::File* data, os::File* stats, DeleteJournal* journal, int32_t count,
                   int32_t firstSequence, int32_t blockRecords);
  // False when the buffers could not be had: nothing can be moved.
  bool Ready() const { return records_ != nullptr && stats_ != nullptr; }

  // Reads the data record at first - 1, the one the first block's write
  // covers first; its statistics come with the first block's read.
  BlockStep StartAt(int32_t first);
  // Starts at `first`, the records now at first - 1 being `data` and `stats`.
  void ResumeAt(int32_t first, const unsigned char* data, const unsigned char* stats);
  // Moves every remaining block, then forces both files onto the disk;
  // stops at the first step that fails.
  BlockStep MoveRemaining();
  // After a failed write of a block: writes back what both files held at
  // its places before. False when that fails too.
  bool TakeBackFailedBlock();
  // True once a whole block has been written.
  bool MovedAny() const { return movedAny_; }

 private:
  BlockStep MoveBlock(int32_t source, int32_t records);

  os::File* dataFile_;
  os::File* statsFile_;
  DeleteJournal* journal_;
  int32_t count_;
  int32_t sequence_;
  int32_t blockRecords_;
  int32_t next_ = 0;
  bool haveDisplacedStats_ = false;
  bool movedAny_ = false;
  int32_t failedSource_ = 0;
  int32_t failedRecords_ = 0;
  // Place 0: the record at the block's first target (source - 1) before the
  // move; places 1 .. records: the block itself.
  std::unique_ptr<unsigned char[]> records_;  // (blockRecords_ + 1) records
  std::unique_ptr<unsigned char[]> stats_;
};

// Called by OpenDatabase before anything is loaded. When `homeDirectory`
// holds the journal of an interrupted deletion, redoes its last block,
// finishes the move, removes the journal and writes the lower count.
// Returns 0, or the string-table id of a failure (the open then fails with
// it, and the journal stays for the next attempt).
int32_t CompleteInterruptedDelete(const char* homeDirectory);

// For the benchmark that compares both ways: DeleteEntry moving every record
// with its own reads and writes, as it did before blocks.
int32_t DeleteEntryOneRecordAtATime(os::WindowHandle owner, EntryBuffer* entry);
