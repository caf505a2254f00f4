// Wildcard patterns over the history's names (see pattern.h).
#include "database/pattern.h"

#include <cstring>

#include "database/database.h"
#include "database/file_access.h"
#include "database/records.h"

namespace {

constexpr uint32_t kRecordsPerRead = 1024;
constexpr uint32_t kExtSize = 4;
constexpr uint32_t kMaxTailCharacters = kTailReadSize - 1;

void CopyUpperCase(const char* from, size_t length, char* to) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  for (size_t i = 0; i < length; ++i) to[i] = static_cast<char>(upper[static_cast<unsigned char>(from[i])]);
  to[length] = '\0';
}

// Room in `block` for `needed` bytes, doubling as it fills.
bool Reserve(os::MemoryBlock* block, size_t needed) {
  if (block->Size() >= needed) return true;
  size_t size = block->Size() * 2;
  if (size < needed) size = needed;
  return block->Resize(size);
}

// Greedy matching with one point to return to: the last "*" seen and where
// the text stood then. Linear for the usual patterns, never exponential.
// `same` says whether a pattern character matches a text character.
template <typename SameCharacter>
bool MatchWildcardsWith(const char* pattern, const char* text, SameCharacter same) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* star = nullptr;
  const unsigned char* resume = nullptr;
  while (*t != '\0') {
    if (*p == '*') {
      star = ++p;
      resume = t;
    } else if (*p != '\0' && (*p == '?' || same(*p, *t))) {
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

// The same as MatchWildcards for a text and pattern both in upper case.
bool MatchUpperWildcards(const char* pattern, const char* text) {
  return MatchWildcardsWith(pattern, text, [](unsigned char a, unsigned char b) { return a == b; });
}

// The first place of `literal` (not empty, no NUL) in [from, end).
const char* FindLiteral(const char* from, const char* end, const char* literal, size_t length) {
#ifdef __GLIBC__
  return static_cast<const char*>(memmem(from, static_cast<size_t>(end - from), literal, length));
#else
  while (end - from >= static_cast<ptrdiff_t>(length)) {
    const char* at = static_cast<const char*>(
        std::memchr(from, literal[0], static_cast<size_t>(end - from) - length + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at + 1, literal + 1, length - 1) == 0) return at;
    from = at + 1;
  }
  return nullptr;
#endif
}

}  // namespace

bool IsNamePattern(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void FormNamePattern(const char* text, NamePattern* pattern) {
  std::memset(pattern, 0, sizeof *pattern);
  size_t length = std::strlen(text);
  if (length > kPatternSize - 1) length = kPatternSize - 1;
  const char* dot = static_cast<const char*>(std::memchr(text, '.', length));
  if (dot == nullptr) {
    CopyUpperCase(text, length, pattern->name);
    return;
  }
  size_t nameLength = static_cast<size_t>(dot - text);
  if (nameLength == 0) {
    pattern->name[0] = '*';
  } else {
    CopyUpperCase(text, nameLength, pattern->name);
  }
  size_t extLength = length - nameLength - 1;
  if (extLength > kExtFieldLength) extLength = kExtFieldLength;
  CopyUpperCase(dot + 1, extLength, pattern->ext);
  pattern->hasExt = true;
}

bool MatchWildcards(const char* pattern, const char* text) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  return MatchWildcardsWith(pattern, text,
                            [upper](unsigned char a, unsigned char b) { return upper[a] == upper[b]; });
}

bool MatchesNamePattern(const NamePattern& pattern, const char* fullName, const char* ext) {
  if (pattern.hasExt && !MatchWildcards(pattern.ext, ext)) return false;
  return MatchWildcards(pattern.name, fullName);
}

void CompiledWildcards::Compile(const char* pattern) {
  pattern_ = pattern;
  size_t length = std::strlen(pattern);
  size_t first = 0;
  size_t last = length;
  bool leadingStar = length > 0 && pattern[0] == '*';
  bool trailingStar = length > 0 && pattern[length - 1] == '*';
  if (leadingStar) first = 1;
  if (trailingStar && last > first) last = length - 1;
  literalLength_ = last > first ? last - first : 0;
  std::memcpy(literal_, pattern + first, literalLength_);
  literal_[literalLength_] = '\0';
  anchorLength_ = 0;
  for (size_t at = 0; at < length;) {
    size_t run = std::strcspn(pattern + at, "*?");
    if (run > anchorLength_) {
      anchorLength_ = run;
      std::memcpy(anchor_, pattern + at, run);
    }
    at += run + 1;
  }
  anchor_[anchorLength_] = '\0';
  if (std::strpbrk(literal_, "*?") != nullptr) {
    shape_ = Shape::kGeneral;
  } else if (literalLength_ == 0 && (leadingStar || trailingStar)) {
    shape_ = Shape::kAny;
  } else if (leadingStar && trailingStar) {
    shape_ = Shape::kContains;
  } else if (leadingStar) {
    shape_ = Shape::kSuffix;
  } else if (trailingStar) {
    shape_ = Shape::kPrefix;
  } else {
    shape_ = Shape::kExact;
  }
}

bool CompiledWildcards::Matches(const char* upperText, size_t length) const {
  switch (shape_) {
    case Shape::kAny: return true;
    case Shape::kExact:
      return length == literalLength_ && std::memcmp(upperText, literal_, length) == 0;
    case Shape::kPrefix:
      return length >= literalLength_ && std::memcmp(upperText, literal_, literalLength_) == 0;
    case Shape::kSuffix:
      return length >= literalLength_ &&
             std::memcmp(upperText + length - literalLength_, literal_, literalLength_) == 0;
    case Shape::kContains: return std::strstr(upperText, literal_) != nullptr;
    case Shape::kGeneral: return MatchUpperWildcards(pattern_, upperText);
  }
  return false;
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
  os::MemoryBlock extend;  // the whole of compfile.ext
  os::MemoryBlock stored;  // per record: its extension and tailOffset
  if (!extend.Allocate(extendSize + 1) || !stored.Allocate(slots * 8u) ||
      !ReadAt(db.extendFile, 0, reinterpret_cast<unsigned char*>(extend.Data()), extendSize))
    return false;

  unsigned char block[kRecordsPerRead * kHistoryRecordSize];
  for (uint32_t first = 0; first < slots; first += kRecordsPerRead) {
    uint32_t records = slots - first < kRecordsPerRead ? slots - first : kRecordsPerRead;
    if (!ReadAt(db.dataFile, first * kHistoryRecordSize, block, records * kHistoryRecordSize))
      return false;
    for (uint32_t i = 0; i < records; ++i) {
      HistoryRecord record;
      DecodeStoredRecord(block + i * kHistoryRecordSize, &record);
      char* out = stored.Data() + (first + i) * 8u;
      std::memcpy(out, record.ext, kExtSize);
      out[kExtSize - 1] = '\0';
      std::memcpy(out + kExtSize, &record.tailOffset, sizeof record.tailOffset);
    }
  }

  if (!offsets_.Allocate((slots + 1) * sizeof(uint32_t)) || !exts_.Allocate(slots * kExtSize) ||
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
    // Only the text before the NUL counts: the bytes after it are zeroed so
    // that a whole field compares as one word.
    char* ownExt = exts_.Data() + s * kExtSize;
    size_t extLength = strnlen(ext, kExtSize - 1);
    std::memset(ownExt, 0, kExtSize);
    std::memcpy(ownExt, ext, extLength);
    std::memcpy(records_.Data() + s * sizeof(int32_t), &recordIndex, sizeof recordIndex);
    used += nameLength + 1;
  }
  uint32_t end = static_cast<uint32_t>(used);
  std::memcpy(offsets_.Data() + slots * sizeof(uint32_t), &end, sizeof end);
  if (!upper_.Allocate(used + 1) || !upperExts_.Allocate(slots * kExtSize + 1)) {
    Release();
    return false;
  }
  CopyUpperCase(names_.Data(), used, upper_.Data());
  CopyUpperCase(exts_.Data(), slots * kExtSize, upperExts_.Data());
  count_ = count;
  taken_ = true;
  return true;
}

void NameSnapshot::Release() {
  names_.Free();
  upper_.Free();
  upperExts_.Free();
  offsets_.Free();
  exts_.Free();
  records_.Free();
  count_ = 0;
  taken_ = false;
}

const char* NameSnapshot::FullName(int32_t slot) const {
  uint32_t offset;
  std::memcpy(&offset, offsets_.Data() + static_cast<uint32_t>(slot) * sizeof offset,
              sizeof offset);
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
  CompiledWildcards name;
  CompiledWildcards ext;
  name.Compile(pattern.name);
  ext.Compile(pattern.ext);
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(offsets_.Data());
  const char* upperExts = upperExts_.Data();
  // An extension without wildcards compares as one 4-byte field.
  char exactExt[kExtSize] = {};
  bool extIsExact = pattern.hasExt && std::strpbrk(pattern.ext, "*?") == nullptr;
  if (extIsExact && std::strlen(pattern.ext) >= kExtSize) return 0;  // no extension is that long
  if (extIsExact) std::memcpy(exactExt, pattern.ext, std::strlen(pattern.ext));
  auto extMatches = [&](int32_t s) {
    if (!pattern.hasExt) return true;
    const char* own = upperExts + static_cast<uint32_t>(s) * kExtSize;
    if (extIsExact) return std::memcmp(own, exactExt, kExtSize) == 0;
    return ext.Matches(own, strnlen(own, kExtSize - 1));
  };
  const char* names = upper_.Data();
  auto nameMatches = [&](int32_t s) {
    return name.Matches(names + offsets[s], offsets[s + 1] - offsets[s] - 1);
  };
  int32_t found = 0;
  if (name.AnchorLength() > 0 && count_ > 0) {
    // One scan of all the names for the anchor; a NUL ends every name and
    // the anchor holds none, so each place found lies inside one name.
    const char* end = names + offsets[count_];
    int32_t s = 0;
    for (const char* at = names; (at = FindLiteral(at, end, name.Anchor(), name.AnchorLength()));) {
      uint32_t position = static_cast<uint32_t>(at - names);
      while (offsets[s + 1] <= position) ++s;  // the places found only move on
      if (extMatches(s) && nameMatches(s)) matches[found++] = s;
      at = names + offsets[s + 1];  // on to the next name
    }
    return found;
  }
  for (int32_t s = 0; s < count_; ++s) {
    if (!extMatches(s)) continue;
    if (nameMatches(s)) matches[found++] = s;
  }
  return found;
}

uint8_t LocationClassOfSlot(int32_t slot) {
  HistoryDatabase& db = historyDatabase;
  os::MutexLock lock(&db.databaseMutex);
  if (slot < 0 || slot >= db.entryCount) return 0;
  return db.NameTable()[slot].locationClass;
}
