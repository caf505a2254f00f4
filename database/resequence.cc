// Resequencing: compfile.dat and compfile.mis rewritten in name-table order
// through the scratch files compfile.tmp and misfile.tmp, so that the next
// load finds them already sorted.
//
// The first pass fills the scratch files from the database in table order;
// any failure there stops before the database is touched. Once both scratch
// files are on the disk a marker holding the count is written; only then
// does the second pass copy them back. The marker is removed after the
// database files are on the disk, so a second pass that was cut short, by a
// failure or a crash, is finished from the scratch files by the next open
// (CompleteInterruptedResequence) before anything is loaded.
//
// Both passes move records in chunks: the scratch side is sequential, and a
// pass that stops part-way is either ignored (first pass) or finished
// (second pass), so no partial state is ever loaded. For a history of a
// chunk or more the first pass reads both database files whole, in large
// sequential pieces, and takes the records from memory in table order,
// instead of seeking to every record; without the memory it reads record by
// record as small histories always do. The writes are the same either way.
#include "database/resequence.h"
#include "database/message_ids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "database/add_log.h"
#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "platform/os.h"

namespace {

constexpr int32_t kRecordsPerChunk = 512;
// Histories below this many entries are always read record by record.
constexpr int32_t kWholeReadMinimum = kRecordsPerChunk;

using ResequencePaths = HistoryPaths;

bool BuildPaths(const char* home, ResequencePaths* paths) { return FormHistoryPaths(home, paths); }

// A word-at-a-time mix: cheap beside the reads, and any other byte changes it.
uint32_t Checksum(const unsigned char* bytes, uint32_t size, uint32_t hash) {
  uint32_t i = 0;
  for (; i + 4 <= size; i += 4) {
    hash = (hash ^ static_cast<uint32_t>(DecodeInt32(bytes + i))) * 16777619u;
    hash ^= hash >> 15;
  }
  for (; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}
constexpr uint32_t kChecksumStart = 2166136261u;

// One entry's record and statistics.
struct RecordPair {
  unsigned char data[kHistoryRecordSize] = {};
  unsigned char stats[kFileStatsRecordSize] = {};
};

// What a marker vouches for: the count, the scratch files' first `count`
// records (their checksum, chunk by chunk, data before statistics), and the
// history's first and last entries as they were before the second pass,
// which it writes first and last. A marker of the earliest layout holds the
// count alone (`witnessed` false).
struct MarkerContents {
  int32_t count = 0;
  bool witnessed = false;
  uint32_t scratchChecksum = 0;
  RecordPair first;
  RecordPair last;
};

// The files of one resequencing: where records come from and go to.
struct RecordFiles {
  os::File* data;
  os::File* stats;
};

// The records and statistics of `count` table entries, chunk by chunk, into
// the scratch files, which are then forced onto the disk. `gather(source,
// record, stats)` fills one entry's places in the chunk's buffers from record
// `source`; it returns 0 or the failure id.
template <typename Gather>
int WriteInTableOrder(RecordFiles scratch, int32_t count, Gather gather, uint32_t* checksum) {
  static_assert(kRecordsPerChunk * (kHistoryRecordSize + kFileStatsRecordSize) <= 32768,
                "chunk buffers live on the stack");
  unsigned char records[kRecordsPerChunk * kHistoryRecordSize];
  unsigned char stats[kRecordsPerChunk * kFileStatsRecordSize];
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t start = 0; start < count; start += kRecordsPerChunk) {
    const int32_t chunk = std::min(kRecordsPerChunk, count - start);
    for (int32_t k = 0; k < chunk; ++k) {
      const int failure =
          gather(table[start + k].recordIndex, records + Bytes(k, kHistoryRecordSize),
                 stats + Bytes(k, kFileStatsRecordSize));
      if (failure != 0) return failure;
    }
    if (!WriteAt(*scratch.data, Bytes(start, kHistoryRecordSize), records,
                 Bytes(chunk, kHistoryRecordSize))) {
      return kDataWriteError;
    }
    if (!WriteAt(*scratch.stats, Bytes(start, kFileStatsRecordSize), stats,
                 Bytes(chunk, kFileStatsRecordSize))) {
      return kMisWriteError;
    }
    *checksum = Checksum(records, Bytes(chunk, kHistoryRecordSize), *checksum);
    *checksum = Checksum(stats, Bytes(chunk, kFileStatsRecordSize), *checksum);
  }
  if (!scratch.data->Flush()) return kDataWriteError;
  if (!scratch.stats->Flush()) return kMisWriteError;
  return 0;
}

// First pass, record by record: each entry's record and statistics read at
// their places.
int CopyRecordByRecord(RecordFiles database, RecordFiles scratch, int32_t count,
                       uint32_t* checksum) {
  return WriteInTableOrder(scratch, count,
                           [&](int32_t source, unsigned char* record, unsigned char* stats) {
                             if (!ReadAt(*database.data, Bytes(source, kHistoryRecordSize), record,
                                         kHistoryRecordSize)) {
                               return kDataReadError;
                             }
                             if (!ReadAt(*database.stats, Bytes(source, kFileStatsRecordSize),
                                         stats, kFileStatsRecordSize)) {
                               return kMisReadError;
                             }
                             return 0;
                           },
                           checksum);
}

// Every entry names a record within the files' first `count`: only then can
// they be taken from the files read whole.
bool RecordIndexesWithin(int32_t count) {
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t i = 0; i < count; ++i) {
    if (table[i].recordIndex < 0 || table[i].recordIndex >= count) return false;
  }
  return true;
}

// First pass from memory: both database files read whole into `whole`, the
// records taken from there in table order.
int CopyFromMemory(os::MemoryBlock& whole, RecordFiles database, RecordFiles scratch,
                   int32_t count, uint32_t* checksum) {
  unsigned char* allRecords = reinterpret_cast<unsigned char*>(whole.Data());
  unsigned char* allStats = allRecords + Bytes(count, kHistoryRecordSize);
  // What lies beyond the end of a file reads as zeros, as a record read there would.
  if (!ReadAt(*database.data, 0, allRecords, Bytes(count, kHistoryRecordSize))) {
    return kDataReadError;
  }
  if (!ReadAt(*database.stats, 0, allStats, Bytes(count, kFileStatsRecordSize))) {
    return kMisReadError;
  }
  return WriteInTableOrder(
      scratch, count, [&](int32_t source, unsigned char* record, unsigned char* stats) {
        std::memcpy(record, allRecords + Bytes(source, kHistoryRecordSize), kHistoryRecordSize);
        std::memcpy(stats, allStats + Bytes(source, kFileStatsRecordSize), kFileStatsRecordSize);
        return 0;
      },
      checksum);
}

// First pass: the records of the table's entries, in table order, into the
// scratch files, which are then forced onto the disk. 0 or the failure id.
int CopyInTableOrder(RecordFiles database, RecordFiles scratch, int32_t count,
                     FirstPassReads reads, uint32_t* checksum) {
  constexpr uint64_t kBytesPerEntry = kHistoryRecordSize + kFileStatsRecordSize;
  const uint64_t wholeSize = static_cast<uint64_t>(count) * kBytesPerEntry;
  if (reads == FirstPassReads::kWholeFiles && count >= kWholeReadMinimum && wholeSize <= SIZE_MAX &&
      wholeSize <= UINT32_MAX && RecordIndexesWithin(count)) {
    os::MemoryBlock whole;
    if (whole.Allocate(static_cast<size_t>(wholeSize))) {
      return CopyFromMemory(whole, database, scratch, count, checksum);
    }
  }
  return CopyRecordByRecord(database, scratch, count, checksum);
}

// Second pass: the first `count` records of the scratch files over those of
// the database files, which are then forced onto the disk.
int CopyScratchBack(RecordFiles scratch, RecordFiles database, int32_t count) {
  unsigned char records[kRecordsPerChunk * kHistoryRecordSize];
  unsigned char stats[kRecordsPerChunk * kFileStatsRecordSize];
  for (int32_t start = 0; start < count; start += kRecordsPerChunk) {
    const int32_t chunk = std::min(kRecordsPerChunk, count - start);
    const uint32_t dataOffset = Bytes(start, kHistoryRecordSize);
    const uint32_t statsOffset = Bytes(start, kFileStatsRecordSize);
    const uint32_t dataSize = Bytes(chunk, kHistoryRecordSize);
    const uint32_t statsSize = Bytes(chunk, kFileStatsRecordSize);
    if (!ReadAt(*scratch.data, dataOffset, records, dataSize)) return kDataReadError;
    if (!WriteAt(*database.data, dataOffset, records, dataSize)) return kDataWriteError;
    if (!ReadAt(*scratch.stats, statsOffset, stats, statsSize)) return kMisReadError;
    if (!WriteAt(*database.stats, statsOffset, stats, statsSize)) return kMisWriteError;
  }
  if (!database.data->Flush()) return kDataWriteError;
  if (!database.stats->Flush()) return kMisWriteError;
  return 0;
}

// Marker: "KRS2", the count, the scratch checksum, the first and the last
// entry's record and statistics, a checksum of all before it; or, as the
// earliest markers were, the count alone.
constexpr unsigned char kMarkerMagic[4] = {'K', 'R', 'S', '2'};
constexpr uint32_t kPairSize = kHistoryRecordSize + kFileStatsRecordSize;
constexpr uint32_t kMarkerSize = 12 + 2 * kPairSize + 4;

void EncodePair(const RecordPair& pair, unsigned char* at) {
  std::memcpy(at, pair.data, kHistoryRecordSize);
  std::memcpy(at + kHistoryRecordSize, pair.stats, kFileStatsRecordSize);
}

void DecodePair(const unsigned char* at, RecordPair* pair) {
  std::memcpy(pair->data, at, kHistoryRecordSize);
  std::memcpy(pair->stats, at + kHistoryRecordSize, kFileStatsRecordSize);
}

// 0 or the failure id.
int ReadPair(RecordFiles files, int32_t place, RecordPair* pair) {
  if (!ReadAt(*files.data, Bytes(place, kHistoryRecordSize), pair->data, kHistoryRecordSize)) {
    return kDataReadError;
  }
  if (!ReadAt(*files.stats, Bytes(place, kFileStatsRecordSize), pair->stats,
              kFileStatsRecordSize)) {
    return kMisReadError;
  }
  return 0;
}

// The marker goes onto the disk whole or is taken away again.
int WriteMarker(const char* path, const MarkerContents& contents) {
  unsigned char bytes[kMarkerSize];
  std::memcpy(bytes, kMarkerMagic, 4);
  EncodeInt32(contents.count, bytes + 4);
  EncodeInt32(static_cast<int32_t>(contents.scratchChecksum), bytes + 8);
  EncodePair(contents.first, bytes + 12);
  EncodePair(contents.last, bytes + 12 + kPairSize);
  EncodeInt32(static_cast<int32_t>(Checksum(bytes, kMarkerSize - 4, kChecksumStart)),
              bytes + kMarkerSize - 4);
  {
    os::File marker;
    if (!os::OpenTruncatedFile(path, os::Share::kNone, &marker)) return kDataOpenError;
    if (WriteAt(marker, 0, bytes, sizeof bytes) && marker.Flush()) return 0;
  }
  os::RemoveFile(path);
  return kDataWriteError;
}

bool OpenScratchFile(const char* path, os::File* file) {
  return os::OpenFile(path, os::Share::kWrite, file);
}

// Reads what a marker holds; `*complete` is false for a marker that was cut
// short before it was whole, which the second pass never follows.
bool ReadMarker(const char* path, MarkerContents* contents, bool* complete) {
  *contents = MarkerContents();
  *complete = false;
  os::File marker;
  if (!os::OpenExistingFile(path, os::Share::kReadWrite, &marker)) return false;
  unsigned char bytes[kMarkerSize];
  uint32_t done = 0;
  if (!ReadBlockAt(marker, 0, bytes, sizeof bytes, &done)) return false;
  if (done >= 4 && std::memcmp(bytes, kMarkerMagic, 4) == 0) {
    *complete = done == kMarkerSize &&
                static_cast<uint32_t>(DecodeInt32(bytes + kMarkerSize - 4)) ==
                    Checksum(bytes, kMarkerSize - 4, kChecksumStart);
    if (!*complete) return true;
    contents->count = DecodeInt32(bytes + 4);
    contents->witnessed = true;
    contents->scratchChecksum = static_cast<uint32_t>(DecodeInt32(bytes + 8));
    DecodePair(bytes + 12, &contents->first);
    DecodePair(bytes + 12 + kPairSize, &contents->last);
    return true;
  }
  *complete = done == 4;
  if (*complete) contents->count = DecodeInt32(bytes);
  return true;
}

bool HoldsRecords(os::File& file, int32_t count, uint32_t recordSize) {
  uint32_t size = 0;
  return file.SeekToEnd(&size) && size >= Bytes(count, recordSize);
}

// True when every byte of `now` is the one in `before` or in `after`: a
// place the second pass writes, before, after or cut short inside.
bool BytesBetween(const unsigned char* now, const unsigned char* before,
                  const unsigned char* after, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    if (now[i] != before[i] && now[i] != after[i]) return false;
  }
  return true;
}

bool PairBetween(const RecordPair& now, const RecordPair& before, const RecordPair& after) {
  return BytesBetween(now.data, before.data, after.data, kHistoryRecordSize) &&
         BytesBetween(now.stats, before.stats, after.stats, kFileStatsRecordSize);
}

// The checksum of the first `count` records of the scratch files, as the
// first pass took it; 0 or the failure id.
int ScratchChecksum(RecordFiles scratch, int32_t count, uint32_t* checksum) {
  unsigned char records[kRecordsPerChunk * kHistoryRecordSize];
  unsigned char stats[kRecordsPerChunk * kFileStatsRecordSize];
  *checksum = kChecksumStart;
  for (int32_t start = 0; start < count; start += kRecordsPerChunk) {
    const int32_t chunk = std::min(kRecordsPerChunk, count - start);
    if (!ReadAt(*scratch.data, Bytes(start, kHistoryRecordSize), records,
                Bytes(chunk, kHistoryRecordSize))) {
      return kDataReadError;
    }
    if (!ReadAt(*scratch.stats, Bytes(start, kFileStatsRecordSize), stats,
                Bytes(chunk, kFileStatsRecordSize))) {
      return kMisReadError;
    }
    *checksum = Checksum(records, Bytes(chunk, kHistoryRecordSize), *checksum);
    *checksum = Checksum(stats, Bytes(chunk, kFileStatsRecordSize), *checksum);
  }
  return 0;
}

// Whether a marker that names its files is borne out by them: the scratch
// files are the ones it vouches for, and the history's first and last
// entries are each as they were before the second pass, as it leaves
// them, or between the two. A count is never enough by itself. 0 or the
// id of a failed read (nothing is then known of the files).
int MatchWitnessedMarker(const MarkerContents& marker, RecordFiles scratch, RecordFiles database,
                         bool* follow) {
  *follow = false;
  uint32_t checksum = 0;
  int failure = ScratchChecksum(scratch, marker.count, &checksum);
  if (failure != 0 || checksum != marker.scratchChecksum) return failure;
  RecordPair firstNow, lastNow, firstAfter, lastAfter;
  if ((failure = ReadPair(database, 0, &firstNow)) != 0 ||
      (failure = ReadPair(database, marker.count - 1, &lastNow)) != 0 ||
      (failure = ReadPair(scratch, 0, &firstAfter)) != 0 ||
      (failure = ReadPair(scratch, marker.count - 1, &lastAfter)) != 0) {
    return failure;
  }
  *follow = PairBetween(firstNow, marker.first, firstAfter) &&
            PairBetween(lastNow, marker.last, lastAfter);
  return 0;
}

// Finishes the second pass the marker stands for; copies nothing when the
// files do not bear a marker that names them out.
int FinishSecondPass(const ResequencePaths& paths, const MarkerContents& marker) {
  const int32_t count = marker.count;
  os::File scratchData, scratchStats, data, stats;
  if (!os::OpenExistingFile(paths.scratchData, os::Share::kWrite, &scratchData) ||
      !os::OpenExistingFile(paths.scratchStats, os::Share::kWrite, &scratchStats)) {
    return kDataOpenError;
  }
  // A marker is only written after both scratch files are complete; shorter
  // ones are not what it vouches for, so nothing is copied.
  if (!HoldsRecords(scratchData, count, kHistoryRecordSize) ||
      !HoldsRecords(scratchStats, count, kFileStatsRecordSize)) {
    return kDataOpenError;
  }
  if (!os::OpenFile(paths.data, os::Share::kReadWrite, &data) ||
      !os::OpenFile(paths.mis, os::Share::kReadWrite, &stats)) {
    return kDataOpenError;
  }
  const RecordFiles scratch{&scratchData, &scratchStats};
  const RecordFiles database{&data, &stats};
  if (marker.witnessed) {
    bool follow = false;
    const int failure = MatchWitnessedMarker(marker, scratch, database, &follow);
    if (failure != 0 || !follow) return failure;
  }
  return CopyScratchBack(scratch, database, count);
}

}  // namespace

int32_t ResequenceDatabase(os::WindowHandle owner, const char* homeDirectory,
                           FirstPassReads reads) {
  HistoryDatabase& database = historyDatabase;
  ResequencePaths paths;
  os::File scratchData, scratchStats;
  if (!BuildPaths(homeDirectory, &paths) || !OpenScratchFile(paths.scratchData, &scratchData) ||
      !OpenScratchFile(paths.scratchStats, &scratchStats)) {
    os::ShowMessage(owner, kDataOpenError);
    return 1;
  }
  const int32_t count = database.entryCount;
  if (count <= 0) return 0;
  // The adds before it are on the disk first: their log must not outlive
  // the places it names.
  if (!CloseAddGroup()) {
    os::ShowMessage(owner, kDataWriteError);
    return 1;
  }

  const RecordFiles scratch{&scratchData, &scratchStats};
  const RecordFiles files{&database.dataFile, &database.misFile};
  MarkerContents marker;
  marker.count = count;
  marker.scratchChecksum = kChecksumStart;
  int failure = CopyInTableOrder(files, scratch, count, reads, &marker.scratchChecksum);
  if (failure == 0) failure = ReadPair(files, 0, &marker.first);
  if (failure == 0) failure = ReadPair(files, count - 1, &marker.last);
  if (failure == 0) failure = WriteMarker(paths.marker, marker);
  if (failure == 0) failure = CopyScratchBack(scratch, files, count);
  if (failure != 0) {
    // After the marker, the reopen that follows finishes the second pass.
    os::ShowMessage(owner, failure);
    return 1;
  }
  // Should the marker stay, the reopen that follows copies the same records
  // once more and tries again; it fails the open rather than leave it.
  os::RemoveFile(paths.marker);
  return 1;
}

int32_t ResequenceDatabase(os::WindowHandle owner, const char* homeDirectory) {
  return ResequenceDatabase(owner, homeDirectory, FirstPassReads::kWholeFiles);
}

int32_t CompleteInterruptedResequence(const char* homeDirectory) {
  ResequencePaths paths;
  if (!BuildPaths(homeDirectory, &paths) || !os::FileExists(paths.marker)) return 0;
  MarkerContents marker;
  bool complete = false;
  if (!ReadMarker(paths.marker, &marker, &complete)) return kDataOpenError;
  const int32_t count = marker.count;
  int32_t storedCount = 0;
  if (complete) {
    // Read and closed again: the second pass writes only the record files.
    os::File index;
    int32_t failure = ReadStoredCount(paths.index, os::Share::kReadWrite, &index, &storedCount);
    if (failure != 0) return failure;
  }
  // A resequencing never changes the count, so a marker whose count is not
  // the one in compfile.idx was left by another history: its scratch files
  // are not this one's records, and the marker is dropped unused.
  // One that names its files is followed only when they bear it out (see
  // MatchWitnessedMarker); otherwise it is dropped unused.
  if (complete && count > 0 && count == storedCount) {
    int failure = FinishSecondPass(paths, marker);
    if (failure != 0) return failure;
  }
  if (!os::RemoveFile(paths.marker)) return kDataOpenError;
  return 0;
}
