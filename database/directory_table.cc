// The DirectoryTable: each distinct directory string once, in memory and as
// one line of compfile.dir, designated in records by its offset.
#include <cstring>
#include <new>

#include "database/database.h"
#include "database/history_database.h"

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

uint32_t HashOf(const char* text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (; *text; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
  return hash;
}

// The slot holding `text`, or the free slot where it would go.
uint32_t* SlotFor(DirectoryIndex* index, const char* table, const char* text) {
  uint32_t* slots = index->slots.get();
  const uint32_t mask = index->slotCount - 1;
  for (uint32_t at = HashOf(text) & mask;; at = (at + 1) & mask) {
    if (slots[at] == 0 || std::strcmp(table + slots[at] - 1, text) == 0) return &slots[at];
  }
}

// An empty index of at least twice `strings` slots, so that every probe
// sequence meets a free slot. False when it cannot be had.
bool ResetDirectoryIndex(DirectoryIndex* index, uint32_t strings) {
  uint32_t slotCount = 64;
  while (slotCount <= strings * 2) slotCount *= 2;
  index->slotCount = 0;
  index->strings = 0;
  index->coveredBytes = 0;
  // Outside the counted allocations: the index only spares time, and a
  // lookup without it gives the same answers.
  index->slots.reset(new (std::nothrow) uint32_t[slotCount]());
  if (!index->slots) return false;
  index->slotCount = slotCount;
  return true;
}

// Takes in the table's strings that the index does not cover yet, growing it
// to keep at least half of its slots free. The strings are counted as they
// are met, not taken from directoryCount: a damaged compfile.dir line that
// holds NULs puts several strings into the table. False when the index
// cannot be had (then lookups walk the table).
bool CoverDirectoryTable() {
  HistoryDatabase& db = historyDatabase;
  DirectoryIndex& index = db.directoryIndex;
  if (index.coveredBytes == db.directoryBytes && index.slotCount != 0) return true;
  const char* table = db.directoryTableBlock.Data();
  if (index.slotCount == 0 &&
      !ResetDirectoryIndex(&index, static_cast<uint32_t>(db.directoryCount)))
    return false;
  while (index.coveredBytes < db.directoryBytes) {
    const char* text = table + index.coveredBytes;
    uint32_t* slot = SlotFor(&index, table, text);
    if (*slot == 0) {
      if (static_cast<uint32_t>(index.strings + 1) * 2 > index.slotCount) {
        // Start again in an index twice the size.
        if (!ResetDirectoryIndex(&index, static_cast<uint32_t>(index.strings + 1) * 2))
          return false;
        continue;
      }
      *slot = static_cast<uint32_t>(index.coveredBytes) + 1;
      ++index.strings;
    }
    index.coveredBytes += static_cast<int32_t>(std::strlen(text)) + 1;
  }
  return true;
}

// The stored offset of the first string with the same bytes, or 0. The
// platform comparison calls some different texts equal (a soft hyphen weighs
// nothing); two such directories are two places on the disk.
int32_t FindDirectory(const char* directory) {
  HistoryDatabase& db = historyDatabase;
  if (db.directoryCount <= 0 || !db.directoryTableBlock.IsAllocated()) return 0;
  const char* table = db.directoryTableBlock.Data();
  if (CoverDirectoryTable()) {
    const uint32_t* slot = SlotFor(&db.directoryIndex, table, directory);
    return *slot == 0 ? 0 : EncodeOffset(static_cast<int32_t>(*slot - 1));
  }
  // The same strings as the index covers.
  int32_t offset = 0;
  while (offset < db.directoryBytes) {
    const char* candidate = table + offset;
    if (std::strcmp(candidate, directory) == 0) return EncodeOffset(offset);
    // The table's last byte is always a NUL, so this stays inside it.
    offset += static_cast<int32_t>(std::strlen(candidate)) + 1;
  }
  return 0;
}

// How the file ends now: as kept, unless its size or its last byte says
// someone else wrote it (then it is read again).
bool CurrentFileEnd(os::File* dirFile, DirectoryFileEnd* end) {
  HistoryDatabase& db = historyDatabase;
  if (db.dirFileEndKnown) {
    uint32_t size = 0;
    if (!dirFile->SeekToEnd(&size)) return false;
    bool same = size == db.dirFileEnd.size;
    if (same && size > 0) {
      char last = '\0';
      uint32_t done = 0;
      if (!dirFile->Seek(size - 1) || !dirFile->Read(&last, 1, &done)) return false;
      same = done == 1 && last == db.dirFileEnd.lastByte;
    }
    if (same) {
      *end = db.dirFileEnd;
      return true;
    }
  }
  db.dirFileEndKnown = ReadDirectoryFileEnd(dirFile, end);
  if (db.dirFileEndKnown) db.dirFileEnd = *end;
  return db.dirFileEndKnown;
}

// Whether a new line is forced onto the disk before its offset is handed out.
enum class Forcing { kForce, kLeaveUnforced };

// Appends the line as a text stream would (CR LF after it). A last line that
// lacks its line end is ended first: otherwise the new string would join it
// and the next load would see one line where the table holds two. Nothing
// after a Ctrl-Z would ever be read back, so that append fails. `*forced`
// says whether the file, this line and every earlier one, is on the disk.
bool WriteDirectoryLine(os::File& dirFile, const char* directory, size_t length, Forcing forcing,
                        bool* forced) {
  *forced = false;
  HistoryDatabase& db = historyDatabase;
  char bytes[2 + os::kMaxPath + 2];
  size_t used = 0;
  DirectoryFileEnd end;
  if (!CurrentFileEnd(&dirFile, &end) || end.holdsEndOfText) return false;
  if (!end.endsWithLineEnd) {
    bytes[used++] = '\r';
    bytes[used++] = '\n';
  }
  std::memcpy(bytes + used, directory, length);
  used += length;
  bytes[used++] = '\r';
  bytes[used++] = '\n';
  // A write that failed may have left part of its bytes: read the end again.
  db.dirFileEndKnown = false;
  if (!dirFile.Seek(end.size) || !dirFile.Write(bytes, static_cast<uint32_t>(used))) return false;
  end.size += static_cast<uint32_t>(used);
  end.textEnd = end.size;
  end.lastByte = '\n';
  end.endsWithLineEnd = true;
  db.dirFileEnd = end;
  db.dirFileEndKnown = true;
  // On the disk before any record can name it: a line lost to a power loss
  // would take the directory of every entry that names it, and a later
  // append would put another directory at its offset. The line is in the
  // file either way, so the table takes it even when this fails.
  if (forcing == Forcing::kForce) *forced = dirFile.Flush();
  return true;
}

// The file stays open while lines it wrote are unforced, so that a batch of
// unforced appends opens it once (an open is a round trip to the server
// under Wine), and the flush that forces them goes through it.
bool AppendDirectoryLine(const char* directory, size_t length, Forcing forcing, bool* forced) {
  HistoryDatabase& db = historyDatabase;
  os::File& dirFile = db.unforcedDirFile;
  *forced = false;
  const bool appended =
      (dirFile.IsOpen() || os::OpenFile(db.dirFilePath, os::Share::kReadWrite, &dirFile)) &&
      WriteDirectoryLine(dirFile, directory, length, forcing, forced);
  if (!appended || *forced) dirFile.Close();
  return appended;
}

// Room for `needed` bytes and a quarter more: a drive scan interns thousands
// of folders, and a block grown by one line at a time is copied whole each
// time.
size_t Grown(size_t needed) { return needed + needed / 4 + 256; }

// True when the line of the string at stored offset `dirOffset` may not be on
// the disk yet.
bool MayBeUnforced(int32_t dirOffset) {
  const HistoryDatabase& db = historyDatabase;
  return db.directoryLinesUnforced && DecodeOffset(dirOffset) >= db.unforcedDirectoryStart;
}

int32_t Intern(const char* directory, Forcing forcing) {
  HistoryDatabase& db = historyDatabase;
  size_t length = std::strlen(directory);
  if (!FitsOnOneLine(directory, length)) return 0;
  int32_t existing = FindDirectory(directory);
  if (existing != 0) {
    // A line another caller left unforced is forced before this one's
    // record can name it; a failed flush is taken as for a new line.
    if (forcing == Forcing::kForce && MayBeUnforced(existing)) ForceDirectoryLines();
    return existing;
  }

  os::MemoryBlock& block = db.directoryTableBlock;
  size_t needed = static_cast<size_t>(db.directoryBytes) + length + 1;
  bool newBlock = !block.IsAllocated();
  if (newBlock ? !block.Allocate(needed) : block.Size() < needed && !block.Resize(Grown(needed)))
    return 0;
  bool forced = false;
  if (!AppendDirectoryLine(directory, length, forcing, &forced)) {
    if (newBlock) block.Free();
    return 0;
  }
  int32_t offset = db.directoryBytes;
  std::memcpy(block.Data() + offset, directory, length + 1);
  db.directoryBytes = static_cast<int32_t>(needed);
  ++db.directoryCount;
  if (forced) {
    db.directoryLinesUnforced = false;
  } else if (!db.directoryLinesUnforced) {
    db.directoryLinesUnforced = true;
    db.unforcedDirectoryStart = offset;
  }
  return EncodeOffset(offset);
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
    end->lastByte = chunk[done - 1];
    at += done;
  }
  return true;
}

// A file that could not be cut takes no appends, as before.
bool CutDirectoryFileAtEndOfText(const char* dirPath, DirectoryFileEnd* end) {
  os::File dirFile;
  if (!os::OpenExistingFile(dirPath, os::Share::kReadWrite, &dirFile) ||
      !ReadDirectoryFileEnd(&dirFile, end))
    return false;
  if (end->holdsEndOfText) {
    // The bytes before the Ctrl-Z say how the cut file ends.
    DirectoryFileEnd cut;
    if (!dirFile.SetLength(end->textEnd) || !ReadDirectoryFileEnd(&dirFile, &cut)) return false;
    *end = cut;
  }
  return true;
}

void ForgetDirectoryIndex() {
  DirectoryIndex& index = historyDatabase.directoryIndex;
  index.slots.reset();
  index.slotCount = 0;
  index.strings = 0;
  index.coveredBytes = 0;
}

const char* ResolveDirectory(int32_t dirOffset) {
  const HistoryDatabase& db = historyDatabase;
  int32_t offset = DecodeOffset(dirOffset);
  // An offset at the end of the table (or outside it) designates no string.
  if (!db.directoryTableBlock.IsAllocated() || offset < 0 || offset >= db.directoryBytes) return "";
  return db.directoryTableBlock.Data() + offset;
}

// The file is written before the string joins the table, so a failed append
// leaves both as they were: a string only in the table would be handed out
// again, and the next load would shift every later line of the file.
int32_t InternDirectory(const char* directory) { return Intern(directory, Forcing::kForce); }

int32_t InternDirectoryUnforced(const char* directory) {
  return Intern(directory, Forcing::kLeaveUnforced);
}

// One flush forces every line appended before it, whichever handle wrote it.
// The handle is let go either way: a force that failed opens it again.
bool ForceDirectoryLines() {
  HistoryDatabase& db = historyDatabase;
  os::File& dirFile = db.unforcedDirFile;
  if (!db.directoryLinesUnforced) {
    dirFile.Close();
    return true;
  }
  const bool forced =
      (dirFile.IsOpen() || os::OpenExistingFile(db.dirFilePath, os::Share::kReadWrite, &dirFile)) &&
      dirFile.Flush();
  dirFile.Close();
  if (forced) db.directoryLinesUnforced = false;
  return forced;
}
