// Wildcard patterns over the history's names (see pattern.h).
#include "database/pattern.h"

#include <cstring>

#include "database/database.h"
#include "database/records.h"

namespace {

constexpr uint32_t kRecordsPerRead = 1024;
constexpr uint32_t kExtSize = 4;
constexpr uint32_t kMaxTailCharacters = kTailReadSize - 1;

unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(unsigned char a, unsigned char b) { return UpperAscii(a) == UpperAscii(b); }

void CopyUpperCase(const char* from, size_t length, char* to) {
  for (size_t i = 0; i < length; ++i) to[i] = static_cast<char>(UpperAscii(from[i]));
  to[length] = '\0';
}

// Reads all `size` bytes at `offset`; bytes the file does not hold read as 0.
bool ReadBytesAt(os::File& file, uint32_t offset, char* out, uint32_t size) {
  std::memset(out, 0, size);
  if (!file.Seek(offset)) return false;
  uint32_t have = 0;
  while (have < size) {
    uint32_t done = 0;
    if (!file.Read(out + have, size - have, &done)) return false;
    if (done == 0) break;
    have += done;
  }
  return true;
}

// Room in `block` for `needed` bytes, doubling as it fills.
bool Reserve(os::MemoryBlock* block, size_t needed) {
  if (block->Size() >= needed) return true;
  size_t size = block->Size() * 2;
  if (size < needed) size = needed;
  return block->Resize(size);
}

}  // namespace

bool IsNamePattern(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void FormNamePattern(const char* text, NamePattern* pattern) {
  std::memset(pattern, 0, sizeof *pattern);
  size_t length = std::strlen(text);
  if (length > kPatternSize - 1) length = kPatternSize - 1;
  const char* dot = static_cast<const char*>(std::memchr(text, '.', length));
  const char* lastDot = nullptr;
  for (const char* p = dot; p != nullptr;
       p = static_cast<const char*>(std::memchr(p + 1, '.', length - (p + 1 - text)))) {
    lastDot = p;
  }
  if (lastDot == nullptr) {
    CopyUpperCase(text, length, pattern->name);
    return;
  }
  size_t nameLength = static_cast<size_t>(lastDot - text);
  CopyUpperCase(text, nameLength, pattern->name);
  CopyUpperCase(lastDot + 1, length - nameLength - 1, pattern->ext);
  pattern->hasExt = true;
}

// Greedy matching with one point to return to: the last "*" seen and where
// the text stood then. Linear for the usual patterns, never exponential.
bool MatchWildcards(const char* pattern, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* star = nullptr;
  const unsigned char* resume = nullptr;
  while (*t != '\0') {
    if (*p == '*') {
      star = ++p;
      resume = t;
    } else if (*p != '\0' && (*p == '?' || SameIgnoringCase(*p, *t))) {
      ++p;
      ++t;
    } else if (star != nullptr) {
      p = star;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

bool MatchesNamePattern(const NamePattern& pattern, const char* fullName, const char* ext) {
  if (pattern.hasExt && !MatchWildcards(pattern.ext, ext)) return false;
  return MatchWildcards(pattern.name, fullName);
}

bool NameSnapshot::Take() {
  Release();
  HistoryDatabase& db = historyDatabase;
  if (!db.isOpen) return false;
  os::MutexLock lock(&db.databaseMutex);
  const int32_t count = db.entryCount;
  if (count <= 0) {
    taken_ = true;
    return true;
  }
  const uint32_t slots = static_cast<uint32_t>(count);
  const uint32_t extendSize = db.extendFileEnd > 0 ? static_cast<uint32_t>(db.extendFileEnd) : 0;
  os::MemoryBlock extend;    // the whole of compfile.ext
  os::MemoryBlock stored;    // per record: its extension and tailOffset
  if (!extend.Allocate(extendSize + 1) || !stored.Allocate(slots * 8u) ||
      !ReadBytesAt(db.extendFile, 0, extend.Data(), extendSize))
    return false;

  char block[kRecordsPerRead * kHistoryRecordSize];
  for (uint32_t first = 0; first < slots; first += kRecordsPerRead) {
    uint32_t records = slots - first < kRecordsPerRead ? slots - first : kRecordsPerRead;
    if (!ReadBytesAt(db.dataFile, first * kHistoryRecordSize, block, records * kHistoryRecordSize))
      return false;
    for (uint32_t i = 0; i < records; ++i) {
      HistoryRecord record;
      DecodeStoredRecord(reinterpret_cast<unsigned char*>(block) + i * kHistoryRecordSize, &record);
      char* out = stored.Data() + (first + i) * 8u;
      std::memcpy(out, record.ext, kExtSize);
      out[kExtSize - 1] = '\0';
      std::memcpy(out + kExtSize, &record.tailOffset, sizeof record.tailOffset);
    }
  }

  if (!offsets_.Allocate(slots * sizeof(uint32_t)) || !exts_.Allocate(slots * kExtSize) ||
      !records_.Allocate(slots * sizeof(int32_t)) || !names_.Allocate(slots * 16u)) {
    Release();
    return false;
  }
  const NameTableEntry* table = db.NameTable();
  size_t used = 0;
  for (uint32_t s = 0; s < slots; ++s) {
    const NameTableEntry& entry = table[s];
    char fullName[kDisplayTextSize];
    size_t nameLength = strnlen(entry.name, sizeof entry.name - 1);
    std::memcpy(fullName, entry.name, nameLength);
    const char* ext = "";
    int32_t recordIndex = entry.recordIndex;
    if (recordIndex >= 0 && recordIndex < count) {
      const char* own = stored.Data() + static_cast<uint32_t>(recordIndex) * 8u;
      ext = own;
      int32_t tailOffset;
      std::memcpy(&tailOffset, own + kExtSize, sizeof tailOffset);
      int32_t at = DecodeOffset(tailOffset);
      if (entry.hasTail && tailOffset != 0 && at >= 0 && static_cast<uint32_t>(at) < extendSize) {
        size_t room = extendSize - static_cast<uint32_t>(at);
        if (room > kMaxTailCharacters) room = kMaxTailCharacters;
        size_t tailLength = strnlen(extend.Data() + at, room);
        std::memcpy(fullName + nameLength, extend.Data() + at, tailLength);
        nameLength += tailLength;
      }
    }
    fullName[nameLength] = '\0';
    if (!Reserve(&names_, used + nameLength + 1)) {
      Release();
      return false;
    }
    std::memcpy(names_.Data() + used, fullName, nameLength + 1);
    uint32_t offset = static_cast<uint32_t>(used);
    std::memcpy(offsets_.Data() + s * sizeof(uint32_t), &offset, sizeof offset);
    std::memcpy(exts_.Data() + s * kExtSize, ext, kExtSize);
    std::memcpy(records_.Data() + s * sizeof(int32_t), &recordIndex, sizeof recordIndex);
    used += nameLength + 1;
  }
  count_ = count;
  taken_ = true;
  return true;
}

void NameSnapshot::Release() {
  names_.Free();
  offsets_.Free();
  exts_.Free();
  records_.Free();
  count_ = 0;
  taken_ = false;
}

const char* NameSnapshot::FullName(int32_t slot) const {
  uint32_t offset;
  std::memcpy(&offset, offsets_.Data() + static_cast<uint32_t>(slot) * sizeof offset, sizeof offset);
  return names_.Data() + offset;
}

const char* NameSnapshot::Ext(int32_t slot) const {
  return exts_.Data() + static_cast<uint32_t>(slot) * kExtSize;
}

int32_t NameSnapshot::RecordIndex(int32_t slot) const {
  int32_t index;
  std::memcpy(&index, records_.Data() + static_cast<uint32_t>(slot) * sizeof index, sizeof index);
  return index;
}

int32_t NameSnapshot::FindMatches(const NamePattern& pattern, int32_t* matches) const {
  int32_t found = 0;
  const char* names = names_.Data();
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(offsets_.Data());
  const char* exts = exts_.Data();
  for (int32_t s = 0; s < count_; ++s) {
    if (MatchesNamePattern(pattern, names + offsets[s], exts + static_cast<uint32_t>(s) * kExtSize))
      matches[found++] = s;
  }
  return found;
}

uint8_t LocationClassOfSlot(int32_t slot) {
  HistoryDatabase& db = historyDatabase;
  os::MutexLock lock(&db.databaseMutex);
  if (slot < 0 || slot >= db.entryCount) return 0;
  return db.NameTable()[slot].locationClass;
}
