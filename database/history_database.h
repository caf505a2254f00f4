// The one open HistoryDatabase of the process and the structures only the
// database's own files use to keep it: the index of the DirectoryTable, the
// indexes of the NameTable's slots, what a batch of adds keeps between its
// adds, and how compfile.dir ends. Included by database/ and by the tests
// and benchmarks that look inside; every other caller goes through
// database/database.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "database/add_log.h"
#include "database/database.h"
#include "platform/os.h"

// Test-only observation of the name table's work: each FindEntry probe, each
// comparison of the sort (the two slots compared), and the bytes the sort's
// name keys took. Null in the program.
struct NameTableObserver {
  void* context = nullptr;
  void (*probed)(void* context, int32_t slot) = nullptr;
  void (*compared)(void* context, int32_t lowerSlot, int32_t upperSlot) = nullptr;
  void (*sortKeysMade)(void* context, size_t bytes) = nullptr;
  // The most memory that ranking the tails of names alike in their first
  // eight characters took in a sort (called only when there were such).
  void (*tailsRanked)(void* context, size_t bytes) = nullptr;
};

// The names in the directory a batch of adds comes from, listed once by its
// first add: each as the disk spells it, by its name in ASCII upper case
// (name "." extension), so that each add asks the file system for its own
// file by the disk's spelling (cheap) rather than by the batch's upper case
// (a search of the directory under Wine). Only names that a search for them
// would match alone are held; a name that several entries share up to case
// is held empty, and its adds look for it themselves.
struct BatchListing {
  bool wanted = false;    // this batch is long enough to list its directory
  std::string directory;  // the directory listed (or tried), as the adds give it
  bool listed = false;    // `names` holds that directory's listing
  bool missing = false;   // the directory was not there when it was tried
  std::unordered_map<std::string, std::string> names;
  void Forget() {
    wanted = false;
    directory.clear();
    listed = false;
    missing = false;
    std::unordered_map<std::string, std::string>().swap(names);
  }
};

// How compfile.dir ends as its readers read it: carriage returns are dropped
// and a Ctrl-Z ends the text, so a file ending in "\r\n\r" has no line left
// open, and nothing after a Ctrl-Z can ever be read back.
struct DirectoryFileEnd {
  uint32_t size = 0;
  uint32_t textEnd = 0;         // where the first Ctrl-Z lies, else `size`
  bool endsWithLineEnd = true;  // the last character read is a line feed, or none
  bool holdsEndOfText = false;  // a Ctrl-Z lies at textEnd
  char lastByte = '\0';         // the file's last byte, when it has one
};

// The DirectoryTable's strings by a hash of their bytes: each slot holds a
// string's offset + 1 (0 when free). It covers the strings in the first
// `coveredBytes` bytes of the table and takes in the rest at the next lookup,
// so an append cannot leave it behind; the first of equal strings wins, as
// in a walk through the table.
struct DirectoryIndex {
  std::unique_ptr<uint32_t[]> slots;
  uint32_t slotCount = 0;  // a power of two, or 0 with no index
  int32_t strings = 0;     // strings held
  int32_t coveredBytes = 0;
};

// The NameTable's slots by a hash of their stored name (the first eight
// bytes): each cell holds a slot + 1 (0 when free), with kNameShared set when
// more than one slot holds that name. Built for one arrangement of the slots
// (`generation`) and only for a sorted table; any other arrangement builds it
// afresh at its next use.
struct NameIndex {
  static constexpr uint32_t kNameShared = 0x80000000u;
  std::unique_ptr<uint32_t[]> cells;
  uint32_t cellCount = 0;  // a power of two, or 0 with no index
  uint32_t generation = 0;
  int32_t covered = 0;  // slots 0 .. covered - 1 are indexed
  bool built = false;
};

// The slots a batch of adds has appended after the ordered ones
// (orderedCount .. entryCount - 1), chained by the bytes of their stored
// names so that the duplicate test of the next add looks only at slots of
// the same name. Kept in step by each append (NoteSlotAppended); any other
// change to the slots (`generation`) builds it afresh at its next use.
struct AppendedNameIndex {
  std::unique_ptr<int32_t[]> heads;  // cellCount chains: the last slot + 1, or 0
  std::unique_ptr<int32_t[]> next;   // per covered slot: the slot before it + 1, or 0
  // Per covered slot: the hash of its full name, so that growing the cells
  // reads no tail again.
  std::unique_ptr<uint32_t[]> hashes;
  uint32_t cellCount = 0;            // a power of two, or 0 with no index
  int32_t nextCapacity = 0;
  int32_t base = 0;     // the first slot covered (orderedCount when built)
  int32_t covered = 0;  // slots base .. covered - 1 are chained
  uint32_t generation = 0;
  bool built = false;
};

// The open log of adds: compfile.add open, the count its header names
// (forced onto the disk with every record below it), the entries after it,
// how many of them are committed (the log forced, the count written) and
// where the next entry goes.
struct AddGroup {
  os::File log;
  int32_t base = 0;
  int32_t entries = 0;
  int32_t committed = 0;
  uint32_t end = 0;
  // When the group was opened or last committed (os::TickMilliseconds).
  uint32_t committedAt = 0;
  bool open = false;
};

struct HistoryDatabase {
  os::File dataFile;                    // compfile.dat
  os::File indexFile;                   // compfile.idx
  os::File extendFile;                  // compfile.ext
  os::File misFile;                     // compfile.mis
  os::MemoryBlock nameTableBlock;       // tableCapacity NameTableEntry slots
  os::MemoryBlock directoryTableBlock;  // lines of compfile.dir, each NUL-ended
  os::NamedMutex databaseMutex;         // "single thread functions"
  // Read without the lock by the quick empty-history returns (and by the
  // Mole's count), written under it: atomic so those reads are well defined.
  std::atomic<int32_t> entryCount{0};
  int32_t tableCapacity = 0;
  int32_t directoryCount = 0;
  int32_t directoryBytes = 0;
  int32_t extendFileEnd = 0;
  int32_t foundPosition = 0;
  // Slots 0 .. orderedCount - 1 stand in name order; the ones after were
  // appended by a batch of adds that has not sorted yet.
  int32_t orderedCount = 0;
  char dirFilePath[os::kMaxPath] = {};
  DirectoryIndex directoryIndex;
  NameIndex nameIndex;
  AppendedNameIndex appendedIndex;
  // Moved on by everything that moves, adds or removes NameTable slots.
  uint32_t slotsGeneration = 0;
  bool tableSorted = false;  // slots 0 to entryCount - 1 are in name order
  // How compfile.dir ends, learned at the load and kept by every append;
  // read again when not known or when the file's size is not the one kept.
  DirectoryFileEnd dirFileEnd;
  bool dirFileEndKnown = false;
  // Lines appended without being forced onto the disk (by the Mole's drive
  // scan, which forces a batch of them at once), from table offset
  // unforcedDirectoryStart on; no record may name them until they are.
  bool directoryLinesUnforced = false;
  int32_t unforcedDirectoryStart = 0;
  // compfile.dir, held open from an append whose line is unforced until the
  // flush that forces it.
  os::File unforcedDirFile;
  // A batch of adds comes from one directory: its drive types are asked by
  // its first add and kept until its last.
  DriveTypeCache batchDriveTypes;
  BatchListing batchListing;
  // The drive letters (bit 0 for A) whose identity the batch has already
  // seen to in the drives file (drive_identities.h).
  uint32_t batchDriveLettersSeen = 0;
  bool addBatchInProgress = false;
  // The adds since their files were last forced onto the disk, logged in
  // compfile.add (add_log.h).
  AddGroup addGroup;
  bool isOpen = false;
  // Opened by OpenDatabaseReadOnly: every file read-only, no repair written.
  bool readOnly = false;
  // Left alone by opening and closing, so a test can watch the load's sort.
  const NameTableObserver* observer = nullptr;
  // The least time between two commits of a group of adds (add_log.h); left
  // alone by opening and closing, so a test can commit by count alone.
  uint32_t addGroupMilliseconds = kAddGroupMilliseconds;

  NameTableEntry* NameTable() { return reinterpret_cast<NameTableEntry*>(nameTableBlock.Data()); }
};

// The process-wide database, owned by this subsystem.
extern HistoryDatabase historyDatabase;

// Every change to the arrangement of the NameTable's slots says so here.
inline void NoteSlotsMoved(bool sorted) {
  ++historyDatabase.slotsGeneration;
  historyDatabase.tableSorted = sorted;
}

// Called by an add once slot `position`, appended at the end of the table,
// holds its name: keeps the batch's index of appended slots in step.
void NoteSlotAppended(int32_t position);

bool ReadDirectoryFileEnd(os::File* file, DirectoryFileEnd* end);
// Cuts compfile.dir at its first Ctrl-Z, where every reader already ends it,
// so that the directories interned later can be read back; `end` receives
// how the file ends then. False when that is not known.
bool CutDirectoryFileAtEndOfText(const char* dirPath, DirectoryFileEnd* end);
// Forgets the index of the DirectoryTable (when the table goes).
void ForgetDirectoryIndex();
