// The deletion journal, the block move that writes it, and the recovery of
// a deletion cut short, run at open.
//
// A journal slot: "KDEL", sequence, count, source, records, checksum (each
// 4 bytes, little-endian), then the block's data records and its
// statistics. The checksum covers the first 20 bytes and the payload, so a
// slot whose write was cut short is never taken for a whole one. Slot
// `sequence % 2` is written, so the block before stays readable.
#include "database/delete_journal.h"
#include "database/message_ids.h"
#include "database/file_access.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kMagic[4] = {'K', 'D', 'E', 'L'};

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

bool BlockFits(const DeleteJournalBlock& block) {
  return block.records >= 1 && block.records <= kDeleteBlockRecords && block.source >= 1 &&
         block.sequence >= 0 && block.count - block.source >= block.records;
}

}  // namespace

// ---------------------------------------------------------------------------
// The journal file
// ---------------------------------------------------------------------------

bool DeleteJournal::Create(const char* path) {
  if (std::strlen(path) >= sizeof path_) return false;
  std::strcpy(path_, path);
  return os::OpenTruncatedFile(path, os::Share::kNone, &file_);
}

bool DeleteJournal::OpenExisting(const char* path) {
  if (std::strlen(path) >= sizeof path_) return false;
  std::strcpy(path_, path);
  return os::OpenExistingFile(path, os::Share::kNone, &file_);
}

bool DeleteJournal::Record(const DeleteJournalBlock& block) {
  std::memcpy(slot_, kMagic, sizeof kMagic);
  EncodeInt32(block.sequence, slot_ + 4);
  EncodeInt32(block.count, slot_ + 8);
  EncodeInt32(block.source, slot_ + 12);
  EncodeInt32(block.records, slot_ + 16);
  unsigned char* payload = slot_ + kHeaderSize;
  std::memcpy(payload, block.data, Bytes(block.records, kHistoryRecordSize));
  std::memcpy(payload + Bytes(block.records, kHistoryRecordSize), block.stats,
              Bytes(block.records, kFileStatsRecordSize));
  EncodeInt32(static_cast<int32_t>(SlotChecksum(slot_, block.records)), slot_ + 20);
  const uint32_t offset = Bytes(block.sequence % 2, kSlotSize);
  return WriteAt(file_, offset, slot_, kHeaderSize + PayloadSize(block.records)) &&
         file_.Flush();
}

DeleteJournal::ReadResult DeleteJournal::ReadSlot(int32_t slot, DeleteJournalBlock* block) {
  *block = DeleteJournalBlock();
  uint32_t done = 0;
  if (!file_.Seek(Bytes(slot, kSlotSize)) || !file_.Read(slot_, kSlotSize, &done)) {
    return ReadResult::kFailed;
  }
  if (done < kHeaderSize || std::memcmp(slot_, kMagic, sizeof kMagic) != 0) {
    return ReadResult::kEmpty;
  }
  DeleteJournalBlock read;
  read.sequence = DecodeInt32(slot_ + 4);
  read.count = DecodeInt32(slot_ + 8);
  read.source = DecodeInt32(slot_ + 12);
  read.records = DecodeInt32(slot_ + 16);
  if (!BlockFits(read) || read.sequence % 2 != slot ||
      done < kHeaderSize + PayloadSize(read.records) ||
      static_cast<uint32_t>(DecodeInt32(slot_ + 20)) != SlotChecksum(slot_, read.records)) {
    return ReadResult::kEmpty;
  }
  read.data = slot_ + kHeaderSize;
  read.stats = read.data + Bytes(read.records, kHistoryRecordSize);
  *block = read;
  return ReadResult::kFound;
}

DeleteJournal::ReadResult DeleteJournal::ReadLatest(DeleteJournalBlock* block) {
  int32_t sequences[2] = {-1, -1};
  for (int32_t slot = 0; slot < 2; ++slot) {
    ReadResult result = ReadSlot(slot, block);
    if (result == ReadResult::kFailed) return result;
    if (result == ReadResult::kFound) sequences[slot] = block->sequence;
  }
  if (sequences[0] < 0 && sequences[1] < 0) return ReadResult::kEmpty;
  if (sequences[1] > sequences[0]) return ReadResult::kFound;  // slot 1 was read last
  return ReadSlot(0, block);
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
                                   int32_t count, int32_t firstSequence)
    : dataFile_(data), statsFile_(stats), journal_(journal), count_(count),
      sequence_(firstSequence) {}

BlockStep RecordBlockMover::StartAt(int32_t first) {
  next_ = first;
  haveDisplacedStats_ = false;
  if (!ReadAt(*dataFile_, Bytes(first - 1, kHistoryRecordSize), records_, kHistoryRecordSize)) {
    return BlockStep::kReadData;
  }
  return BlockStep::kNone;
}

void RecordBlockMover::ResumeAt(int32_t first, const unsigned char* data,
                                const unsigned char* stats) {
  next_ = first;
  std::memcpy(records_, data, kHistoryRecordSize);
  std::memcpy(stats_, stats, kFileStatsRecordSize);
  haveDisplacedStats_ = true;
}

BlockStep RecordBlockMover::MoveRemaining() {
  while (next_ < count_) {
    const int32_t records = std::min(kDeleteBlockRecords, count_ - next_);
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
  unsigned char* block = records_ + kHistoryRecordSize;
  unsigned char* blockStats = stats_ + kFileStatsRecordSize;
  if (!ReadAt(*dataFile_, Bytes(source, kHistoryRecordSize), block,
              Bytes(records, kHistoryRecordSize))) {
    return BlockStep::kReadData;
  }
  // The first block's statistics are read from one place earlier, so that
  // a taken-back block can restore the place its write covers first.
  const int32_t statsFrom = haveDisplacedStats_ ? source : source - 1;
  unsigned char* statsInto = haveDisplacedStats_ ? blockStats : stats_;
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
  std::memcpy(records_, block + Bytes(records - 1, kHistoryRecordSize), kHistoryRecordSize);
  std::memcpy(stats_, blockStats + Bytes(records - 1, kFileStatsRecordSize), kFileStatsRecordSize);
  return BlockStep::kNone;
}

bool RecordBlockMover::TakeBackFailedBlock() {
  // Places 0 .. records - 1 of the buffers are what stood at source - 1 ..
  // source + records - 2 before the block was written.
  const uint32_t target = static_cast<uint32_t>(failedSource_ - 1);
  return WriteAt(*dataFile_, target * kHistoryRecordSize, records_,
                 Bytes(failedRecords_, kHistoryRecordSize)) &&
         WriteAt(*statsFile_, target * kFileStatsRecordSize, stats_,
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

// The count compfile.idx holds; a missing or empty index holds 0. An index
// that is there but cannot be opened holds a count not known: taken as 0, it
// would drop the journal and leave the two files out of step.
int32_t ReadStoredCount(const HistoryPaths& paths, RecoveryFiles* files, int32_t* count) {
  *count = 0;
  if (!os::OpenExistingFile(paths.index, os::Share::kRead, &files->index)) {
    return os::FileExists(paths.index) ? kIndexOpenError : 0;
  }
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!files->index.Seek(0) || !files->index.Read(bytes, sizeof bytes, &done)) {
    return kIndexAccessError;
  }
  *count = DecodeInt32(bytes);
  return 0;
}

int32_t OpenRecordFiles(const HistoryPaths& paths, RecoveryFiles* files) {
  if (!os::OpenExistingFile(paths.data, os::Share::kReadWrite, &files->data) ||
      !os::OpenExistingFile(paths.mis, os::Share::kReadWrite, &files->stats)) {
    return kDataOpenError;
  }
  return 0;
}

int32_t RecoveryMessageFor(BlockStep step) {
  switch (step) {
    case BlockStep::kReadData:
      return kDataReadError;
    case BlockStep::kReadStats:
      return kMisReadError;
    case BlockStep::kWriteStats:
      return kMisWriteError;
    case BlockStep::kJournal:
    case BlockStep::kWriteData:
    case BlockStep::kFlush:
    case BlockStep::kNone:
      break;
  }
  return kDataWriteError;
}

// Writes the journalled block again, then moves what lies behind it; each
// later block is journalled as during the deletion, so a recovery cut short
// is recovered in turn.
int32_t FinishMove(const DeleteJournalBlock& block, DeleteJournal* journal,
                   RecoveryFiles* files) {
  if (!WriteAt(files->data, Bytes(block.source - 1, kHistoryRecordSize), block.data,
               Bytes(block.records, kHistoryRecordSize))) {
    return kDataWriteError;
  }
  if (!WriteAt(files->stats, Bytes(block.source - 1, kFileStatsRecordSize), block.stats,
               Bytes(block.records, kFileStatsRecordSize))) {
    return kMisWriteError;
  }
  RecordBlockMover mover(&files->data, &files->stats, journal, block.count, block.sequence + 1);
  mover.ResumeAt(block.source + block.records,
                 block.data + Bytes(block.records - 1, kHistoryRecordSize),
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
  int32_t failure = ReadStoredCount(paths, &files, &count);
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
