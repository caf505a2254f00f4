// Wildcard patterns over the history's names (see pattern.h).
#include "database/pattern.h"

#include <cstring>
#include <utility>

#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "database/records.h"

namespace {

// compfile.dat is read in pieces of this many records (480 KB), in order.
constexpr uint32_t kRecordsPerRead = 16384;
// Three characters and a NUL.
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
  // An empty block doubles to 0, and one long name can need more than double, so the need wins:
  // 100 bytes with 120 needed become 200, with 500 needed 500.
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
      // The star first takes nothing. Each later mismatch returns here and gives it one more
      // character: "A*BC" on "ABXBC" fails at X, retries from X and then from the second B, and
      // matches. Only the last star needs remembering, since a longer take by an earlier one could
      // not help.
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
  // The text has run out, so only stars may be left over: "AB*" matches "AB", but "AB?" does not.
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
    // Looks only at places where the whole literal still fits: with 5 bytes left and a literal of
    // 3, the first 3 bytes. This keeps the memcmp below inside the range.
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

// Keeps the pointer to the pattern, which must outlive this object because the general shape reads
// it again. The pattern must already be in upper case, as Matches compares bytes exactly.
void CompiledWildcards::Compile(const char* pattern) {
  pattern_ = pattern;
  size_t length = std::strlen(pattern);
  size_t first = 0;
  size_t last = length;
  bool leadingStar = length > 0 && pattern[0] == '*';
  bool trailingStar = length > 0 && pattern[length - 1] == '*';
  if (leadingStar) first = 1;
  // In a lone "*" the same character is both leading and trailing; without the check on first,
  // last would drop below it.
  if (trailingStar && last > first) last = length - 1;
  literalLength_ = last > first ? last - first : 0;
  std::memcpy(literal_, pattern + first, literalLength_);
  literal_[literalLength_] = '\0';
  anchorLength_ = 0;
  // The anchor is the longest run without wildcards, the first one on a tie: "AB*CDE?F" gives
  // "CDE". Any matching text must contain it, so FindMatches can search for it before trying the
  // whole pattern.
  for (size_t at = 0; at < length;) {
    size_t run = std::strcspn(pattern + at, "*?");
    if (run > anchorLength_) {
      anchorLength_ = run;
      std::memcpy(anchor_, pattern + at, run);
    }
    at += run + 1;
  }
  anchor_[anchorLength_] = '\0';
  // A wildcard left inside the literal needs the full matcher, as in "RE?D*". Otherwise "*READ*"
  // is kContains, "*READ" kSuffix, "READ*" kPrefix and "READ" kExact. An empty pattern also ends
  // as kExact and matches only empty text.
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

namespace {

// The stored offset of a record's tail, read in place.
inline int32_t TailOffsetOf(const unsigned char* bytes) {
  const unsigned char* at = bytes + kRecordTailOffsetAt;
  const uint32_t raw = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                       static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
  return raw <= 0x7FFFFFFFu ? static_cast<int32_t>(raw) : -static_cast<int32_t>(~raw) - 1;
}

// The full name of the stored record `bytes` as every reader takes it, each
// byte passed through `map` on its way to `out` (room for kDisplayTextSize
// bytes): a damaged record is BADREC without a tail, a nameless one BADREC
// with its tail, and a tail is read only at an offset inside compfile.ext
// (`extend`, `extendSize` bytes), at most kMaxTailCharacters of it. Returns
// its length.
template <typename Map>
size_t StoredFullName(const unsigned char* bytes, const char* extend, uint32_t extendSize, Map map,
                      char* out) {
  const bool damaged = IsDamagedRecord(bytes);
  size_t length = 0;
  if (!damaged) {
    // All eight bytes go through, whatever follows a NUL: what lies past
    // the name is written over below. Cheaper than a test per byte.
    for (size_t i = 0; i < kNameFieldLength; ++i) out[i] = map(bytes[i]);
    while (length < kNameFieldLength && bytes[length] != 0) ++length;
  }
  if (length == 0) {
    std::memcpy(out, "BADREC", sizeof "BADREC" - 1);
    length = sizeof "BADREC" - 1;
  }
  const int32_t tailOffset = damaged ? 0 : TailOffsetOf(bytes);
  const int32_t at = DecodeOffset(tailOffset);
  if (tailOffset != 0 && at >= 0 && static_cast<uint32_t>(at) < extendSize) {
    const unsigned char* tail = reinterpret_cast<const unsigned char*>(extend) + at;
    size_t room = extendSize - static_cast<uint32_t>(at);
    if (room > kMaxTailCharacters) room = kMaxTailCharacters;
    for (size_t i = 0; i < room && tail[i] != 0; ++i) out[length++] = map(tail[i]);
  }
  out[length] = '\0';
  return length;
}

// The extension field of the stored record `bytes`, through `map`, into a
// 4-byte field whose bytes after the text are zeros (so that a whole field
// compares as one word); a damaged record's reads as XXX.
template <typename Map>
void StoredExt(const unsigned char* bytes, Map map, char out[kExtSize]) {
  const unsigned char* ext =
      IsDamagedRecord(bytes) ? reinterpret_cast<const unsigned char*>("XXX") : bytes + kRecordExtAt;
  char field[kExtSize] = {};
  for (uint32_t i = 0; i < kExtSize - 1 && ext[i] != 0; ++i) field[i] = map(ext[i]);
  std::memcpy(out, field, kExtSize);
}

}  // namespace

namespace {

// The two maps between name-table slots and records, made from the table
// alone. Slot `count` stands for a slot whose record is not there.
struct SlotMaps {
  const NameTableEntry* table;
  uint32_t count;
  int32_t* recordOfSlot;  // count entries
  int32_t* slotOfRecord;  // count + 1 entries
};

void MakeSlotMaps(const SlotMaps& maps) {
  std::memset(maps.slotOfRecord, 0xFF, (maps.count + 1) * sizeof(int32_t));  // -1: no slot
  const int32_t count = static_cast<int32_t>(maps.count);
  for (uint32_t s = 0; s < maps.count; ++s) {
    int32_t recordIndex = maps.table[s].recordIndex;
    if (recordIndex < 0 || recordIndex >= count) recordIndex = count;
    maps.recordOfSlot[s] = recordIndex;
    maps.slotOfRecord[recordIndex] = static_cast<int32_t>(s);
  }
}

uint32_t MakeSlotMapsThread(void* maps) {
  MakeSlotMaps(*static_cast<const SlotMaps*>(maps));
  return 0;
}

// Histories at least this large fold their names on two threads, each half
// of the records; smaller ones are quick enough on one.
constexpr uint32_t kRecordsToSplit = 65536;

// One thread's share of the upper-case copy: records [first, end) read from
// compfile.dat (under `readLock` when another thread reads the same handle)
// and folded into `names`, which grows as it fills. Each record's offset is
// written relative to `names`.
struct FoldJob {
  os::File* dataFile;
  os::NamedMutex* readLock;  // null when this thread reads alone
  const char* extend;
  uint32_t extendSize;
  uint32_t first;
  uint32_t end;
  uint32_t* offsets;
  char* upperExts;
  os::MemoryBlock* names;
  size_t used;  // out: the bytes of `names` written
  bool done;    // out: false when a read or memory failed
};

bool ReadRecords(FoldJob* job, uint32_t from, uint32_t count, os::MemoryBlock* data) {
  unsigned char* into = reinterpret_cast<unsigned char*>(data->Data());
  const uint32_t at = from * kHistoryRecordSize;
  if (!job->readLock) return ReadAt(*job->dataFile, at, into, count * kHistoryRecordSize);
  os::MutexLock lock(job->readLock);
  return ReadAt(*job->dataFile, at, into, count * kHistoryRecordSize);
}

void FoldRecords(FoldJob* job) {
  job->used = 0;
  job->done = false;
  os::MemoryBlock data;  // kRecordsPerRead records of compfile.dat at a time
  if (!data.Allocate(kRecordsPerRead * kHistoryRecordSize)) return;
  const unsigned char* upper = os::AnsiUpperCaseTable();
  auto fold = [upper](unsigned char c) { return static_cast<char>(upper[c]); };
  size_t used = 0;
  for (uint32_t r = job->first; r < job->end; ++r) {
    const uint32_t inRead = (r - job->first) % kRecordsPerRead;
    if (inRead == 0) {
      const uint32_t left = job->end - r;
      if (!ReadRecords(job, r, left < kRecordsPerRead ? left : kRecordsPerRead, &data)) return;
    }
    const unsigned char* bytes =
        reinterpret_cast<const unsigned char*>(data.Data()) + inRead * kHistoryRecordSize;
    // A full name is at most kDisplayTextSize - 1 bytes; room for it and the
    // NUL of the record that stands for none.
    const size_t needed = used + kDisplayTextSize + 1;
    if (needed > job->names->Size() && !Reserve(job->names, needed)) return;
    job->offsets[r] = static_cast<uint32_t>(used);
    used +=
        StoredFullName(bytes, job->extend, job->extendSize, fold, job->names->Data() + used) + 1;
    StoredExt(bytes, fold, job->upperExts + r * kExtSize);
  }
  job->used = used;
  job->done = true;
}

uint32_t FoldRecordsThread(void* job) {
  FoldRecords(static_cast<FoldJob*>(job));
  return 0;
}

}  // namespace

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
  extendSize_ = db.extendFileEnd > 0 ? static_cast<uint32_t>(db.extendFileEnd) : 0;
  // Record `count` stands for a slot whose record is not there: an empty name.
  if (!extend_.Allocate(extendSize_ + 1) || !offsets_.Allocate((records + 2) * sizeof(uint32_t)) ||
      !upperExts_.Allocate((records + 1) * kExtSize + 1) ||
      !records_.Allocate(records * sizeof(int32_t)) ||
      !slots_.Allocate((records + 1) * sizeof(int32_t)) || !marks_.Allocate(records) ||
      !upper_.Allocate(records * 10u + extendSize_ + kDisplayTextSize + 1)) {
    Release();
    return false;
  }
  // The maps need only the table, which the lock keeps still, and the names
  // only the files: a second thread makes the maps while this one reads.
  // Without one, this thread makes them first.
  const SlotMaps maps{db.NameTable(), records, reinterpret_cast<int32_t*>(records_.Data()),
                      reinterpret_cast<int32_t*>(slots_.Data())};
  os::Thread mapper;
  if (!mapper.Start(&MakeSlotMapsThread, const_cast<SlotMaps*>(&maps))) MakeSlotMaps(maps);
  const bool read =
      ReadAt(db.extendFile, 0, reinterpret_cast<unsigned char*>(extend_.Data()), extendSize_) &&
      FoldNames(&db.dataFile, records);
  mapper.Join();
  if (!read) {
    Release();
    return false;
  }
  count_ = count;
  taken_ = true;
  return true;
}

// Only the upper-case text is kept: it is what patterns match, and the few
// names a list shows are read again in their own case (ReadName). A large
// history is folded in two halves at once, the second into a block of its
// own.
bool NameSnapshot::FoldNames(os::File* dataFile, uint32_t records) {
  uint32_t* offsets = reinterpret_cast<uint32_t*>(offsets_.Data());
  FoldJob front{};
  front.dataFile = dataFile;
  front.extend = extend_.Data();
  front.extendSize = extendSize_;
  front.end = records;
  front.offsets = offsets;
  front.upperExts = upperExts_.Data();
  front.names = &upper_;
  FoldJob back = front;
  os::MemoryBlock backNames;
  os::NamedMutex readLock;
  os::Thread folder;
  if (records >= kRecordsToSplit) {
    const uint32_t half = records / 2;
    back.first = half;
    back.names = &backNames;
    back.readLock = &readLock;
    if (backNames.Allocate((records - half) * 10u + extendSize_ + kDisplayTextSize + 1) &&
        readLock.Create("KestrovaNameSnapshotReads") && folder.Start(&FoldRecordsThread, &back)) {
      front.end = half;
      front.readLock = &readLock;
    }
  }
  FoldRecords(&front);
  folder.Join();
  if (!front.done || (front.end < records && !back.done)) return false;
  frontEnd_ = front.end;
  frontBytes_ = front.used;
  // The record that stands for none, after the last name: an empty name.
  os::MemoryBlock* last = &upper_;
  size_t used = front.used;
  if (front.end < records) {
    upperBack_ = std::move(backNames);
    last = &upperBack_;
    used = back.used;
  }
  last->Data()[used] = '\0';
  offsets[records] = static_cast<uint32_t>(used);
  offsets[records + 1] = static_cast<uint32_t>(used + 1);
  return true;
}

void NameSnapshot::Release() {
  upperBack_.Free();
  frontEnd_ = 0;
  frontBytes_ = 0;
  extend_.Free();
  extendSize_ = 0;
  upper_.Free();
  upperExts_.Free();
  offsets_.Free();
  records_.Free();
  slots_.Free();
  marks_.Free();
  count_ = 0;
  taken_ = false;
}

uint32_t NameSnapshot::OffsetOf(int32_t record) const {
  return reinterpret_cast<const uint32_t*>(offsets_.Data())[record];
}

bool NameSnapshot::ReadName(int32_t slot, char fullName[kDisplayTextSize], char ext[4]) const {
  fullName[0] = '\0';
  ext[0] = '\0';
  const int32_t record = RecordIndex(slot);
  if (record >= count_) return true;  // a slot whose record is not there
  HistoryDatabase& db = historyDatabase;
  unsigned char bytes[kHistoryRecordSize];
  {
    os::MutexLock lock(&db.databaseMutex);
    if (!ReadAt(db.dataFile, static_cast<uint32_t>(record) * kHistoryRecordSize, bytes,
                sizeof bytes))
      return false;
  }
  auto same = [](unsigned char c) { return static_cast<char>(c); };
  StoredFullName(bytes, extend_.Data(), extendSize_, same, fullName);
  StoredExt(bytes, same, ext);
  return true;
}

int32_t NameSnapshot::RecordIndex(int32_t slot) const {
  return reinterpret_cast<const int32_t*>(records_.Data())[slot];
}

int32_t NameSnapshot::FindMatches(const NamePattern& pattern, int32_t* matches) const {
  const int32_t found = MarkMatches(pattern);
  return NextMatches(-1, found, matches);
}

int32_t NameSnapshot::NextMatches(int32_t slot, int32_t most, int32_t* slots) const {
  if (count_ <= 0 || most <= 0) return 0;
  const unsigned char* marks = reinterpret_cast<const unsigned char*>(marks_.Data());
  const unsigned char* end = marks + count_;
  int32_t written = 0;
  for (const unsigned char* at = marks + (slot < 0 ? 0 : slot + 1); written < most && at < end;
       ++at) {
    at = static_cast<const unsigned char*>(std::memchr(at, 1, static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    slots[written++] = static_cast<int32_t>(at - marks);
  }
  return written;
}

int32_t NameSnapshot::PreviousMatches(int32_t slot, int32_t most, int32_t* slots) const {
  if (count_ <= 0 || most <= 0) return 0;
  const unsigned char* marks = reinterpret_cast<const unsigned char*>(marks_.Data());
  int32_t written = 0;
  for (int32_t s = (slot > count_ ? count_ : slot) - 1; s >= 0 && written < most; --s) {
    if (marks[s]) slots[written++] = s;
  }
  return written;
}

int32_t NameSnapshot::MarkMatches(const NamePattern& pattern) const {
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
  // The names lie in one or two blocks (see FoldNames), each a run of
  // records whose names follow one another.
  struct Part {
    const char* names;
    uint32_t first;
    uint32_t end;
    uint32_t bytes;  // where the names of records first .. end - 1 end
  };
  const uint32_t records = static_cast<uint32_t>(count_);
  const bool split = frontEnd_ < records;
  const Part parts[2] = {
      {upper_.Data(), 0, frontEnd_, split ? static_cast<uint32_t>(frontBytes_) : offsets[records]},
      {split ? upperBack_.Data() : upper_.Data(), frontEnd_, records, offsets[records]}};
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
  for (const Part& part : parts) {
    const char* names = part.names;
    auto nameEnd = [&](uint32_t r) { return r + 1 < part.end ? offsets[r + 1] : part.bytes; };
    auto nameMatches = [&](uint32_t r) {
      return name.Matches(names + offsets[r], nameEnd(r) - offsets[r] - 1);
    };
    if (name.AnchoredAtStart() && name.AnchorLength() > 0) {
      // Only the start of each name can hold the anchor: its first
      // character rules out most names before any call.
      const char first = name.Anchor()[0];
      for (uint32_t r = part.first; r < part.end; ++r) {
        if (names[offsets[r]] == first && extMatches(r) && nameMatches(r)) mark(r);
      }
    } else if (name.AnchorLength() > 0) {
      // One scan of all the names for the anchor; a NUL ends every name and
      // the anchor holds none, so each place found lies inside one name.
      const char* end = names + part.bytes;
      const bool anchorIsEnough = name.AnchorIsEnough();
      uint32_t r = part.first;
      for (const char* at = names;
           r < part.end && (at = FindLiteral(at, end, name.Anchor(), name.AnchorLength()));) {
        uint32_t position = static_cast<uint32_t>(at - names);
        while (nameEnd(r) <= position) ++r;  // the places found only move on
        if (extMatches(r) && (anchorIsEnough || nameMatches(r))) mark(r);
        at = names + nameEnd(r);  // on to the next name
      }
    } else {
      for (uint32_t r = part.first; r < part.end; ++r) {
        if (extMatches(r) && nameMatches(r)) mark(r);
      }
    }
  }
  return found;
}

// Asks the live table, not a snapshot, so a slot number taken from a snapshot fits only while the
// table keeps its order. A slot out of range gives 0.
uint8_t LocationClassOfSlot(int32_t slot) {
  HistoryDatabase& db = historyDatabase;
  os::MutexLock lock(&db.databaseMutex);
  if (slot < 0 || slot >= db.entryCount) return 0;
  return db.NameTable()[slot].locationClass;
}
