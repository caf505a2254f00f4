// Finding entries by wildcard pattern. No name that can be recorded holds "*"
// or "?", so a text holding either is a pattern: "*" stands for any run of
// characters, "?" for exactly one, matched without regard to case (as the
// ANSI code page pairs its letters, os::AnsiUpperCaseTable) against an
// entry's whole name (name and tail).
//
// A pattern is split as a file's name is stored (stored_name.h): at its first
// dot, and the part after it cut to three characters as an add cuts an
// extension, so "*.JPEG" finds PHOTO.JPE (photo.jpeg) and "*.TAR.GZ" finds
// BACKUP.TAR. An empty part before the dot stands for any name (".JP?").
//
// Matching works on a NameSnapshot: every entry's full name and extension,
// upper-cased as they are read, in one pass over compfile.dat while the table
// cannot change (a Search dialog's lifetime), so a keystroke reads no file but
// for the few entries it shows.
#pragma once

#include <cstdint>

#include "database/database.h"
#include "platform/os.h"

// True when `text` holds "*" or "?".
bool IsNamePattern(const char* text);

constexpr int kPatternSize = 256;

struct NamePattern {
  char name[kPatternSize];  // matched against the full name
  char ext[kPatternSize];   // matched against the extension when hasExt
  bool hasExt;
};

// Upper-cases `text` (ANSI code page) and splits it as a stored name is split.
void FormNamePattern(const char* text, NamePattern* pattern);

// Whether all of `text` matches `pattern` ("*" any run, "?" one character),
// ignoring case as the ANSI code page has it.
bool MatchWildcards(const char* pattern, const char* text);
bool MatchesNamePattern(const NamePattern& pattern, const char* fullName, const char* ext);

// A pattern prepared for matching many texts that are already in upper case:
// the shapes people type most ("*WORD*", "WORD*", "*.EXT") go straight to a
// substring, prefix or suffix test.
class CompiledWildcards {
 public:
  // `pattern` upper case, as FormNamePattern leaves it.
  void Compile(const char* pattern);
  bool Matches(const char* upperText, size_t length) const;
  // The longest run of the pattern without "*" or "?": every matching text
  // holds it, so a scan for it finds every candidate. Empty for none.
  const char* Anchor() const { return anchor_; }
  size_t AnchorLength() const { return anchorLength_; }
  // Whether every text that holds the anchor matches ("*WORD*").
  bool AnchorIsEnough() const { return shape_ == Shape::kContains; }
  // Whether a match begins with the whole anchor ("WORD*", "WORD"): then
  // each text's start is the one place to look.
  bool AnchoredAtStart() const { return shape_ == Shape::kPrefix || shape_ == Shape::kExact; }

 private:
  enum class Shape { kAny, kExact, kPrefix, kSuffix, kContains, kGeneral };
  Shape shape_ = Shape::kAny;
  const char* pattern_ = "";
  char literal_[kPatternSize] = {};
  size_t literalLength_ = 0;
  char anchor_[kPatternSize] = {};
  size_t anchorLength_ = 0;
};

class NameSnapshot {
 public:
  NameSnapshot() = default;
  NameSnapshot(const NameSnapshot&) = delete;
  NameSnapshot& operator=(const NameSnapshot&) = delete;

  // Copies every entry of the open database under the database mutex. False
  // when memory or a read of compfile.dat or compfile.ext fails.
  bool Take();
  void Release();
  bool IsTaken() const { return taken_; }

  int32_t Count() const { return count_; }
  // The full name (name and tail) and extension of the entry in name-table
  // slot `slot` (0 .. Count() - 1) as stored, in their own case: read again
  // from compfile.dat, since only the upper-case copy that patterns match is
  // kept. False when that read fails.
  bool ReadName(int32_t slot, char fullName[kDisplayTextSize], char ext[4]) const;
  int32_t RecordIndex(int32_t slot) const;

  // Marks the slots that match `pattern` and returns how many there are; the
  // marks stand until the next call.
  int32_t MarkMatches(const NamePattern& pattern) const;
  // Up to `most` marked slots after `slot` (-1: from the first) in name
  // order, or before it nearest first, into `slots`; returns how many.
  int32_t NextMatches(int32_t slot, int32_t most, int32_t* slots) const;
  int32_t PreviousMatches(int32_t slot, int32_t most, int32_t* slots) const;
  // Writes the slots that match, in name order, into `matches` (room for
  // Count() slots); returns how many.
  int32_t FindMatches(const NamePattern& pattern, int32_t* matches) const;

 private:
  // The entries are held in the order of their records, as compfile.dat is
  // read in one pass; the slots find theirs through `records_`, and a match
  // goes back to its slot through `slots_`.
  uint32_t OffsetOf(int32_t record) const;
  // Reads the first `records` records of compfile.dat in order into the
  // upper-case copy; false when a read or memory fails.
  bool FoldNames(os::File* dataFile, uint32_t records);

  os::MemoryBlock extend_;     // compfile.ext as read, for the tails
  uint32_t extendSize_ = 0;
  os::MemoryBlock upper_;      // each full name upper-cased and its NUL, record after record
  os::MemoryBlock upperBack_;  // the same for records frontEnd_ on, when folded apart
  uint32_t frontEnd_ = 0;      // the first record whose name is in upperBack_, else Count()
  size_t frontBytes_ = 0;      // where the names in upper_ end
  os::MemoryBlock offsets_;    // uint32_t per record, and two more: where its name starts
  os::MemoryBlock upperExts_;  // 4 bytes per record, upper-cased
  os::MemoryBlock records_;    // int32_t per slot: its recordIndex (count_ for none)
  os::MemoryBlock slots_;      // int32_t per record: its slot
  mutable os::MemoryBlock marks_;  // a byte per slot, for putting matches in name order
  int32_t count_ = 0;
  bool taken_ = false;
};

// The locationClass now held by name-table slot `slot`; takes the mutex.
uint8_t LocationClassOfSlot(int32_t slot);
