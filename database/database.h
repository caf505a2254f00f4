// The history database: every operation on the one open HistoryDatabase of
// the process (its layout is database/history_database.h, the database's own). Callers are the dialogs (user-interface thread) and the
// Mole (its own thread); the locking rules are stated per operation.
//
// File errors are reported by the operations themselves through
// os::ShowMessage with the owner window their caller passed, and a small
// status code is returned.
#pragma once

#include <cstddef>
#include <cstdint>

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
// Whether the home's compfile.del holds a deletion that OpenDatabase would
// finish (kPending), read as the open reads the journal, changing nothing: no
// file, an empty one or one of another count hold none.
enum class InterruptedDelete { kNone, kPending, kUnreadable };
InterruptedDelete FindInterruptedDelete(const char* homeDirectory);
// Releases only what is held; safe twice and after a failed open.
void CloseDatabase();
int32_t GetEntryCount();
os::NamedMutex* GetDatabaseMutex();
// The locationClass of an entry whose directory is on a drive of `type`.
uint8_t LocationClassOfDriveType(os::DriveType type);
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
// Its line is on the disk (as far as a flush could put it there) before the
// offset is returned, so a record may name it at once.
int32_t InternDirectory(const char* directory);
// The same without forcing a new line onto the disk: no record may name the
// offset until ForceDirectoryLines has returned true. For a caller that
// interns several directories before it writes the records naming them.
int32_t InternDirectoryUnforced(const char* directory);
// Forces every line appended unforced onto the disk; true when none is left.
bool ForceDirectoryLines();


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
