// Opening, loading and closing the history database: the five compfile.*
// files, the DirectoryTable loaded from compfile.dir, and the NameTable built
// from compfile.dat with its damaged records and stray offsets repaired.
#include <cstdio>
#include <cstring>

#include "database/add_log.h"
#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "database/message_ids.h"
#include "database/delete_journal.h"
#include "database/resequence.h"

HistoryDatabase historyDatabase;

namespace {

constexpr uint32_t kDirectoryLineCapacity = os::kMaxPath;  // 259 characters and a NUL
// compfile.dat is read this many records at a time (30 KB, on the stack).
constexpr uint32_t kRecordsPerBlock = 1024;

using DatabasePaths = HistoryPaths;

bool FormPaths(const char* home, DatabasePaths* paths) { return FormHistoryPaths(home, paths); }

}  // namespace

uint8_t LocationClassOfDriveType(os::DriveType type) {
  switch (type) {
    case os::DriveType::kFixed: return kFixedDisk;
    case os::DriveType::kUnknown:
    case os::DriveType::kNoRootDir: return kNoKnownLocation;
    default: return kNotFixedDisk;
  }
}

os::DriveType DriveTypeCache::TypeOf(const char* directory) {
  char root[4];
  DriveRootOf(directory, root);
  // No drive part: the current drive.
  int key = root[1] == ':' ? static_cast<unsigned char>(root[0]) : 256;
  if (!known_[key]) {
    types_[key] = os::DriveTypeOf(root);
    known_[key] = true;
  }
  return types_[key];
}

os::DriveType DriveTypeCache::ConfirmedTypeOf(const char* directory) {
  char root[4];
  DriveRootOf(directory, root);
  int key = root[1] == ':' ? static_cast<unsigned char>(root[0]) : 256;
  // A drive that has gone answers no more; one that came answers where the
  // cache said there was none: either way the type is asked again.
  if (known_[key] && os::DriveAnswers(root) != (types_[key] != os::DriveType::kNoRootDir &&
                                                 types_[key] != os::DriveType::kUnknown)) {
    known_[key] = false;
  }
  return TypeOf(directory);
}

void DriveTypeCache::Forget() {
  for (bool& known : known_) known = false;
}

// Without a cache the type is asked afresh.
uint8_t ClassifyLocationWith(const HistoryRecord& record, DriveTypeCache* cache) {
  if (!historyDatabase.directoryTableBlock.IsAllocated()) return 0;
  const char* directory = ResolveDirectory(record.dirOffset);
  if (cache) return LocationClassOfDriveType(cache->TypeOf(directory));
  DriveTypeCache oneQuery;
  return LocationClassOfDriveType(oneQuery.TypeOf(directory));
}

uint8_t ClassifyLocationConfirmed(const HistoryRecord& record, DriveTypeCache* cache) {
  if (!historyDatabase.directoryTableBlock.IsAllocated()) return 0;
  return LocationClassOfDriveType(cache->ConfirmedTypeOf(ResolveDirectory(record.dirOffset)));
}

namespace {

// Everything an earlier opening held, so that an open starts afresh and a
// close releases each thing once. The mutex lives on.
void ReleaseDatabase() {
  HistoryDatabase& db = historyDatabase;
  // Unchecked: a group that cannot be closed here is written again from its
  // log by the next open.
  if (db.isOpen && !db.readOnly) EndAddLog();
  db.addGroup.log.Close();
  db.addGroup = AddGroup();
  db.nameTableBlock.Free();
  db.dataFile.Close();
  db.indexFile.Close();
  db.extendFile.Close();
  db.misFile.Close();
  db.directoryTableBlock.Free();
  ForgetDirectoryIndex();
  NoteSlotsMoved(false);
  db.dirFileEndKnown = false;
  db.unforcedDirFile.Close();
  db.directoryLinesUnforced = false;
  db.unforcedDirectoryStart = 0;
  db.entryCount = 0;
  db.tableCapacity = 0;
  db.directoryCount = 0;
  db.directoryBytes = 0;
  db.extendFileEnd = 0;
  db.foundPosition = 0;
  db.addBatchInProgress = false;
  db.batchDriveTypes.Forget();
  db.batchListing.Forget();
  db.orderedCount = 0;
  db.dirFilePath[0] = '\0';  // a closed database takes no new directories
  db.isOpen = false;
}

int32_t OpenDataFilesReadOnly(const DatabasePaths& paths) {
  HistoryDatabase& db = historyDatabase;
  if (!os::OpenReadOnlyFile(paths.data, &db.dataFile)) return kDataOpenError;
  if (!os::OpenReadOnlyFile(paths.index, &db.indexFile)) return kIndexOpenError;
  if (!os::OpenReadOnlyFile(paths.extend, &db.extendFile)) return kExtendOpenError;
  if (!os::OpenReadOnlyFile(paths.mis, &db.misFile)) return kMisAccessError;
  return 0;
}

int32_t OpenDataFiles(const DatabasePaths& paths) {
  HistoryDatabase& db = historyDatabase;
  if (db.readOnly) return OpenDataFilesReadOnly(paths);
  if (!os::OpenFile(paths.data, os::Share::kReadWrite, &db.dataFile)) return kDataOpenError;
  if (!os::OpenFile(paths.index, os::Share::kRead, &db.indexFile)) return kIndexOpenError;
  if (!os::OpenFile(paths.extend, os::Share::kReadWrite, &db.extendFile)) return kExtendOpenError;
  if (!os::OpenFile(paths.mis, os::Share::kReadWrite, &db.misFile)) return kMisAccessError;
  return 0;
}

// A negative count can only come from a damaged file; taking it would leave
// the table empty while every lookup and the next add trust the count, so it
// fails like an unreadable index.
int32_t ReadEntryCount(int32_t* count) {
  *count = 0;
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!historyDatabase.indexFile.Seek(0)) return kIndexAccessError;
  if (!historyDatabase.indexFile.Read(bytes, sizeof bytes, &done)) return kIndexAccessError;
  if (done == 0) return 0;
  int32_t value = DecodeInt32(bytes);  // a short file leaves its missing bytes 0
  if (value < 0) return kIndexAccessError;
  *count = value;
  return 0;
}

// Room for `needed` bytes; a final line without its line end, or a line
// longer than a path that comes back in pieces, needs more than the file size.
bool ReserveDirectoryBytes(uint32_t needed) {
  os::MemoryBlock& block = historyDatabase.directoryTableBlock;
  if (block.Size() >= needed) return true;
  return block.Resize(needed);
}

int32_t LoadDirectoryTable(os::TextFile* dirFile, const char* dirPath) {
  HistoryDatabase& db = historyDatabase;
  db.directoryBytes = 0;
  db.directoryCount = 0;
  uint32_t size = 0;
  if (!os::FindFileSize(dirPath, &size)) return kDirAccessError;
  if (size == 0) return 0;
  if (!db.directoryTableBlock.Allocate(static_cast<size_t>(size) + 1)) return kMemoryAllocateFailed;
  char line[kDirectoryLineCapacity];
  for (;;) {
    uint32_t length = 0;
    os::TextFile::LineResult result = dirFile->ReadLine(line, sizeof line, &length);
    if (result == os::TextFile::LineResult::kEnd) return 0;
    // A table cut short by a read error would put every later append at an
    // offset that the next load reads differently.
    if (result == os::TextFile::LineResult::kError) return kDirAccessError;
    uint32_t offset = static_cast<uint32_t>(db.directoryBytes);
    if (!ReserveDirectoryBytes(offset + length + 1)) return kMemoryAllocateFailed;
    char* table = db.directoryTableBlock.Data();
    std::memcpy(table + offset, line, length);
    table[offset + length] = '\0';
    db.directoryBytes = static_cast<int32_t>(offset + length + 1);
    ++db.directoryCount;
  }
}

// An empty compfile.mis gets one zero record per entry; writes unchecked.
void FillEmptyMisFile(const char* misPath, int32_t count) {
  if (historyDatabase.readOnly) return;
  uint32_t size = 0;
  if (!os::FindFileSize(misPath, &size) || size != 0 || count <= 0) return;
  static const unsigned char kZeros[kFileStatsRecordSize * 256] = {};
  os::File& mis = historyDatabase.misFile;
  if (!mis.Seek(0)) return;
  uint32_t left = static_cast<uint32_t>(count);
  while (left > 0) {
    uint32_t records = left < 256 ? left : 256;
    if (!mis.Write(kZeros, records * kFileStatsRecordSize)) return;
    left -= records;
  }
}

// A damaged count too large for the address space cannot be allocated.
bool NameTableFits(int32_t count) {
  uint64_t slots = static_cast<uint64_t>(count) + kTableGrowth;
  uint64_t bytes = slots * sizeof(NameTableEntry);
  return slots <= 0x7FFFFFFFu && bytes <= static_cast<uint64_t>(static_cast<size_t>(-1));
}

int32_t AllocateNameTable(int32_t count) {
  HistoryDatabase& db = historyDatabase;
  if (!NameTableFits(count)) return kMemoryAllocateFailed;
  uint64_t slots = static_cast<uint64_t>(count) + kTableGrowth;
  uint64_t bytes = slots * sizeof(NameTableEntry);
  if (!db.nameTableBlock.Allocate(static_cast<size_t>(bytes))) return kMemoryAllocateFailed;
  db.tableCapacity = static_cast<int32_t>(slots);
  return 0;
}

// Hands out the records of compfile.dat in order, read in large blocks. Reads
// stop at the records wanted; a short last record has its missing bytes as
// zeros, and the record after it reads as nothing.
class RecordBlockReader {
 public:
  RecordBlockReader(os::File* file, int32_t count)
      : file_(file), recordsLeft_(static_cast<uint32_t>(count)) {}

  // False on a failed read or when no bytes remain for the record.
  bool Next(unsigned char out[kHistoryRecordSize]) {
    if (recordsLeft_ == 0) return false;
    if (position_ == length_ && !Refill()) return false;
    std::memcpy(out, block_ + position_, kHistoryRecordSize);
    position_ += kHistoryRecordSize;
    --recordsLeft_;
    return true;
  }

 private:
  // Reads the block that starts at the next record. The block reader seeks
  // first, so a repair written in between does not move the reads.
  bool Refill() {
    uint32_t records = recordsLeft_ < kRecordsPerBlock ? recordsLeft_ : kRecordsPerBlock;
    uint32_t done = 0;
    if (!ReadBlockAt(*file_, Bytes(nextRecord_, kHistoryRecordSize), block_,
                     records * kHistoryRecordSize, &done))
      return false;
    if (done == 0) return false;
    // A short last record counts: the block reader zero-filled its missing bytes.
    uint32_t held = (done + kHistoryRecordSize - 1) / kHistoryRecordSize;
    nextRecord_ += static_cast<int32_t>(held);
    position_ = 0;
    length_ = held * kHistoryRecordSize;
    return true;
  }

  os::File* file_;
  uint32_t recordsLeft_;
  int32_t nextRecord_ = 0;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  unsigned char block_[kRecordsPerBlock * kHistoryRecordSize];
};

// Which records point exactly at the end of the DirectoryTable or of
// compfile.ext: such an offset designates no string yet.
struct EndsInUse {
  bool directory = false;
  bool extend = false;
  bool anyTail = false;  // some record has a tail in compfile.ext
};

bool OffsetBeyondEnd(int32_t storedOffset, int32_t end) {
  return storedOffset != -1 && static_cast<uint32_t>(storedOffset) > static_cast<uint32_t>(end);
}

// Checks and repairs record j and fills its slot.
void LoadSlot(int32_t j, const unsigned char bytes[kHistoryRecordSize], DriveTypeCache* cache,
              NameTableEntry* slot, EndsInUse* ends) {
  HistoryDatabase& db = historyDatabase;
  HistoryRecord record;
  DecodeStoredRecord(bytes, &record);
  if (record.name[0] != '\0') {
    std::memcpy(slot->name, record.name, sizeof slot->name);
  } else {
    std::memcpy(slot->name, "BADREC", sizeof "BADREC");
  }
  slot->recordIndex = j;
  bool repaired = false;
  if (OffsetBeyondEnd(record.dirOffset, db.directoryBytes)) {
    record.dirOffset = 0;
    repaired = true;
  }
  if (record.dirOffset != 0 && DecodeOffset(record.dirOffset) == db.directoryBytes)
    ends->directory = true;
  slot->locationClass =
      record.dirOffset != 0 ? ClassifyLocationWith(record, cache) : kNoKnownLocation;
  if (OffsetBeyondEnd(record.tailOffset, db.extendFileEnd)) {
    record.tailOffset = 0;
    repaired = true;
  }
  slot->hasTail = record.tailOffset != 0 ? 1 : 0;
  if (record.tailOffset != 0) {
    ends->anyTail = true;
    if (DecodeOffset(record.tailOffset) == db.extendFileEnd) ends->extend = true;
  }
  if (repaired && !db.readOnly) {
    unsigned char rewritten[kHistoryRecordSize];
    EncodeHistoryRecord(record, rewritten);
    // Unchecked: the entry loads repaired either way.
    if (db.dataFile.Seek(static_cast<uint32_t>(j) * kHistoryRecordSize))
      db.dataFile.Write(rewritten, kHistoryRecordSize);
  }
}

int32_t LoadNameTable(int32_t count, EndsInUse* ends) {
  HistoryDatabase& db = historyDatabase;
  RecordBlockReader reader(&db.dataFile, count);
  DriveTypeCache cache;
  NameTableEntry* table = db.NameTable();
  for (int32_t j = 0; j < count; ++j) {
    unsigned char bytes[kHistoryRecordSize];
    if (!reader.Next(bytes)) return kDataOpenError;
    LoadSlot(j, bytes, &cache, &table[j], ends);
  }
  return 0;
}

// A record whose dirOffset is the end of the DirectoryTable designates no
// string yet, but the next directory interned would land there and the
// record would silently take it. An empty line at the end makes that offset
// an empty string for good. Unchecked: the open works either way, and a file
// whose text a Ctrl-Z ends takes no appends at all.
void SealDirectoryEnd(const char* dirPath) {
  HistoryDatabase& db = historyDatabase;
  if (db.readOnly) return;
  os::File dirFile;
  if (!db.dirFileEndKnown || db.dirFileEnd.holdsEndOfText ||
      !os::OpenFile(dirPath, os::Share::kReadWrite, &dirFile))
    return;
  const uint32_t needed = static_cast<uint32_t>(db.directoryBytes) + 1;
  if (!db.directoryTableBlock.IsAllocated() ? !db.directoryTableBlock.Allocate(needed)
                                            : !ReserveDirectoryBytes(needed))
    return;
  const char* text = db.dirFileEnd.endsWithLineEnd ? "\r\n" : "\r\n\r\n";
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  db.dirFileEndKnown = false;  // a failed write may have left part of it
  if (!dirFile.Seek(db.dirFileEnd.size) || !dirFile.Write(text, length)) return;
  db.dirFileEnd.size += length;
  db.dirFileEnd.textEnd = db.dirFileEnd.size;
  db.dirFileEnd.endsWithLineEnd = true;
  db.dirFileEnd.lastByte = '\n';
  db.dirFileEndKnown = true;
  db.directoryTableBlock.Data()[db.directoryBytes] = '\0';
  db.directoryBytes = static_cast<int32_t>(needed);
  ++db.directoryCount;
}

// The same for compfile.ext: a tailOffset at its end, or a last tail cut
// before its NUL, would take the next tail appended as its own (or part of
// it). One NUL at the end ends them for good. Unchecked, as above: the open
// works either way.
void SealExtendEnd(bool tailAtEnd) {
  HistoryDatabase& db = historyDatabase;
  if (db.readOnly) return;
  static const char kEmptyTail = '\0';
  if (!tailAtEnd) {
    char last = '\0';
    uint32_t done = 0;
    if (db.extendFileEnd <= 0 || !db.extendFile.Seek(static_cast<uint32_t>(db.extendFileEnd) - 1) ||
        !db.extendFile.Read(&last, 1, &done) || done != 1 || last == '\0')
      return;
  }
  if (!db.extendFile.Seek(static_cast<uint32_t>(db.extendFileEnd)) ||
      !db.extendFile.Write(&kEmptyTail, 1))
    return;
  ++db.extendFileEnd;
}

int32_t LoadDatabase(const char* homeDirectory) {
  HistoryDatabase& db = historyDatabase;
  DatabasePaths paths;
  // A home whose file paths would not fit cannot hold the data file.
  if (!FormPaths(homeDirectory, &paths)) return kDataOpenError;
  std::memcpy(db.dirFilePath, paths.dir, sizeof db.dirFilePath);

  int32_t result = OpenDataFiles(paths);
  if (result != 0) return result;
  int32_t count = 0;
  result = ReadEntryCount(&count);
  if (result != 0) return result;

  os::TextFile dirFile;  // open until the load returns, whichever way
  bool dirOpened =
      db.readOnly ? dirFile.OpenReadOnly(paths.dir) : dirFile.OpenForReading(paths.dir, true);
  if (!dirOpened) return kDirAccessError;
  result = LoadDirectoryTable(&dirFile, paths.dir);
  if (result != 0) return result;
  // A read-only load writes nothing and appends nothing, so it needs no known end.
  db.dirFileEndKnown = !db.readOnly && CutDirectoryFileAtEndOfText(paths.dir, &db.dirFileEnd);

  uint32_t extendSize = 0;
  // Taking a missing size as 0 would cut every tail off its record.
  if (!os::FindFileSize(paths.extend, &extendSize)) return kExtendOpenError;
  db.extendFileEnd = static_cast<int32_t>(extendSize);

  // A count beyond the records compfile.dat holds fails the load anyway (at
  // its first missing record); failing first spares a table of that size.
  // One that no table could hold fails as its allocation would.
  if (!NameTableFits(count)) return kMemoryAllocateFailed;
  uint32_t dataSize = 0;
  if (!os::FindFileSize(paths.data, &dataSize)) return kDataOpenError;
  if (static_cast<uint64_t>(count) * kHistoryRecordSize >
      static_cast<uint64_t>(dataSize) + kHistoryRecordSize - 1)
    return kDataOpenError;
  result = AllocateNameTable(count);
  if (result != 0) return result;
  if (!db.databaseMutex.IsValid()) db.databaseMutex.Create("single thread functions");

  EndsInUse ends;
  result = LoadNameTable(count, &ends);
  if (result != 0) return result;
  if (ends.directory) SealDirectoryEnd(paths.dir);
  if (ends.anyTail) SealExtendEnd(ends.extend);
  // Only a count that the records bear out is worth zero statistics: a
  // damaged count must not fill the disk before the load fails.
  FillEmptyMisFile(paths.mis, count);
  db.entryCount = count;
  // A read-only load of a history in name order (resequenced) skips the
  // sort's passes, which would move nothing.
  if (count > 0 && !(db.readOnly && NameTableIsInOrder())) SortNameTable();
  db.isOpen = true;
  return 0;
}

}  // namespace

int32_t OpenDatabase(const char* homeDirectory) {
  ReleaseDatabase();
  historyDatabase.readOnly = false;
  // Adds whose group was cut short are written again from their log.
  int32_t recovered = CompleteLoggedAdds(homeDirectory);
  if (recovered != 0) return recovered;
  // A resequencing cut short after its scratch copy was complete is finished
  // next, so the load never sees half-rewritten files.
  recovered = CompleteInterruptedResequence(homeDirectory);
  if (recovered != 0) return recovered;
  // So is a deletion cut short while it moved records in blocks.
  recovered = CompleteInterruptedDelete(homeDirectory);
  if (recovered != 0) return recovered;
  return LoadDatabase(homeDirectory);
}

// Read-only loads share no lock with a program that has the history open:
// their handles and table are their own.
int32_t OpenDatabaseReadOnly(const char* homeDirectory) {
  ReleaseDatabase();
  HistoryDatabase& db = historyDatabase;
  db.readOnly = true;
  if (!db.databaseMutex.IsValid()) db.databaseMutex.Create("kfind read-only history");
  return LoadDatabase(homeDirectory);
}

void CloseDatabase() { ReleaseDatabase(); }

int32_t GetEntryCount() { return historyDatabase.entryCount; }

os::NamedMutex* GetDatabaseMutex() { return &historyDatabase.databaseMutex; }

uint8_t ClassifyLocation(const HistoryRecord& record) {
  return ClassifyLocationWith(record, nullptr);
}
