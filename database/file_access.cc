// Positioned whole-block reads and writes and path joining.
#include "database/file_access.h"

#include <cstring>

#include "database/delete_journal.h"
#include "database/message_ids.h"
#include "database/records.h"
#include "database/resequence.h"

namespace {
// The most bytes asked of one Read call, 1 MiB; a 2.5 MiB request goes out as pieces of 1, 1 and
// 0.5 MiB.
constexpr uint32_t kReadPiece = 1u << 20;
}  // namespace

// Reaching the end of the file early is not a failure: `done` gets the bytes that came from the
// file. On false it stays 0, though `bytes` may already be partly overwritten.
bool ReadBlockAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size,
                 uint32_t* done) {
  *done = 0;
  if (!file.Seek(offset)) return false;
  uint32_t total = 0;
  while (total < size) {
    uint32_t piece = size - total < kReadPiece ? size - total : kReadPiece;
    uint32_t got = 0;
    if (!file.Read(bytes + total, piece, &got)) return false;
    if (got == 0) break;
    total += got;
  }
  // The zeroed tail keeps a short read from leaving stale buffer contents that could pass for file
  // data.
  if (total < size) std::memset(bytes + total, 0, size - total);
  *done = total;
  return true;
}

FileBytes::Result FileBytes::Load(os::File& file, uint32_t size, bool readingAll) {
  Release();
  if (!view_.Map(file, size, readingAll)) {
    // One byte more, so that even an empty file gives bytes to point at.
    if (!block_.Allocate(static_cast<size_t>(size) + 1)) return Result::kNoMemory;
    uint32_t done = 0;
    if (size > 0 &&
        !ReadBlockAt(file, 0, reinterpret_cast<unsigned char*>(block_.Data()), size, &done)) {
      block_.Free();
      return Result::kReadFailed;
    }
  }
  size_ = size;
  loaded_ = true;
  return Result::kDone;
}

void FileBytes::Release() {
  view_.Unmap();
  block_.Free();
  size_ = 0;
  loaded_ = false;
}

bool ReadAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size) {
  uint32_t done = 0;
  return ReadBlockAt(file, offset, bytes, size, &done);
}

bool WriteAt(os::File& file, uint32_t offset, const unsigned char* bytes, uint32_t size) {
  return file.Seek(offset) && file.Write(bytes, size);
}

// A missing index is no error: the result is 0 with a count of 0 and `index` not opened. After a
// successful read `index` stays open for the caller.
int32_t ReadStoredCount(const char* indexPath, os::Share share, os::File* index, int32_t* count) {
  *count = 0;
  if (!os::OpenExistingFile(indexPath, share, index)) {
    return os::FileExists(indexPath) ? kIndexOpenError : 0;
  }
  unsigned char bytes[4] = {};
  uint32_t done = 0;
  if (!index->Seek(0) || !index->Read(bytes, sizeof bytes, &done)) return kIndexAccessError;
  *count = DecodeInt32(bytes);
  return 0;
}

bool JoinPath(char* out, const char* directory, const char* name) {
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  // The total must stay below kMaxPath, leaving a byte for the NUL; on false `out` is untouched.
  if (directoryLength + 1 + nameLength >= static_cast<size_t>(os::kMaxPath)) return false;
  std::memcpy(out, directory, directoryLength);
  out[directoryLength] = '\\';
  std::memcpy(out + directoryLength + 1, name, nameLength + 1);
  return true;
}

void DriveRootOf(const char* path, char root[4]) {
  // Testing path[0] first keeps an empty path from being read past its NUL. "D:\games" gives
  // "D:\", while a path without a drive letter gives "\".
  if (path[0] != '\0' && path[1] == ':') {
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = '\0';
  } else {
    root[0] = '\\';
    root[1] = '\0';
  }
}

// Stops at the first path that is too long, leaving the later ones unset.
bool FormHistoryPaths(const char* home, HistoryPaths* paths) {
  return JoinPath(paths->data, home, "compfile.dat") &&
         JoinPath(paths->index, home, "compfile.idx") &&
         JoinPath(paths->extend, home, "compfile.ext") &&
         JoinPath(paths->dir, home, "compfile.dir") && JoinPath(paths->mis, home, "compfile.mis") &&
         JoinPath(paths->scratchData, home, "compfile.tmp") &&
         JoinPath(paths->scratchStats, home, "misfile.tmp") &&
         JoinPath(paths->marker, home, kResequenceMarkerName) &&
         JoinPath(paths->deleteJournal, home, kDeleteJournalName);
}
