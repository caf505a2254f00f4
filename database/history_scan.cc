// The read-only scan of a history (see history_scan.h). Its reading rules are
// the loader's (open.cc) and the lookups' (name_table.cc), applied to the
// bytes as they lie in memory.
//
// The queries that visit every record (an exact name, an anchored pattern)
// first sift the records with a few word operations on the eight name bytes
// each, and give the full test only to the few that may qualify.
#include "database/history_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "database/file_access.h"
#include "database/records.h"

namespace {

constexpr uint32_t kDirectoryLineCapacity = os::kMaxPath;
constexpr size_t kMaxTailCharacters = kTailReadSize - 1;

bool OffsetBeyondEnd(int32_t storedOffset, int32_t end) {
  return storedOffset != -1 && static_cast<uint32_t>(storedOffset) > static_cast<uint32_t>(end);
}

int32_t OpenResultOf(FileBytes::Result result, int32_t readFailure) {
  switch (result) {
    case FileBytes::Result::kDone: return 0;
    case FileBytes::Result::kNoMemory: return kMemoryAllocateFailed;
    default: return readFailure;
  }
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

// ---- Eight name bytes at a time ----
//
// The first eight bytes of a record (its name field) as one little-endian
// word. The flags below set the high bit of each byte that passes; above the
// lowest true flag a borrow or a carry can set false ones, so a word with no
// flag holds no such byte and the lowest flag is always true. The sifts use
// no more than that.

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t NameWord(const unsigned char* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
#else
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
#endif
}

// Bytes below `limit` (at most 0x80).
uint64_t BytesBelow(uint64_t word, unsigned limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}
// Bytes above `limit` (below 0x80).
uint64_t BytesAbove(uint64_t word, unsigned limit) {
  return ((word + kOnes * (0x7F - limit)) | word) & kHighBits;
}
uint64_t BytesEqual(uint64_t word, unsigned char c) { return BytesBelow(word ^ (kOnes * c), 1); }

int32_t StoredInt32(const unsigned char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

int LowestFlaggedByte(uint64_t flags) {
  int at = 0;
  while ((flags & 0x80) == 0) {
    flags >>= 8;
    ++at;
  }
  return at;
}

// Whether the name in the eight bytes of `word` (up to its first NUL) is
// printable ASCII: the first byte outside it must be that NUL.
bool NameWordIsPlain(uint64_t word) {
  const uint64_t odd = BytesBelow(word, 0x20) | BytesAbove(word, 0x7E);
  if (odd == 0) return true;
  return ((word >> (8 * LowestFlaggedByte(odd))) & 0xFF) == 0;
}

// The bytes that fold to `c` under `upper`, as words to flag them with. One
// byte, or two that differ in one bit (a letter and its pair), take one
// comparison after an OR; other sets up to four bytes take one comparison
// each; beyond four, every byte is flagged.
struct FoldedByteSet {
  bool pair = true;           // orMask and target flag the set
  uint64_t orMask = 0;
  uint64_t target = 0;
  uint64_t each[4] = {};      // otherwise: each byte, repeated to fill the four
  bool many = false;
};

FoldedByteSet BytesFoldingTo(unsigned char c, const unsigned char* upper) {
  FoldedByteSet set;
  unsigned char bytes[4] = {};
  int count = 0;
  for (int b = 1; b < 256; ++b) {
    if (upper[b] != c) continue;
    if (count == 4) {
      set.many = true;
      set.pair = false;
      return set;
    }
    bytes[count++] = static_cast<unsigned char>(b);
  }
  // When none folds to c, only NULs are flagged, and they lie beyond the
  // name's end, where every byte passes anyway.
  const unsigned char difference = count == 2 ? bytes[0] ^ bytes[1] : 0;
  if (count <= 1 || (count == 2 && (difference & (difference - 1)) == 0)) {
    set.orMask = kOnes * difference;
    set.target = kOnes * (bytes[0] | difference);
    return set;
  }
  set.pair = false;
  for (int i = 0; i < 4; ++i) set.each[i] = kOnes * bytes[i < count ? i : 0];
  return set;
}

inline uint64_t FlagsOfAny(uint64_t word, const FoldedByteSet& set) {
  if (set.pair) return BytesBelow((word | set.orMask) ^ set.target, 1);
  if (set.many) return kHighBits;
  return BytesBelow(word ^ set.each[0], 1) | BytesBelow(word ^ set.each[1], 1) |
         BytesBelow(word ^ set.each[2], 1) | BytesBelow(word ^ set.each[3], 1);
}

// The anchor's first characters, as the bytes that fold to each.
struct AnchorHead {
  FoldedByteSet sets[kNameFieldLength];
  size_t length = 0;
};

AnchorHead HeadOf(const char* anchor, size_t anchorLength, const unsigned char* upper) {
  AnchorHead head;
  head.length = std::min<size_t>(anchorLength, kNameFieldLength);
  for (size_t j = 0; j < head.length; ++j)
    head.sets[j] = BytesFoldingTo(static_cast<unsigned char>(anchor[j]), upper);
  return head;
}

// Where the anchor may start in the name held by `word`, from its first two
// characters: at byte i when character 0 folds from byte i and character 1
// from byte i + 1, or lies beyond the name's end there (its NUL, or past
// byte 7: in the tail, which this does not see). `second` flags every byte
// for an anchor of one character.
inline uint64_t StartsOfFirstTwo(uint64_t word, const FoldedByteSet& first,
                                 const FoldedByteSet& second) {
  const uint64_t nuls = BytesEqual(word, 0);
  return FlagsOfAny(word, first) &
         (((FlagsOfAny(word, second) | nuls) >> 8) | (kHighBits & ~(~0ull >> 8)));
}

// Whether any of `starts` also fits the anchor's characters from the third
// on, as far as the name goes. Flags it cannot rule out make a record a
// candidate: the full test decides.
bool NameMayHoldAnchorFrom(uint64_t word, uint64_t starts, const AnchorHead& head) {
  const uint64_t nuls = BytesEqual(word, 0);
  // The bytes from the name's NUL on; the lowest NUL flag is a true one.
  const uint64_t beyond = nuls == 0 ? 0 : kHighBits & ~((nuls & (~nuls + 1)) - 1);
  for (size_t j = 2; j < head.length && starts != 0; ++j) {
    const uint64_t fits = FlagsOfAny(word, head.sets[j]) | beyond;
    // Past byte 7, character j is in the tail.
    const uint64_t past = kHighBits & ~(~0ull >> (8 * j));
    starts &= (fits >> (8 * j)) | past;
  }
  return starts != 0;
}

bool FoldedEqual(const unsigned char* text, const char* folded, size_t length,
                 const unsigned char* upper) {
  for (size_t i = 0; i < length; ++i) {
    if (upper[text[i]] != static_cast<unsigned char>(folded[i])) return false;
  }
  return true;
}

// The anchor's character that the fewest bytes of `sample` fold to: the one
// to look for.
size_t RarestCharacter(const char* anchor, size_t anchorLength, const unsigned char* sample,
                       size_t sampleSize, const unsigned char* upper) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < sampleSize; ++i) ++counts[upper[sample[i]]];
  size_t rarest = 0;
  for (size_t k = 1; k < anchorLength; ++k) {
    if (counts[static_cast<unsigned char>(anchor[k])] <
        counts[static_cast<unsigned char>(anchor[rarest])])
      rarest = k;
  }
  return rarest;
}


// ---- Sifting the records in parts at once ----
//
// A sift reads only the mapped bytes, so parts of the records can be sifted
// on threads of their own; the full tests, which ask the platform, stay on
// the calling thread. A history below kRecordsPerPart records is sifted in
// one part.
constexpr int kSiftParts = 4;
constexpr int32_t kRecordsPerPart = 1 << 16;

template <typename Sift>
struct SiftPart {
  const Sift* sift;
  int32_t from;
  int32_t to;
  std::vector<int32_t> found;
};

template <typename Sift>
uint32_t RunSiftPart(void* argument) {
  SiftPart<Sift>* part = static_cast<SiftPart<Sift>*>(argument);
  (*part->sift)(part->from, part->to, &part->found);
  return 0;
}

// The records of 0 .. count - 1 that `sift(from, to, out)` puts out, in the
// file's order. A part whose thread cannot start is sifted here.
template <typename Sift>
void SiftRecords(int32_t count, const Sift& sift, std::vector<int32_t>* candidates) {
  const int parts = std::max(1, std::min<int>(kSiftParts, count / kRecordsPerPart));
  SiftPart<Sift> work[kSiftParts];
  for (int i = 0; i < parts; ++i) {
    work[i].sift = &sift;
    work[i].from = static_cast<int32_t>(static_cast<int64_t>(count) * i / parts);
    work[i].to = static_cast<int32_t>(static_cast<int64_t>(count) * (i + 1) / parts);
  }
  os::Thread threads[kSiftParts];
  bool started[kSiftParts] = {};
  for (int i = 1; i < parts; ++i) started[i] = threads[i].Start(RunSiftPart<Sift>, &work[i]);
  RunSiftPart<Sift>(&work[0]);
  candidates->clear();
  for (int i = 0; i < parts; ++i) {
    if (started[i]) {
      threads[i].Join();
    } else if (i > 0) {
      RunSiftPart<Sift>(&work[i]);
    }
    candidates->insert(candidates->end(), work[i].found.begin(), work[i].found.end());
  }
}

}  // namespace

// Offsets of compfile.ext marked as tail starts: a bit per block of bytes
// that holds a marked one, small enough to stay in the nearest cache while
// every record asks at its tail's offset, and a bit per byte, made at the
// first mark, asked only where the block's bit is set.
class TailMarks {
 public:
  static constexpr unsigned kBlockShift = 6;

  explicit TailMarks(size_t size) : size_(size), blocks_((size >> kBlockShift) / 64 + 1, 0) {}
  void Mark(uint32_t at) {
    if (bytes_.empty()) bytes_.assign(size_ / 64 + 1, 0);
    bytes_[at >> 6] |= 1ull << (at & 63);
    const uint32_t block = at >> kBlockShift;
    blocks_[block >> 6] |= 1ull << (block & 63);
  }
  bool Any() const { return !bytes_.empty(); }
  // `at` within the file.
  bool BlockMarked(uint32_t at) const {
    const uint32_t block = at >> kBlockShift;
    return ((blocks_[block >> 6] >> (block & 63)) & 1) != 0;
  }
  bool IsMarked(uint32_t at) const {
    return BlockMarked(at) && ((bytes_[at >> 6] >> (at & 63)) & 1) != 0;
  }

 private:
  size_t size_;
  std::vector<uint64_t> blocks_;
  std::vector<uint64_t> bytes_;
};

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

  int32_t result = ReadDirectoryFile(paths.dir);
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

  // Every query reads every record; compfile.ext only where a name's tail is
  // needed, or whole for a pattern.
  result = OpenResultOf(data_.Load(data, static_cast<uint32_t>(recordBytes), true), kDataOpenError);
  if (result != 0) return result;
  result = OpenResultOf(extend_.Load(extend, extendSize_, false), kExtendOpenError);
  if (result != 0) return result;
  misFile_ = std::move(mis);
  count_ = count;
  return 0;
}

// compfile.mis is mapped at the first statistic asked for (a mapping costs
// only the pages read); ReadAllStats brings it all in at once.
bool HistoryScan::ReadAllStats() {
  if (statsRead_) return statsFailed_ == false;
  return TakeStats(true);
}

bool HistoryScan::TakeStats(bool readingAll) const {
  statsRead_ = true;
  const uint32_t bytes = static_cast<uint32_t>(count_) * kFileStatsRecordSize;
  statsFailed_ = stats_.Load(misFile_, bytes, readingAll) != FileBytes::Result::kDone;
  return !statsFailed_;
}

bool HistoryScan::ReadStats(int32_t record, FileStatsRecord* stats) const {
  unsigned char bytes[kFileStatsRecordSize] = {};
  if (!statsRead_) TakeStats(false);
  if (stats_.IsLoaded()) {
    std::memcpy(bytes, stats_.Data() + static_cast<uint32_t>(record) * kFileStatsRecordSize,
                sizeof bytes);
  }
  DecodeFileStatsRecord(bytes, stats);
  return !statsFailed_;
}

// compfile.dir whole, in one read; its table is laid out only as far as the
// directories asked for need (DesignatesDirectory). The table's room is taken here,
// so that laying it out later cannot fail.
int32_t HistoryScan::ReadDirectoryFile(const char* dirPath) {
  os::File dirFile;
  if (!os::OpenReadOnlyFile(dirPath, &dirFile)) return kDirAccessError;
  uint32_t size = 0;
  if (!os::FindFileSize(dirPath, &size)) return kDirAccessError;
  directoryBytes_ = 0;
  dirTextRead_ = 0;
  directoriesComplete_ = size == 0;
  if (size == 0) return 0;
  if (!dirText_.Allocate(static_cast<size_t>(size) + 1)) return kMemoryAllocateFailed;
  uint32_t done = 0;
  if (!ReadBlockAt(dirFile, 0, reinterpret_cast<unsigned char*>(dirText_.Data()), size, &done))
    return kDirAccessError;
  dirTextSize_ = done;
  // Each line of at most a path's length takes its NUL; a longer one is
  // laid out in pieces of that length, each with its own.
  const size_t room = static_cast<size_t>(done) + done / (kDirectoryLineCapacity - 1) + 2;
  if (!directories_.Allocate(room)) return kMemoryAllocateFailed;
  return 0;
}

// One line as the text stream reads it (os::TextFile::ReadLine with a path's
// room): CRs dropped, a 0x1A ends the file, a line longer than the room
// comes in pieces, and a last line without a line end still counts.
bool HistoryScan::LayOutNextLine() const {
  if (directoriesComplete_) return false;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(dirText_.Data());
  char* out = directories_.Data() + directoryBytes_;
  uint32_t at = dirTextRead_;
  uint32_t length = 0;
  bool sawAnything = false;
  bool ended = false;
  while (length + 1 < kDirectoryLineCapacity) {
    if (at == dirTextSize_) {
      ended = true;
      break;
    }
    const unsigned char c = text[at];
    if (c == 0x1A) {
      at = dirTextSize_;
      ended = true;
      break;
    }
    ++at;
    if (c == '\r') continue;
    sawAnything = true;
    if (c == '\n') break;
    out[length++] = static_cast<char>(c);
  }
  if (length + 1 == kDirectoryLineCapacity) {
    // A line that filled the room owns the line end that follows it.
    while (at < dirTextSize_ && text[at] == '\r') ++at;
    if (at < dirTextSize_ && text[at] == '\n') ++at;
  }
  dirTextRead_ = at;
  if (ended && !sawAnything) {
    directoriesComplete_ = true;
    return false;
  }
  out[length] = '\0';
  directoryBytes_ += static_cast<int32_t>(length + 1);
  if (dirTextRead_ == dirTextSize_) directoriesComplete_ = true;
  return true;
}

bool HistoryScan::DesignatesDirectory(int32_t storedOffset, const char** directory) const {
  *directory = "";
  if (storedOffset == 0 || !directories_.IsAllocated()) return false;
  const int32_t at = DecodeOffset(storedOffset);
  if (at < 0) return false;
  while (directoryBytes_ <= at && LayOutNextLine()) {
  }
  // An offset just past the table passes the loader's check but designates nothing.
  if (at < directoryBytes_) *directory = directories_.Data() + at;
  return at <= directoryBytes_;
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
  out->dirOffset = RecordDirOffset(bytes);
}

const char* HistoryScan::Tail(const Record& record, size_t* length) const {
  *length = 0;
  if (!record.hasTail || record.tailAt < 0 || static_cast<uint32_t>(record.tailAt) >= extendSize_)
    return "";
  const char* at = reinterpret_cast<const char*>(extend_.Data()) + record.tailAt;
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

// FullName upper-cased by `upper`, in one pass over the stored bytes.
size_t HistoryScan::FoldedFullName(int32_t record, const unsigned char* upper,
                                   char out[kDisplayTextSize]) const {
  const unsigned char* bytes = Bytes(record);
  size_t length = 0;
  if (IsDamagedRecord(bytes)) {
    std::memcpy(out, "BADREC", sizeof "BADREC");
    return sizeof "BADREC" - 1;
  }
  for (; length < kNameFieldLength && bytes[length] != 0; ++length)
    out[length] = static_cast<char>(upper[bytes[length]]);
  // A nameless record reads as BADREC, its tail still after it, as it is printed.
  if (length == 0) {
    std::memcpy(out, "BADREC", sizeof "BADREC" - 1);
    length = sizeof "BADREC" - 1;
  }
  int32_t tail = RecordTailOffset(bytes);
  if (tail != 0 && !OffsetBeyondEnd(tail, static_cast<int32_t>(extendSize_))) {
    uint32_t at = static_cast<uint32_t>(DecodeOffset(tail));
    if (at < extendSize_) {
      const unsigned char* from = extend_.Data() + at;
      size_t room = extendSize_ - at;
      if (room > kMaxTailCharacters) room = kMaxTailCharacters;
      if (room > kDisplayTextSize - 1 - length) room = kDisplayTextSize - 1 - length;
      for (size_t i = 0; i < room && from[i] != 0; ++i) out[length++] = static_cast<char>(upper[from[i]]);
    }
  }
  out[length] = '\0';
  return length;
}

// Every tail read that holds the anchor starts at most a tail's length
// before an occurrence of it and after the NUL in front of it; such starts
// are marked. The occurrences are found by searching compfile.ext for the
// anchor's rarest character.
bool HistoryScan::MarkTailsHolding(const char* anchor, size_t anchorLength,
                                   const unsigned char* upper,
                                   TailMarks* marks) const {
  const unsigned char* text = extend_.Data();
  const size_t size = extendSize_;
  if (size < anchorLength) return false;
  const size_t sampleSize = std::min<size_t>(size, 1u << 16);
  const size_t k = RarestCharacter(anchor, anchorLength, text, sampleSize, upper);
  const unsigned char wanted = static_cast<unsigned char>(anchor[k]);
  for (int b = 1; b < 256; ++b) {
    if (upper[b] != wanted) continue;
    const unsigned char* from = text + k;
    const unsigned char* end = text + size - (anchorLength - 1 - k);
    while (from < end) {
      const void* found = std::memchr(from, b, static_cast<size_t>(end - from));
      if (found == nullptr) break;
      const unsigned char* hit = static_cast<const unsigned char*>(found);
      from = hit + 1;
      const size_t start = static_cast<size_t>(hit - text) - k;
      if (!FoldedEqual(text + start, anchor, anchorLength, upper)) continue;
      const size_t earliest = start > kMaxTailCharacters ? start - kMaxTailCharacters : 0;
      for (size_t at = start + 1; at-- > earliest;) {
        marks->Mark(static_cast<uint32_t>(at));
        if (at > 0 && text[at - 1] == 0) break;
      }
    }
  }
  return marks->Any();
}

// A record may hold the anchor when its name bytes may start it
// (StartsOfFirstTwo, NameMayHoldAnchorFrom), or when its tail starts where MarkTailsHolding
// marked one (an occurrence in the tail). Damaged and nameless records,
// which read as BADREC, go to `verify` as they are.
template <typename Verify>
void HistoryScan::FindAnchored(const char* anchor, size_t anchorLength, Verify verify,
                               std::vector<int32_t>* records) const {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const AnchorHead head = HeadOf(anchor, anchorLength, upper);
  TailMarks marks(extendSize_);
  const bool anyTail = MarkTailsHolding(anchor, anchorLength, upper, &marks);
  FoldedByteSet everyByte;
  everyByte.pair = false;
  everyByte.many = true;
  const FoldedByteSet first = head.sets[0];
  const FoldedByteSet second = head.length > 1 ? head.sets[1] : everyByte;
  const uint32_t extendSize = extendSize_;
  const unsigned char* data = data_.Data();
  auto sift = [&](int32_t from, int32_t to, std::vector<int32_t>* out) {
    // Copies, so that the loop keeps them in registers.
    const FoldedByteSet firstSet = first;
    const FoldedByteSet secondSet = second;
    const unsigned char* bytes = data + static_cast<size_t>(from) * kHistoryRecordSize;
    for (int32_t record = from; record < to; ++record, bytes += kHistoryRecordSize) {
      const uint64_t word = NameWord(bytes);
      const uint64_t starts = StartsOfFirstTwo(word, firstSet, secondSet);
      // A NUL or a byte of 0x80 and above first: BADREC.
      bool candidate = static_cast<unsigned char>(bytes[0] - 1) >= 0x7F ||
                       (starts != 0 && NameMayHoldAnchorFrom(word, starts, head));
      if (!candidate && anyTail) {
        // Joined without branches: whether a record has a tail is as good
        // as random.
        const int32_t tail = StoredInt32(bytes + kRecordTailOffsetAt);
        const uint32_t at = static_cast<uint32_t>(DecodeOffset(tail));
        const bool inside = (tail != 0) & (at < extendSize);
        candidate = marks.BlockMarked(inside ? at : 0) & inside;
        if (candidate) candidate = marks.IsMarked(at);
      }
      if (candidate) out->push_back(record);
    }
  };
  std::vector<int32_t> candidates;
  SiftRecords(count_, sift, &candidates);
  for (int32_t record : candidates) {
    if (verify(record)) records->push_back(record);
  }
}

void HistoryScan::FindPattern(const NamePattern& pattern, std::vector<int32_t>* records) {
  CompiledWildcards name;
  CompiledWildcards ext;
  name.Compile(pattern.name);
  ext.Compile(pattern.ext);
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const size_t anchorLength = name.AnchorLength();
  auto matches = [&](int32_t record) {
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
  };
  records->clear();
  if (anchorLength == 0) {
    Select(matches, records);
  } else {
    FindAnchored(name.Anchor(), anchorLength, matches, records);
  }
}

void HistoryScan::FindPrefix(const char* prefix, std::vector<int32_t>* records) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const size_t prefixLength = std::strlen(prefix);
  const unsigned char first = upper[static_cast<unsigned char>(prefix[0])];
  Select(
      [&](int32_t record) {
        // Most names differ in their first byte; BADREC is taken whole below.
        const unsigned char* bytes = Bytes(record);
        if (prefixLength > 0 && bytes[0] != 0 && !IsDamagedRecord(bytes) &&
            upper[bytes[0]] != first)
          return false;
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
//
// Printable ASCII equals only its own bytes, so for such a name a record
// whose name is printable ASCII too qualifies only when its name bytes (and
// the NUL after a short one) are the name's own: one word comparison. Every
// other record (BADREC, a name beyond ASCII) takes the full test.
int32_t HistoryScan::FindExact(const char* name) const {
  const size_t length = std::strlen(name);
  if (!IsPlainText(name, length)) return FindExactSlowly(name);
  const size_t compared = length < kNameFieldLength ? length + 1 : kNameFieldLength;
  unsigned char head[kNameFieldLength] = {};
  std::memcpy(head, name, std::min<size_t>(length, kNameFieldLength));
  const uint64_t wanted = NameWord(head);
  const uint64_t mask = compared == 8 ? ~0ull : (1ull << (8 * compared)) - 1;
  const unsigned char* data = data_.Data();
  auto sift = [&](int32_t from, int32_t to, std::vector<int32_t>* out) {
    const unsigned char* bytes = data + static_cast<size_t>(from) * kHistoryRecordSize;
    for (int32_t record = from; record < to; ++record, bytes += kHistoryRecordSize) {
      const uint64_t word = NameWord(bytes);
      if (((word ^ wanted) & mask) != 0 && bytes[0] != 0 && NameWordIsPlain(word)) continue;
      out->push_back(record);
    }
  };
  std::vector<int32_t> candidates;
  SiftRecords(count_, sift, &candidates);
  std::vector<int32_t> found;
  for (int32_t record : candidates) {
    if (HoldsName(record, name, length)) found.push_back(record);
  }
  if (found.empty()) return -1;
  SortInNameOrder(&found);
  return found.front();
}

// Whether the record's full name is `name` (`length` bytes), as an exact
// lookup compares names.
bool HistoryScan::HoldsName(int32_t record, const char* name, size_t length) const {
  Record decoded;
  Decode(record, &decoded);
  const size_t headLength = std::min<size_t>(length, kNameFieldLength);
  if (!SameName(decoded.name, std::strlen(decoded.name), name, headLength)) return false;
  if (length <= kNameFieldLength) return !decoded.hasTail;
  size_t tailLength = 0;
  const char* tail = Tail(decoded, &tailLength);
  if (!decoded.hasTail || static_cast<uint32_t>(decoded.tailAt) >= extendSize_) return false;
  return SameName(tail, tailLength, name + kNameFieldLength, length - kNameFieldLength);
}

// The same test on every record, for a name beyond printable ASCII.
int32_t HistoryScan::FindExactSlowly(const char* name) const {
  const size_t length = std::strlen(name);
  std::vector<int32_t> found;
  for (int32_t record = 0; record < count_; ++record) {
    if (HoldsName(record, name, length)) found.push_back(record);
  }
  if (found.empty()) return -1;
  SortInNameOrder(&found);
  return found.front();
}

uint8_t HistoryScan::LocationClass(int32_t record) {
  Record decoded;
  Decode(record, &decoded);
  const char* directory = "";
  if (!DesignatesDirectory(decoded.dirOffset, &directory)) return kNoKnownLocation;
  return LocationClassOfDriveType(driveTypes_.TypeOf(directory));
}

const char* HistoryScan::Directory(int32_t record) const {
  Record decoded;
  Decode(record, &decoded);
  const char* directory = "";
  DesignatesDirectory(decoded.dirOffset, &directory);
  return directory;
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

void HistoryScan::ReadPath(int32_t record, ScannedEntry* entry) const {
  std::memset(entry, 0, sizeof *entry);
  FullName(record, entry->fullName);
  HistoryRecord stored;
  DecodeStoredRecord(Bytes(record), &stored);
  std::memcpy(entry->ext, stored.ext, strnlen(stored.ext, kExtFieldLength));
  entry->directory = Directory(record);
}

void HistoryScan::Read(int32_t record, ScannedEntry* entry) {
  ReadPath(record, entry);
  RecordedDate(record, entry->date);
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
