// A read-only pass over a history's five files for the questions kfind asks:
// compfile.dat, compfile.ext and compfile.mis are mapped into memory where
// the system can (read whole in a few large reads where it cannot), and
// every record is taken as the loader takes it (a damaged record is
// BADREC.XXX, an offset beyond its data designates nothing), but no name
// table is built or sorted: a query walks the stored records and tails in
// place, and only what it selects is put in name order. compfile.dir is read
// whole, never mapped (kestrova.exe may cut it), and its lines are laid out
// as the DirectoryTable only as far as the directories asked for need.
//
// Not shared between threads; the sifts of a large history run on threads
// of their own that only read the mapped bytes. Nothing here changes a byte
// of the history, nor the process's HistoryDatabase.
#pragma once

#include <cstdint>
#include <vector>

#include "database/database.h"
#include "database/file_access.h"
#include "database/pattern.h"
#include "database/records.h"
#include "platform/os.h"

// What a scan knows of one entry, read as the loader and the lookups read it.
struct ScannedEntry {
  char fullName[kDisplayTextSize];  // name and tail
  char ext[4];
  char date[9];                     // as stored, "%m/%d/%y"
  const char* directory;            // "" when it has none; valid while the scan is open
  uint32_t fileSize;
  int32_t creationDate;             // year * 10000 + month * 100 + day, 0 none
  uint8_t locationClass;
};

class TailMarks;

class HistoryScan {
 public:
  HistoryScan() = default;
  HistoryScan(const HistoryScan&) = delete;
  HistoryScan& operator=(const HistoryScan&) = delete;

  // Reads the history in `homeDirectory`. 0, or the string-table id that
  // OpenDatabaseReadOnly returns for the same files.
  int32_t Open(const char* homeDirectory);
  int32_t Count() const { return count_; }

  // Every record (its index in compfile.dat) for which `select` is true, in
  // the file's order; SortInNameOrder puts them in the name table's.
  template <typename Selector>
  void Select(Selector select, std::vector<int32_t>* records) {
    records->clear();
    for (int32_t record = 0; record < count_; ++record) {
      if (select(record)) records->push_back(record);
    }
  }

  // The records whose full name and extension match `pattern`, in the file's order.
  void FindPattern(const NamePattern& pattern, std::vector<int32_t>* records);
  // The records whose full name begins with `prefix`, case folded as
  // patterns fold it.
  void FindPrefix(const char* prefix, std::vector<int32_t>* records);
  // The record the exact lookup (FindEntry) finds for the upper-case
  // `name`: -1 when there is none.
  int32_t FindExact(const char* name) const;

  // The full name of `record` (NUL-ended); its length.
  size_t FullName(int32_t record, char out[kDisplayTextSize]) const;
  // Its directory ("" for none), valid while the scan is open.
  const char* Directory(int32_t record) const;
  // Reads every record's statistics at once, before a question that needs
  // them all; false when compfile.mis cannot be read (StatsFailed). Without
  // it the statistics are read as they are asked for.
  bool ReadAllStats();
  // Whether a read of compfile.mis failed: the sizes and dates given since
  // are zeros that mean nothing.
  bool StatsFailed() const { return statsFailed_; }
  // Its statistics; zeros where compfile.mis holds none.
  uint32_t FileSize(int32_t record) const;
  int32_t CreationDate(int32_t record) const;
  // The date it was recorded, as stored ("%m/%d/%y", NUL-ended).
  void RecordedDate(int32_t record, char out[9]) const;
  uint8_t LocationClass(int32_t record);
  void Read(int32_t record, ScannedEntry* entry);
  // Only what a path needs: the full name, the extension and the directory;
  // the rest of `*entry` zero (its date empty, its locationClass 0).
  void ReadPath(int32_t record, ScannedEntry* entry) const;
  // Puts `records` in the name table's order.
  void SortInNameOrder(std::vector<int32_t>* records) const;

 private:
  // The stored record as the loader repairs it in memory (its directory
  // offset as stored: DesignatesDirectory checks it).
  struct Record {
    char name[9];
    bool hasTail;
    int32_t tailAt;  // where the tail starts in compfile.ext
    int32_t dirOffset;
  };
  void Decode(int32_t record, Record* out) const;
  size_t FoldedFullName(int32_t record, const unsigned char* upper,
                        char out[kDisplayTextSize]) const;
  // The tail of a record with one, as ReadTail reads it: `*length` bytes.
  const char* Tail(const Record& record, size_t* length) const;
  int32_t ReadDirectoryFile(const char* dirPath);
  // Whether a stored dirOffset keeps its directory as the loader checks it
  // (not 0, not beyond the table); `*directory` the string it designates, ""
  // for none. Lays out the lines of compfile.dir as far as it needs.
  bool DesignatesDirectory(int32_t storedOffset, const char** directory) const;
  // Lays out the next line of compfile.dir; false at its end.
  bool LayOutNextLine() const;
  const unsigned char* Bytes(int32_t record) const {
    return data_.Data() + static_cast<uint32_t>(record) * kHistoryRecordSize;
  }
  // One pass over the records for the candidates of an anchored pattern.
  template <typename Verify>
  void FindAnchored(const char* anchor, size_t anchorLength, Verify verify,
                    std::vector<int32_t>* records) const;
  // Marks in `marks` every offset of compfile.ext from which a tail read
  // may hold `anchor` (folded by `upper`); false when it marks none.
  bool MarkTailsHolding(const char* anchor, size_t anchorLength, const unsigned char* upper,
                        TailMarks* marks) const;
  int32_t FindExactSlowly(const char* name) const;
  bool HoldsName(int32_t record, const char* name, size_t length) const;

  // The statistics of `record`; zeros (and false) when they cannot be read.
  bool ReadStats(int32_t record, FileStatsRecord* stats) const;
  // Takes compfile.mis (FileBytes::Load's `readingAll`); false when it cannot.
  bool TakeStats(bool readingAll) const;

  FileBytes data_;               // the first count records of compfile.dat
  FileBytes extend_;             // the whole of compfile.ext
  mutable os::File misFile_;     // positioned reads move its offset
  mutable FileBytes stats_;      // the first count records of compfile.mis, once taken
  mutable bool statsRead_ = false;
  mutable bool statsFailed_ = false;
  os::MemoryBlock dirText_;      // compfile.dir as it lies on the disk
  uint32_t dirTextSize_ = 0;
  // The DirectoryTable, laid out from dirText_ line by line as far as asked.
  mutable os::MemoryBlock directories_;
  mutable uint32_t dirTextRead_ = 0;       // where the next line starts in dirText_
  mutable int32_t directoryBytes_ = 0;     // the table's bytes laid out so far
  mutable bool directoriesComplete_ = false;
  int32_t count_ = 0;
  uint32_t extendSize_ = 0;
  DriveTypeCache driveTypes_;
};
