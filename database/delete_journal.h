// Deleting in blocks: the records behind a deleted one move down a block at
// a time, and before each block is written its source bytes from both
// files go into a journal in the home directory. Should the process die or
// the power fail in the middle of a block, the data file's part and the
// statistics' part of that block may disagree; the next open redoes the
// journalled block from the journal (which holds what the interrupted writes
// may have overwritten), finishes the remaining moves, lowers the count,
// forces it onto the disk and only then removes the journal.
//
// Every deletion that moves a record is journalled, however few records lie
// behind it. A journal names its deletion: the deleted record's place and
// bytes, and the count of the history it shortens. At open it is only
// followed when the files bear it out: the count is the journal's (or one
// lower, the move finished), and the bytes where its latest block is
// written are, byte for byte, the block's or what they replace. A journal
// that does not match is left over from another history and is dropped.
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

// The fewest records per journalled block (fewer behind the deleted record
// move as one block), and the records of a slot of the earliest layout.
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
  // Read from a journal of the earliest layout (set by ReadLatest only).
  bool smallSlots = false;
};

// The deletion a journal belongs to: the deleted record's place, its bytes
// in both files before anything moved, and the bytes of the record behind
// it, which the move puts in its place.
struct DeletedRecord {
  int32_t place = -1;
  unsigned char data[kHistoryRecordSize] = {};
  unsigned char stats[kFileStatsRecordSize] = {};
  unsigned char nextData[kHistoryRecordSize] = {};
  unsigned char nextStats[kFileStatsRecordSize] = {};
};

// The journal file: two slots written in turn, so that a slot cut short by
// the process dying leaves the one before it readable.
//
// Journals were once written with slots of kDeleteBlockRecords records
// (kSmallSlotSize bytes, magic "KDEL"), then with slots of up to
// kDeleteMaxBlockRecords (kSlotSize bytes, magic "KDE2"), neither naming its
// deletion; such a journal, left by a deletion cut short before an update,
// is still read and finished in its own layout. The second "KDE2" slot
// starts past both small slots, so the first entry written while finishing
// a small-slot journal (into slot 1, see FinishMove) cannot overwrite the
// entry it continues from. Journals are now written named (magic "KDE3"):
// the header is followed by the DeletedRecord (place; data and statistics
// of the deleted record, then of the one behind it; two bytes of padding),
// and slot 1 starts at kNamedSlotSize.
class DeleteJournal {
 public:
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kNamedHeaderSize =
      kHeaderSize + 4 + 2 * (kHistoryRecordSize + kFileStatsRecordSize) + 2;
  static constexpr uint32_t kSlotSize =
      kHeaderSize + kDeleteMaxBlockRecords * (kHistoryRecordSize + kFileStatsRecordSize);
  static constexpr uint32_t kNamedSlotSize =
      kNamedHeaderSize + kDeleteMaxBlockRecords * (kHistoryRecordSize + kFileStatsRecordSize);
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
  // The deletion the blocks recorded from now on belong to: they are
  // written named.
  void Name(const DeletedRecord& deleted);
  // The deletion named by the journal (set by Name or by ReadLatest), or
  // null for a journal of an earlier layout.
  const DeletedRecord* Named() const { return named_ ? &deleted_ : nullptr; }
  // An existing journal through a read-only shared handle, for ReadLatest only.
  bool OpenForReading(const char* path);
  // Writes `block` into its slot in one write and forces it onto the disk.
  bool Record(const DeleteJournalBlock& block);
  enum class ReadResult { kFound, kEmpty, kFailed };
  // The whole block with the highest sequence (kEmpty when no slot holds a
  // whole block). Its bytes stay valid until the next call on this journal.
  ReadResult ReadLatest(DeleteJournalBlock* block);
  // Closes the file, leaving it in place.
  void Close() { file_.Close(); }
  // Closes and removes the file; when it cannot be removed it is emptied,
  // which holds no block either. False when neither could be done.
  bool Discard();

 private:
  bool Allocate();

  os::File file_;
  char path_[os::kMaxPath] = {};
  std::unique_ptr<unsigned char[]> slot_;  // kNamedSlotSize bytes, for Record
  std::unique_ptr<unsigned char[]> read_;  // the file as ReadLatest read it
  bool named_ = false;
  DeletedRecord deleted_;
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
  // covers first; its statistics come with the first block's read. Nothing
  // written before needs forcing onto the disk for the first block.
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
  // Blocks written (or redone) whose writes must be on the disk before the
  // next journal entry may take the place of an earlier one.
  bool writesToForce_ = false;
  int32_t failedSource_ = 0;
  int32_t failedRecords_ = 0;
  // Place 0: the record at the block's first target (source - 1) before the
  // move; places 1 .. records: the block itself.
  std::unique_ptr<unsigned char[]> records_;  // (blockRecords_ + 1) records
  std::unique_ptr<unsigned char[]> stats_;
};

// Called by OpenDatabase before anything is loaded. When `homeDirectory`
// holds the journal of an interrupted deletion that the files bear out,
// redoes its last block, finishes the move, writes the lower count and
// forces it onto the disk, then removes the journal; a journal that does
// not match the files is removed unused. Returns 0, or the string-table id
// of a failure (the open then fails with it, and the journal stays for the
// next attempt).
int32_t CompleteInterruptedDelete(const char* homeDirectory);
