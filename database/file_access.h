// Positioned whole-block reads and writes, path joining and the paths of the
// history files, shared by the database's operations and the Mole.
#pragma once

#include <cstdint>

#include "platform/os.h"

// The size of `records` fixed-size records (also the offset of record
// `records`).
inline uint32_t Bytes(int32_t records, uint32_t recordSize) {
  return static_cast<uint32_t>(records) * recordSize;
}

// The one positioned block reader: reads `size` bytes at `offset` in
// sequential pieces of at most 1 MB, until they are all there or the file
// ends. `*done` receives the bytes read (a short read is no failure); the
// bytes beyond them read as zeros, as the load reads a short last record.
// False when the seek or a read fails.
bool ReadBlockAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size,
                 uint32_t* done);
// The same where only the bytes matter.
bool ReadAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size);
// The first bytes of a file for reading in place: mapped where the system
// can, otherwise read whole into a heap block, where the bytes a short file
// lacks read as zeros, as ReadBlockAt leaves them.
class FileBytes {
 public:
  enum class Result { kDone, kNoMemory, kReadFailed };

  // Takes the first `size` bytes of `file`; `readingAll` as os::FileView has it.
  Result Load(os::File& file, uint32_t size, bool readingAll);
  void Release();
  const unsigned char* Data() const {
    return reinterpret_cast<const unsigned char*>(view_.IsMapped() ? view_.Data() : block_.Data());
  }
  uint32_t Size() const { return size_; }
  bool IsLoaded() const { return loaded_; }

 private:
  os::FileView view_;
  os::MemoryBlock block_;
  uint32_t size_ = 0;
  bool loaded_ = false;
};

// Writes all `size` bytes at `offset`.
bool WriteAt(os::File& file, uint32_t offset, const unsigned char* bytes, uint32_t size);
// Opens the index at `indexPath` into `*index` (shared as `share`) and reads
// the entry count it holds into `*count`, as the load reads it: a missing or
// empty index holds 0, and a short one reads its missing bytes as 0. Returns 0
// or the message id: kIndexOpenError for an index that is there but cannot be
// opened (its count is not known, and 0 would be a guess), kIndexAccessError
// when it cannot be read. The caller decides how long `*index` stays open.
int32_t ReadStoredCount(const char* indexPath, os::Share share, os::File* index, int32_t* count);
// directory + "\\" + name into `out` (os::kMaxPath bytes); false when it
// would not fit.
bool JoinPath(char* out, const char* directory, const char* name);
// The root of the drive part of `path` ("C:\\"), or "\\" (the current drive)
// when it has none.
void DriveRootOf(const char* path, char root[4]);

// The paths of every file of a history, formed from its home directory in
// this one place.
struct HistoryPaths {
  char data[os::kMaxPath];           // compfile.dat
  char index[os::kMaxPath];          // compfile.idx
  char extend[os::kMaxPath];         // compfile.ext
  char dir[os::kMaxPath];            // compfile.dir
  char mis[os::kMaxPath];            // compfile.mis
  char scratchData[os::kMaxPath];    // compfile.tmp, resequencing's copy of compfile.dat
  char scratchStats[os::kMaxPath];   // misfile.tmp, its copy of compfile.mis
  char marker[os::kMaxPath];         // compfile.rsq, resequencing's marker
  char deleteJournal[os::kMaxPath];  // compfile.del
};
// False when a path would not fit (then the home cannot hold the data file).
bool FormHistoryPaths(const char* home, HistoryPaths* paths);
