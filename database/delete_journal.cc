// The deletion journal, the block move that writes it, and the recovery of
// a deletion cut short, run at open.
//
// A journal slot: "KDE3" ("KDE2", "KDEL" in the earlier layouts), sequence,
// count, source, records, checksum (each 4 bytes, little-endian); in "KDE3"
// then the deleted record's place (4 bytes), its data record and its
// statistics, those of the record behind it and two zero bytes; then the
// block's data records and its
// statistics. The checksum covers everything but itself, so a slot whose
// write was cut short is never taken for a whole one. Slot `sequence % 2`
// is written, so the block before stays readable. Slot 0 starts at 0, slot
// 1 at kNamedSlotSize (kSlotSize in "KDE2", kSmallSlotSize in small slots).
#include "database/delete_journal.h"
#include "database/message_ids.h"
#include "database/file_access.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kNamedMagic[4] = {'K', 'D', 'E', '3'};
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

// `header` bytes of header (the named part after the first 24), then the payload.
uint32_t SlotChecksum(const unsigned char* slot, uint32_t header, int32_t records) {
  uint32_t hash = Checksum(slot, 20, 2166136261u);
  if (header > DeleteJournal::kHeaderSize) {
    hash = Checksum(slot + DeleteJournal::kHeaderSize, header - DeleteJournal::kHeaderSize, hash);
  }
  return Checksum(slot + header, PayloadSize(records), hash);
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
  uint32_t header;
};
constexpr SlotLayout kNamedLayout = {kNamedMagic, kDeleteMaxBlockRecords, false,
                                     DeleteJournal::kNamedHeaderSize};
constexpr SlotLayout kLargeLayout = {kMagic, kDeleteMaxBlockRecords, false,
                                     DeleteJournal::kHeaderSize};
constexpr SlotLayout kSmallLayout = {kSmallSlotMagic, kDeleteBlockRecords, true,
                                     DeleteJournal::kHeaderSize};

// The whole block in the `available` bytes at `at`, when they hold one.
bool ParseSlot(const unsigned char* at, uint32_t available, const SlotLayout& layout, int32_t slot,
               DeleteJournalBlock* block) {
  if (available < layout.header || std::memcmp(at, layout.magic, 4) != 0) {
    return false;
  }
  DeleteJournalBlock read;
  read.sequence = DecodeInt32(at + 4);
  read.count = DecodeInt32(at + 8);
  read.source = DecodeInt32(at + 12);
  read.records = DecodeInt32(at + 16);
  if (!BlockFits(read, layout.maxRecords) || read.sequence % 2 != slot ||
      available < layout.header + PayloadSize(read.records) ||
      static_cast<uint32_t>(DecodeInt32(at + 20)) !=
          SlotChecksum(at, layout.header, read.records)) {
    return false;
  }
  read.data = at + layout.header;
  read.stats = read.data + Bytes(read.records, kHistoryRecordSize);
  read.smallSlots = layout.small;
  *block = read;
  return true;
}

// Where the slots of each layout lie in the file.
struct SlotPlace {
  uint32_t offset;
  const SlotLayout* layout;
  int32_t slot;
};
constexpr SlotPlace kSlotPlaces[] = {
    {0, &kNamedLayout, 0},
    {DeleteJournal::kNamedSlotSize, &kNamedLayout, 1},
    {0, &kLargeLayout, 0},
    {DeleteJournal::kSlotSize, &kLargeLayout, 1},
    {0, &kSmallLayout, 0},
    {DeleteJournal::kSmallSlotSize, &kSmallLayout, 1},
};
constexpr uint32_t kLongestJournal = 2 * DeleteJournal::kNamedSlotSize;

constexpr uint32_t kPairSize = kHistoryRecordSize + kFileStatsRecordSize;

void DecodeDeletedRecord(const unsigned char* slot, DeletedRecord* deleted) {
  const unsigned char* at = slot + DeleteJournal::kHeaderSize;
  deleted->place = DecodeInt32(at);
  std::memcpy(deleted->data, at + 4, kHistoryRecordSize);
  std::memcpy(deleted->stats, at + 4 + kHistoryRecordSize, kFileStatsRecordSize);
  std::memcpy(deleted->nextData, at + 4 + kPairSize, kHistoryRecordSize);
  std::memcpy(deleted->nextStats, at + 4 + kPairSize + kHistoryRecordSize, kFileStatsRecordSize);
}

void EncodeDeletedRecord(const DeletedRecord& deleted, unsigned char* slot) {
  unsigned char* at = slot + DeleteJournal::kHeaderSize;
  EncodeInt32(deleted.place, at);
  std::memcpy(at + 4, deleted.data, kHistoryRecordSize);
  std::memcpy(at + 4 + kHistoryRecordSize, deleted.stats, kFileStatsRecordSize);
  std::memcpy(at + 4 + kPairSize, deleted.nextData, kHistoryRecordSize);
  std::memcpy(at + 4 + kPairSize + kHistoryRecordSize, deleted.nextStats, kFileStatsRecordSize);
  at[4 + 2 * kPairSize] = 0;
  at[5 + 2 * kPairSize] = 0;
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
  if (!slot_) slot_.reset(new (std::nothrow) unsigned char[kNamedSlotSize]);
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

void DeleteJournal::Name(const DeletedRecord& deleted) {
  deleted_ = deleted;
  named_ = true;
}

bool DeleteJournal::OpenForReading(const char* path) {
  if (std::strlen(path) >= sizeof path_ || !Allocate()) return false;
  std::strcpy(path_, path);
  return os::OpenReadOnlyFile(path, &file_);
}

bool DeleteJournal::Record(const DeleteJournalBlock& block) {
  unsigned char* slot = slot_.get();
  const uint32_t header = named_ ? kNamedHeaderSize : kHeaderSize;
  std::memcpy(slot, named_ ? kNamedMagic : kMagic, 4);
  EncodeInt32(block.sequence, slot + 4);
  EncodeInt32(block.count, slot + 8);
  EncodeInt32(block.source, slot + 12);
  EncodeInt32(block.records, slot + 16);
  if (named_) EncodeDeletedRecord(deleted_, slot);
  unsigned char* payload = slot + header;
  std::memcpy(payload, block.data, Bytes(block.records, kHistoryRecordSize));
  std::memcpy(payload + Bytes(block.records, kHistoryRecordSize), block.stats,
              Bytes(block.records, kFileStatsRecordSize));
  EncodeInt32(static_cast<int32_t>(SlotChecksum(slot, header, block.records)), slot + 20);
  const uint32_t offset = Bytes(block.sequence % 2, named_ ? kNamedSlotSize : kSlotSize);
  return WriteAt(file_, offset, slot, header + PayloadSize(block.records)) && file_.Flush();
}

DeleteJournal::ReadResult DeleteJournal::ReadLatest(DeleteJournalBlock* block) {
  *block = DeleteJournalBlock();
  uint32_t size = 0;
  if (!file_.SeekToEnd(&size)) return ReadResult::kFailed;
  size = std::min(size, kLongestJournal);
  read_.reset(new (std::nothrow) unsigned char[size + 1]);
  if (!read_) return ReadResult::kFailed;
  uint32_t done = 0;
  if (!ReadBlockAt(file_, 0, read_.get(), size, &done)) return ReadResult::kFailed;
  const SlotPlace* latest = nullptr;
  DeleteJournalBlock read;
  for (const SlotPlace& place : kSlotPlaces) {
    if (done < place.offset) continue;
    if (!ParseSlot(read_.get() + place.offset, done - place.offset, *place.layout, place.slot,
                   &read)) {
      continue;
    }
    if (latest == nullptr || read.sequence > block->sequence) {
      latest = &place;
      *block = read;
    }
  }
  if (latest == nullptr) return ReadResult::kEmpty;
  named_ = latest->layout == &kNamedLayout;
  if (named_) DecodeDeletedRecord(read_.get() + latest->offset, &deleted_);
  return ReadResult::kFound;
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
  writesToForce_ = false;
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
  writesToForce_ = true;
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
  if (writesToForce_ && (!dataFile_->Flush() || !statsFile_->Flush())) return BlockStep::kJournal;
  if (!journal_->Record(journalled)) return BlockStep::kJournal;
  writesToForce_ = true;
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

namespace {

// kUnreadable: the files could not be read, so nothing is known of them.
enum class JournalMatch { kStale, kMoving, kMoveFinished, kUnreadable };

// True when every byte of `size` at `now` is the one in `after` or the one in
// `before` (a write cut short anywhere); anything goes when `before` is not
// known.
bool BytesBetween(const unsigned char* now, const unsigned char* before,
                  const unsigned char* after, uint32_t size) {
  if (before == nullptr) return true;
  for (uint32_t i = 0; i < size; ++i) {
    if (now[i] != after[i] && now[i] != before[i]) return false;
  }
  return true;
}

// Whether the `recordSize` records of one file at places source - 1 ..
// source + records - 1 (`now`) bear the block out: each place it writes
// holds, byte for byte, its new record or the one it replaces (the record
// before it in the block; at the first place only the deleted record is
// known), and the last source is still there. With `finished`, every place
// must hold its new record.
bool FileMatchesBlock(const unsigned char* now, const unsigned char* block, int32_t records,
                      uint32_t recordSize, const unsigned char* firstBefore, bool finished) {
  for (int32_t k = 0; k < records; ++k) {
    const unsigned char* after = block + Bytes(k, recordSize);
    const unsigned char* before = k > 0 ? block + Bytes(k - 1, recordSize) : firstBefore;
    if (finished) before = after;
    if (!BytesBetween(now + Bytes(k, recordSize), before, after, recordSize)) return false;
  }
  return std::memcmp(now + Bytes(records, recordSize), block + Bytes(records - 1, recordSize),
                     recordSize) == 0;
}

// Whether `place` holds `data` and `stats`; kUnreadable when it cannot be read.
JournalMatch PlaceHolds(RecoveryFiles* files, int32_t place, const unsigned char* data,
                        const unsigned char* stats) {
  unsigned char nowData[kHistoryRecordSize];
  unsigned char nowStats[kFileStatsRecordSize];
  if (!ReadAt(files->data, Bytes(place, kHistoryRecordSize), nowData, sizeof nowData) ||
      !ReadAt(files->stats, Bytes(place, kFileStatsRecordSize), nowStats, sizeof nowStats)) {
    return JournalMatch::kUnreadable;
  }
  return std::memcmp(nowData, data, sizeof nowData) == 0 &&
                 std::memcmp(nowStats, stats, sizeof nowStats) == 0
             ? JournalMatch::kMoving
             : JournalMatch::kStale;
}

// Whether the journal's latest block belongs to these files, and how far
// the deletion it stands for came: a count is never enough by itself.
JournalMatch MatchJournal(const DeleteJournalBlock& block, const DeletedRecord* named,
                          int32_t count, RecoveryFiles* files) {
  const bool finished = count == block.count - 1;
  if (count != block.count && !finished) return JournalMatch::kStale;
  if (finished && block.source + block.records != block.count) return JournalMatch::kStale;
  // Every block lies behind the deleted record; the first starts just behind it.
  if (named != nullptr && (named->place < 0 || named->place > block.source - 1)) {
    return JournalMatch::kStale;
  }
  const bool firstBlock = named != nullptr && named->place == block.source - 1;
  const int32_t places = block.records + 1;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow)
                                            unsigned char[Bytes(places, kHistoryRecordSize)]);
  std::unique_ptr<unsigned char[]> stats(new (std::nothrow)
                                             unsigned char[Bytes(places, kFileStatsRecordSize)]);
  uint32_t dataDone = 0;
  uint32_t statsDone = 0;
  if (!data || !stats ||
      !ReadBlockAt(files->data, Bytes(block.source - 1, kHistoryRecordSize), data.get(),
                   Bytes(places, kHistoryRecordSize), &dataDone) ||
      !ReadBlockAt(files->stats, Bytes(block.source - 1, kFileStatsRecordSize), stats.get(),
                   Bytes(places, kFileStatsRecordSize), &statsDone)) {
    return JournalMatch::kUnreadable;
  }
  // Files too short for the block are not the ones it was read from.
  if (dataDone != Bytes(places, kHistoryRecordSize) ||
      statsDone != Bytes(places, kFileStatsRecordSize)) {
    return JournalMatch::kStale;
  }
  const bool matches =
      FileMatchesBlock(data.get(), block.data, block.records, kHistoryRecordSize,
                       firstBlock ? named->data : nullptr, finished) &&
      FileMatchesBlock(stats.get(), block.stats, block.records, kFileStatsRecordSize,
                       firstBlock ? named->stats : nullptr, finished);
  if (!matches) return JournalMatch::kStale;
  // Behind the first block, the deleted record's place holds the record
  // that followed it: a history as it was before the deletion does not.
  if (named != nullptr && !firstBlock) {
    const JournalMatch held = PlaceHolds(files, named->place, named->nextData, named->nextStats);
    if (held != JournalMatch::kMoving) return held;
  }
  return finished ? JournalMatch::kMoveFinished : JournalMatch::kMoving;
}

// The lower count, forced onto the disk: only then may the journal go.
bool WriteLoweredCount(os::File& index, int32_t count) {
  unsigned char bytes[4];
  EncodeInt32(count, bytes);
  return WriteAt(index, 0, bytes, sizeof bytes) && index.Flush();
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
  // No whole block means no record was moved yet.
  if (read == DeleteJournal::ReadResult::kEmpty) return journal.Discard() ? 0 : kDataOpenError;
  RecoveryFiles files;
  int32_t count = 0;
  // The index stays open, shared for reading only, for the lower count.
  int32_t failure = ReadStoredCount(paths.index, os::Share::kRead, &files.index, &count);
  if (failure == 0) failure = OpenRecordFiles(paths, &files);
  if (failure != 0) return failure;
  switch (MatchJournal(block, journal.Named(), count, &files)) {
    case JournalMatch::kUnreadable: return kDataReadError;
    case JournalMatch::kStale: return journal.Discard() ? 0 : kDataOpenError;
    case JournalMatch::kMoveFinished:
      if (!files.index.Flush()) return kIndexAccessError;
      break;
    case JournalMatch::kMoving:
      failure = FinishMove(block, &journal, &files);
      if (failure != 0) return failure;
      if (!WriteLoweredCount(files.index, count - 1)) return kIndexAccessError;
      break;
  }
  return journal.Discard() ? 0 : kDataOpenError;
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
  // Pending only while the files bear the journal out and the move is not
  // finished: the open drops any other journal unused.
  RecoveryFiles files;
  if (!os::OpenReadOnlyFile(paths.index, &files.index) ||
      !os::OpenReadOnlyFile(paths.data, &files.data) ||
      !os::OpenReadOnlyFile(paths.mis, &files.stats)) {
    return InterruptedDelete::kUnreadable;
  }
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!ReadBlockAt(files.index, 0, bytes, sizeof bytes, &done)) return InterruptedDelete::kUnreadable;
  switch (MatchJournal(block, journal.Named(), DecodeInt32(bytes), &files)) {
    case JournalMatch::kUnreadable: return InterruptedDelete::kUnreadable;
    case JournalMatch::kMoving: return InterruptedDelete::kPending;
    case JournalMatch::kStale:
    case JournalMatch::kMoveFinished: break;
  }
  return InterruptedDelete::kNone;
}
