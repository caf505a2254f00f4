// The log of a group of adds. An add writes its tail, record and statistics
// without forcing them onto the disk, which costs far more than the add;
// instead each add is also logged, whole, in compfile.add, and once per
// group of adds (kAddsPerGroup, and at the end of every batch) the files
// are forced onto the disk and only then the count that commits the group
// is written and forced.
//
// A kill keeps what was written, log included: the next open finds every
// add since the group began in the log, writes it again and sets the count
// after it. A power loss
// may keep any part of what was not forced: the log's header and each entry
// carry a checksum, and entries count only in their order from the header's
// count on, so the next open writes again the adds whose entries are whole,
// sets the count after the last of them and drops the rest: a power loss
// loses at most the adds since the group began, and a count that reached
// the disk before its record never makes an entry of what lay there.
//
// compfile.add: a header ("KADD", the count every record below which is on
// the disk, a checksum), then the entries of the group: "KAE1", the
// record's place, the record (30 bytes), its statistics (16), the tail's
// length (4) and bytes, a checksum over the header's count and everything
// of the entry before it. A group is closed by forcing the history's files
// onto the disk and then rewriting the header with the new count, which
// makes every entry after it stale.
//
// Not safe across threads: callers hold DatabaseMutex, or run while the Mole
// is stopped.
#pragma once

#include <cstdint>

constexpr char kAddLogName[] = "compfile.add";
constexpr int32_t kAddsPerGroup = 512;

// Logs the add just written at `position`: its record and statistics as
// stored and its tail (tailSize bytes with the NUL, or none). Opens the
// group first. 0 or the id of the failure.
int LogAdd(int32_t position, const unsigned char* record, const unsigned char* stats,
           const char* tail, uint32_t tailSize);
// Closes the group when it is full or the batch ends (`remaining` 0 or
// less). Unchecked: a group that cannot close stays open, and the next add
// or close tries again.
void CloseAddGroupNowAndThen(int32_t remaining);
// Forces every add onto the disk and closes the group; false when that
// fails. Called before anything else changes the files (a delete, a
// resequencing) and when the database closes.
bool CloseAddGroup();
// After an add that could not be logged, whose files were forced onto the
// disk before its count: forces the count too and starts the group there.
// Unchecked: should it fail, the next open takes the count back to the
// group's start, losing such adds but never making a wrong entry.
void RebaseAddLog(int32_t count);
// At the database's close: closes the group and removes the log.
void EndAddLog();

// Called by OpenDatabase before anything is loaded: writes again the adds
// of a group whose log holds them. 0 or the id of a failure (the open then
// fails with it, and the log stays for the next attempt).
int32_t CompleteLoggedAdds(const char* homeDirectory);
