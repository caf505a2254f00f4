// The log of a batch of adds. An add writes its tail, record and statistics
// without forcing them onto the disk, which costs far more than the add;
// instead each add is also logged, whole, in compfile.add. Once per group
// of adds (at least kAddsPerGroup, and at least kAddGroupMilliseconds
// after the last commit) only the log is forced onto the disk, and then
// the count after the group is written: the group is committed, though its
// records may not be on the disk yet, because the log holds them. At the
// end of every batch, and when the log holds kAddsPerLog adds, the log is
// retired: the history's files are forced onto the disk, then the count,
// and only then the header is rewritten with it, which makes every entry
// after it stale. Forcing the log alone is one forced write per group
// where forcing the history is four.
//
// A kill keeps what was written, log included: the next open finds every
// add since the log was last retired, writes it again and sets the count
// after it. A power loss may keep any part of what was not forced: the
// log's header and each entry carry a checksum, and entries count only in
// their order from the header's count on, so the next open writes again
// the adds whose entries are whole, sets the count after the last of them
// and drops the rest: a power loss loses at most the adds since the last
// group, and a count never reaches the disk before the entries of its
// adds, so it never makes an entry of what lay there.
//
// compfile.add: a header ("KADD", the count every record below which is on
// the disk, a checksum), then the entries: "KAE1", the record's place, the
// record (30 bytes), its statistics (16), the tail's length (4) and bytes,
// a checksum over the header's count and everything of the entry before
// it. A log written when it was retired with each group reads the same.
//
// Not safe across threads: callers hold DatabaseMutex, or run while the Mole
// is stopped.
#pragma once

#include <cstdint>

constexpr char kAddLogName[] = "compfile.add";
constexpr int32_t kAddsPerGroup = 512;
// A group is committed only once this long has passed since the last
// commit: a fast batch then forces its log a few times a second instead of
// once per group, and a power loss still loses only its last moments.
constexpr uint32_t kAddGroupMilliseconds = 100;
// The most adds a log holds before it is retired (a whole number of groups).
constexpr int32_t kAddsPerLog = 32 * kAddsPerGroup;

// Logs the add just written at `position`: its record and statistics as
// stored and its tail (tailSize bytes with the NUL, or none). Opens the
// group first. 0 or the id of the failure.
int LogAdd(int32_t position, const unsigned char* record, const unsigned char* stats,
           const char* tail, uint32_t tailSize);
// Commits the group when it is full, and retires the log when it is full or
// the batch ends (`remaining` 0 or less). Unchecked: a group that cannot be
// committed or a log that cannot be retired stays as it is, and the next
// add or close tries again.
void CloseAddGroupNowAndThen(int32_t remaining);
// Forces every add onto the disk and retires the log; false when that
// fails. Called before anything else changes the files (a delete, a
// resequencing) and when the database closes.
bool CloseAddGroup();
// After an add that could not be logged, whose files were forced onto the
// disk before its count: forces the history's files and the count too and
// starts the log there.
// Unchecked: should it fail, the next open takes the count back to the
// group's start, losing such adds but never making a wrong entry.
void RebaseAddLog(int32_t count);
// At the database's close: closes the group and removes the log.
void EndAddLog();

// Called by OpenDatabase before anything is loaded: writes again the adds
// of a group whose log holds them. 0 or the id of a failure (the open then
// fails with it, and the log stays for the next attempt).
int32_t CompleteLoggedAdds(const char* homeDirectory);
