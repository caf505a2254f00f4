// The read-only scan of a history (see history_scan.h). Its reading rules are
// the loader's (open.cc) and the lookups' (name_table.cc), applied to the
// bytes as they lie in memory.
#include "database/history_scan.h"

#include <algorithm>
#include <utility>
#include <cstring>

#include "database/file_access.h"
#include "database/records.h"

namespace {

constexpr uint32_t kDirectoryLineCapacity = os::kMaxPath;
constexpr size_t kMaxTailCharacters = kTailReadSize - 1;

bool OffsetBeyondEnd(int32_t storedOffset, int32_t end) {
  return storedOffset != -1 && static_cast<uint32_t>(storedOffset) > static_cast<uint32_t>(end);
}

// Reads `size` bytes at 0 of `file` into `block`; the bytes a short file
// lacks read as zeros.
bool ReadWhole(os::File& file, uint32_t size, os::MemoryBlock* block) {
  if (!block->Allocate(static_cast<size_t>(size) + 1)) return false;
  uint32_t done = 0;
  return size == 0 ||
         ReadBlockAt(file, 0, reinterpret_cast<unsigned char*>(block->Data()), size, &done);
}

// Only text of printable ASCII compares equal under the platform's comparison
// exactly when its bytes are equal; elsewhere the comparison decides.
bool IsPlainText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool SameName(const char* stored, size_t storedLength, const char* wanted, size_t wantedLength) {
  if (storedLength != wantedLength) return false;
  if (std::memcmp(stored, wanted, storedLength) == 0) return true;
  if (IsPlainText(stored, storedLength) && IsPlainText(wanted, wantedLength)) return false;
  char a[kDisplayTextSize];
  char b[kDisplayTextSize];
  std::memcpy(a, stored, storedLength);
  a[storedLength] = '\0';
  std::memcpy(b, wanted, wantedLength);
  b[wantedLength] = '\0';
  return os::CompareNames(a, b) == 0;
}

}  // namespace

int32_t HistoryScan::Open(const char* homeDirectory) {
  HistoryPaths paths;
  if (!FormHistoryPaths(homeDirectory, &paths)) return kDataOpenError;
  os::File data;
  os::File index;
  os::File extend;
  os::File mis;
  if (!os::OpenReadOnlyFile(paths.data, &data)) return kDataOpenError;
  if (!os::OpenReadOnlyFile(paths.index, &index)) return kIndexOpenError;
  if (!os::OpenReadOnlyFile(paths.extend, &extend)) return kExtendOpenError;
  if (!os::OpenReadOnlyFile(paths.mis, &mis)) return kMisAccessError;

  unsigned char countBytes[4] = {};
  uint32_t done = 0;
  if (!ReadBlockAt(index, 0, countBytes, sizeof countBytes, &done)) return kIndexAccessError;
  int32_t count = done == 0 ? 0 : DecodeInt32(countBytes);
  if (count < 0) return kIndexAccessError;

  int32_t result = LoadDirectories(paths.dir);
  if (result != 0) return result;
  if (!os::FindFileSize(paths.extend, &extendSize_)) return kExtendOpenError;

  // The loader's table of this many slots must fit, or it fails.
  uint64_t slots = static_cast<uint64_t>(count) + kTableGrowth;
  if (slots > 0x7FFFFFFFu ||
      slots * sizeof(NameTableEntry) > static_cast<uint64_t>(static_cast<size_t>(-1)))
    return kMemoryAllocateFailed;
  uint32_t dataSize = 0;
  if (!os::FindFileSize(paths.data, &dataSize)) return kDataOpenError;
  const uint64_t recordBytes = static_cast<uint64_t>(count) * kHistoryRecordSize;
  if (recordBytes > static_cast<uint64_t>(dataSize) + kHistoryRecordSize - 1) return kDataOpenError;
  const uint64_t statsBytes = static_cast<uint64_t>(count) * kFileStatsRecordSize;
  if (recordBytes + 1 > static_cast<uint64_t>(static_cast<size_t>(-1)) ||
      statsBytes + 1 > static_cast<uint64_t>(static_cast<size_t>(-1)))
    return kMemoryAllocateFailed;

  if (!data_.Allocate(static_cast<size_t>(recordBytes) + 1)) return kMemoryAllocateFailed;
  if (count > 0 &&
      !ReadBlockAt(data, 0, reinterpret_cast<unsigned char*>(data_.Data()),
                   static_cast<uint32_t>(recordBytes), &done))
    return kDataOpenError;
  if (!extend_.Allocate(static_cast<size_t>(extendSize_) + 1)) return kMemoryAllocateFailed;
  if (!ReadWhole(extend, extendSize_, &extend_)) return kExtendOpenError;
  misFile_ = std::move(mis);
  count_ = count;
  return 0;
}

// compfile.mis is read whole only when a question needs every record's
// statistics; a few records read theirs one at a time.
bool HistoryScan::ReadAllStats() {
  if (statsRead_) return statsFailed_ == false;
  statsRead_ = true;
  const uint32_t bytes = static_cast<uint32_t>(count_) * kFileStatsRecordSize;
  uint32_t done = 0;
  statsFailed_ = !stats_.Allocate(static_cast<size_t>(bytes) + 1) ||
                 (bytes > 0 && !ReadBlockAt(misFile_, 0,
                                            reinterpret_cast<unsigned char*>(stats_.Data()),
                                            bytes, &done));
  if (statsFailed_) stats_.Free();
  return !statsFailed_;
}

bool HistoryScan::ReadStats(int32_t record, FileStatsRecord* stats) const {
  unsigned char bytes[kFileStatsRecordSize] = {};
  if (stats_.IsAllocated()) {
    std::memcpy(bytes, stats_.Data() + static_cast<uint32_t>(record) * kFileStatsRecordSize,
                sizeof bytes);
  } else {
    uint32_t done = 0;
    if (!ReadBlockAt(misFile_, static_cast<uint32_t>(record) * kFileStatsRecordSize, bytes,
                     sizeof bytes, &done)) {
      statsFailed_ = true;
    }
  }
  DecodeFileStatsRecord(bytes, stats);
  return !statsFailed_;
}

// The DirectoryTable as the loader builds it: the text stream's lines (CRs
// dropped, a Ctrl-Z ends it, a line longer than a path in pieces), each
// followed by one NUL.
int32_t HistoryScan::LoadDirectories(const char* dirPath) {
  os::TextFile dirFile;
  if (!dirFile.OpenReadOnly(dirPath)) return kDirAccessError;
  uint32_t size = 0;
  if (!os::FindFileSize(dirPath, &size)) return kDirAccessError;
  directoryBytes_ = 0;
  if (size == 0) return 0;
  if (!directories_.Allocate(static_cast<size_t>(size) + 1)) return kMemoryAllocateFailed;
  char line[kDirectoryLineCapacity];
  for (;;) {
    uint32_t length = 0;
    os::TextFile::LineResult result = dirFile.ReadLine(line, sizeof line, &length);
    if (result == os::TextFile::LineResult::kEnd) return 0;
    if (result == os::TextFile::LineResult::kError) return kDirAccessError;
    uint32_t offset = static_cast<uint32_t>(directoryBytes_);
    if (directories_.Size() < offset + length + 1 &&
        !directories_.Resize(std::max<size_t>(directories_.Size() * 2, offset + length + 1)))
      return kMemoryAllocateFailed;
    std::memcpy(directories_.Data() + offset, line, length);
    directories_.Data()[offset + length] = '\0';
    directoryBytes_ = static_cast<int32_t>(offset + length + 1);
  }
}

void HistoryScan::Decode(int32_t record, Record* out) const {
  const unsigned char* bytes = Bytes(record);
  if (IsDamagedRecord(bytes)) {
    std::memcpy(out->name, "BADREC", sizeof "BADREC");
    out->hasTail = false;
    out->tailAt = 0;
    out->dirOffset = 0;
    return;
  }
  std::memcpy(out->name, RecordName(bytes), kNameFieldLength);
  out->name[kNameFieldLength] = '\0';
  if (out->name[0] == '\0') std::memcpy(out->name, "BADREC", sizeof "BADREC");
  int32_t tail = RecordTailOffset(bytes);
  if (OffsetBeyondEnd(tail, static_cast<int32_t>(extendSize_))) tail = 0;
  out->hasTail = tail != 0;
  out->tailAt = DecodeOffset(tail);
  int32_t dir = RecordDirOffset(bytes);
  out->dirOffset = OffsetBeyondEnd(dir, directoryBytes_) ? 0 : dir;
}

const char* HistoryScan::Tail(const Record& record, size_t* length) const {
  *length = 0;
  if (!record.hasTail || record.tailAt < 0 || static_cast<uint32_t>(record.tailAt) >= extendSize_)
    return "";
  const char* at = extend_.Data() + record.tailAt;
  size_t room = extendSize_ - static_cast<uint32_t>(record.tailAt);
  *length = strnlen(at, room < kMaxTailCharacters ? room : kMaxTailCharacters);
  return at;
}

size_t HistoryScan::FullName(int32_t record, char out[kDisplayTextSize]) const {
  Record decoded;
  Decode(record, &decoded);
  size_t length = std::strlen(decoded.name);
  std::memcpy(out, decoded.name, length);
  size_t tailLength = 0;
  const char* tail = Tail(decoded, &tailLength);
  if (tailLength > kDisplayTextSize - 1 - length) tailLength = kDisplayTextSize - 1 - length;
  std::memcpy(out + length, tail, tailLength);
  out[length + tailLength] = '\0';
  return length + tailLength;
}

// FullName upper-cased by `upper`, in one pass over the stored bytes: the
// loop every pattern query runs once per record.
size_t HistoryScan::FoldedFullName(int32_t record, const unsigned char* upper,
                                   char out[kDisplayTextSize]) const {
  const unsigned char* bytes = Bytes(record);
  size_t length = 0;
  if (!IsDamagedRecord(bytes)) {
    for (; length < kNameFieldLength && bytes[length] != 0; ++length)
      out[length] = static_cast<char>(upper[bytes[length]]);
  }
  if (length == 0) {
    std::memcpy(out, "BADREC", sizeof "BADREC");
    return sizeof "BADREC" - 1;
  }
  int32_t tail = RecordTailOffset(bytes);
  if (tail != 0 && !OffsetBeyondEnd(tail, static_cast<int32_t>(extendSize_))) {
    uint32_t at = static_cast<uint32_t>(DecodeOffset(tail));
    if (at < extendSize_) {
      const unsigned char* from = reinterpret_cast<const unsigned char*>(extend_.Data()) + at;
      size_t room = extendSize_ - at;
      if (room > kMaxTailCharacters) room = kMaxTailCharacters;
      if (room > kDisplayTextSize - 1 - length) room = kDisplayTextSize - 1 - length;
      for (size_t i = 0; i < room && from[i] != 0; ++i) out[length++] = static_cast<char>(upper[from[i]]);
    }
  }
  out[length] = '\0';
  return length;
}

void HistoryScan::FindPattern(const NamePattern& pattern, std::vector<int32_t>* records) {
  CompiledWildcards name;
  CompiledWildcards ext;
  name.Compile(pattern.name);
  ext.Compile(pattern.ext);
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const size_t anchorLength = name.AnchorLength();
  Select(
      [&](int32_t record) {
        const unsigned char* bytes = Bytes(record);
        if (pattern.hasExt) {
          char ownExt[4] = {};
          if (IsDamagedRecord(bytes)) {
            std::memcpy(ownExt, "XXX", 3);
          } else {
            const char* stored = RecordExt(bytes);
            for (size_t i = 0; i < kExtFieldLength && stored[i] != '\0'; ++i)
              ownExt[i] = static_cast<char>(upper[static_cast<unsigned char>(stored[i])]);
          }
          if (!ext.Matches(ownExt, std::strlen(ownExt))) return false;
        }
        char fullName[kDisplayTextSize];
        size_t length = FoldedFullName(record, upper, fullName);
        return length >= anchorLength && name.Matches(fullName, length);
      },
      records);
}

void HistoryScan::FindPrefix(const char* prefix, std::vector<int32_t>* records) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const size_t prefixLength = std::strlen(prefix);
  Select(
      [&](int32_t record) {
        char fullName[kDisplayTextSize];
        size_t length = FullName(record, fullName);
        if (length < prefixLength) return false;
        for (size_t i = 0; i < prefixLength; ++i) {
          if (upper[static_cast<unsigned char>(fullName[i])] !=
              upper[static_cast<unsigned char>(prefix[i])])
            return false;
        }
        return true;
      },
      records);
}

// FindEntry's test of a slot, made on each record: the first eight
// characters equal by the platform's comparison and of the same length, no
// tail for a short name, and for a long one a tail that reads and equals the
// rest. Where several records qualify (only damaged ones do), the first in
// name order.
int32_t HistoryScan::FindExact(const char* name) const {
  const size_t length = std::strlen(name);
  const size_t headLength = length < kNameFieldLength ? length : kNameFieldLength;
  std::vector<int32_t> found;
  const bool plainQuery = IsPlainText(name, length);
  for (int32_t record = 0; record < count_; ++record) {
    // Plain text equals only its own bytes: most records end here.
    const unsigned char* bytes = Bytes(record);
    if (plainQuery && !IsDamagedRecord(bytes) &&
        std::memcmp(RecordName(bytes), name, headLength) != 0 &&
        IsPlainText(RecordName(bytes), strnlen(RecordName(bytes), kNameFieldLength)))
      continue;
    Record decoded;
    Decode(record, &decoded);
    if (!SameName(decoded.name, std::strlen(decoded.name), name, headLength)) continue;
    if (length <= kNameFieldLength) {
      if (!decoded.hasTail) found.push_back(record);
      continue;
    }
    size_t tailLength = 0;
    const char* tail = Tail(decoded, &tailLength);
    if (!decoded.hasTail || static_cast<uint32_t>(decoded.tailAt) >= extendSize_) continue;
    if (SameName(tail, tailLength, name + kNameFieldLength, length - kNameFieldLength))
      found.push_back(record);
  }
  if (found.empty()) return -1;
  SortInNameOrder(&found);
  return found.front();
}

uint8_t HistoryScan::LocationClass(int32_t record) {
  Record decoded;
  Decode(record, &decoded);
  if (decoded.dirOffset == 0 || !directories_.IsAllocated()) return kNoKnownLocation;
  int32_t at = DecodeOffset(decoded.dirOffset);
  const char* directory = at >= 0 && at < directoryBytes_ ? directories_.Data() + at : "";
  return LocationClassOfDriveType(driveTypes_.TypeOf(directory));
}

const char* HistoryScan::Directory(int32_t record) const {
  Record decoded;
  Decode(record, &decoded);
  int32_t at = DecodeOffset(decoded.dirOffset);
  if (decoded.dirOffset == 0 || at < 0 || at >= directoryBytes_) return "";
  return directories_.Data() + at;
}

uint32_t HistoryScan::FileSize(int32_t record) const {
  FileStatsRecord stats;
  ReadStats(record, &stats);
  return stats.fileSize;
}

int32_t HistoryScan::CreationDate(int32_t record) const {
  FileStatsRecord stats;
  ReadStats(record, &stats);
  return stats.creationDate;
}

void HistoryScan::RecordedDate(int32_t record, char out[9]) const {
  HistoryRecord stored;
  DecodeStoredRecord(Bytes(record), &stored);
  size_t length = strnlen(stored.date, sizeof stored.date - 1);
  std::memcpy(out, stored.date, length);
  out[length] = '\0';
}

void HistoryScan::Read(int32_t record, ScannedEntry* entry) {
  std::memset(entry, 0, sizeof *entry);
  FullName(record, entry->fullName);
  HistoryRecord stored;
  DecodeStoredRecord(Bytes(record), &stored);
  std::memcpy(entry->ext, stored.ext, strnlen(stored.ext, kExtFieldLength));
  RecordedDate(record, entry->date);
  entry->directory = Directory(record);
  entry->fileSize = FileSize(record);
  entry->creationDate = CreationDate(record);
  entry->locationClass = LocationClass(record);
}

// The name table's order: the first eight characters by the platform's
// comparison, a name without tail before one with, then the tails. Records
// the order cannot tell apart keep their order in the file.
void HistoryScan::SortInNameOrder(std::vector<int32_t>* records) const {
  std::stable_sort(records->begin(), records->end(), [this](int32_t a, int32_t b) {
    Record left;
    Record right;
    Decode(a, &left);
    Decode(b, &right);
    int order = os::CompareNames(left.name, right.name);
    if (order != 0) return order < 0;
    if (left.hasTail != right.hasTail) return !left.hasTail;
    if (!left.hasTail) return false;
    char leftTail[kTailReadSize];
    char rightTail[kTailReadSize];
    size_t length = 0;
    const char* tail = Tail(left, &length);
    std::memcpy(leftTail, tail, length);
    leftTail[length] = '\0';
    tail = Tail(right, &length);
    std::memcpy(rightTail, tail, length);
    rightTail[length] = '\0';
    return os::CompareNames(leftTail, rightTail) < 0;
  });
}
