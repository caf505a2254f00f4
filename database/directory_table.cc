// The DirectoryTable: each distinct directory string once, in memory and as
// one line of compfile.dir, designated in records by its offset.
#include <cstring>

#include "database/database.h"

namespace {

// What reads back from compfile.dir as exactly this one line: no longer than
// a path, and free of the bytes that end a line or the file.
bool FitsOnOneLine(const char* directory, size_t length) {
  if (length > static_cast<size_t>(os::kMaxPath - 1)) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = directory[i];
    if (c == '\n' || c == '\r' || c == '\x1A') return false;
  }
  return true;
}

// The stored offset of the string with the same bytes, or 0. The platform
// comparison calls some different texts equal (a soft hyphen weighs nothing);
// two such directories are two places on the disk.
int32_t FindDirectory(const char* directory) {
  HistoryDatabase& db = historyDatabase;
  if (db.directoryCount <= 0 || !db.directoryTableBlock.IsAllocated()) return 0;
  const char* table = db.directoryTableBlock.Data();
  int32_t offset = 0;
  for (int32_t i = 0; i < db.directoryCount && offset < db.directoryBytes; ++i) {
    const char* candidate = table + offset;
    if (std::strcmp(candidate, directory) == 0) return EncodeOffset(offset);
    // The table's last byte is always a NUL, so this stays inside it.
    offset += static_cast<int32_t>(std::strlen(candidate)) + 1;
  }
  return 0;
}

// Appends the line as a text stream would (CR LF after it). A last line that
// lacks its line end is ended first: otherwise the new string would join it
// and the next load would see one line where the table holds two. Nothing
// after a Ctrl-Z would ever be read back, so that append fails.
bool AppendDirectoryLine(const char* directory, size_t length) {
  char bytes[2 + os::kMaxPath + 2];
  size_t used = 0;
  os::File dirFile;
  DirectoryFileEnd end;
  if (!os::OpenFile(historyDatabase.dirFilePath, os::Share::kReadWrite, &dirFile) ||
      !ReadDirectoryFileEnd(&dirFile, &end) || end.holdsEndOfText)
    return false;
  if (!end.endsWithLineEnd) {
    bytes[used++] = '\r';
    bytes[used++] = '\n';
  }
  std::memcpy(bytes + used, directory, length);
  used += length;
  bytes[used++] = '\r';
  bytes[used++] = '\n';
  return dirFile.Seek(end.size) && dirFile.Write(bytes, static_cast<uint32_t>(used));
}

}  // namespace

bool ReadDirectoryFileEnd(os::File* file, DirectoryFileEnd* end) {
  *end = DirectoryFileEnd();
  uint32_t size = 0;
  if (!file->SeekToEnd(&size)) return false;
  end->size = size;
  end->textEnd = size;
  char chunk[4096];
  for (uint32_t at = 0; at < size;) {
    uint32_t want = size - at < sizeof chunk ? size - at : static_cast<uint32_t>(sizeof chunk);
    uint32_t done = 0;
    if (!file->Seek(at) || !file->Read(chunk, want, &done) || done == 0) return false;
    for (uint32_t i = 0; i < done; ++i) {
      char c = chunk[i];
      if (c == '\x1A') {
        end->textEnd = at + i;
        end->holdsEndOfText = true;
        return true;
      }
      if (c != '\r') end->endsWithLineEnd = c == '\n';
    }
    at += done;
  }
  return true;
}

// Unchecked: a file that could not be cut takes no appends, as before.
void CutDirectoryFileAtEndOfText(const char* dirPath) {
  os::File dirFile;
  DirectoryFileEnd end;
  if (!os::OpenExistingFile(dirPath, os::Share::kReadWrite, &dirFile) ||
      !ReadDirectoryFileEnd(&dirFile, &end) || !end.holdsEndOfText)
    return;
  dirFile.SetLength(end.textEnd);
}

const char* ResolveDirectory(int32_t dirOffset) {
  const HistoryDatabase& db = historyDatabase;
  int32_t offset = DecodeOffset(dirOffset);
  // An offset at the end of the table (or outside it) designates no string.
  if (!db.directoryTableBlock.IsAllocated() || offset < 0 || offset >= db.directoryBytes)
    return "";
  return db.directoryTableBlock.Data() + offset;
}

// The file is written before the string joins the table, so a failed append
// leaves both as they were: a string only in the table would be handed out
// again, and the next load would shift every later line of the file.
int32_t InternDirectory(const char* directory) {
  HistoryDatabase& db = historyDatabase;
  size_t length = std::strlen(directory);
  if (!FitsOnOneLine(directory, length)) return 0;
  int32_t existing = FindDirectory(directory);
  if (existing != 0) return existing;

  os::MemoryBlock& block = db.directoryTableBlock;
  size_t needed = static_cast<size_t>(db.directoryBytes) + length + 1;
  bool newBlock = !block.IsAllocated();
  if (newBlock ? !block.Allocate(needed) : block.Size() < needed && !block.Resize(needed))
    return 0;
  if (!AppendDirectoryLine(directory, length)) {
    if (newBlock) block.Free();
    return 0;
  }
  int32_t offset = db.directoryBytes;
  std::memcpy(block.Data() + offset, directory, length + 1);
  db.directoryBytes = static_cast<int32_t>(needed);
  ++db.directoryCount;
  return EncodeOffset(offset);
}
