// The NameTable's order and every lookup on it: the sort, the binary search,
// the reads of long-name tails, and browsing forwards and backwards.
#include <algorithm>
#include <cstring>
#include <new>

#include "database/database.h"
#include "database/history_database.h"

namespace {

// The length of `text`, looking at no more than `limit` bytes.
size_t BoundedLength(const char* text, size_t limit) {
  const void* end = std::memchr(text, '\0', limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Appends `text` to the NUL-ended `out` of `capacity` bytes, cutting what
// does not fit.
void AppendBounded(char* out, size_t capacity, const char* text) {
  size_t used = BoundedLength(out, capacity - 1);
  size_t length = BoundedLength(text, capacity - 1 - used);
  std::memcpy(out + used, text, length);
  out[used + length] = '\0';
}

bool TableIsEmpty() { return historyDatabase.entryCount <= 0; }

NameTableEntry& Slot(int32_t position) { return historyDatabase.NameTable()[position]; }

// Reads the tail at a stored tailOffset into `tail` (kTailReadSize bytes);
// returns the bytes read, and leaves "" when there is nothing to read.
uint32_t ReadTailAt(int32_t tailOffset, char* tail) {
  tail[0] = '\0';
  int32_t offset = DecodeOffset(tailOffset);
  if (tailOffset == 0 || offset < 0) return 0;
  os::File& extendFile = historyDatabase.extendFile;
  uint32_t done = 0;
  if (!extendFile.Seek(static_cast<uint32_t>(offset))) return 0;
  if (!extendFile.Read(tail, kTailReadSize, &done)) {
    tail[0] = '\0';
    return 0;
  }
  // A tail holds at most 247 characters; a damaged one is cut there.
  tail[done < kTailReadSize ? done : kTailReadSize - 1] = '\0';
  return done;
}

// The platform comparison calls some different texts equal (a soft hyphen
// weighs nothing; some characters share every weight). Their bytes then
// decide, so that the sort and every lookup agree on one order.
int CompareTexts(const char* a, const char* b) {
  int r = os::CompareNames(a, b);
  return r != 0 ? r : std::strcmp(a, b);
}

// Name order once the names are the same: rules on tails.
bool TailsPutAfter(const NameTableEntry& a, const NameTableEntry& b) {
  if (a.hasTail && !b.hasTail) return true;
  if (!a.hasTail || !b.hasTail) return false;
  char tailA[kTailReadSize];
  char tailB[kTailReadSize];
  ReadTail(a, tailA);
  ReadTail(b, tailB);
  return CompareTexts(tailA, tailB) > 0;
}

void NoteComparison(int32_t lowerSlot, int32_t upperSlot) {
  const NameTableObserver* observer = historyDatabase.observer;
  if (observer && observer->compared) observer->compared(observer->context, lowerSlot, upperSlot);
}

void NoteProbe(int32_t slot) {
  const NameTableObserver* observer = historyDatabase.observer;
  if (observer && observer->probed) observer->probed(observer->context, slot);
}

void NoteSortKeys(size_t bytes) {
  const NameTableObserver* observer = historyDatabase.observer;
  if (observer && observer->sortKeysMade) observer->sortKeysMade(observer->context, bytes);
}

void NoteTailsRanked(size_t bytes) {
  const NameTableObserver* observer = historyDatabase.observer;
  if (observer && observer->tailsRanked) observer->tailsRanked(observer->context, bytes);
}

constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// Whether `a` stands after `b` in name order, as the sort compares them.
bool StandsAfter(const NameTableEntry& a, const NameTableEntry& b) {
  int r = os::CompareNames(a.name, b.name);
  if (r == 0) r = std::strcmp(a.name, b.name);
  return r > 0 || (r == 0 && TailsPutAfter(a, b));
}

// Whether two stored names hold the same bytes. A match by the probes is a
// match of the bytes, so a slot outside the ordered part is compared by its
// bytes alone, which is cheap; only an equal long-name prefix costs the
// tail's reads.
bool SameStoredName(const char* a, const char* b) {
  // Byte by byte in place: a library call per slot would cost more than the
  // comparison itself on the batch's linear search.
  for (size_t i = 0; i < sizeof NameTableEntry::name; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

uint32_t HashOfName(const char* name) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < 8 && name[i] != '\0'; ++i)
    hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return hash;
}

// The sort keys of the names, made once per sort: comparing two keys bytewise
// gives the sign of the platform comparison at a fraction of its cost. Each
// key is stored as a length byte and the key; a slot whose key could not be
// made compares by name. The keys move with their entries and go with the sort.
// A slot's key: where its bytes lie, and its first eight bytes as a
// big-endian number (zeros past the end of a shorter key), so that comparing
// two prefixes as numbers orders them as comparing the bytes would.
// `tail` is where the slot's tail text lies in the keys' tail texts, or
// kNoKey when it is read from the files at each comparison; or, with
// kRanked set, the rank of the slot's tail among the tails of the slots with
// the same stored name (equal tails, equal ranks).
struct SlotKey {
  uint64_t prefix;
  uint32_t offset;
  uint32_t tail;
};

constexpr uint32_t kRanked = 0x80000000u;

bool IsRanked(const SlotKey& key) { return key.tail != kNoKey && (key.tail & kRanked) != 0; }

uint64_t KeyPrefix(const unsigned char* key, uint32_t length) {
  uint64_t prefix = 0;
  for (uint32_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < length ? key[i] : 0u);
  return prefix;
}

// A block of `count` items of T, zeroed; false when the memory cannot be had.
template <typename T>
bool AllocateItems(os::MemoryBlock* block, size_t count) {
  if (count > static_cast<size_t>(-1) / sizeof(T)) return false;  // more than a 32-bit size
  return block->Allocate((count > 0 ? count : 1) * sizeof(T));
}

template <typename T>
T* Items(os::MemoryBlock* block) {
  return reinterpret_cast<T*>(block->Data());
}

// Ranks the tails of the long names whose first eight characters another
// long name shares (a camera's files): each tail is read once, in large
// reads of compfile.dat and compfile.ext in file order, and given a sort key;
// sorting those keys once gives each tail a rank, so that the sort compares
// two such slots by a number instead of by the platform comparison of two
// tails it reads again and again. The ranks agree with that comparison
// (CompareTexts) on every pair, so the sort's moves, and the order it leaves
// among slots it cannot tell apart, are those it made without them.
class TailRanks {
 public:
  // Gives each tied slot its rank (in its SlotKey's `tail`) and the number
  // of its group (in `groups`, a block of `count` numbers, kNoKey for the
  // others); false when the memory for them cannot be had, and nothing is
  // given. A group one of whose tails gets no key is left unranked, its tails
  // compared as texts.
  bool Rank(const NameTableEntry* table, int32_t count, SlotKey* slotKeys,
            os::MemoryBlock* groups) {
    if (!FindTiedSlots(table, count)) return false;
    if (tiedCount_ == 0) return true;
    if (!FindTailOffsets(table) || !KeepTails(table) ||
        !AllocateItems<uint32_t>(groups, static_cast<size_t>(count)))
      return false;
    std::memset(groups->Data(), 0xFF, groups->Size());
    GiveRanks(slotKeys, Items<uint32_t>(groups));
    return true;
  }

  // The memory the ranking took at its peak.
  size_t Bytes() const { return peakBytes_; }
  uint32_t TiedCount() const { return tiedCount_; }
  uint32_t GroupCount() const { return groupCount_; }
  // Whether every tied slot got a rank.
  bool EveryGroupRanked() const { return everyGroupRanked_; }
  // Whether two slots of a group hold the same tail.
  bool TailsRepeat() const { return tailsRepeat_; }

 private:
  // Where a tail comes from: its offset in compfile.ext, or one of these.
  static constexpr uint32_t kNoTailText = 0xFFFFFFFEu;  // the record gives no tail: ""
  static constexpr uint32_t kReadAlone = 0xFFFFFFFFu;   // read with ReadTail, as before

  struct TiedTail {
    uint64_t keyStart[2];  // the key's first 16 bytes, big-endian, zeros past its end
    uint32_t group;        // the same for every slot with the same stored name
    uint32_t slot;
    uint32_t source;  // the record index, then where the tail comes from
    // In keys_: the key's length in two bytes and its bytes past the first
    // 16; kNoKey when the tail has no key.
    uint32_t keyAt;
    uint32_t textAt;  // in texts_, NUL-ended
  };

  static constexpr int32_t kSampledSlots = 2048;
  static constexpr uint32_t kRecordsPerRead = 8192;
  static constexpr uint32_t kTailBytesPerRead = 512 * 1024;
  static constexpr uint32_t kTailKeyCapacity = 2048;
  static constexpr uint32_t kKeyStartBytes = 16;

  TiedTail* Tied() { return Items<TiedTail>(&tied_); }

  void NoteBytes() {
    const size_t bytes =
        cells_.Size() + tied_.Size() + keys_.Size() + texts_.Size() + buffer_.Size();
    if (bytes > peakBytes_) peakBytes_ = bytes;
  }

  // Whether slots spread over the table show names shared by long names:
  // a table whose long names mostly differ early is spared a pass over all
  // its names (and the few ties it holds are compared as texts).
  static bool SampleShowsTies(const NameTableEntry* table, int32_t count) {
    constexpr uint32_t kCells = 2 * kSampledSlots;
    uint32_t cells[kCells] = {};
    const int32_t step = count / kSampledSlots > 1 ? count / kSampledSlots : 1;
    for (int32_t i = 0; i < count; i += step) {
      if (!table[i].hasTail) continue;
      uint32_t at = HashOfName(table[i].name) & (kCells - 1);
      for (; cells[at] != 0; at = (at + 1) & (kCells - 1)) {
        if (SameStoredName(table[cells[at] - 1].name, table[i].name)) return true;
      }
      cells[at] = static_cast<uint32_t>(i) + 1;
    }
    return false;
  }

  // The slots with a tail whose stored name another slot with a tail has;
  // their group is the cell of that name.
  bool FindTiedSlots(const NameTableEntry* table, int32_t count) {
    if (!SampleShowsTies(table, count)) return true;
    uint32_t tails = 0;
    for (int32_t i = 0; i < count; ++i) tails += table[i].hasTail ? 1u : 0u;
    if (tails < 2) return true;
    uint32_t cellCount = 64;
    while (cellCount < tails * 2u) cellCount *= 2;
    if (!AllocateItems<uint32_t>(&cells_, cellCount)) return false;
    uint32_t* cells = Items<uint32_t>(&cells_);
    constexpr uint32_t kShared = 0x80000000u;
    const uint32_t mask = cellCount - 1;
    auto cellOf = [&](const NameTableEntry& entry) {
      uint32_t at = HashOfName(entry.name) & mask;
      while (cells[at] != 0 && !SameStoredName(table[(cells[at] & ~kShared) - 1].name, entry.name))
        at = (at + 1) & mask;
      return at;
    };
    uint32_t tied = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (!table[i].hasTail) continue;
      uint32_t& cell = cells[cellOf(table[i])];
      if (cell == 0) {
        cell = static_cast<uint32_t>(i) + 1;
      } else {
        tied += (cell & kShared) ? 1u : 2u;
        cell |= kShared;
      }
    }
    if (tied > 0) {
      if (!AllocateItems<TiedTail>(&tied_, tied)) return false;
      NoteBytes();
      TiedTail* out = Tied();
      for (int32_t i = 0; i < count; ++i) {
        if (!table[i].hasTail) continue;
        const uint32_t at = cellOf(table[i]);
        if (!(cells[at] & kShared)) continue;
        TiedTail& item = out[tiedCount_++];
        item.group = at;
        item.slot = static_cast<uint32_t>(i);
        item.source = static_cast<uint32_t>(table[i].recordIndex);
      }
    }
    cells_.Free();
    return true;
  }

  // Each tied slot's tailOffset, from its record read in large pieces of
  // compfile.dat; a record the pieces do not hold whole is left to ReadTail.
  bool FindTailOffsets(const NameTableEntry* table) {
    TiedTail* tied = Tied();
    std::sort(tied, tied + tiedCount_,
              [](const TiedTail& a, const TiedTail& b) { return a.source < b.source; });
    // No larger than the records asked for span: a small batch reads little.
    const uint64_t span = static_cast<uint64_t>(tied[tiedCount_ - 1].source) - tied[0].source + 1;
    const uint32_t records = span < kRecordsPerRead ? static_cast<uint32_t>(span) : kRecordsPerRead;
    if (!buffer_.Allocate(static_cast<size_t>(records) * kHistoryRecordSize)) return false;
    NoteBytes();
    os::File& dataFile = historyDatabase.dataFile;
    uint64_t start = 0;
    uint32_t done = 0;
    bool held = false;
    for (uint32_t i = 0; i < tiedCount_; ++i) {
      TiedTail& item = tied[i];
      const int32_t recordIndex = table[item.slot].recordIndex;
      item.source = kReadAlone;
      if (recordIndex < 0) continue;
      const uint64_t at = static_cast<uint64_t>(recordIndex) * kHistoryRecordSize;
      if (!held || at < start || at + kHistoryRecordSize > start + done) {
        held = at <= 0xFFFFFFFFu && dataFile.Seek(static_cast<uint32_t>(at)) &&
               dataFile.Read(buffer_.Data(), static_cast<uint32_t>(buffer_.Size()), &done);
        start = at;
        if (!held) done = 0;
      }
      if (at + kHistoryRecordSize > start + done) continue;
      HistoryRecord record;
      DecodeStoredRecord(reinterpret_cast<const unsigned char*>(buffer_.Data()) + (at - start),
                         &record);
      const int32_t offset = DecodeOffset(record.tailOffset);
      item.source =
          record.tailOffset == 0 || offset < 0 ? kNoTailText : static_cast<uint32_t>(offset);
    }
    buffer_.Free();
    return true;
  }

  // Each tied slot's tail as ReadTail gives it, from large pieces of
  // compfile.ext read in file order, kept with its sort key.
  bool KeepTails(const NameTableEntry* table) {
    TiedTail* tied = Tied();
    std::sort(tied, tied + tiedCount_,
              [](const TiedTail& a, const TiedTail& b) { return a.source < b.source; });
    // The offsets come first, kNoTailText and kReadAlone last.
    uint32_t last = 0;
    for (uint32_t i = 0; i < tiedCount_ && tied[i].source < kNoTailText; ++i) last = tied[i].source;
    const uint64_t span = tied[0].source < kNoTailText
                              ? static_cast<uint64_t>(last) - tied[0].source + kTailReadSize
                              : kTailReadSize;
    const uint32_t bytes =
        span < kTailBytesPerRead ? static_cast<uint32_t>(span) : kTailBytesPerRead;
    if (!buffer_.Allocate(bytes)) return false;
    NoteBytes();
    os::File& extendFile = historyDatabase.extendFile;
    uint32_t start = 0;
    uint32_t done = 0;
    bool held = false;
    for (uint32_t i = 0; i < tiedCount_; ++i) {
      TiedTail& item = tied[i];
      char tail[kTailReadSize];
      tail[0] = '\0';
      const uint32_t at = item.source;
      if (at == kReadAlone) {
        ReadTail(table[item.slot], tail);
      } else if (at != kNoTailText) {
        // A piece must hold the tail's whole read: near the end of the file
        // the tail is read alone, as ReadTail reads it.
        const uint64_t end = static_cast<uint64_t>(at) + kTailReadSize;
        if (!held || at < start || end > static_cast<uint64_t>(start) + done) {
          held = extendFile.Seek(at) &&
                 extendFile.Read(buffer_.Data(), static_cast<uint32_t>(buffer_.Size()), &done);
          start = at;
          if (!held) done = 0;
        }
        if (end <= static_cast<uint64_t>(start) + done) {
          std::memcpy(tail, buffer_.Data() + (at - start), kTailReadSize);
          tail[kTailReadSize - 1] = '\0';  // as ReadTailAt cuts a whole read
        } else {
          ReadTail(table[item.slot], tail);
        }
      }
      if (!KeepTail(tail, &item)) return false;
    }
    buffer_.Free();
    return true;
  }

  // Appends `size` bytes to `block` (used `*used`); false when it cannot grow.
  bool Append(os::MemoryBlock* block, size_t* used, const void* bytes, size_t size) {
    if (*used + size > block->Size()) {
      size_t grown = block->Size() + block->Size() / 2 + 4096;
      if (grown < *used + size) grown = *used + size;
      if (grown >= kNoKey) return false;
      if (!(block->IsAllocated() ? block->Resize(grown) : block->Allocate(grown))) return false;
      NoteBytes();
    }
    std::memcpy(block->Data() + *used, bytes, size);
    *used += size;
    return true;
  }

  bool KeepTail(const char* tail, TiedTail* item) {
    item->textAt = static_cast<uint32_t>(textsUsed_);
    if (!Append(&texts_, &textsUsed_, tail, std::strlen(tail) + 1)) return false;
    unsigned char key[2 + kTailKeyCapacity];
    const uint32_t length = os::MakeSortKey(tail, key + 2, kTailKeyCapacity);
    item->keyStart[0] = 0;
    item->keyStart[1] = 0;
    if (length == 0 || length > kTailKeyCapacity) {
      item->keyAt = kNoKey;
      return true;
    }
    item->keyStart[0] = KeyPrefix(key + 2, length);
    item->keyStart[1] = length > 8 ? KeyPrefix(key + 10, length - 8) : 0;
    // The first 16 bytes are in keyStart: only the length and the rest are kept.
    const uint32_t rest = length > kKeyStartBytes ? length - kKeyStartBytes : 0;
    unsigned char* kept = key + kKeyStartBytes;
    kept[0] = static_cast<unsigned char>(length >> 8);
    kept[1] = static_cast<unsigned char>(length);
    item->keyAt = static_cast<uint32_t>(keysUsed_);
    return Append(&keys_, &keysUsed_, kept, 2 + rest);
  }

  // Order of two tied tails: by group, then by key bytes (the sign of the
  // platform comparison), then by the text's bytes, as CompareTexts breaks
  // ties. A tail without key sorts first in its group; its group is not ranked.
  int Compare(const TiedTail& a, const TiedTail& b) const {
    if (a.group != b.group) return a.group < b.group ? -1 : 1;
    if ((a.keyAt == kNoKey) != (b.keyAt == kNoKey)) return a.keyAt == kNoKey ? -1 : 1;
    if (a.keyAt != kNoKey) {
      for (int i = 0; i < 2; ++i) {
        if (a.keyStart[i] != b.keyStart[i]) return a.keyStart[i] < b.keyStart[i] ? -1 : 1;
      }
      const unsigned char* ka = reinterpret_cast<const unsigned char*>(keys_.Data()) + a.keyAt;
      const unsigned char* kb = reinterpret_cast<const unsigned char*>(keys_.Data()) + b.keyAt;
      const uint32_t lengthA = static_cast<uint32_t>(ka[0] << 8 | ka[1]);
      const uint32_t lengthB = static_cast<uint32_t>(kb[0] << 8 | kb[1]);
      // Equal first 16 bytes (a shorter key's zeros standing for its end):
      // the rest, then the shorter key first, as comparing whole keys would.
      const uint32_t shorter = lengthA < lengthB ? lengthA : lengthB;
      if (shorter > kKeyStartBytes) {
        const int r = std::memcmp(ka + 2, kb + 2, shorter - kKeyStartBytes);
        if (r != 0) return r;
      }
      if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
    }
    return std::strcmp(texts_.Data() + a.textAt, texts_.Data() + b.textAt);
  }

  // Ranks count from 0 in each group; groups are numbered from 0 in turn.
  void GiveRanks(SlotKey* slotKeys, uint32_t* groups) {
    TiedTail* tied = Tied();
    std::sort(tied, tied + tiedCount_,
              [this](const TiedTail& a, const TiedTail& b) { return Compare(a, b) < 0; });
    for (uint32_t first = 0; first < tiedCount_;) {
      uint32_t end = first + 1;
      while (end < tiedCount_ && tied[end].group == tied[first].group) ++end;
      // A tail without key is compared as before, and so is its whole group.
      if (tied[first].keyAt == kNoKey) {
        everyGroupRanked_ = false;
      } else {
        uint32_t rank = 0;
        for (uint32_t i = first; i < end; ++i) {
          if (i > first && Compare(tied[i - 1], tied[i]) != 0) {
            ++rank;
          } else if (i > first) {
            tailsRepeat_ = true;
          }
          slotKeys[tied[i].slot].tail = kRanked | rank;
          groups[tied[i].slot] = groupCount_;
        }
        ++groupCount_;
      }
      first = end;
    }
  }

  os::MemoryBlock cells_;   // a hash of the stored names, while the tied slots are found
  os::MemoryBlock tied_;    // TiedTail for each tied slot
  os::MemoryBlock keys_;    // the tails' sort keys
  os::MemoryBlock texts_;   // the tails, for the ties of their keys
  os::MemoryBlock buffer_;  // one large read of a file
  uint32_t tiedCount_ = 0;
  uint32_t groupCount_ = 0;
  bool everyGroupRanked_ = true;
  bool tailsRepeat_ = false;
  size_t keysUsed_ = 0;
  size_t textsUsed_ = 0;
  size_t peakBytes_ = 0;
};

class NameSortKeys {
 public:
  // False when the memory cannot be had; the sort then compares names.
  bool Make(const NameTableEntry* table, int32_t count) {
    // About the key of an 8-character name; grown when the names need more.
    size_t capacity = static_cast<size_t>(count) * 32;
    if (!slotKeys_.Allocate(static_cast<size_t>(count) * sizeof(SlotKey)) ||
        !bytes_.Allocate(capacity))
      return false;
    SlotKey* slotKeys = SlotKeys();
    for (int32_t i = 0; i < count; ++i) {
      unsigned char key[256];
      uint32_t length = os::MakeSortKey(table[i].name, key, sizeof key);
      if (length == 0 || length > 255) {
        slotKeys[i] = SlotKey{0, kNoKey, kNoKey};
        continue;
      }
      if (used_ + 1 + length > bytes_.Size() &&
          !bytes_.Resize(bytes_.Size() + bytes_.Size() / 4 + 256))
        return false;
      unsigned char* at = reinterpret_cast<unsigned char*>(bytes_.Data()) + used_;
      at[0] = static_cast<unsigned char>(length);
      std::memcpy(at + 1, key, length);
      slotKeys[i] = SlotKey{KeyPrefix(key, length), static_cast<uint32_t>(used_), kNoKey};
      used_ += 1 + length;
    }
    if (used_ > 0 && used_ < bytes_.Size()) bytes_.Resize(used_);  // a failed shrink is harmless
    {
      // Without ranks (no memory for them) the tails are compared as texts.
      TailRanks ranks;
      if (ranks.Rank(table, count, slotKeys, &groups_)) {
        tiedCount_ = ranks.TiedCount();
        groupCount_ = ranks.GroupCount();
        everyTieRanked_ = ranks.EveryGroupRanked();
        tailsRepeat_ = ranks.TailsRepeat();
      } else {
        groups_.Free();
        everyTieRanked_ = false;
      }
      if (ranks.TiedCount() > 0) NoteTailsRanked(ranks.Bytes() + groups_.Size());
    }
    NoteSortKeys(slotKeys_.Size() + bytes_.Size());
    return true;
  }

  SlotKey* SlotKeys() { return reinterpret_cast<SlotKey*>(slotKeys_.Data()); }

  // The sort's outcome from one number per slot, when the slots that share
  // their stored name with others are most of the table (a camera's files).
  // Every comparison the sort makes then agrees with comparing these
  // numbers, so the sort over them moves the slots exactly as it would move
  // the entries; and when no two slots are equal the sorted order is the only
  // one, which is then laid out directly. False when this does not apply;
  // the caller then sorts the entries.
  bool OrderByRanks(NameTableEntry* table, int32_t count) {
    const uint32_t slots = static_cast<uint32_t>(count);
    if (tiedCount_ == 0 || !everyTieRanked_ || tiedCount_ > slots) return false;
    // One stand-in per group and per other slot is put in order by name.
    const uint32_t standIns = slots - tiedCount_ + groupCount_;
    if (standIns > slots / 2) return false;
    const SlotKey* slotKeys = SlotKeys();
    const uint32_t* groups = Items<uint32_t>(&groups_);
    for (uint32_t i = 0; i < slots; ++i) {
      if (slotKeys[i].offset == kNoKey) return false;  // keys alone give one strict order
    }
    os::MemoryBlock standInBlock;
    os::MemoryBlock groupBlock;
    os::MemoryBlock nameRankBlock;
    if (!AllocateItems<uint32_t>(&standInBlock, standIns) ||
        !AllocateItems<uint32_t>(&groupBlock, groupCount_) ||
        !AllocateItems<uint32_t>(&nameRankBlock, slots))
      return false;
    uint32_t* standIn = Items<uint32_t>(&standInBlock);
    uint32_t* groupStandIn = Items<uint32_t>(&groupBlock);  // slot + 1, then the group's rank
    uint32_t* nameRank = Items<uint32_t>(&nameRankBlock);
    uint32_t made = 0;
    for (uint32_t i = 0; i < slots; ++i) {
      const uint32_t group = groups[i];
      if (group == kNoKey) {
        standIn[made++] = i;
      } else if (groupStandIn[group] == 0) {
        groupStandIn[group] = i + 1;
        standIn[made++] = i;
      }
    }
    auto nameOrder = [&](uint32_t a, uint32_t b) {
      int r = Compare(table[a], slotKeys[a], table[b], slotKeys[b]);
      if (r == 0) r = std::strcmp(table[a].name, table[b].name);
      if (r == 0)
        r = static_cast<int>(table[a].hasTail != 0) - static_cast<int>(table[b].hasTail != 0);
      return r;
    };
    std::sort(standIn, standIn + made, [&](uint32_t a, uint32_t b) { return nameOrder(a, b) < 0; });
    bool equalSlots = tailsRepeat_;
    uint32_t rank = 0;
    for (uint32_t k = 0; k < made; ++k) {
      if (k > 0 && nameOrder(standIn[k - 1], standIn[k]) != 0) {
        ++rank;
      } else if (k > 0) {
        equalSlots = true;  // the same short name twice
      }
      const uint32_t slot = standIn[k];
      if (groups[slot] == kNoKey) {
        nameRank[slot] = rank;
      } else {
        groupStandIn[groups[slot]] = rank;
      }
    }
    for (uint32_t i = 0; i < slots; ++i) {
      if (groups[i] != kNoKey) nameRank[i] = groupStandIn[groups[i]];
    }
    return equalSlots ? OrderEqualSlots(table, slots, nameRank) : LayOut(table, slots, nameRank);
  }

  // Whether `a` stands after `b` in name order, as StandsAfter tells.
  bool PutsAfter(const NameTableEntry& a, SlotKey* keyA, const NameTableEntry& b, SlotKey* keyB) {
    // Most names differ within their keys' first eight bytes.
    if (keyA->prefix != keyB->prefix && keyA->offset != kNoKey && keyB->offset != kNoKey)
      return keyA->prefix > keyB->prefix;
    // Ranked slots with the same stored name (camera files) differ by their
    // tails alone: their names' key bytes need not be read.
    if (IsRanked(*keyA) && IsRanked(*keyB) && keyA->prefix == keyB->prefix &&
        SameStoredName(a.name, b.name))
      return keyA->tail > keyB->tail;
    int r = Compare(a, *keyA, b, *keyB);
    if (r == 0) r = std::strcmp(a.name, b.name);
    return r > 0 || (r == 0 && TailsPutAfter(a, keyA, b, keyB));
  }

 private:
  // The rank of the tail of slot `i`, 0 for a slot outside every group.
  uint32_t TailRank(uint32_t i) {
    return Items<uint32_t>(&groups_)[i] == kNoKey ? 0u : SlotKeys()[i].tail & ~kRanked;
  }

  // The rank of slot `i` in name order: its name's, then its tail's.
  uint64_t OrderOf(uint32_t i, const uint32_t* nameRank) {
    return static_cast<uint64_t>(nameRank[i]) << 32 | TailRank(i);
  }

  // Moves the entries to the places that `placeOf` (slot to place) gives.
  static bool MoveEntries(NameTableEntry* table, uint32_t slots, const uint32_t* placeOf) {
    os::MemoryBlock copy;
    if (!AllocateItems<NameTableEntry>(&copy, slots)) return false;
    NameTableEntry* entries = Items<NameTableEntry>(&copy);
    std::memcpy(entries, table, slots * sizeof(NameTableEntry));
    for (uint32_t i = 0; i < slots; ++i) table[placeOf[i]] = entries[i];
    return true;
  }

  // No two slots are equal: each slot's place is the count of the slots
  // before it, which the name ranks and the tail ranks give without a sort
  // (the ranks of a group are then 0 to its size - 1).
  bool LayOut(NameTableEntry* table, uint32_t slots, uint32_t* nameRank) {
    os::MemoryBlock startBlock;
    if (!AllocateItems<uint32_t>(&startBlock, slots + 1)) return false;
    uint32_t* start = Items<uint32_t>(&startBlock);
    for (uint32_t i = 0; i < slots; ++i) ++start[nameRank[i] + 1];
    for (uint32_t r = 0; r < slots; ++r) start[r + 1] += start[r];
    for (uint32_t i = 0; i < slots; ++i) nameRank[i] = start[nameRank[i]] + TailRank(i);
    return MoveEntries(table, slots, nameRank);
  }

  // Some slots are equal, and where the sort leaves them depends on its every
  // move: the sort runs over the ranks, which it compares as it compares the
  // entries, and the entries then move as their ranks moved.
  bool OrderEqualSlots(NameTableEntry* table, uint32_t slots, uint32_t* nameRank) {
    struct RankedSlot {
      uint64_t order;
      uint32_t slot;
    };
    os::MemoryBlock rankedBlock;
    if (!AllocateItems<RankedSlot>(&rankedBlock, slots)) return false;
    RankedSlot* ranked = Items<RankedSlot>(&rankedBlock);
    for (uint32_t i = 0; i < slots; ++i) ranked[i] = RankedSlot{OrderOf(i, nameRank), i};
    const int32_t count = static_cast<int32_t>(slots);
    for (int32_t gap = count / 2; gap > 0; gap /= 2) {
      for (int32_t i = gap; i < count; ++i) {
        const RankedSlot moving = ranked[i];
        int32_t j = i;
        while (j >= gap) {
          NoteComparison(j - gap, j);
          if (ranked[j - gap].order <= moving.order) break;
          ranked[j] = ranked[j - gap];
          j -= gap;
        }
        ranked[j] = moving;
      }
    }
    for (uint32_t k = 0; k < slots; ++k) nameRank[ranked[k].slot] = k;
    return MoveEntries(table, slots, nameRank);
  }

  // The sign of the platform comparison of the two names.
  int Compare(const NameTableEntry& a, const SlotKey& keyA, const NameTableEntry& b,
              const SlotKey& keyB) const {
    if (keyA.offset == kNoKey || keyB.offset == kNoKey) return os::CompareNames(a.name, b.name);
    // Most pairs differ within their first eight key bytes, which travel with
    // the slots: the key bytes themselves are then never touched.
    if (keyA.prefix != keyB.prefix) return keyA.prefix < keyB.prefix ? -1 : 1;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bytes_.Data());
    const unsigned char* ka = bytes + keyA.offset;
    const unsigned char* kb = bytes + keyB.offset;
    uint32_t shorter = ka[0] < kb[0] ? ka[0] : kb[0];
    int r = std::memcmp(ka + 1, kb + 1, shorter);
    if (r != 0) return r;
    return static_cast<int>(ka[0]) - static_cast<int>(kb[0]);
  }

  // TailsPutAfter by the tails' ranks, or else with each tail read once,
  // when the slot first ties on its name: names that share their first
  // eight characters would otherwise cost four file reads per comparison.
  bool TailsPutAfter(const NameTableEntry& a, SlotKey* keyA, const NameTableEntry& b,
                     SlotKey* keyB) {
    if (a.hasTail && !b.hasTail) return true;
    if (!a.hasTail || !b.hasTail) return false;
    // Slots with the same stored name are ranked together or not at all.
    const bool rankedA = IsRanked(*keyA);
    const bool rankedB = IsRanked(*keyB);
    if (rankedA && rankedB) return keyA->tail > keyB->tail;
    if (rankedA || rankedB || !HoldTail(a, keyA) || !HoldTail(b, keyB))
      return ::TailsPutAfter(a, b);
    const char* texts = reinterpret_cast<const char*>(tails_.Data());
    return CompareTexts(texts + keyA->tail, texts + keyB->tail) > 0;
  }

  // Keeps the slot's tail as ReadTail gives it, NUL-ended; false when there
  // is no room for it (the tail is then read at each comparison, as before).
  bool HoldTail(const NameTableEntry& slot, SlotKey* key) {
    if (key->tail != kNoKey) return true;
    char tail[kTailReadSize];
    ReadTail(slot, tail);
    const size_t length = std::strlen(tail) + 1;
    if (tailsUsed_ + length > tails_.Size()) {
      const size_t grown = tails_.Size() + tails_.Size() / 2 + kTailReadSize * 256;
      if (grown >= kRanked) return false;
      if (!(tails_.IsAllocated() ? tails_.Resize(grown) : tails_.Allocate(grown))) return false;
    }
    std::memcpy(reinterpret_cast<char*>(tails_.Data()) + tailsUsed_, tail, length);
    key->tail = static_cast<uint32_t>(tailsUsed_);
    tailsUsed_ += length;
    return true;
  }

  os::MemoryBlock slotKeys_;
  os::MemoryBlock bytes_;
  os::MemoryBlock tails_;   // the tails held, in the order they were first needed
  os::MemoryBlock groups_;  // each slot's group of tied slots, kNoKey for none
  size_t used_ = 0;
  size_t tailsUsed_ = 0;
  uint32_t tiedCount_ = 0;   // slots whose stored name other slots with tails share
  uint32_t groupCount_ = 0;  // the names they share
  bool everyTieRanked_ = false;
  bool tailsRepeat_ = false;  // two tied slots hold the same full name
};

// One gap of the sort, ordered by insertion: over an ordered table this is a
// single pass of N - gap comparisons, as an exchange pass would be. With
// keys, each slot's key moves along with its entry.
void OrderGap(NameTableEntry* table, int32_t count, int32_t gap, NameSortKeys* keys) {
  SlotKey* slotKeys = keys ? keys->SlotKeys() : nullptr;
  for (int32_t i = gap; i < count; ++i) {
    NameTableEntry moving = table[i];
    SlotKey movingKey = slotKeys ? slotKeys[i] : SlotKey{0, kNoKey, kNoKey};
    int32_t j = i;
    while (j >= gap) {
      NoteComparison(j - gap, j);
      const NameTableEntry& before = table[j - gap];
      if (!(keys ? keys->PutsAfter(before, &slotKeys[j - gap], moving, &movingKey)
                 : StandsAfter(before, moving)))
        break;
      table[j] = before;
      if (slotKeys) slotKeys[j] = slotKeys[j - gap];
      j -= gap;
    }
    table[j] = moving;
    if (slotKeys) slotKeys[j] = movingKey;
  }
}

// The whole sort, gap by gap.
void OrderSlots(NameTableEntry* table, int32_t count, NameSortKeys* keys) {
  if (keys && keys->OrderByRanks(table, count)) return;
  for (int32_t gap = count / 2; gap > 0; gap /= 2) OrderGap(table, count, gap, keys);
}

// A batch this small against the ordered slots (at most one slot in
// kMergedBatchShare) is sorted on its own and merged in: the table's other
// slots then cost a few comparisons per added slot instead of a sort key
// each, which under Wine is most of a whole sort's time.
constexpr int32_t kMergedBatchShare = 8;

// The first of slots 0 .. end - 1 (which stand in order) that stands after
// `entry`, searched from the end: the merge below meets the place of each
// added slot close to where the last one went.
int32_t FirstStandingAfter(const NameTableEntry* table, int32_t end, const NameTableEntry& entry) {
  int32_t high = end;  // every slot from `high` on stands after `entry`
  int32_t step = 1;
  int32_t low = end - 1;
  while (low >= 0 && StandsAfter(table[low], entry)) {
    high = low;
    low = end - 1 - 2 * step;
    step *= 2;
  }
  if (low < 0) low = -1;
  // Slot `low` (when there is one) does not stand after `entry`.
  while (high - low > 1) {
    const int32_t middle = low + (high - low) / 2;
    if (StandsAfter(table[middle], entry)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

// Merges the ordered added slots into slots 0 .. ordered - 1, filling the
// table from its end; an added slot goes after the ones it ties with.
void MergeFromTheEnd(NameTableEntry* table, int32_t ordered, const NameTableEntry* added,
                     int32_t addedCount) {
  int32_t unplaced = ordered;  // slots 0 .. unplaced - 1 of the old order stay where they are
  int32_t next = ordered + addedCount;  // slots from `next` on are placed
  for (int32_t j = addedCount - 1; j >= 0; --j) {
    const int32_t first = FirstStandingAfter(table, unplaced, added[j]);
    const int32_t moving = unplaced - first;
    next -= moving;
    std::memmove(table + next, table + first, static_cast<size_t>(moving) * sizeof(NameTableEntry));
    unplaced = first;
    table[--next] = added[j];
  }
}

// The outcome of comparing one probed slot with the name looked for.
enum class Probe { kLower, kHigher, kFound };

Probe ProbeShortName(const NameTableEntry& slot, const char* name) {
  int r = CompareTexts(slot.name, name);
  if (r < 0) return Probe::kLower;
  if (r > 0) return Probe::kHigher;
  // The short name sorts before every long name with the same first 8.
  if (slot.hasTail) return Probe::kHigher;
  return Probe::kFound;
}

Probe ProbeLongName(const NameTableEntry& slot, const char* prefix, const char* tail) {
  int r = CompareTexts(slot.name, prefix);
  if (r < 0) return Probe::kLower;
  if (r > 0) return Probe::kHigher;
  if (!slot.hasTail) return Probe::kLower;
  char storedTail[kTailReadSize];
  if (ReadTail(slot, storedTail) == 0) return Probe::kLower;
  int r2 = CompareTexts(storedTail, tail);
  if (r2 < 0) return Probe::kLower;
  if (r2 > 0) return Probe::kHigher;
  return Probe::kFound;
}

bool HoldsSameName(const NameTableEntry& slot, const char* stored, bool isLong, const char* tail) {
  if ((slot.hasTail != 0) != isLong || !SameStoredName(slot.name, stored)) return false;
  if (!isLong) return true;
  char storedTail[kTailReadSize];
  return ReadTail(slot, storedTail) != 0 && std::strcmp(storedTail, tail) == 0;
}

// Fills the browsing outputs from slot `position`.
void ShowSlot(int32_t position, EntryBuffer* entry, char* displayText) {
  const NameTableEntry& slot = Slot(position);
  entry->cursor = position;
  entry->locationClass = slot.locationClass;
  displayText[0] = '\0';
  AppendBounded(displayText, kDisplayTextSize, slot.name);
  if (slot.hasTail) {
    char tail[kTailReadSize];
    ReadTail(slot, tail);
    AppendBounded(displayText, kDisplayTextSize, tail);
  }
}

// Moves the cursor to `position` when it is a slot of the table.
int32_t StepTo(int64_t position, EntryBuffer* entry, char* displayText) {
  // A cursor left over from a larger table must not reach past the entries.
  if (TableIsEmpty() || position < 0 || position >= historyDatabase.entryCount) return 0;
  os::MutexLock lock(&historyDatabase.databaseMutex);
  ShowSlot(static_cast<int32_t>(position), entry, displayText);
  return 1;
}

void CopyField(char* out, size_t outSize, const char* field, size_t fieldSize) {
  size_t limit = fieldSize < outSize ? fieldSize : outSize;
  size_t length = BoundedLength(field, limit - 1);
  std::memcpy(out, field, length);
  out[length] = '\0';
}

}  // namespace

uint32_t ReadStoredRecord(int32_t recordIndex, HistoryRecord* record) {
  unsigned char bytes[kHistoryRecordSize] = {};
  uint32_t done = 0;
  os::File& dataFile = historyDatabase.dataFile;
  if (recordIndex < 0 || !dataFile.Seek(static_cast<uint32_t>(recordIndex) * kHistoryRecordSize) ||
      !dataFile.Read(bytes, kHistoryRecordSize, &done)) {
    std::memset(bytes, 0, sizeof bytes);
    done = 0;
  }
  DecodeStoredRecord(bytes, record);
  return done;
}

uint32_t ReadTail(const NameTableEntry& entry, char* tail) {
  tail[0] = '\0';
  HistoryRecord record;
  if (ReadStoredRecord(entry.recordIndex, &record) == 0) return 0;
  return ReadTailAt(record.tailOffset, tail);
}

bool NameTableIsInOrder() {
  int32_t count = historyDatabase.entryCount;
  if (count <= 1) return true;
  const NameTableEntry* table = historyDatabase.NameTable();
  NameSortKeys keys;
  bool haveKeys = keys.Make(table, count);
  SlotKey* slotKeys = haveKeys ? keys.SlotKeys() : nullptr;
  for (int32_t i = 1; i < count; ++i) {
    const NameTableEntry& before = table[i - 1];
    const NameTableEntry& after = table[i];
    if (haveKeys ? keys.PutsAfter(before, &slotKeys[i - 1], after, &slotKeys[i])
                 : StandsAfter(before, after))
      return false;
  }
  return true;
}

void SortNameTable() {
  int32_t count = historyDatabase.entryCount;
  NoteSlotsMoved(true);
  historyDatabase.orderedCount = count > 0 ? count : 0;
  if (count <= 1) return;
  NameTableEntry* table = historyDatabase.NameTable();
  NameSortKeys keys;
  NameSortKeys* usable = keys.Make(table, count) ? &keys : nullptr;
  OrderSlots(table, count, usable);
}

void SortAfterAdds() {
  HistoryDatabase& db = historyDatabase;
  const int32_t count = db.entryCount;
  const int32_t ordered = db.orderedCount;
  const int32_t added = count - ordered;
  if (ordered <= 0 || added < 0 || added > ordered / kMergedBatchShare) {
    SortNameTable();
    return;
  }
  if (added == 0) return;
  os::MemoryBlock batch;
  if (!batch.Allocate(static_cast<size_t>(added) * sizeof(NameTableEntry))) {
    SortNameTable();
    return;
  }
  NameTableEntry* table = db.NameTable();
  NoteSlotsMoved(true);
  db.orderedCount = count;
  NameSortKeys keys;
  OrderSlots(table + ordered, added, keys.Make(table + ordered, added) ? &keys : nullptr);
  auto* addedSlots = reinterpret_cast<NameTableEntry*>(batch.Data());
  std::memcpy(addedSlots, table + ordered, static_cast<size_t>(added) * sizeof(NameTableEntry));
  MergeFromTheEnd(table, ordered, addedSlots, added);
}

namespace {

// The appended slots are told apart by their full names: camera files share
// their first eight characters, and one chain for all of them would read
// every tail of the batch at each add.
uint32_t HashOfFullName(const char* name, const char* tail) {
  uint32_t hash = HashOfName(name);
  for (const char* p = tail; *p != '\0'; ++p)
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return hash;
}

// The hash of a slot's full name; false when its tail cannot be read, as
// the index must not miss a name that the file holds.
bool HashOfSlot(const NameTableEntry& slot, uint32_t* hash) {
  char tail[kTailReadSize];
  tail[0] = '\0';
  if (slot.hasTail && ReadTail(slot, tail) == 0) return false;
  *hash = HashOfFullName(slot.name, tail);
  return true;
}

// Room in the appended index for slots base .. position, with chains for
// twice as many slots as it covers; false when the memory cannot be had.
bool MakeRoomInAppendedIndex(int32_t position) {
  AppendedNameIndex& index = historyDatabase.appendedIndex;
  const int32_t needed = position - index.base + 1;
  if (needed > index.nextCapacity) {
    int32_t capacity = index.nextCapacity > 0 ? index.nextCapacity : 256;
    while (capacity < needed) capacity *= 2;
    std::unique_ptr<int32_t[]> next(new (std::nothrow) int32_t[static_cast<size_t>(capacity)]);
    std::unique_ptr<uint32_t[]> hashes(new (std::nothrow) uint32_t[static_cast<size_t>(capacity)]);
    if (!next || !hashes) return false;
    if (index.covered > index.base) {
      const size_t covered = static_cast<size_t>(index.covered - index.base);
      std::memcpy(next.get(), index.next.get(), sizeof(int32_t) * covered);
      std::memcpy(hashes.get(), index.hashes.get(), sizeof(uint32_t) * covered);
    }
    index.next = std::move(next);
    index.hashes = std::move(hashes);
    index.nextCapacity = capacity;
  }
  uint32_t cellCount = index.cellCount > 0 ? index.cellCount : 256;
  while (cellCount < static_cast<uint32_t>(needed) * 2u) cellCount *= 2;
  if (cellCount == index.cellCount) return true;
  std::unique_ptr<int32_t[]> heads(new (std::nothrow) int32_t[cellCount]);
  if (!heads) return false;
  index.heads = std::move(heads);
  index.cellCount = cellCount;
  // The chains are made again in the larger table, in slot order.
  std::memset(index.heads.get(), 0, sizeof(int32_t) * cellCount);
  const int32_t covered = index.covered;
  for (int32_t slot = index.base; slot < covered; ++slot) {
    int32_t& head = index.heads[index.hashes[slot - index.base] & (cellCount - 1)];
    index.next[slot - index.base] = head;
    head = slot + 1;
  }
  return true;
}

// Chains slot `position`, the one after the last covered.
bool ChainAppendedSlot(int32_t position) {
  AppendedNameIndex& index = historyDatabase.appendedIndex;
  uint32_t hash = 0;
  if (!HashOfSlot(Slot(position), &hash) || !MakeRoomInAppendedIndex(position)) return false;
  int32_t& head = index.heads[hash & (index.cellCount - 1)];
  index.hashes[position - index.base] = hash;
  index.next[position - index.base] = head;
  head = position + 1;
  index.covered = position + 1;
  return true;
}

// The appended index for slots `ordered` .. `count` - 1 as they are now,
// built afresh when anything but an append has changed the slots; false
// when no index can be had (the slots are then looked at one by one).
bool CurrentAppendedIndex(int32_t ordered, int32_t count) {
  HistoryDatabase& db = historyDatabase;
  AppendedNameIndex& index = db.appendedIndex;
  if (index.built && index.generation == db.slotsGeneration && index.base == ordered &&
      index.covered == count) {
    return true;
  }
  index.built = false;
  index.base = ordered;
  index.covered = ordered;
  if (index.heads) std::memset(index.heads.get(), 0, sizeof(int32_t) * index.cellCount);
  for (int32_t slot = ordered; slot < count; ++slot) {
    if (!ChainAppendedSlot(slot)) return false;
  }
  if (!MakeRoomInAppendedIndex(ordered)) return false;
  index.generation = db.slotsGeneration;
  index.built = true;
  return true;
}
// Entries appended earlier in the current batch are not in order yet; the
// batch sorts once at its end, so until then the first of them that holds
// the name is the one found. 1 found (foundPosition set), 0 not found.
int FindAppended(EntryBuffer* entry, const char* name, const char* prefix, const char* tail,
                 int32_t ordered, int32_t count) {
  HistoryDatabase& db = historyDatabase;
  const size_t length = std::strlen(name);
  const char* stored = length <= 8 ? name : prefix;
  int32_t found = -1;
  if (CurrentAppendedIndex(ordered, count)) {
    // A chain runs from the last slot to the first: the lowest match wins.
    const AppendedNameIndex& index = db.appendedIndex;
    const uint32_t hash = HashOfFullName(stored, length > 8 ? tail : "");
    for (int32_t link = index.heads[hash & (index.cellCount - 1)]; link != 0;
         link = index.next[link - 1 - index.base]) {
      if (HoldsSameName(Slot(link - 1), stored, length > 8, tail)) found = link - 1;
    }
  } else {
    for (int32_t appended = ordered; appended < count && found < 0; ++appended) {
      if (HoldsSameName(Slot(appended), stored, length > 8, tail)) found = appended;
    }
  }
  if (found < 0) return 0;
  db.foundPosition = found;
  entry->locationClass = Slot(found).locationClass;
  return 1;
}

}  // namespace

int FindEntry(EntryBuffer* entry) {
  HistoryDatabase& db = historyDatabase;
  db.foundPosition = 0;
  if (TableIsEmpty()) return 0;

  char name[sizeof entry->name];
  CopyField(name, sizeof name, entry->name, sizeof entry->name);
  size_t length = std::strlen(name);
  char prefix[9] = {};
  if (length > 8) std::memcpy(prefix, name, 8);
  const char* tail = name + (length > 8 ? 8 : length);

  const int32_t count = db.entryCount;
  const int32_t ordered = db.orderedCount < count ? db.orderedCount : count;
  int32_t lo = 0;
  int32_t hi = ordered;
  int32_t p = 0;
  while (lo < hi) {
    int32_t d = (hi - lo) / 2;
    if (d == 0) d = 1;
    p = lo + d - 1;
    NoteProbe(p);
    const NameTableEntry& slot = Slot(p);
    Probe outcome = length <= 8 ? ProbeShortName(slot, name) : ProbeLongName(slot, prefix, tail);
    if (outcome == Probe::kFound) {
      db.foundPosition = p;
      entry->locationClass = slot.locationClass;
      return 1;
    }
    if (outcome == Probe::kLower) {
      lo += d;
    } else {
      hi -= d;
    }
  }
  if (FindAppended(entry, name, prefix, tail, ordered, count)) return 1;
  db.foundPosition = p;
  return 0;
}

void NoteSlotAppended(int32_t position) {
  HistoryDatabase& db = historyDatabase;
  // An append moves none of the slots the name index covers: it stays in
  // step when this append is the one change since it was last current.
  NameIndex& names = db.nameIndex;
  if (names.built && names.generation + 1 == db.slotsGeneration && names.covered <= position) {
    names.generation = db.slotsGeneration;
  }
  AppendedNameIndex& index = db.appendedIndex;
  // In step only when this append is the one change since the index was
  // last brought up to date.
  if (!index.built || index.generation + 1 != db.slotsGeneration || index.covered != position) {
    index.built = false;
    return;
  }
  if (!ChainAppendedSlot(position)) {
    index.built = false;
    return;
  }
  index.generation = db.slotsGeneration;
}

namespace {

// The cell holding the slots named `name` (at most eight bytes), or the free
// cell where it would go.
uint32_t* CellFor(NameIndex* index, const char* name) {
  const uint32_t mask = index->cellCount - 1;
  for (uint32_t at = HashOfName(name) & mask;; at = (at + 1) & mask) {
    uint32_t cell = index->cells[at];
    if (cell == 0 ||
        SameStoredName(Slot(static_cast<int32_t>((cell & ~NameIndex::kNameShared) - 1)).name, name))
      return &index->cells[at];
  }
}

// The index for the slots as they are now; false when the table is not in
// name order (a batch of adds is under way) or no index can be had.
bool CurrentNameIndex() {
  HistoryDatabase& db = historyDatabase;
  NameIndex& index = db.nameIndex;
  if (!db.tableSorted) return false;
  if (index.built && index.generation == db.slotsGeneration) return true;
  index.built = false;
  const uint32_t count = static_cast<uint32_t>(db.entryCount);
  uint32_t cellCount = 64;
  while (cellCount < count * 2u) cellCount *= 2;
  if (cellCount != index.cellCount || !index.cells) {
    index.cellCount = 0;
    // Outside the counted allocations: the index only spares time, and the
    // binary search gives the same answers without it.
    index.cells.reset(new (std::nothrow) uint32_t[cellCount]);
    if (!index.cells) return false;
    index.cellCount = cellCount;
  }
  std::memset(index.cells.get(), 0, sizeof(uint32_t) * cellCount);
  for (uint32_t slot = 0; slot < count; ++slot) {
    uint32_t* cell = CellFor(&index, Slot(static_cast<int32_t>(slot)).name);
    *cell = *cell == 0 ? slot + 1 : *cell | NameIndex::kNameShared;
  }
  index.generation = db.slotsGeneration;
  index.covered = static_cast<int32_t>(count);
  index.built = true;
  return true;
}

// A batch builds the name index for its duplicate tests when it has at
// least one add left per this many slots: a look-up through the index spares
// a binary search of platform comparisons, worth about this many slots of
// the index's build.
constexpr int64_t kAddsPerIndexedSlot = 256;

// The name index over exactly the ordered slots (0 .. orderedCount - 1) as
// they are now, which a batch's appends leave in place: built when the table
// is in order (only when `mayBuild`), then kept by each append; false when
// there is none.
bool CurrentOrderedNameIndex(bool mayBuild) {
  HistoryDatabase& db = historyDatabase;
  const NameIndex& index = db.nameIndex;
  const bool current = index.built && index.generation == db.slotsGeneration;
  if (!current && (!mayBuild || !CurrentNameIndex())) return false;
  return index.covered == db.orderedCount && db.orderedCount <= db.entryCount;
}

// A name looked up through the name index: its bytes and first eight.
struct IndexedName {
  char name[sizeof EntryBuffer::name];
  size_t length;
  char prefix[9];
};

void SplitForIndex(const EntryBuffer& entry, IndexedName* out) {
  CopyField(out->name, sizeof out->name, entry.name, sizeof entry.name);
  out->length = std::strlen(out->name);
  std::memset(out->prefix, 0, sizeof out->prefix);
  std::memcpy(out->prefix, out->name, out->length > 8 ? 8 : out->length);
}

// Where only one slot covered by the current index holds the name's first
// eight bytes, that slot is the only one the binary search can find among
// them. 1 when it holds the name (foundPosition set), 0 when no slot holds
// it, -1 when several share the eight bytes: the binary search decides.
// The probes find a slot only when its bytes are the name's (their order
// breaks every tie on the bytes), so the bytes decide here, without the
// platform comparison a probe costs.
int FindInIndexedSlot(EntryBuffer* entry, const IndexedName& looked) {
  HistoryDatabase& db = historyDatabase;
  const uint32_t cell = *CellFor(&db.nameIndex, looked.prefix);
  if (cell == 0) return 0;
  if (cell & NameIndex::kNameShared) return -1;
  const int32_t position = static_cast<int32_t>(cell - 1);
  const NameTableEntry& slot = Slot(position);
  const bool isLong = looked.length > 8;
  if (!HoldsSameName(slot, isLong ? looked.prefix : looked.name, isLong, looked.name + 8)) return 0;
  db.foundPosition = position;
  entry->locationClass = slot.locationClass;
  return 1;
}

// The lookup of the Mole's match, with FindEntry's result, through the
// index of the whole sorted table.
int FindEntryForMatch(EntryBuffer* entry) {
  if (!CurrentNameIndex()) return FindEntry(entry);
  IndexedName looked;
  SplitForIndex(*entry, &looked);
  const int found = FindInIndexedSlot(entry, looked);
  return found < 0 ? FindEntry(entry) : found;
}

}  // namespace

// The ordered slots through their index, then the appended slots as
// FindEntry looks at them.
int FindEntryForAdd(EntryBuffer* entry, int32_t remaining) {
  HistoryDatabase& db = historyDatabase;
  if (TableIsEmpty()) return FindEntry(entry);
  // Building the index costs a pass over every slot: only a batch with
  // enough adds left to look up pays for it.
  const bool mayBuild =
      (static_cast<int64_t>(remaining) + 1) * kAddsPerIndexedSlot >= db.entryCount;
  if (!CurrentOrderedNameIndex(mayBuild)) return FindEntry(entry);
  IndexedName looked;
  SplitForIndex(*entry, &looked);
  const int found = FindInIndexedSlot(entry, looked);
  if (found < 0) return FindEntry(entry);
  if (found == 1) return 1;
  const char* tail = looked.name + (looked.length > 8 ? 8 : looked.length);
  return FindAppended(entry, looked.name, looked.prefix, tail, db.orderedCount, db.entryCount);
}

int32_t GetRecordIndex(EntryBuffer* entry) {
  if (TableIsEmpty()) return -1;
  os::MutexLock lock(&historyDatabase.databaseMutex);
  if (!FindEntryForMatch(entry)) return -1;
  entry->recordIndex = Slot(historyDatabase.foundPosition).recordIndex;
  return 0;
}

// The same look-up as GetRecordIndex, so that the Mole changes the class of
// the very entry whose record it matched.
void SetLocationClass(EntryBuffer* entry, uint8_t locationClass) {
  if (TableIsEmpty()) return;
  os::MutexLock lock(&historyDatabase.databaseMutex);
  if (FindEntryForMatch(entry)) Slot(historyDatabase.foundPosition).locationClass = locationClass;
}

int32_t ReadEntry(EntryBuffer* entry) {
  if (TableIsEmpty()) return -1;
  HistoryDatabase& db = historyDatabase;
  os::MutexLock lock(&db.databaseMutex);
  if (!FindEntry(entry)) return -1;
  HistoryRecord record;
  ReadStoredRecord(Slot(db.foundPosition).recordIndex, &record);
  CopyField(entry->ext, sizeof entry->ext, record.ext, sizeof record.ext);
  CopyField(entry->date, sizeof entry->date, record.date, sizeof record.date);
  if (record.dirOffset != 0 && db.directoryTableBlock.IsAllocated()) {
    // Damaged data could make the path longer than the buffer: it is cut.
    char path[sizeof entry->name] = {};
    AppendBounded(path, sizeof path, ResolveDirectory(record.dirOffset));
    AppendBounded(path, sizeof path, record.name[0] != '\0' ? record.name : "BADREC");
    if (record.tailOffset != 0) {
      char tail[kTailReadSize];
      ReadTailAt(record.tailOffset, tail);
      AppendBounded(path, sizeof path, tail);
    }
    std::memcpy(entry->name, path, sizeof path);
  }
  return 0;
}

int32_t SeekEntry(EntryBuffer* entry, char* displayText) {
  if (TableIsEmpty()) return 0;
  os::MutexLock lock(&historyDatabase.databaseMutex);
  int found = FindEntry(entry);
  ShowSlot(historyDatabase.foundPosition, entry, displayText);
  return found ? 1 : -1;
}

int32_t NextEntry(EntryBuffer* entry, char* displayText) {
  return StepTo(static_cast<int64_t>(entry->cursor) + 1, entry, displayText);
}

int32_t PreviousEntry(EntryBuffer* entry, char* displayText) {
  return StepTo(static_cast<int64_t>(entry->cursor) - 1, entry, displayText);
}
