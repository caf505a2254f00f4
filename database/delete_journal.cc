// The deletion journal, the block move that writes it, and the recovery of
// a deletion cut short, run at open.
//
// A journal slot: "KDE2" ("KDEL" in small slots), sequence, count, source,
// records, checksum (each 4 bytes, little-endian), then the block's data
// records and its statistics. The checksum covers the first 20 bytes and the
// payload, so a slot whose write was cut short is never taken for a whole
// one. Slot `sequence % 2` is written, so the block before stays readable.
// Slot 0 starts at 0, slot 1 at kSlotSize (kSmallSlotSize in small slots).
#include "database/delete_journal.h"
#include "database/message_ids.h"
#include "database/file_access.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kMagic[4] = {'K', 'D', 'E', '2'};
constexpr unsigned char kSmallSlotMagic[4] = {'K', 'D', 'E', 'L'};

uint32_t PayloadSize(int32_t records) {
  return Bytes(records, kHistoryRecordSize + kFileStatsRecordSize);
}

// A word-at-a-time mix: cheap beside the writes, and any torn write changes it.
uint32_t Checksum(const unsigned char* bytes, uint32_t size, uint32_t hash) {
  uint32_t i = 0;
  for (; i + 4 <= size; i += 4) {
    uint32_t word = static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                    static_cast<uint32_t>(bytes[i + 2]) << 16 |
                    static_cast<uint32_t>(bytes[i + 3]) << 24;
    hash = (hash ^ word) * 16777619u;
    hash ^= hash >> 15;
  }
  for (; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

uint32_t SlotChecksum(const unsigned char* slot, int32_t records) {
  uint32_t hash = Checksum(slot, 20, 2166136261u);
  return Checksum(slot + DeleteJournal::kHeaderSize, PayloadSize(records), hash);
}

bool BlockFits(const DeleteJournalBlock& block, int32_t maxRecords) {
  return block.records >= 1 && block.records <= maxRecords && block.source >= 1 &&
         block.sequence >= 0 && block.count - block.source >= block.records;
}

// A slot of either layout, `slot` being its place in that layout.
struct SlotLayout {
  const unsigned char* magic;
  int32_t maxRecords;
  bool small;
};
constexpr SlotLayout kLargeLayout = {kMagic, kDeleteMaxBlockRecords, false};
constexpr SlotLayout kSmallLayout = {kSmallSlotMagic, kDeleteBlockRecords, true};

// The whole block in the `available` bytes at `at`, when they hold one.
bool ParseSlot(const unsigned char* at, uint32_t available, const SlotLayout& layout, int32_t slot,
               DeleteJournalBlock* block) {
  if (available < DeleteJournal::kHeaderSize || std::memcmp(at, layout.magic, 4) != 0) {
    return false;
  }
  DeleteJournalBlock read;
  read.sequence = DecodeInt32(at + 4);
  read.count = DecodeInt32(at + 8);
  read.source = DecodeInt32(at + 12);
  read.records = DecodeInt32(at + 16);
  if (!BlockFits(read, layout.maxRecords) || read.sequence % 2 != slot ||
      available < DeleteJournal::kHeaderSize + PayloadSize(read.records) ||
      static_cast<uint32_t>(DecodeInt32(at + 20)) != SlotChecksum(at, read.records)) {
    return false;
  }
  read.data = at + DeleteJournal::kHeaderSize;
  read.stats = read.data + Bytes(read.records, kHistoryRecordSize);
  read.smallSlots = layout.small;
  *block = read;
  return true;
}

// Where a slot lies: the chunk of the file read (0: the first kSlotSize
// bytes, 1: the next), and where in it.
struct SlotPlace {
  int32_t chunk;
  uint32_t offset;
  const SlotLayout* layout;
  int32_t slot;
};
// The first chunk holds the large slot 0 or both small slots.
constexpr SlotPlace kFirstChunkSlots[] = {
    {0, 0, &kLargeLayout, 0},
    {0, 0, &kSmallLayout, 0},
    {0, DeleteJournal::kSmallSlotSize, &kSmallLayout, 1},
};
constexpr SlotPlace kSecondChunkSlot = {1, 0, &kLargeLayout, 1};

bool ParseAt(const unsigned char* chunk, uint32_t done, const SlotPlace& place,
             DeleteJournalBlock* block) {
  if (done < place.offset) return false;
  return ParseSlot(chunk + place.offset, done - place.offset, *place.layout, place.slot, block);
}

}  // namespace

int32_t DeleteBlockRecordsFor(int32_t behind) {
  const int32_t share = behind / kDeleteBlocksPerMove + 1;
  return std::max(kDeleteBlockRecords, std::min(kDeleteMaxBlockRecords, share));
}

// ---------------------------------------------------------------------------
// The journal file
// ---------------------------------------------------------------------------

bool DeleteJournal::Allocate() {
  if (!slot_) slot_.reset(new (std::nothrow) unsigned char[kSlotSize]);
  return slot_ != nullptr;
}

bool DeleteJournal::Create(const char* path) {
  if (std::strlen(path) >= sizeof path_ || !Allocate()) return false;
  std::strcpy(path_, path);
  return os::OpenTruncatedFile(path, os::Share::kNone, &file_);
}

bool DeleteJournal::OpenExisting(const char* path) {
  if (std::strlen(path) >= sizeof path_ || !Allocate()) return false;
  std::strcpy(path_, path);
  return os::OpenExistingFile(path, os::Share::kNone, &file_);
}

bool DeleteJournal::OpenForReading(const char* path) {
  if (std::strlen(path) >= sizeof path_ || !Allocate()) return false;
  std::strcpy(path_, path);
  return os::OpenReadOnlyFile(path, &file_);
}

bool DeleteJournal::Record(const DeleteJournalBlock& block) {
  unsigned char* slot = slot_.get();
  std::memcpy(slot, kMagic, sizeof kMagic);
  EncodeInt32(block.sequence, slot + 4);
  EncodeInt32(block.count, slot + 8);
  EncodeInt32(block.source, slot + 12);
  EncodeInt32(block.records, slot + 16);
  unsigned char* payload = slot + kHeaderSize;
  std::memcpy(payload, block.data, Bytes(block.records, kHistoryRecordSize));
  std::memcpy(payload + Bytes(block.records, kHistoryRecordSize), block.stats,
              Bytes(block.records, kFileStatsRecordSize));
  EncodeInt32(static_cast<int32_t>(SlotChecksum(slot, block.records)), slot + 20);
  const uint32_t offset = Bytes(block.sequence % 2, kSlotSize);
  return WriteAt(file_, offset, slot, kHeaderSize + PayloadSize(block.records)) && file_.Flush();
}

bool DeleteJournal::ReadChunk(int32_t chunk, uint32_t* done) {
  *done = 0;
  return file_.Seek(Bytes(chunk, kSlotSize)) && file_.Read(slot_.get(), kSlotSize, done);
}

DeleteJournal::ReadResult DeleteJournal::ReadLatest(DeleteJournalBlock* block) {
  *block = DeleteJournalBlock();
  uint32_t done = 0;
  if (!ReadChunk(0, &done)) return ReadResult::kFailed;
  const SlotPlace* latest = nullptr;
  int32_t latestSequence = -1;
  DeleteJournalBlock read;
  for (const SlotPlace& place : kFirstChunkSlots) {
    if (ParseAt(slot_.get(), done, place, &read) && read.sequence > latestSequence) {
      latest = &place;
      latestSequence = read.sequence;
    }
  }
  if (!ReadChunk(1, &done)) return ReadResult::kFailed;
  if (ParseAt(slot_.get(), done, kSecondChunkSlot, &read) && read.sequence > latestSequence) {
    *block = read;  // the chunk read last
    return ReadResult::kFound;
  }
  if (latest == nullptr) return ReadResult::kEmpty;
  if (!ReadChunk(0, &done)) return ReadResult::kFailed;
  return ParseAt(slot_.get(), done, *latest, block) ? ReadResult::kFound : ReadResult::kEmpty;
}

bool DeleteJournal::Discard() {
  file_.Close();
  if (os::RemoveFile(path_)) return true;
  os::File emptied;
  return os::OpenTruncatedFile(path_, os::Share::kNone, &emptied);
}

// ---------------------------------------------------------------------------
// The block move
// ---------------------------------------------------------------------------

RecordBlockMover::RecordBlockMover(os::File* data, os::File* stats, DeleteJournal* journal,
                                   int32_t count, int32_t firstSequence, int32_t blockRecords)
    : dataFile_(data),
      statsFile_(stats),
      journal_(journal),
      count_(count),
      sequence_(firstSequence),
      blockRecords_(std::max(1, std::min(kDeleteMaxBlockRecords, blockRecords))) {
  const int32_t places = blockRecords_ + 1;
  records_.reset(new (std::nothrow) unsigned char[Bytes(places, kHistoryRecordSize)]);
  stats_.reset(new (std::nothrow) unsigned char[Bytes(places, kFileStatsRecordSize)]);
}

BlockStep RecordBlockMover::StartAt(int32_t first) {
  next_ = first;
  haveDisplacedStats_ = false;
  if (!ReadAt(*dataFile_, Bytes(first - 1, kHistoryRecordSize), records_.get(),
              kHistoryRecordSize)) {
    return BlockStep::kReadData;
  }
  return BlockStep::kNone;
}

void RecordBlockMover::ResumeAt(int32_t first, const unsigned char* data,
                                const unsigned char* stats) {
  next_ = first;
  std::memcpy(records_.get(), data, kHistoryRecordSize);
  std::memcpy(stats_.get(), stats, kFileStatsRecordSize);
  haveDisplacedStats_ = true;
}

BlockStep RecordBlockMover::MoveRemaining() {
  while (next_ < count_) {
    const int32_t records = std::min(blockRecords_, count_ - next_);
    BlockStep failed = MoveBlock(next_, records);
    if (failed != BlockStep::kNone) return failed;
    next_ += records;
  }
  // The journal goes away only after this: what it stood for is then there.
  if (!dataFile_->Flush() || !statsFile_->Flush()) return BlockStep::kFlush;
  return BlockStep::kNone;
}

BlockStep RecordBlockMover::MoveBlock(int32_t source, int32_t records) {
  failedSource_ = source;
  failedRecords_ = records;
  unsigned char* block = records_.get() + kHistoryRecordSize;
  unsigned char* blockStats = stats_.get() + kFileStatsRecordSize;
  if (!ReadAt(*dataFile_, Bytes(source, kHistoryRecordSize), block,
              Bytes(records, kHistoryRecordSize))) {
    return BlockStep::kReadData;
  }
  // The first block's statistics are read from one place earlier, so that
  // a taken-back block can restore the place its write covers first.
  const int32_t statsFrom = haveDisplacedStats_ ? source : source - 1;
  unsigned char* statsInto = haveDisplacedStats_ ? blockStats : stats_.get();
  if (!ReadAt(*statsFile_, Bytes(statsFrom, kFileStatsRecordSize), statsInto,
              Bytes(source + records - statsFrom, kFileStatsRecordSize))) {
    return BlockStep::kReadStats;
  }
  haveDisplacedStats_ = true;

  DeleteJournalBlock journalled;
  journalled.sequence = sequence_;
  journalled.count = count_;
  journalled.source = source;
  journalled.records = records;
  journalled.data = block;
  journalled.stats = blockStats;
  // A journal entry only covers its block once it is on the disk, and it
  // takes the place of the one before it only once that block's writes are
  // there too: the journal stands for every block up to its latest.
  if (!dataFile_->Flush() || !statsFile_->Flush()) return BlockStep::kJournal;
  if (!journal_->Record(journalled)) return BlockStep::kJournal;
  ++sequence_;
  if (!WriteAt(*dataFile_, Bytes(source - 1, kHistoryRecordSize), block,
               Bytes(records, kHistoryRecordSize))) {
    return BlockStep::kWriteData;
  }
  if (!WriteAt(*statsFile_, Bytes(source - 1, kFileStatsRecordSize), blockStats,
               Bytes(records, kFileStatsRecordSize))) {
    return BlockStep::kWriteStats;
  }
  movedAny_ = true;
  // The block's last record is what the next block's write covers first.
  std::memcpy(records_.get(), block + Bytes(records - 1, kHistoryRecordSize), kHistoryRecordSize);
  std::memcpy(stats_.get(), blockStats + Bytes(records - 1, kFileStatsRecordSize),
              kFileStatsRecordSize);
  return BlockStep::kNone;
}

bool RecordBlockMover::TakeBackFailedBlock() {
  // Places 0 .. records - 1 of the buffers are what stood at source - 1 ..
  // source + records - 2 before the block was written.
  const uint32_t target = static_cast<uint32_t>(failedSource_ - 1);
  return WriteAt(*dataFile_, target * kHistoryRecordSize, records_.get(),
                 Bytes(failedRecords_, kHistoryRecordSize)) &&
         WriteAt(*statsFile_, target * kFileStatsRecordSize, stats_.get(),
                 Bytes(failedRecords_, kFileStatsRecordSize));
}

// ---------------------------------------------------------------------------
// Recovery at open
// ---------------------------------------------------------------------------

namespace {

struct RecoveryFiles {
  os::File index;
  os::File data;
  os::File stats;
};

int32_t OpenRecordFiles(const HistoryPaths& paths, RecoveryFiles* files) {
  if (!os::OpenExistingFile(paths.data, os::Share::kReadWrite, &files->data) ||
      !os::OpenExistingFile(paths.mis, os::Share::kReadWrite, &files->stats)) {
    return kDataOpenError;
  }
  return 0;
}

int32_t RecoveryMessageFor(BlockStep step) {
  switch (step) {
    case BlockStep::kReadData: return kDataReadError;
    case BlockStep::kReadStats: return kMisReadError;
    case BlockStep::kWriteStats: return kMisWriteError;
    case BlockStep::kJournal:
    case BlockStep::kWriteData:
    case BlockStep::kFlush:
    case BlockStep::kNone: break;
  }
  return kDataWriteError;
}

// Writes the journalled block again, then moves what lies behind it; each
// later block is journalled as during the deletion, so a recovery cut short
// is recovered in turn.
int32_t FinishMove(const DeleteJournalBlock& block, DeleteJournal* journal, RecoveryFiles* files) {
  if (!WriteAt(files->data, Bytes(block.source - 1, kHistoryRecordSize), block.data,
               Bytes(block.records, kHistoryRecordSize))) {
    return kDataWriteError;
  }
  if (!WriteAt(files->stats, Bytes(block.source - 1, kFileStatsRecordSize), block.stats,
               Bytes(block.records, kFileStatsRecordSize))) {
    return kMisWriteError;
  }
  // A small-slot journal's entries lie within the first large slot: the
  // first entry written here goes to slot 1, past them.
  int32_t next = block.sequence + 1;
  if (block.smallSlots && next % 2 == 0) ++next;
  const int32_t first = block.source + block.records;
  RecordBlockMover mover(&files->data, &files->stats, journal, block.count, next,
                         DeleteBlockRecordsFor(block.count - first));
  if (!mover.Ready()) return kMemoryAllocateFailed;
  mover.ResumeAt(first, block.data + Bytes(block.records - 1, kHistoryRecordSize),
                 block.stats + Bytes(block.records - 1, kFileStatsRecordSize));
  BlockStep failed = mover.MoveRemaining();
  return failed == BlockStep::kNone ? 0 : RecoveryMessageFor(failed);
}

}  // namespace

int32_t CompleteInterruptedDelete(const char* homeDirectory) {
  HistoryPaths paths;
  if (!FormHistoryPaths(homeDirectory, &paths) || !os::FileExists(paths.deleteJournal)) return 0;
  DeleteJournal journal;
  if (!journal.OpenExisting(paths.deleteJournal)) return kDataOpenError;
  DeleteJournalBlock block;
  DeleteJournal::ReadResult read = journal.ReadLatest(&block);
  if (read == DeleteJournal::ReadResult::kFailed) return kDataReadError;
  RecoveryFiles files;
  int32_t count = 0;
  // The index stays open, shared for reading only, for the lower count
  // written at the end.
  int32_t failure = ReadStoredCount(paths.index, os::Share::kRead, &files.index, &count);
  if (failure != 0) return failure;
  // No whole block means no record was moved yet; a count that is not the
  // journal's means the journal is not this history's.
  if (read == DeleteJournal::ReadResult::kEmpty || count != block.count) {
    return journal.Discard() ? 0 : kDataOpenError;
  }
  failure = OpenRecordFiles(paths, &files);
  if (failure == 0) failure = FinishMove(block, &journal, &files);
  if (failure != 0) return failure;
  if (!journal.Discard()) return kDataOpenError;
  // Unchecked: without the lower count the history still loads, the last
  // record standing twice, as after any deletion whose count was not written.
  unsigned char bytes[4];
  EncodeInt32(count - 1, bytes);
  WriteAt(files.index, 0, bytes, sizeof bytes);
  return 0;
}

InterruptedDelete FindInterruptedDelete(const char* homeDirectory) {
  HistoryPaths paths;
  if (!FormHistoryPaths(homeDirectory, &paths)) return InterruptedDelete::kUnreadable;
  DeleteJournal journal;
  if (!journal.OpenForReading(paths.deleteJournal)) {
    return os::FileExists(paths.deleteJournal) ? InterruptedDelete::kUnreadable
                                               : InterruptedDelete::kNone;
  }
  DeleteJournalBlock block;
  DeleteJournal::ReadResult read = journal.ReadLatest(&block);
  if (read == DeleteJournal::ReadResult::kFailed) return InterruptedDelete::kUnreadable;
  if (read == DeleteJournal::ReadResult::kEmpty) return InterruptedDelete::kNone;
  // A journal of another count is stale: the open drops it unread.
  os::File index;
  if (!os::OpenReadOnlyFile(paths.index, &index)) return InterruptedDelete::kUnreadable;
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!ReadBlockAt(index, 0, bytes, sizeof bytes, &done)) return InterruptedDelete::kUnreadable;
  return DecodeInt32(bytes) == block.count ? InterruptedDelete::kPending : InterruptedDelete::kNone;
}
