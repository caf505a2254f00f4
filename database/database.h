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

// Room for 255 characters and a NUL: what browsing writes.
constexpr int kDisplayTextSize = 256;

struct NameTableEntry {
  char name[9];
  int32_t recordIndex;
  uint8_t hasTail;
  uint8_t locationClass;  // 0 no known location, 1 not a fixed disk, 2 fixed disk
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

struct HistoryDatabase {
  os::File dataFile;    // compfile.dat
  os::File indexFile;   // compfile.idx
  os::File extendFile;  // compfile.ext
  os::File misFile;     // compfile.mis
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
  bool isOpen = false;
  // Left alone by opening and closing, so a test can watch the load's sort.
  const NameTableObserver* observer = nullptr;

  NameTableEntry* NameTable() {
    return reinterpret_cast<NameTableEntry*>(nameTableBlock.Data());
  }
};

// The process-wide database, owned by this subsystem.
extern HistoryDatabase historyDatabase;

// ---- Opening and closing (user-interface thread, Mole not running) ----

// 0 when open, else the string-table id of the failure (5, 10, 4, 8, 1, 7, 15).
int32_t OpenDatabase(const char* homeDirectory);
// Releases only what is held; safe twice and after a failed open.
void CloseDatabase();
int32_t GetEntryCount();
os::NamedMutex* GetDatabaseMutex();
// The locationClass of a record whose dirOffset is not 0.
uint8_t ClassifyLocation(const HistoryRecord& record);

// ---- Name table (Part of every lookup) ----

// Caller holds the mutex or the Mole is not running.
void SortNameTable();
// 1 found, 0 not found; sets foundPosition. Caller holds the mutex.
int FindEntry(EntryBuffer* entry);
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
int32_t InternDirectory(const char* directory);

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

// ---- Changing the history ----

// 0 added, 1 already in the history, 2 failed (message shown). Takes the mutex.
int32_t AddEntry(os::WindowHandle owner, EntryBuffer* entry,
                 const char* directory, int32_t remaining);
// 0 deleted, 1 not deleted, kDeleteLeftDatabaseClosed: not deleted and the
// database could not be reopened after a failure part-way (its message was
// shown; the database is closed). Only while the Mole is stopped.
constexpr int32_t kDeleteLeftDatabaseClosed = 2;
int32_t DeleteEntry(os::WindowHandle owner, EntryBuffer* entry);
// 0 empty history, 1 otherwise. Only while the Mole is stopped; the caller
// closes and reopens the database afterwards.
int32_t ResequenceDatabase(os::WindowHandle owner, const char* homeDirectory);
