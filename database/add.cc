// Adding one file to the history: the duplicate test, the file's statistics,
// the record, its statistics block and name tail, and the name table entry.
//
// The add commits once its record, statistics and tail are written and it
// stands in the group's log (or, should the log fail, once its count is
// written after them); only then does the entry join the in-memory table,
// so a failure at any step leaves the files loadable with every committed
// entry in place.
//
// A power loss may put the writes on the disk in any order: a count that
// landed before its record would make an entry of whatever the place held.
// So each add is logged whole (add_log.h), and its count is written with
// its group's, once the group's files are on the disk; the next open writes
// logged adds again. Should the log fail, the add's own files
// are forced onto the disk before its count instead. A new directory line
// is forced by InternDirectory before any record names it.
#include <cstring>
#include <string>

#include "database/add_log.h"
#include "database/database.h"
#include "database/history_database.h"
#include "database/drive_identities.h"
#include "database/message_ids.h"
#include "platform/ascii_case.h"
#include "platform/os.h"

namespace {

constexpr size_t kMaxNameLength = sizeof(EntryBuffer::name) - 1;
constexpr size_t kStoredNameLength = 8;

// The entry as it will be written, before anything reaches the files.
struct PreparedEntry {
  HistoryRecord record{};
  FileStatsRecord stats{};
  uint8_t hasTail = 0;
  uint8_t locationClass = kNoKnownLocation;
};

enum class WriteResult { kDone, kSeekFailed, kWriteFailed };

WriteResult WriteAt(os::File& file, uint32_t offset, const void* bytes, uint32_t size) {
  if (!file.Seek(offset)) return WriteResult::kSeekFailed;
  if (!file.Write(bytes, size)) return WriteResult::kWriteFailed;
  return WriteResult::kDone;
}

size_t BoundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// Copies at most `limit` characters of `text` into `out`, NUL-terminated.
void CopyField(char* out, const char* text, size_t limit) {
  size_t length = BoundedLength(text, limit);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

bool AppendText(char* out, size_t capacity, size_t* used, const char* text, size_t length) {
  if (*used + length >= capacity) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

FileStatsRecord StatsOf(uint32_t sizeLow, uint64_t creationTime) {
  FileStatsRecord stats{};
  stats.fileSize = sizeLow;
  int year = 0, month = 0, day = 0;
  if (os::FileTimeToDate(creationTime, &year, &month, &day)) {
    stats.creationDate = year * 10000 + month * 100 + day;
  }
  return stats;
}

// The statistics of the first file that a search for `path` finds; zeros
// when nothing matches (the file is recorded all the same).
FileStatsRecord SearchFileStats(const char* path) {
  os::FileSearch search;
  if (!search.Start(path)) return FileStatsRecord{};
  return StatsOf(search.Current().sizeLow, search.Current().creationTime);
}

// A batch at least this long lists its directory once: a listing costs
// about a search per hundred names, and under Wine a look-up by a name whose
// case differs from the disk's costs a search of the whole directory.
constexpr int32_t kListedBatchAdds = 8;
// A directory with more files than this is not held in memory.
constexpr size_t kMaxListedFiles = 100000;

bool IsPlainAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

std::string UpperCaseAscii(const char* text) {
  std::string upper(text);
  os::UpperCaseAscii(&upper[0]);
  return upper;
}

// True when the directory `path` names (its first `length` characters, with
// the "\\" that ends it) is not there at all. A drive root, a share or a
// directory that cannot be asked about is never judged missing.
bool DirectoryIsMissing(char* path, size_t length) {
  if (length < 2 || path[length - 1] != '\\') return false;
  const char last = path[length - 2];
  if (last == ':' || last == '\\') return false;
  const char kept = path[length - 1];
  path[length - 1] = '\0';
  os::FindData found;
  const bool missing = os::LookUpExactPath(path, &found) == os::ExactLookup::kMissing;
  path[length - 1] = kept;
  return missing;
}

// Lists `directory` once for the batch. A name beyond ASCII may equal
// another under the system's case rules, so such a directory is not held:
// each of its files is looked up by itself.
void ListBatchDirectory(BatchListing* listing, const char* directory) {
  listing->directory = directory;
  listing->listed = false;
  listing->missing = false;
  std::unordered_map<std::string, std::string>().swap(listing->names);
  char pattern[os::kMaxPath];
  size_t used = 0;
  pattern[0] = '\0';
  if (!AppendText(pattern, sizeof pattern, &used, directory, std::strlen(directory)) ||
      !AppendText(pattern, sizeof pattern, &used, "*.*", 3))
    return;
  os::FileSearch search;
  if (!search.Start(pattern)) {
    listing->missing = DirectoryIsMissing(pattern, used - 3);
    return;
  }
  do {
    const os::FindData& found = search.Current();
    if (!IsPlainAscii(found.name) || listing->names.size() >= kMaxListedFiles) {
      std::unordered_map<std::string, std::string>().swap(listing->names);
      return;
    }
    if (!os::NameMatchesOnlyItself(found.name)) continue;
    auto placed = listing->names.emplace(UpperCaseAscii(found.name), found.name);
    if (!placed.second) placed.first->second.clear();
  } while (search.Next());
  listing->listed = true;
}

// What a long batch learnt of its directory, or null when it learnt
// nothing: its listing, or that the directory was not there.
const BatchListing* ListingFor(const char* directory) {
  BatchListing& listing = historyDatabase.batchListing;
  if (!listing.wanted) return nullptr;
  if (listing.directory != directory) ListBatchDirectory(&listing, directory);
  return listing.listed || listing.missing ? &listing : nullptr;
}

// Asks for the file `path` names by itself; zeros unless it was found.
os::ExactLookup LookUpStats(const char* path, FileStatsRecord* stats) {
  os::FindData found;
  os::ExactLookup result = os::LookUpExactPath(path, &found);
  *stats = result == os::ExactLookup::kFound ? StatsOf(found.sizeLow, found.creationTime)
                                             : FileStatsRecord{};
  return result;
}

// Size and creation date of the first file matching directory + name + "."
// + ext, as a search for that path finds it now; zeros when nothing matches.
// A name that only matches itself is asked of the file system by itself,
// spelt as the batch's listing saw it on the disk; a search answers the rest.
FileStatsRecord GatherFileStats(const char* directory, const char* name, size_t nameLength,
                                const char* ext) {
  char path[os::kMaxPath];
  size_t used = 0;
  path[0] = '\0';
  const size_t directoryLength = BoundedLength(directory, os::kMaxPath);
  bool fits =
      AppendText(path, sizeof path, &used, directory, directoryLength) &&
      AppendText(path, sizeof path, &used, name, nameLength) &&
      AppendText(path, sizeof path, &used, ".", 1) &&
      AppendText(path, sizeof path, &used, ext, BoundedLength(ext, sizeof(EntryBuffer::ext) - 1));
  if (!fits) return FileStatsRecord{};
  if (!os::PathEndsInNameMatchingOnlyItself(path, directoryLength)) return SearchFileStats(path);
  const char* fileName = path + directoryLength;
  FileStatsRecord stats{};
  if (const BatchListing* listing = ListingFor(directory)) {
    // Nothing can be found in a directory that is not there: the batch's
    // files are recorded as missing without a look-up each, which under
    // Wine costs most of an add. The directory is only tried once per batch,
    // as the batch's listing is made once.
    if (listing->missing) return stats;
    auto listed = listing->names.find(UpperCaseAscii(fileName));
    // Gone or renamed since the listing: looked up as asked.
    if (listed != listing->names.end() && !listed->second.empty()) {
      char spelt[os::kMaxPath];
      size_t speltUsed = 0;
      spelt[0] = '\0';
      if (AppendText(spelt, sizeof spelt, &speltUsed, directory, directoryLength) &&
          AppendText(spelt, sizeof spelt, &speltUsed, listed->second.c_str(),
                     listed->second.size()) &&
          LookUpStats(spelt, &stats) == os::ExactLookup::kFound)
        return stats;
    }
  }
  if (LookUpStats(path, &stats) != os::ExactLookup::kUnknown) return stats;
  return SearchFileStats(path);
}

// Appends a long name's tail and its NUL at the end of compfile.ext; 0 or
// the id of the failure. extendFileEnd only moves once the tail is written.
int AppendTail(const char* tail, uint32_t sizeWithNul, int32_t* tailOffset) {
  HistoryDatabase& database = historyDatabase;
  int32_t offset = database.extendFileEnd;
  switch (WriteAt(database.extendFile, static_cast<uint32_t>(offset), tail, sizeWithNul)) {
    case WriteResult::kSeekFailed: return kExtendAccessError;
    case WriteResult::kWriteFailed: return kExtendWriteError;
    case WriteResult::kDone: break;
  }
  *tailOffset = EncodeOffset(offset);
  database.extendFileEnd = offset + static_cast<int32_t>(sizeWithNul);
  return 0;
}

PreparedEntry PrepareEntry(const EntryBuffer& entry, size_t nameLength, const char* directory) {
  PreparedEntry prepared;
  HistoryRecord& record = prepared.record;
  CopyField(record.name, entry.name, kStoredNameLength);
  CopyField(record.ext, entry.ext, sizeof record.ext - 1);
  CopyField(record.date, entry.date, sizeof record.date - 1);
  record.dirOffset = InternDirectory(directory);
  prepared.stats = GatherFileStats(directory, entry.name, nameLength, entry.ext);
  prepared.hasTail = nameLength > kStoredNameLength ? 1 : 0;
  return prepared;
}

// Writes the record and its statistics at `position`; 0 or the id of the
// failure. The ids of the data file differ between a first entry and an
// append, as the user has always been told.
int WriteRecordPair(const PreparedEntry& prepared, int32_t position) {
  HistoryDatabase& database = historyDatabase;
  const bool firstEntry = position == 0;
  unsigned char record[kHistoryRecordSize];
  unsigned char stats[kFileStatsRecordSize];
  EncodeHistoryRecord(prepared.record, record);
  EncodeFileStatsRecord(prepared.stats, stats);
  const uint32_t index = static_cast<uint32_t>(position);
  switch (WriteAt(database.dataFile, index * kHistoryRecordSize, record, sizeof record)) {
    case WriteResult::kSeekFailed: return firstEntry ? kDataAccessError : kLseekError;
    case WriteResult::kWriteFailed: return firstEntry ? kDataWriteError : kLseekError;
    case WriteResult::kDone: break;
  }
  switch (WriteAt(database.misFile, index * kFileStatsRecordSize, stats, sizeof stats)) {
    case WriteResult::kSeekFailed: return kMisReadError;
    case WriteResult::kWriteFailed: return kMisWriteError;
    case WriteResult::kDone: break;
  }
  return 0;
}

// Grows the name table by exactly kTableGrowth slots when it is full.
bool MakeRoomInTable(int32_t slotsNeeded) {
  HistoryDatabase& database = historyDatabase;
  if (slotsNeeded <= database.tableCapacity) return true;
  int32_t capacity = database.tableCapacity + kTableGrowth;
  if (!database.nameTableBlock.Resize(static_cast<size_t>(capacity) * sizeof(NameTableEntry))) {
    return false;
  }
  database.tableCapacity = capacity;
  return true;
}

bool WriteCount(int32_t count) {
  unsigned char bytes[4];
  EncodeInt32(count, bytes);
  return WriteAt(historyDatabase.indexFile, 0, bytes, sizeof bytes) == WriteResult::kDone;
}

// What the count will commit, on the disk before it; 0 or the failure id.
int ForceEntryOntoDisk(bool hasTail) {
  HistoryDatabase& database = historyDatabase;
  if (hasTail && !database.extendFile.Flush()) return kExtendWriteError;
  if (!database.dataFile.Flush()) return kDataWriteError;
  if (!database.misFile.Flush()) return kMisWriteError;
  return 0;
}

// The add in the group's log, or else its files on the disk (`*logged`
// says which); 0 or the failure id.
int SecureBeforeCount(const PreparedEntry& prepared, int32_t position, const char* tail,
                      uint32_t tailSize, bool* logged) {
  unsigned char record[kHistoryRecordSize];
  unsigned char stats[kFileStatsRecordSize];
  EncodeHistoryRecord(prepared.record, record);
  EncodeFileStatsRecord(prepared.stats, stats);
  *logged = LogAdd(position, record, stats, tail, tailSize) == 0;
  return *logged ? 0 : ForceEntryOntoDisk(prepared.hasTail != 0);
}

void InsertIntoTable(const PreparedEntry& prepared, int32_t position) {
  HistoryDatabase& database = historyDatabase;
  NameTableEntry& slot = database.NameTable()[position];
  NoteSlotsMoved(false);
  std::memset(&slot, 0, sizeof slot);
  CopyField(slot.name, prepared.record.name, kStoredNameLength);
  slot.recordIndex = position;
  slot.hasTail = prepared.hasTail;
  slot.locationClass = prepared.locationClass;
  database.entryCount = position + 1;
  NoteSlotAppended(position);
}

// The last add of a batch (and any add outside one) leaves the table sorted,
// whichever way it ends, because every lookup relies on the order. The
// directory's listing is only true of the moment it was made: it goes with
// its batch.
void FinishWhenBatchEnds(int32_t remaining) {
  if (remaining > 0) return;
  SortAfterAdds();
  historyDatabase.batchListing.Forget();
}

// The drive types of one batch (one directory), and for a long batch the
// listing of its directory, are gathered by its first add and kept to its
// last; an add outside a batch asks afresh.
DriveTypeCache* BatchDriveTypes(int32_t remaining) {
  HistoryDatabase& database = historyDatabase;
  if (!database.addBatchInProgress) {
    database.batchDriveTypes.Forget();
    database.batchListing.Forget();
    database.batchDriveLettersSeen = 0;
    database.batchListing.wanted = remaining >= kListedBatchAdds - 1;
  }
  database.addBatchInProgress = remaining > 0;
  return &database.batchDriveTypes;
}

// Everything after the duplicate test, under the mutex; 0 or the failure id.
int AddNewEntry(const EntryBuffer& entry, const char* directory, DriveTypeCache* driveTypes) {
  HistoryDatabase& database = historyDatabase;
  // A record whose first byte has its high bit set, or whose name is empty
  // (a file such as ".profile"), reads back as "BADREC" to every reader and
  // would never be found. Refused before anything is written.
  if (entry.name[0] == '\0') return kNameEmpty;
  if (static_cast<unsigned char>(entry.name[0]) >= 0x80) return kNameNotStorable;
  const size_t nameLength = BoundedLength(entry.name, kMaxNameLength);
  PreparedEntry prepared = PrepareEntry(entry, nameLength, directory);
  if (prepared.hasTail) {
    const uint32_t tailSize = static_cast<uint32_t>(nameLength - kStoredNameLength + 1);
    int failure = AppendTail(entry.name + kStoredNameLength, tailSize, &prepared.record.tailOffset);
    if (failure != 0) return failure;
  }
  if (prepared.record.dirOffset != 0)
    prepared.locationClass = ClassifyLocationConfirmed(prepared.record, driveTypes);

  // A count that is 0 (or damaged below it) means no entry: the record goes
  // to offset 0 whatever stale bytes lie there.
  const int32_t count = database.entryCount;
  const int32_t position = count > 0 ? count : 0;
  int failure = WriteRecordPair(prepared, position);
  if (failure != 0) return failure;
  if (!MakeRoomInTable(position + 1)) return kTableReallocFailed;
  const char* tail = prepared.hasTail ? entry.name + kStoredNameLength : nullptr;
  const uint32_t tailSize =
      prepared.hasTail ? static_cast<uint32_t>(nameLength - kStoredNameLength + 1) : 0;
  bool logged = false;
  failure = SecureBeforeCount(prepared, position, tail, tailSize, &logged);
  if (failure != 0) return failure;
  // A logged add is committed with its group (add_log.h).
  if (!logged) {
    if (!WriteCount(position + 1)) return kIndexAccessError;
    RebaseAddLog(position + 1);
  }
  InsertIntoTable(prepared, position);
  if (prepared.record.dirOffset != 0) RecordDriveOfAddedDirectory(directory);
  return 0;
}

}  // namespace

int32_t AddEntry(os::WindowHandle owner, EntryBuffer* entry, const char* directory,
                 int32_t remaining) {
  os::MutexLock lock(&historyDatabase.databaseMutex);
  DriveTypeCache* driveTypes = BatchDriveTypes(remaining);
  if (FindEntryForAdd(entry, remaining) == 1) {
    CloseAddGroupNowAndThen(remaining);
    FinishWhenBatchEnds(remaining);
    return 1;
  }
  int failure = AddNewEntry(*entry, directory, driveTypes);
  CloseAddGroupNowAndThen(remaining);
  FinishWhenBatchEnds(remaining);
  if (failure != 0) {
    os::ShowMessage(owner, failure);
    return 2;
  }
  return 0;
}
