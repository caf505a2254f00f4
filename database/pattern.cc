// Wildcard patterns over the history's names (see pattern.h).
#include "database/pattern.h"

#include <cstring>

#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "database/records.h"

namespace {

// compfile.dat is read in pieces of this many records (480 KB), in order.
constexpr uint32_t kRecordsPerRead = 16384;
constexpr uint32_t kExtSize = 4;
constexpr uint32_t kMaxTailCharacters = kTailReadSize - 1;

// `upper` is os::AnsiUpperCaseTable(), asked once by the caller: asking it
// costs a look-up of the thread's code page.
void CopyUpperCase(const unsigned char* upper, const char* from, size_t length, char* to) {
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

// Whether a short text holds `literal` (not empty): its first character by
// memchr, the rest compared, which beats a general substring search on the
// few bytes of a name, and the C library's own on some platforms.
bool HoldsLiteral(const char* text, size_t length, const char* literal, size_t literalLength) {
  if (length < literalLength) return false;
  const char* last = text + (length - literalLength);
  for (const char* at = text; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, literal[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return false;
    if (std::memcmp(at + 1, literal + 1, literalLength - 1) == 0) return true;
  }
  return false;
}

}  // namespace

bool IsNamePattern(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void FormNamePattern(const char* text, NamePattern* pattern) {
  std::memset(pattern, 0, sizeof *pattern);
  const unsigned char* upper = os::AnsiUpperCaseTable();
  size_t length = std::strlen(text);
  if (length > kPatternSize - 1) length = kPatternSize - 1;
  const char* dot = static_cast<const char*>(std::memchr(text, '.', length));
  if (dot == nullptr) {
    CopyUpperCase(upper, text, length, pattern->name);
    return;
  }
  size_t nameLength = static_cast<size_t>(dot - text);
  if (nameLength == 0) {
    pattern->name[0] = '*';
  } else {
    CopyUpperCase(upper, text, nameLength, pattern->name);
  }
  size_t extLength = length - nameLength - 1;
  if (extLength > kExtFieldLength) extLength = kExtFieldLength;
  CopyUpperCase(upper, dot + 1, extLength, pattern->ext);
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
    case Shape::kContains: return HoldsLiteral(upperText, length, literal_, literalLength_);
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
  const uint32_t records = static_cast<uint32_t>(count);
  const uint32_t extendSize = db.extendFileEnd > 0 ? static_cast<uint32_t>(db.extendFileEnd) : 0;
  os::MemoryBlock extend;  // the whole of compfile.ext
  os::MemoryBlock data;    // kRecordsPerRead records of compfile.dat at a time
  if (!extend.Allocate(extendSize + 1) || !data.Allocate(kRecordsPerRead * kHistoryRecordSize) ||
      !ReadAt(db.extendFile, 0, reinterpret_cast<unsigned char*>(extend.Data()), extendSize))
    return false;
  // Record `count` stands for a slot whose record is not there: an empty name.
  if (!offsets_.Allocate((records + 2) * sizeof(uint32_t)) ||
      !exts_.Allocate((records + 1) * kExtSize) || !upperExts_.Allocate((records + 1) * kExtSize + 1) ||
      !records_.Allocate(records * sizeof(int32_t)) ||
      !slots_.Allocate((records + 1) * sizeof(int32_t)) || !marks_.Allocate(records) ||
      !names_.Allocate(records * 10u + extendSize + kDisplayTextSize + 1)) {
    Release();
    return false;
  }
  const NameTableEntry* table = db.NameTable();
  int32_t* recordOfSlot = reinterpret_cast<int32_t*>(records_.Data());
  int32_t* slotOfRecord = reinterpret_cast<int32_t*>(slots_.Data());
  for (uint32_t r = 0; r <= records; ++r) slotOfRecord[r] = -1;
  for (uint32_t s = 0; s < records; ++s) {
    int32_t recordIndex = table[s].recordIndex;
    if (recordIndex < 0 || recordIndex >= count) recordIndex = count;
    recordOfSlot[s] = recordIndex;
    slotOfRecord[recordIndex] = static_cast<int32_t>(s);
  }

  const unsigned char* upper = os::AnsiUpperCaseTable();
  uint32_t* offsets = reinterpret_cast<uint32_t*>(offsets_.Data());
  size_t used = 0;
  for (uint32_t r = 0; r < records; ++r) {
    const uint32_t inRead = r % kRecordsPerRead;
    if (inRead == 0) {
      uint32_t reading = records - r < kRecordsPerRead ? records - r : kRecordsPerRead;
      if (!ReadAt(db.dataFile, r * kHistoryRecordSize,
                  reinterpret_cast<unsigned char*>(data.Data()), reading * kHistoryRecordSize)) {
        Release();
        return false;
      }
    }
    const unsigned char* bytes =
        reinterpret_cast<const unsigned char*>(data.Data()) + inRead * kHistoryRecordSize;
    // A full name is at most kDisplayTextSize - 1 bytes; room for it and the
    // NUL of the record that stands for none.
    if (!Reserve(&names_, used + kDisplayTextSize + 1)) {
      Release();
      return false;
    }
    char* name = names_.Data() + used;
    size_t nameLength = 0;
    const char* ext = "XXX";  // a damaged record's, as every reader takes it
    if (!IsDamagedRecord(bytes)) {
      nameLength = strnlen(RecordName(bytes), kNameFieldLength);
      std::memcpy(name, RecordName(bytes), nameLength);
      ext = RecordExt(bytes);
    }
    // A nameless record reads as BADREC, its tail still after it.
    if (nameLength == 0) {
      std::memcpy(name, "BADREC", sizeof "BADREC");
      nameLength = sizeof "BADREC" - 1;
    }
    const int32_t tailOffset = IsDamagedRecord(bytes) ? 0 : RecordTailOffset(bytes);
    const int32_t at = DecodeOffset(tailOffset);
    if (tailOffset != 0 && at >= 0 && static_cast<uint32_t>(at) < extendSize) {
      size_t room = extendSize - static_cast<uint32_t>(at);
      if (room > kMaxTailCharacters) room = kMaxTailCharacters;
      size_t tailLength = strnlen(extend.Data() + at, room);
      std::memcpy(name + nameLength, extend.Data() + at, tailLength);
      nameLength += tailLength;
    }
    name[nameLength] = '\0';
    offsets[r] = static_cast<uint32_t>(used);
    // Only the text before the NUL counts: the bytes after it are zeroed so
    // that a whole field compares as one word.
    char* ownExt = exts_.Data() + r * kExtSize;
    size_t extLength = strnlen(ext, kExtSize - 1);
    std::memcpy(ownExt, ext, extLength);
    used += nameLength + 1;
  }
  // The record that stands for none: an empty name and extension.
  names_.Data()[used] = '\0';
  if (!upper_.Allocate(used + 2)) {
    Release();
    return false;
  }
  CopyUpperCase(upper, names_.Data(), used + 1, upper_.Data());
  CopyUpperCase(upper, exts_.Data(), (records + 1) * kExtSize, upperExts_.Data());
  offsets[records] = static_cast<uint32_t>(used);
  offsets[records + 1] = static_cast<uint32_t>(used + 1);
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
  slots_.Free();
  marks_.Free();
  count_ = 0;
  taken_ = false;
}

uint32_t NameSnapshot::OffsetOf(int32_t record) const {
  return reinterpret_cast<const uint32_t*>(offsets_.Data())[record];
}

const char* NameSnapshot::FullName(int32_t slot) const {
  return names_.Data() + OffsetOf(RecordIndex(slot) < count_ ? RecordIndex(slot) : count_);
}

const char* NameSnapshot::Ext(int32_t slot) const {
  int32_t record = RecordIndex(slot);
  return exts_.Data() + static_cast<uint32_t>(record < count_ ? record : count_) * kExtSize;
}

int32_t NameSnapshot::RecordIndex(int32_t slot) const {
  return reinterpret_cast<const int32_t*>(records_.Data())[slot];
}

int32_t NameSnapshot::FindMatches(const NamePattern& pattern, int32_t* matches) const {
  if (count_ <= 0) return 0;
  CompiledWildcards name;
  CompiledWildcards ext;
  name.Compile(pattern.name);
  ext.Compile(pattern.ext);
  const uint32_t* offsets = reinterpret_cast<const uint32_t*>(offsets_.Data());
  const int32_t* slotOfRecord = reinterpret_cast<const int32_t*>(slots_.Data());
  const char* upperExts = upperExts_.Data();
  // An extension without wildcards compares as one 4-byte field.
  char exactExt[kExtSize] = {};
  bool extIsExact = pattern.hasExt && std::strpbrk(pattern.ext, "*?") == nullptr;
  if (extIsExact) std::memcpy(exactExt, pattern.ext, std::strlen(pattern.ext));
  auto extMatches = [&](uint32_t r) {
    if (!pattern.hasExt) return true;
    const char* own = upperExts + r * kExtSize;
    if (extIsExact) return std::memcmp(own, exactExt, kExtSize) == 0;
    return ext.Matches(own, strnlen(own, kExtSize - 1));
  };
  const char* names = upper_.Data();
  auto nameMatches = [&](uint32_t r) {
    return name.Matches(names + offsets[r], offsets[r + 1] - offsets[r] - 1);
  };
  // The matches are found in record order and marked by slot; the marks read
  // in slot order give them in name order without a sort.
  unsigned char* marks = reinterpret_cast<unsigned char*>(marks_.Data());
  std::memset(marks, 0, static_cast<size_t>(count_));
  int32_t found = 0;
  auto mark = [&](uint32_t r) {
    if (slotOfRecord[r] < 0) return;  // a record no slot stands for
    marks[slotOfRecord[r]] = 1;
    ++found;
  };
  const uint32_t records = static_cast<uint32_t>(count_);
  if (name.AnchorLength() > 0) {
    // One scan of all the names for the anchor; a NUL ends every name and
    // the anchor holds none, so each place found lies inside one name.
    const char* end = names + offsets[records];
    uint32_t r = 0;
    for (const char* at = names; (at = FindLiteral(at, end, name.Anchor(), name.AnchorLength()));) {
      uint32_t position = static_cast<uint32_t>(at - names);
      while (offsets[r + 1] <= position) ++r;  // the places found only move on
      if (extMatches(r) && nameMatches(r)) mark(r);
      at = names + offsets[r + 1];  // on to the next name
    }
  } else {
    for (uint32_t r = 0; r < records; ++r) {
      if (extMatches(r) && nameMatches(r)) mark(r);
    }
  }
  if (found == 0) return 0;
  int32_t written = 0;
  for (int32_t s = 0; s < count_ && written < found; ++s) {
    if (marks[s]) matches[written++] = s;
  }
  return written;
}

uint8_t LocationClassOfSlot(int32_t slot) {
  HistoryDatabase& db = historyDatabase;
  os::MutexLock lock(&db.databaseMutex);
  if (slot < 0 || slot >= db.entryCount) return 0;
  return db.NameTable()[slot].locationClass;
}
