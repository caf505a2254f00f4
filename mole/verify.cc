// The start of the Mole's scan (its own handles on compfile.dat and
// compfile.ext, its own copy of compfile.dir) and the verification pass that
// checks every stored location.
#include <algorithm>
#include <cstring>

#include "database/database.h"
#include "database/file_access.h"
#include "database/records.h"
#include "mole/mole_scan.h"
#include "platform/ascii_case.h"

namespace {

constexpr uint32_t kTestPathSize = 264;
constexpr uint32_t kDirectoryLineSize = 260;  // 259 characters and a NUL
// Records per read of the pass: one seek and one read per block instead of
// per record (15 KB on the Mole thread's stack).
constexpr int32_t kVerifyBlockRecords = 512;

// Appends `text` to the NUL-terminated `out`; false, with `out` unchanged,
// when the result would not fit in `size` bytes.
bool AppendText(char* out, size_t size, const char* text, size_t textLength) {
  size_t used = std::strlen(out);
  if (used + textLength + 1 > size) return false;
  std::memcpy(out + used, text, textLength);
  out[used + textLength] = '\0';
  return true;
}

bool AppendText(char* out, size_t size, const char* text) {
  return AppendText(out, size, text, std::strlen(text));
}

bool JoinPath(char* out, size_t size, const char* directory, const char* file) {
  out[0] = '\0';
  return AppendText(out, size, directory) && AppendText(out, size, file);
}

// The record count under the mutex: an add on the main thread changes it.
int32_t CountRecords() {
  os::NamedMutex* mutex = GetDatabaseMutex();
  if (!mutex || !mutex->IsValid()) return GetEntryCount();
  os::MutexLock lock(mutex);
  return GetEntryCount();
}

// Reads compfile.dir line by line as the database's own load does, so that
// every dirOffset designates the same string in both copies. False when the
// file has a size but cannot be read to its end: then no directory may be
// judged missing.
bool LoadDirectoryText(const char* dirPath, MoleScanContext* context) {
  uint32_t size = 0;
  if (!os::FindFileSize(dirPath, &size)) size = 0;
  if (size == 0) return true;
  // A last line without a line end takes one byte more than the file.
  os::MemoryBlock& block = context->moleDirectoryText;
  if (!block.Allocate(static_cast<size_t>(size) + 1)) return false;
  os::TextFile text;
  if (!text.OpenForReading(dirPath, false)) return false;
  char line[kDirectoryLineSize];
  uint32_t used = 0;
  for (;;) {
    uint32_t length = 0;
    os::TextFile::LineResult result = text.ReadLine(line, sizeof line, &length);
    if (result == os::TextFile::LineResult::kEnd) break;
    if (result == os::TextFile::LineResult::kError) return false;
    // Over-long lines come back in pieces, each with its own NUL, and the
    // file may have grown since its size was taken.
    size_t needed = static_cast<size_t>(used) + length + 1;
    if (needed > block.Size() && !block.Resize(needed + kDirectoryLineSize)) return false;
    std::memcpy(block.Data() + used, line, length + 1);
    used = static_cast<uint32_t>(needed);
  }
  context->directoryTextBytes = used;
  return true;
}

// The directory string at a stored dirOffset, or nullptr when the offset
// lies outside the snapshot (such a record is left alone).
const char* DirectoryAt(const MoleScanContext& context, int32_t dirOffset) {
  int32_t offset = DecodeOffset(dirOffset);
  if (offset < 0 || static_cast<uint32_t>(offset) >= context.directoryTextBytes) return nullptr;
  return context.moleDirectoryText.Data() + offset;
}

// The record's full name: its name field, then the tail read through the
// Mole's own handle (a tail that cannot be read counts as empty).
void ReadFullName(MoleScanContext* context, const unsigned char* bytes, char* fullName) {
  const char* name = RecordName(bytes);
  size_t nameLength = strnlen(name, kNameFieldLength);
  std::memcpy(fullName, name, nameLength);
  fullName[nameLength] = '\0';
  int32_t tailOffset = RecordTailOffset(bytes);
  if (tailOffset == 0) return;
  char tail[kTailReadSize + 1] = {};
  uint32_t done = 0;
  if (!context->moleExtendFile.Seek(static_cast<uint32_t>(DecodeOffset(tailOffset))) ||
      !context->moleExtendFile.Read(tail, kTailReadSize, &done)) {
    return;
  }
  tail[done < kTailReadSize ? done : kTailReadSize] = '\0';
  std::strcat(fullName, tail);
}

// Anything by that name, a file or a directory, counts as found. A name
// that can only match itself is asked about by itself: under Wine a search
// for one path costs many times as much. `nameAt` is where the path's last
// part begins.
bool SomethingExists(const char* path, size_t nameAt) {
  if (os::PathEndsInNameMatchingOnlyItself(path, nameAt)) {
    os::FindData found;
    switch (os::LookUpExactPath(path, &found)) {
      case os::ExactLookup::kFound: return true;
      case os::ExactLookup::kMissing: return false;
      case os::ExactLookup::kUnknown: break;
    }
  }
  os::FileSearch search;
  return search.Start(path);
}

// A listing larger than this is not kept: its records are checked one by one.
constexpr size_t kMaxListedNames = 100000;

std::string FoldedAscii(const char* text) {
  std::string folded(text);
  os::LowerCaseAscii(&folded[0]);
  return folded;
}

bool ListDirectory(MoleScanContext* context, const char* directory) {
  context->listing.clear();
  context->listedDirectory = nullptr;
  char pattern[kTestPathSize] = "";
  if (!AppendText(pattern, sizeof pattern, directory) ||
      !AppendText(pattern, sizeof pattern, "*.*"))
    return false;
  os::FileSearch search;
  if (search.Start(pattern)) {
    do {
      if (context->listing.size() >= kMaxListedNames) {
        context->listing.clear();
        return false;
      }
      context->listing.insert(FoldedAscii(search.Current().name));
    } while (search.Next());
  }
  context->listedDirectory = directory;
  return true;
}

// True when the directory's listing holds `name` itself (the same bytes up
// to ASCII case): a search for it would find it. Anything else is left to
// the search, which also knows wildcards, short names and trailing dots.
bool ListedAsPresent(MoleScanContext* context, const char* directory, const char* name) {
  if (directory != context->listedDirectory) {
    const bool again = directory == context->lastDirectory;
    context->lastDirectory = directory;
    if (!again || !ListDirectory(context, directory)) return false;
  }
  return context->listing.count(FoldedAscii(name)) > 0;
}

void SetClass(const char* fullName, uint8_t locationClass) {
  EntryBuffer entry{};
  std::strcpy(entry.name, fullName);
  SetLocationClass(&entry, locationClass);
}

void VerifyRecord(MoleScanContext* context, int32_t index, unsigned char* bytes) {
  if (IsDamagedRecord(bytes)) return;  // never searched for nor rewritten
  int32_t dirOffset = RecordDirOffset(bytes);
  if (dirOffset == 0) return;
  if (context->directoryTextBytes == 0) {
    WriteRecordDirectory(&context->moleDataFile, index, bytes, 0);
    return;
  }
  const char* directory = DirectoryAt(*context, dirOffset);
  if (!directory) return;
  // name (8) + tail (248) + NUL fits the EntryBuffer's name field.
  char fullName[sizeof(EntryBuffer::name)];
  ReadFullName(context, bytes, fullName);
  const char* ext = RecordExt(bytes);
  char path[kTestPathSize];
  // A path that does not fit cannot name an existing file; it is passed over
  // rather than judged by a cut copy.
  if (!JoinPath(path, sizeof path, directory, fullName) || !AppendText(path, sizeof path, ".") ||
      !AppendText(path, sizeof path, ext, strnlen(ext, kExtFieldLength))) {
    return;
  }
  const size_t nameAt = std::strlen(directory);
  if (ListedAsPresent(context, directory, path + nameAt)) return;
  if (SomethingExists(path, nameAt)) return;
  if (context->driveTypes.TypeOf(path) == os::DriveType::kFixed) {
    context->moveLog.Record(fullName, ext, directory, nullptr);
    WriteRecordDirectory(&context->moleDataFile, index, bytes, 0);
    SetClass(fullName, kNoKnownLocation);
  } else {
    // The medium may only be absent: the directory stays.
    SetClass(fullName, kNotFixedDisk);
  }
}

ScanStep VerifyOneRecordAtATime(MoleScanContext* context) {
  for (int32_t index = 0; index < context->recordCount; ++index) {
    if (StopRequested(MoleCheckpoint::kRecord)) return ScanStep::kStopped;
    unsigned char bytes[kHistoryRecordSize];
    if (!ReadRecordBytes(&context->moleDataFile, index, bytes)) break;
    VerifyRecord(context, index, bytes);
  }
  return ScanStep::kGoOn;
}

// Reads up to `count` records from record `first` on; the number of whole
// records read (0 when the read fails).
int32_t ReadRecordBlock(os::File* file, int32_t first, int32_t count, unsigned char* bytes) {
  uint32_t done = 0;
  if (!ReadBlockAt(*file, Bytes(first, kHistoryRecordSize), bytes, Bytes(count, kHistoryRecordSize),
                   &done))
    return 0;
  return static_cast<int32_t>(done / kHistoryRecordSize);
}

// The same pass with a block of records per read. The next block is read
// only after the checkpoint of its first record, and the pass ends at the
// first record that did not come whole, as the record-by-record pass does.
// Only the Mole writes these records while it runs (adds land beyond the
// count taken at its start), so the bytes of a block stay those on disk.
ScanStep VerifyInBlocks(MoleScanContext* context) {
  unsigned char block[kVerifyBlockRecords * kHistoryRecordSize];
  int32_t blockFirst = 0;
  int32_t blockRecords = 0;
  bool blockCameShort = false;
  for (int32_t index = 0; index < context->recordCount; ++index) {
    if (StopRequested(MoleCheckpoint::kRecord)) return ScanStep::kStopped;
    if (index == blockFirst + blockRecords) {
      if (blockCameShort) break;
      const int32_t wanted = std::min(kVerifyBlockRecords, context->recordCount - index);
      blockFirst = index;
      blockRecords = ReadRecordBlock(&context->moleDataFile, index, wanted, block);
      blockCameShort = blockRecords < wanted;
      if (blockRecords == 0) break;
    }
    VerifyRecord(context, index,
                 block + static_cast<size_t>(index - blockFirst) * kHistoryRecordSize);
  }
  return ScanStep::kGoOn;
}

ScanStep VerifyLocations(MoleScanContext* context, RecordReads reads) {
  return reads == RecordReads::kInBlocks ? VerifyInBlocks(context)
                                         : VerifyOneRecordAtATime(context);
}

// The scan's own handles and its copy of compfile.dir; false when the scan
// cannot start (it then ends quietly).
bool OpenScanContext(const char* homeDirectory, MoleScanContext* context) {
  HistoryPaths paths;
  if (!FormHistoryPaths(homeDirectory, &paths) ||
      !JoinPath(context->listFilePath, sizeof context->listFilePath, homeDirectory,
                "\\drill.tmp")) {
    return false;
  }
  std::strcpy(context->statsFilePath, paths.mis);
  return context->moveLog.SetHome(homeDirectory) &&
         os::OpenFile(paths.data, os::Share::kReadWrite, &context->moleDataFile) &&
         os::OpenFile(paths.extend, os::Share::kReadWrite, &context->moleExtendFile) &&
         LoadDirectoryText(paths.dir, context);
}

}  // namespace

bool ReadRecordBytes(os::File* file, int32_t index, unsigned char* bytes) {
  uint32_t done = 0;
  if (index < 0 || !file->Seek(static_cast<uint32_t>(index) * kHistoryRecordSize)) return false;
  // A short last record is never written back: that would lengthen the file.
  return file->Read(bytes, kHistoryRecordSize, &done) && done == kHistoryRecordSize;
}

bool WriteRecordDirectory(os::File* file, int32_t index, unsigned char* bytes, int32_t dirOffset) {
  SetRecordDirOffset(bytes, dirOffset);
  return file->Seek(static_cast<uint32_t>(index) * kHistoryRecordSize) &&
         file->Write(bytes, kHistoryRecordSize);
}

ScanStep MoleScan(const char* fixedDriveTable, int32_t fixedDriveCount, const char* homeDirectory) {
  MoleScanContext context;
  context.recordCount = CountRecords();
  if (context.recordCount < 1 || fixedDriveCount < 1) return ScanStep::kGoOn;
  if (!OpenScanContext(homeDirectory, &context)) return ScanStep::kGoOn;
  if (VerifyLocations(&context, RecordReads::kInBlocks) == ScanStep::kStopped) {
    return ScanStep::kStopped;
  }
  if (StopRequested(MoleCheckpoint::kBeforeDriveScan)) return ScanStep::kStopped;
  if (ScanDrives(&context, fixedDriveTable, context.listFilePath, fixedDriveCount) ==
      DriveScanResult::kStopped) {
    return ScanStep::kStopped;
  }
  if (StopRequested(MoleCheckpoint::kScanEnd)) return ScanStep::kStopped;
  return ScanStep::kGoOn;
}

ScanStep VerifyStoredLocations(const char* homeDirectory, RecordReads reads) {
  MoleScanContext context;
  context.recordCount = CountRecords();
  if (context.recordCount < 1 || !OpenScanContext(homeDirectory, &context)) {
    return ScanStep::kGoOn;
  }
  return VerifyLocations(&context, reads);
}
