// The log of a group of adds (add_log.h).
#include "database/add_log.h"

#include <cstring>
#include <memory>
#include <new>

#include "database/database.h"
#include "database/file_access.h"
#include "database/history_database.h"
#include "database/message_ids.h"
#include "database/records.h"
#include "platform/os.h"

namespace {

constexpr unsigned char kHeaderMagic[4] = {'K', 'A', 'D', 'D'};
constexpr unsigned char kEntryMagic[4] = {'K', 'A', 'E', '1'};
constexpr uint32_t kHeaderSize = 12;
// Magic, place, record, statistics, tail length; then the tail; then the checksum.
constexpr uint32_t kEntryFixedSize = 4 + 4 + kHistoryRecordSize + kFileStatsRecordSize + 4;
constexpr uint32_t kMaxTailSize = 248;
constexpr uint32_t kMaxEntrySize = kEntryFixedSize + kMaxTailSize + 4;
// A log never holds more than kAddsPerLog adds; anything past this is not read.
constexpr uint32_t kLongestLog = kHeaderSize + (kAddsPerLog + 1) * kMaxEntrySize;

uint32_t Checksum(const unsigned char* bytes, uint32_t size, uint32_t hash) {
  for (uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash ^ (hash >> 13);
}

void EncodeHeader(int32_t base, unsigned char* header) {
  std::memcpy(header, kHeaderMagic, 4);
  EncodeInt32(base, header + 4);
  EncodeInt32(static_cast<int32_t>(Checksum(header, 8, 2166136261u)), header + 8);
}

bool DecodeHeader(const unsigned char* header, uint32_t size, int32_t* base) {
  if (size < kHeaderSize || std::memcmp(header, kHeaderMagic, 4) != 0) return false;
  if (static_cast<uint32_t>(DecodeInt32(header + 8)) != Checksum(header, 8, 2166136261u)) {
    return false;
  }
  *base = DecodeInt32(header + 4);
  return *base >= 0;
}

// The log sits beside compfile.dir, whose path the database keeps.
bool LogPathOfDatabase(char* path) {
  const char* dir = historyDatabase.dirFilePath;
  const size_t length = std::strlen(dir);
  constexpr size_t kNameLength = sizeof kAddLogName - 1;
  if (length < kNameLength || length >= os::kMaxPath) return false;
  std::memcpy(path, dir, length - kNameLength);
  std::memcpy(path + length - kNameLength, kAddLogName, kNameLength + 1);
  return true;
}

bool WriteHeader(os::File& log, int32_t base) {
  unsigned char header[kHeaderSize];
  EncodeHeader(base, header);
  return WriteAt(log, 0, header, sizeof header) && log.Flush();
}

// The count the group starts from is on the disk, and so is the header
// that names it, before any entry of the group is written.
bool OpenGroup(int32_t base) {
  HistoryDatabase& database = historyDatabase;
  AddGroup& group = database.addGroup;
  char path[os::kMaxPath];
  if (!group.log.IsOpen() &&
      (!LogPathOfDatabase(path) || !os::OpenFile(path, os::Share::kNone, &group.log))) {
    return false;
  }
  if (!database.indexFile.Flush() || !WriteHeader(group.log, base)) return false;
  group.base = base;
  group.entries = 0;
  group.committed = 0;
  group.end = kHeaderSize;
  group.committedAt = os::TickMilliseconds();
  group.open = true;
  return true;
}

// The entries since the last commit on the disk, and then the count after
// them, which need not be forced: should it be lost, the next open sets it
// again from the log.
bool CommitGroup() {
  HistoryDatabase& database = historyDatabase;
  AddGroup& group = database.addGroup;
  if (group.entries == group.committed) return true;
  unsigned char bytes[4];
  EncodeInt32(group.base + group.entries, bytes);
  if (!group.log.Flush() || !WriteAt(database.indexFile, 0, bytes, sizeof bytes)) return false;
  group.committed = group.entries;
  group.committedAt = os::TickMilliseconds();
  return true;
}

uint32_t EncodeEntry(int32_t base, int32_t position, const unsigned char* record,
                     const unsigned char* stats, const char* tail, uint32_t tailSize,
                     unsigned char* entry) {
  std::memcpy(entry, kEntryMagic, 4);
  EncodeInt32(position, entry + 4);
  std::memcpy(entry + 8, record, kHistoryRecordSize);
  std::memcpy(entry + 8 + kHistoryRecordSize, stats, kFileStatsRecordSize);
  EncodeInt32(static_cast<int32_t>(tailSize), entry + 8 + kHistoryRecordSize + kFileStatsRecordSize);
  if (tailSize > 0) std::memcpy(entry + kEntryFixedSize, tail, tailSize);
  unsigned char baseBytes[4];
  EncodeInt32(base, baseBytes);
  const uint32_t size = kEntryFixedSize + tailSize;
  EncodeInt32(static_cast<int32_t>(Checksum(entry, size, Checksum(baseBytes, 4, 2166136261u))),
              entry + size);
  return size + 4;
}

}  // namespace

int LogAdd(int32_t position, const unsigned char* record, const unsigned char* stats,
           const char* tail, uint32_t tailSize) {
  AddGroup& group = historyDatabase.addGroup;
  if (tailSize > kMaxTailSize) return kDataWriteError;
  if ((!group.open || group.entries == 0) && !OpenGroup(position)) return kDataWriteError;
  // A log that could not be retired takes no more: those adds commit themselves.
  if (position != group.base + group.entries || group.entries >= kAddsPerLog) {
    return kDataWriteError;
  }
  unsigned char entry[kMaxEntrySize];
  const uint32_t size = EncodeEntry(group.base, position, record, stats, tail, tailSize, entry);
  if (!WriteAt(group.log, group.end, entry, size)) return kDataWriteError;
  group.end += size;
  ++group.entries;
  return 0;
}


bool CloseAddGroup() {
  HistoryDatabase& database = historyDatabase;
  AddGroup& group = database.addGroup;
  if (!group.open || group.entries == 0) return true;
  const int32_t count = group.base + group.entries;
  unsigned char bytes[4];
  EncodeInt32(count, bytes);
  // The records first, then the count that commits them, then the header
  // that retires their entries.
  if (!database.extendFile.Flush() || !database.dataFile.Flush() || !database.misFile.Flush() ||
      !WriteAt(database.indexFile, 0, bytes, sizeof bytes) || !database.indexFile.Flush() ||
      !WriteHeader(group.log, count)) {
    return false;
  }
  group.base = count;
  group.entries = 0;
  group.committed = 0;
  group.end = kHeaderSize;
  group.committedAt = os::TickMilliseconds();
  return true;
}

void RebaseAddLog(int32_t count) {
  HistoryDatabase& database = historyDatabase;
  AddGroup& group = database.addGroup;
  // The log's earlier adds may not be on the disk yet: they are forced
  // before the header that retires their entries.
  if (!group.log.IsOpen() || !database.extendFile.Flush() || !database.dataFile.Flush() ||
      !database.misFile.Flush() || !database.indexFile.Flush() || !WriteHeader(group.log, count)) {
    return;
  }
  group.base = count;
  group.entries = 0;
  group.committed = 0;
  group.end = kHeaderSize;
  group.committedAt = os::TickMilliseconds();
  group.open = true;
}

void EndAddLog() {
  AddGroup& group = historyDatabase.addGroup;
  const bool wasOpen = group.log.IsOpen();
  const bool closed = CloseAddGroup();
  group.log.Close();
  char path[os::kMaxPath];
  // Nothing is left to write again: the log goes (should it stay, its
  // header names the count every record below which is on the disk).
  if (wasOpen && closed && LogPathOfDatabase(path)) os::RemoveFile(path);
  group = AddGroup();
}

void CloseAddGroupNowAndThen(int32_t remaining) {
  const AddGroup& group = historyDatabase.addGroup;
  if (remaining <= 0 || group.entries >= kAddsPerLog) {
    CloseAddGroup();
  } else if (group.entries - group.committed >= kAddsPerGroup &&
             os::TickMilliseconds() - group.committedAt >= historyDatabase.addGroupMilliseconds) {
    CommitGroup();
  }
}

// ---------------------------------------------------------------------------
// Recovery at open
// ---------------------------------------------------------------------------

namespace {

// One whole entry at `at` of the `available` bytes, for place `expected`.
bool ParseEntry(const unsigned char* at, uint32_t available, int32_t base, int32_t expected,
                uint32_t* size) {
  if (available < kEntryFixedSize + 4 || std::memcmp(at, kEntryMagic, 4) != 0) return false;
  if (DecodeInt32(at + 4) != expected) return false;
  const int32_t tailSize = DecodeInt32(at + 8 + kHistoryRecordSize + kFileStatsRecordSize);
  if (tailSize < 0 || static_cast<uint32_t>(tailSize) > kMaxTailSize) return false;
  const uint32_t body = kEntryFixedSize + static_cast<uint32_t>(tailSize);
  if (available < body + 4) return false;
  unsigned char baseBytes[4];
  EncodeInt32(base, baseBytes);
  if (static_cast<uint32_t>(DecodeInt32(at + body)) !=
      Checksum(at, body, Checksum(baseBytes, 4, 2166136261u))) {
    return false;
  }
  *size = body + 4;
  return true;
}

struct RedoFiles {
  os::File data;
  os::File stats;
  os::File extend;
  os::File index;
};

// A count beyond the header's that no entry backs reached the disk before
// its adds' entries did: their records may not be there, so the count goes
// back to the header's.
int32_t LowerUnloggedCount(RedoFiles* files, int32_t base) {
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!files->index.Seek(0) || !files->index.Read(bytes, sizeof bytes, &done)) {
    return kIndexAccessError;
  }
  if (DecodeInt32(bytes) <= base) return 0;
  EncodeInt32(base, bytes);
  return WriteAt(files->index, 0, bytes, sizeof bytes) && files->index.Flush() ? 0
                                                                             : kIndexAccessError;
}

int32_t OpenRedoFiles(const HistoryPaths& paths, RedoFiles* files) {
  if (!os::OpenExistingFile(paths.data, os::Share::kReadWrite, &files->data)) return kDataOpenError;
  if (!os::OpenExistingFile(paths.mis, os::Share::kReadWrite, &files->stats)) return kMisAccessError;
  if (!os::OpenExistingFile(paths.extend, os::Share::kReadWrite, &files->extend)) {
    return kExtendOpenError;
  }
  if (!os::OpenExistingFile(paths.index, os::Share::kRead, &files->index)) return kIndexOpenError;
  return 0;
}

// Writes the logged add again: record, statistics and tail.
int32_t Redo(const unsigned char* entry, RedoFiles* files) {
  const int32_t position = DecodeInt32(entry + 4);
  const unsigned char* record = entry + 8;
  const unsigned char* stats = record + kHistoryRecordSize;
  const int32_t tailSize = DecodeInt32(stats + kFileStatsRecordSize);
  if (tailSize > 0) {
    HistoryRecord decoded;
    DecodeHistoryRecord(record, &decoded);
    const int32_t at = DecodeOffset(decoded.tailOffset);
    if (at < 0 || !WriteAt(files->extend, static_cast<uint32_t>(at), entry + kEntryFixedSize,
                           static_cast<uint32_t>(tailSize))) {
      return kExtendWriteError;
    }
  }
  if (!WriteAt(files->data, Bytes(position, kHistoryRecordSize), record, kHistoryRecordSize)) {
    return kDataWriteError;
  }
  if (!WriteAt(files->stats, Bytes(position, kFileStatsRecordSize), stats, kFileStatsRecordSize)) {
    return kMisWriteError;
  }
  return 0;
}

}  // namespace

int32_t CompleteLoggedAdds(const char* homeDirectory) {
  HistoryPaths paths;
  char logPath[os::kMaxPath];
  if (!FormHistoryPaths(homeDirectory, &paths) || !JoinPath(logPath, homeDirectory, kAddLogName) ||
      !os::FileExists(logPath)) {
    return 0;
  }
  os::File log;
  if (!os::OpenExistingFile(logPath, os::Share::kNone, &log)) return kDataOpenError;
  uint32_t size = 0;
  if (!log.SeekToEnd(&size)) return kDataReadError;
  if (size > kLongestLog) size = kLongestLog;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size + 1]);
  uint32_t done = 0;
  if (!bytes) return kMemoryAllocateFailed;
  if (!ReadBlockAt(log, 0, bytes.get(), size, &done)) return kDataReadError;
  int32_t base = 0;
  // A header cut short was being rewritten after its group was on the disk.
  if (!DecodeHeader(bytes.get(), done, &base)) return 0;
  int32_t entries = 0;
  uint32_t at = kHeaderSize;
  std::unique_ptr<uint32_t[]> starts(new (std::nothrow) uint32_t[kAddsPerLog + 1]);
  if (!starts) return kMemoryAllocateFailed;
  uint32_t entrySize = 0;
  while (entries <= kAddsPerLog &&
         ParseEntry(bytes.get() + at, done - at, base, base + entries, &entrySize)) {
    starts[entries++] = at;
    at += entrySize;
  }
  RedoFiles files;
  int32_t failure = OpenRedoFiles(paths, &files);
  if (failure != 0) return failure;
  if (entries == 0) return LowerUnloggedCount(&files, base);
  for (int32_t i = 0; failure == 0 && i < entries; ++i) {
    failure = Redo(bytes.get() + starts[i], &files);
  }
  if (failure != 0) return failure;
  if (!files.extend.Flush()) return kExtendWriteError;
  if (!files.data.Flush()) return kDataWriteError;
  if (!files.stats.Flush()) return kMisWriteError;
  unsigned char count[4];
  EncodeInt32(base + entries, count);
  if (!WriteAt(files.index, 0, count, sizeof count) || !files.index.Flush()) {
    return kIndexAccessError;
  }
  // Every logged add is on the disk: the header now says so.
  return WriteHeader(log, base + entries) ? 0 : kDataWriteError;
}
