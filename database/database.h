// The history database: the one open HistoryDatabase of the process and every
// operation on it. Callers are the dialogs (user-interface thread) and the
// Mole (its own thread); the locking rules are stated per operation.
//
// File errors are reported by the operations themselves through
// os::ShowMessage with the owner window their caller passed, and a small
// status code is returned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "database/message_ids.h"
#include "database/records.h"
#include "platform/os.h"

// The caller's block through which a name goes in and an entry's data come back.
struct EntryBuffer {
  char name[257];
  char ext[4];
  char date[9];
  int32_t cursor;
  int32_t recordIndex;
  uint8_t locationClass;
};

// The locationClass of an entry: what is known of the drive its directory is on.
constexpr uint8_t kNoKnownLocation = 0;
constexpr uint8_t kNotFixedDisk = 1;
constexpr uint8_t kFixedDisk = 2;

// Room for 255 characters and a NUL: what browsing writes.
constexpr int kDisplayTextSize = 256;

struct NameTableEntry {
  char name[9];
  int32_t recordIndex;
  uint8_t hasTail;
  uint8_t locationClass;
};

constexpr int32_t kTableGrowth = 50;

// Test-only observation of the name table's work: each FindEntry probe, each
// comparison of the sort (the two slots compared), and the bytes the sort's
// name keys took. Null in the program.
struct NameTableObserver {
  void* context = nullptr;
  void (*probed)(void* context, int32_t slot) = nullptr;
  void (*compared)(void* context, int32_t lowerSlot, int32_t upperSlot) = nullptr;
  void (*sortKeysMade)(void* context, size_t bytes) = nullptr;
};

// Drive types, each asked once: GetDriveTypeA is slow enough (well over half
// a millisecond under Wine) that asking it per record or per add dominates.
class DriveTypeCache {
 public:
  // The type of the drive of `directory` (its root; the current drive when
  // it has no drive part).
  os::DriveType TypeOf(const char* directory);
  // The same, with a type asked earlier trusted only while the drive still
  // answers (a cheap call); otherwise the type is asked afresh. For callers
  // that keep the cache while drives may come and go (a batch of adds).
  os::DriveType ConfirmedTypeOf(const char* directory);
  void Forget();

 private:
  bool known_[257] = {};
  os::DriveType types_[257] = {};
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
  uint32_t cellCount = 0;            // a power of two, or 0 with no index
  int32_t nextCapacity = 0;
  int32_t base = 0;     // the first slot covered (orderedCount when built)
  int32_t covered = 0;  // slots base .. covered - 1 are chained
  uint32_t generation = 0;
  bool built = false;
};

// The open group of adds: compfile.add open, the count its header names
// (forced onto the disk with every record below it) and where its next
// entry goes.
struct AddGroup {
  os::File log;
  int32_t base = 0;
  int32_t entries = 0;
  uint32_t end = 0;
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

  NameTableEntry* NameTable() { return reinterpret_cast<NameTableEntry*>(nameTableBlock.Data()); }
};

// The process-wide database, owned by this subsystem.
extern HistoryDatabase historyDatabase;

// ---- Opening and closing (user-interface thread, Mole not running) ----

// 0 when open, else the string-table id of the failure: kDataOpenError,
// kIndexOpenError, kExtendOpenError, kMisAccessError, kIndexAccessError,
// kDirAccessError or kMemoryAllocateFailed.
int32_t OpenDatabase(const char* homeDirectory);
// Loads the history as OpenDatabase would, through read-only shared handles,
// writing nothing: the repairs of a damaged history are made in memory only,
// no missing file is created and no interrupted operation is completed (the
// caller checks for those first). The same results as OpenDatabase; a missing
// file fails as its open would.
int32_t OpenDatabaseReadOnly(const char* homeDirectory);
// Releases only what is held; safe twice and after a failed open.
void CloseDatabase();
int32_t GetEntryCount();
os::NamedMutex* GetDatabaseMutex();
// The locationClass of a record whose dirOffset is not 0.
uint8_t ClassifyLocation(const HistoryRecord& record);
// The same with the drive types of `cache` (asked afresh without one).
uint8_t ClassifyLocationWith(const HistoryRecord& record, DriveTypeCache* cache);
// The same with the cache's types confirmed (DriveTypeCache::ConfirmedTypeOf).
uint8_t ClassifyLocationConfirmed(const HistoryRecord& record, DriveTypeCache* cache);

// ---- Name table (every lookup rests on its order) ----

// Caller holds the mutex or the Mole is not running.
void SortNameTable();
// The same order after a batch of adds, whose slots follow the ordered ones
// (orderedCount): a small batch is sorted alone and merged in.
void SortAfterAdds();
// Whether slots 0 .. entryCount - 1 already stand in name order, so that the
// sort would move nothing (one comparison per neighbouring pair).
bool NameTableIsInOrder();
// 1 found, 0 not found; sets foundPosition. Caller holds the mutex.
int FindEntry(EntryBuffer* entry);
// The duplicate test of an add with `remaining` adds of its batch to come:
// FindEntry's answer, found through the index of the ordered slots where
// that index gives it. Leaves foundPosition unspecified when nothing is
// found. Caller holds the mutex.
int FindEntryForAdd(EntryBuffer* entry, int32_t remaining);
// Reads the tail of a long name into `tail` (kTailReadSize bytes, NUL-ended);
// returns the bytes read of the tail, 0 when the record or tail read no bytes.
uint32_t ReadTail(const NameTableEntry& entry, char* tail);

// Every change to the arrangement of the NameTable's slots says so here.
inline void NoteSlotsMoved(bool sorted) {
  ++historyDatabase.slotsGeneration;
  historyDatabase.tableSorted = sorted;
}

// Called by an add once slot `position`, appended at the end of the table,
// holds its name: keeps the batch's index of appended slots in step.
void NoteSlotAppended(int32_t position);

// These take the database mutex.
int32_t GetRecordIndex(EntryBuffer* entry);
void SetLocationClass(EntryBuffer* entry, uint8_t locationClass);
int32_t ReadEntry(EntryBuffer* entry);
int32_t SeekEntry(EntryBuffer* entry, char* displayText);
int32_t NextEntry(EntryBuffer* entry, char* displayText);
int32_t PreviousEntry(EntryBuffer* entry, char* displayText);

// ---- Directory table (caller holds the mutex) ----

// The directory string a non-zero dirOffset designates; "" for an offset that
// designates no string.
const char* ResolveDirectory(int32_t dirOffset);
// The stored offset of `directory` (-1 or positive), appending it when new;
// 0 when it could not be added (then neither the table nor the file changed).
int32_t InternDirectory(const char* directory);

bool ReadDirectoryFileEnd(os::File* file, DirectoryFileEnd* end);
// Cuts compfile.dir at its first Ctrl-Z, where every reader already ends it,
// so that the directories interned later can be read back; `end` receives
// how the file ends then. False when that is not known.
bool CutDirectoryFileAtEndOfText(const char* dirPath, DirectoryFileEnd* end);
// Forgets the index of the DirectoryTable (when the table goes).
void ForgetDirectoryIndex();

// ---- Reading stored records ----

// The record as every reader takes it: a damaged one (first byte 0x80 or
// above) reads as "BADREC", "XXX", "00/00/00" with both offsets 0; otherwise
// the bytes as stored with the name ended at byte 8. ext and date are not
// re-terminated, so encoding the result gives back the stored bytes (apart
// from byte 8); readers that copy them out must bound the copy.
void DecodeStoredRecord(const unsigned char in[kHistoryRecordSize], HistoryRecord* record);
// Reads record `recordIndex` of compfile.dat through the database's handle,
// decoded as above. Missing bytes of a short last record read as zeros.
// Returns the bytes read (0 when nothing could be read; then the record is
// all zeros).
uint32_t ReadStoredRecord(int32_t recordIndex, HistoryRecord* record);

// ---- The file an entry stands for (takes the mutex to read the entry) ----

enum class EntryFileResult {
  kFound,        // the path names the entry's file
  kNoEntry,      // no entry has that name
  kNoDirectory,  // the entry has no directory, so names no file
  kNotThere,     // no file of its directory maps to the entry
  kSeveral,      // several do, and not exactly one of them has the recorded size
  kUnreadable,   // the directory or the entry's record could not be read
};
// The full path of the file that the entry of full name `name` (a display
// text) stands for: the one file of its directory whose name, or 8.3 name,
// maps to the entry's name and extension (IsFileOfEntry); of several, the
// one of the size compfile.mis records. `path` (os::kMaxPath bytes) is empty
// unless kFound.
EntryFileResult FindEntryFile(const char* name, char* path);

// ---- Changing the history ----

// 0 added, 1 already in the history, 2 failed (message shown). Takes the mutex.
int32_t AddEntry(os::WindowHandle owner, EntryBuffer* entry, const char* directory,
                 int32_t remaining);
// 0 deleted, 1 not deleted, kDeleteLeftDatabaseClosed: not deleted and the
// database could not be reopened after a failure part-way (its message was
// shown; the database is closed). Only while the Mole is stopped.
constexpr int32_t kDeleteLeftDatabaseClosed = 2;
int32_t DeleteEntry(os::WindowHandle owner, EntryBuffer* entry);
// 0 empty history, 1 otherwise. Only while the Mole is stopped; the caller
// closes and reopens the database afterwards.
int32_t ResequenceDatabase(os::WindowHandle owner, const char* homeDirectory);
