// The drive scan: a depth-first walk of every fixed drive that relocates
// history entries whose file turns up elsewhere and lists the directories of
// files that share only the name of such an entry (drill.tmp).
#include <cstring>
#include <unordered_map>
#include <vector>

#include "database/database.h"
#include "database/file_access.h"
#include "database/records.h"
#include "database/stored_name.h"
#include "mole/mole_scan.h"
#include "mole/relocation_batch.h"
#include "platform/ascii_case.h"

namespace {

constexpr char kSearchSuffix[] = "\\*.*";
constexpr size_t kSearchSuffixLength = sizeof kSearchSuffix - 1;

// A subdirectory one listing found, with the count of the listing's other
// matches before it; its name is at nameAt in DriveScan::names.
struct Subdirectory {
  uint32_t matchesBefore;
  size_t nameAt;
};

// How well a file fits the statistics recorded for its entry. A file that
// fits better settles the entry: one that fits less well, or only as well,
// does not move it away again.
enum class Fit : int8_t { kNothingMet = -1, kNameOnly = 0, kSize = 1, kSizeAndDate = 2 };

// What a file that moved a record leaves for the next file of that record.
struct Settled {
  Fit best;
  // True while only the first file has been met: `best` is not known yet
  // and the first file's size and creation time stand in for it.
  bool firstOnly;
  uint32_t firstSizeLow;
  uint64_t firstCreationTime;
};

// The state of one drive scan. scanPath names the directory being visited
// (no trailing "\"); every level of the walk cuts it back to its own length
// when it is done.
struct DriveScan {
  MoleScanContext* context;
  char scanPath[kScanPathSize];
  char listFileName[kScanPathSize];
  // The subdirectories listed and not yet walked, in listing order, and
  // their names, each ended by a NUL. Every level of the walk appends after
  // its parent's part and cuts both back when it is done.
  std::vector<Subdirectory> subdirectories;
  std::vector<char> names;
  // compfile.mis, read for candidates only; closed when it cannot be opened
  // (then every file fits by its name alone).
  os::File statsFile;
  // Each record a file has moved so far: the best fit met, or, while only
  // one file has turned up, that file's facts (its fit is worked out only
  // when a second file turns up, so most candidates read no statistics).
  std::unordered_map<int32_t, Settled> settled;
  // The relocations not made yet: their folders' lines are forced onto the
  // disk together before the records that name them are written.
  RelocationBatch batch;
  // The drive types asked so far, each asked once.
  DriveTypeCache driveTypes;
};

// Appends "\*.*" to scanPath, whose length is `length`; false when it does
// not fit (then scanPath is unchanged).
bool AppendSearchSuffix(DriveScan* scan, size_t length) {
  if (length + kSearchSuffixLength + 1 > sizeof scan->scanPath) return false;
  std::memcpy(scan->scanPath + length, kSearchSuffix, kSearchSuffixLength + 1);
  return true;
}

void CutScanPath(DriveScan* scan, size_t length) { scan->scanPath[length] = '\0'; }

// What one visit of a directory remembers between its files.
struct Visit {
  char lastListed[kScanPathSize] = "";
  // The directory's interned offset once a relocation has interned it; the
  // directory cannot change during the visit, nor can its string go away.
  // Its line may not be on the disk until the batch is committed.
  int32_t internedOffset = 0;
};

int32_t InternVisitedDirectory(DriveScan* scan, size_t length, Visit* visit) {
  if (visit->internedOffset != 0) return visit->internedOffset;
  char directory[kScanPathSize];
  std::memcpy(directory, scan->scanPath, length);
  directory[length] = '\\';
  directory[length + 1] = '\0';
  os::MutexLock lock(GetDatabaseMutex());
  visit->internedOffset = InternDirectoryUnforced(directory);
  return visit->internedOffset;
}

// The statistics recorded for record `index`; all zero (none recorded) when
// they cannot be read.
FileStatsRecord RecordedStats(DriveScan* scan, int32_t index) {
  FileStatsRecord stats{};
  unsigned char bytes[kFileStatsRecordSize];
  if (scan->statsFile.IsOpen() &&
      ReadAt(scan->statsFile, Bytes(index, kFileStatsRecordSize), bytes, sizeof bytes)) {
    DecodeFileStatsRecord(bytes, &stats);
  }
  return stats;
}

Fit FitOf(const FileStatsRecord& stats, uint32_t sizeLow, uint64_t creationTime) {
  if (stats.fileSize == 0 && stats.creationDate == 0) return Fit::kNameOnly;
  if (sizeLow != stats.fileSize) return Fit::kNameOnly;
  int year = 0;
  int month = 0;
  int day = 0;
  // The date only counts where the file system keeps one.
  if (stats.creationDate == 0 || creationTime == 0 ||
      !os::FileTimeToDate(creationTime, &year, &month, &day)) {
    return Fit::kSize;
  }
  return year * 10000 + month * 100 + day == stats.creationDate ? Fit::kSizeAndDate : Fit::kSize;
}

// True when the file moves the entry: a file that fits by its name alone
// moves it as long as no better one was met, any other only past the best
// fit met so far.
// The first file of a record always moves it, whatever it fits, so its
// statistics are read only once a second file of the record turns up.
bool SettlesBetter(DriveScan* scan, int32_t index, const os::FindData& found) {
  const auto at = scan->settled.find(index);
  if (at == scan->settled.end()) {
    scan->settled.emplace(index, Settled{Fit::kNothingMet, true, found.sizeLow, found.creationTime});
    return true;
  }
  Settled& settled = at->second;
  const FileStatsRecord stats = RecordedStats(scan, index);
  if (settled.firstOnly) {
    const Fit first = FitOf(stats, settled.firstSizeLow, settled.firstCreationTime);
    // A first file that fit by its name alone set no best fit.
    settled.best = first == Fit::kNameOnly ? Fit::kNothingMet : first;
    settled.firstOnly = false;
  }
  const Fit fit = FitOf(stats, found.sizeLow, found.creationTime);
  if (fit == Fit::kNameOnly) return settled.best <= Fit::kNameOnly;
  if (fit <= settled.best) return false;
  settled.best = fit;
  return true;
}

void CommitBatch(DriveScan* scan) {
  scan->batch.Commit(&scan->context->moleDataFile, &scan->context->moveLog);
}

// `bytes` are the record as the scan sees it: a second file of the entry in
// this directory (photo.jpeg beside photo.jpe) finds it moved here already.
void RelocateEntry(DriveScan* scan, size_t length, const EntryBuffer& entry,
                   const unsigned char* bytes, Visit* visit) {
  // The directory string takes a "\\" more; one that would not fit a
  // compfile.dir line is passed over.
  if (length + 1 > kMaxDirectoryLength) return;
  const int32_t oldOffset = RecordDirOffset(bytes);
  int32_t dirOffset = InternVisitedDirectory(scan, length, visit);
  // Storing 0 would drop the directory the record had: leave it as it is.
  if (dirOffset == 0 || dirOffset == oldOffset) return;
  scan->batch.Add(entry.recordIndex, bytes, dirOffset, entry.name);
  if (scan->batch.IsFull()) CommitBatch(scan);
}

// Each directory is listed once per visit, at its first name-only match.
void ListDirectory(DriveScan* scan, size_t length, char* lastListed) {
  if (std::strlen(lastListed) == length &&
      os::CompareNamesIgnoringCase(lastListed, scan->scanPath) == 0) {
    return;
  }
  std::memcpy(lastListed, scan->scanPath, length + 1);
  os::TextFile listFile;
  if (!listFile.OpenForAppending(scan->listFileName)) return;
  char line[kScanPathSize + 1];
  std::memcpy(line, scan->scanPath, length);
  line[length] = '\n';
  line[length + 1] = '\0';
  listFile.Write(line);
}

bool OnFixedDrive(DriveScan* scan, const char* directory) {
  // Only a directory that names its drive letter lies on a fixed drive.
  const unsigned char letter = os::UpperAscii(static_cast<unsigned char>(directory[0]));
  if (letter < 'A' || letter > 'Z' || directory[1] != ':') return false;
  return scan->driveTypes.TypeOf(directory) == os::DriveType::kFixed;
}

// A record whose file the pass found in its place on a fixed drive is
// settled, even where another entry of its name set the class it shows.
bool SettledInPlace(DriveScan* scan, int32_t index, const unsigned char* bytes) {
  const std::vector<bool>& found = scan->context->foundInPlace;
  if (index < 0 || static_cast<size_t>(index) >= found.size() || !found[index]) return false;
  const int32_t dirOffset = RecordDirOffset(bytes);
  if (dirOffset == 0) return false;
  os::MutexLock lock(GetDatabaseMutex());
  return OnFixedDrive(scan, ResolveDirectory(dirOffset));
}

// A file is matched by the name and extension an add would store for it:
// photo.jpeg stands for PHOTO/JPE, scan.final.tiff for SCAN/FIN.
void MatchFile(DriveScan* scan, size_t length, const os::FindData& found, Visit* visit) {
  StoredName stored;
  // A dot-file's stored name is empty, and no entry has an empty name.
  if (!StoredNameOf(found.name, &stored) || stored.name[0] == '\0') return;
  EntryBuffer entry{};
  std::memcpy(entry.name, stored.name, sizeof stored.name);
  if (GetRecordIndex(&entry) == -1) return;
  if (entry.locationClass == kFixedDisk) return;
  unsigned char bytes[kHistoryRecordSize];
  if (const unsigned char* pending = scan->batch.Pending(entry.recordIndex)) {
    std::memcpy(bytes, pending, sizeof bytes);
  } else if (!ReadRecordBytes(&scan->context->moleDataFile, entry.recordIndex, bytes)) {
    return;
  }
  if (IsDamagedRecord(bytes)) return;
  char ext[kExtFieldLength + 1] = {};
  const char* recordExt = RecordExt(bytes);
  std::memcpy(ext, recordExt, strnlen(recordExt, kExtFieldLength));
  if (!IsFileOfEntry(found.name, entry.name, ext)) {
    ListDirectory(scan, length, visit->lastListed);
    return;
  }
  if (SettledInPlace(scan, entry.recordIndex, bytes)) return;
  if (SettlesBetter(scan, entry.recordIndex, found))
    RelocateEntry(scan, length, entry, bytes, visit);
}

// Links (symbolic links, junctions, mount points) are not entered: every
// directory is then met through its one real path, and no link loop can
// make the walk run without end. Other reparse points (cloud-file
// placeholders, deduplicated folders) hold their own trees and are walked.
bool IsEnterable(const os::FindData& found) {
  if (found.name[0] == '.') return false;
  if (!(found.attributes & os::kAttributeDirectory)) return false;
  return !os::LeadsElsewhere(found);
}

// Lists the directory scanPath (of length `length`) once: its files are
// matched as they come, under one take of the lock for the directory's
// lookups (they take it again, recursively), so the main thread waits at
// most for one directory's files. Its enterable subdirectories go onto the
// scan's stacks; `trailing` counts the matches after the last of them.
void ListDirectoryOnce(DriveScan* scan, size_t length, uint32_t* trailing) {
  *trailing = 0;
  if (!AppendSearchSuffix(scan, length)) return;
  os::FileSearch search;
  char pattern[kScanPathSize];
  std::memcpy(pattern, scan->scanPath, sizeof pattern);
  CutScanPath(scan, length);
  if (!search.Start(pattern)) return;
  Visit visit;
  uint32_t matches = 0;
  os::MutexLock lock(GetDatabaseMutex());
  do {
    const os::FindData& found = search.Current();
    if (!(found.attributes & os::kAttributeDirectory)) {
      MatchFile(scan, length, found, &visit);
      ++matches;
      continue;
    }
    // A path beyond the platform's limit is passed over, never cut.
    size_t nameLength = std::strlen(found.name);
    if (!IsEnterable(found) || length + 1 + nameLength > kMaxDirectoryLength) {
      ++matches;
      continue;
    }
    scan->subdirectories.push_back(Subdirectory{matches, scan->names.size()});
    scan->names.insert(scan->names.end(), found.name, found.name + nameLength + 1);
    matches = 0;
  } while (search.Next());
  if (scan->batch.NoteListingEnd()) CommitBatch(scan);
  *trailing = matches;
}

// Passes `count` stop checkpoints, one per match of the listing that is not
// entered; false when a stop was requested at one of them.
bool PassCheckpoints(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (StopRequested(MoleCheckpoint::kWalkEntry)) return false;
  }
  return true;
}

// The directory is listed once; its files are matched first, then each of
// its matches passes a stop checkpoint in listing order and the
// subdirectories among them are walked.
ScanStep WalkDirectory(DriveScan* scan) {
  size_t length = std::strlen(scan->scanPath);
  const size_t firstSubdirectory = scan->subdirectories.size();
  const size_t firstName = scan->names.size();
  uint32_t trailing = 0;
  ListDirectoryOnce(scan, length, &trailing);
  ScanStep step = ScanStep::kGoOn;
  for (size_t at = firstSubdirectory; at < scan->subdirectories.size(); ++at) {
    const Subdirectory subdirectory = scan->subdirectories[at];
    if (!PassCheckpoints(subdirectory.matchesBefore + 1)) {
      step = ScanStep::kStopped;
      break;
    }
    const char* name = scan->names.data() + subdirectory.nameAt;
    size_t nameLength = std::strlen(name);
    scan->scanPath[length] = '\\';
    std::memcpy(scan->scanPath + length + 1, name, nameLength + 1);
    step = WalkDirectory(scan);
    CutScanPath(scan, length);
    if (step == ScanStep::kStopped) break;
  }
  if (step == ScanStep::kGoOn && !PassCheckpoints(trailing)) step = ScanStep::kStopped;
  scan->subdirectories.resize(firstSubdirectory);
  scan->names.resize(firstName);
  return step;
}

DriveScanResult WalkDrives(DriveScan* scan, const char* fixedDriveTable, int32_t fixedDriveCount) {
  for (int32_t drive = 0; drive < fixedDriveCount; ++drive) {
    if (StopRequested(MoleCheckpoint::kDrive)) return DriveScanResult::kStopped;
    const char* slot = fixedDriveTable + kDriveSlotSize * static_cast<size_t>(drive);
    std::memcpy(scan->scanPath, slot, 2);
    scan->scanPath[2] = '\0';
    if (WalkDirectory(scan) == ScanStep::kStopped) return DriveScanResult::kStopped;
  }
  return DriveScanResult::kWalked;
}

}  // namespace

void NoteFoundInPlace(MoleScanContext* context, int32_t index) {
  if (index < 0) return;
  std::vector<bool>& found = context->foundInPlace;
  if (static_cast<size_t>(index) >= found.size()) {
    const int32_t size = index >= context->recordCount ? index + 1 : context->recordCount;
    found.resize(static_cast<size_t>(size));
  }
  found[static_cast<size_t>(index)] = true;
}

DriveScanResult ScanDrives(MoleScanContext* context, const char* fixedDriveTable,
                           const char* listFilePath, int32_t fixedDriveCount) {
  DriveScan scan;
  scan.context = context;
  scan.scanPath[0] = '\0';
  if (strnlen(listFilePath, sizeof scan.listFileName) >= sizeof scan.listFileName) {
    return DriveScanResult::kNoListFile;
  }
  std::strcpy(scan.listFileName, listFilePath);
  // Held open, shared, for the whole scan; every line goes through an append
  // of its own, so what is on disk is complete after each line.
  os::TextFile listFile;
  if (!listFile.OpenTruncated(scan.listFileName)) return DriveScanResult::kNoListFile;
  if (!os::OpenReadOnlyFile(context->statsFilePath, &scan.statsFile)) scan.statsFile.Close();
  // What was found before a stop is kept, as it would have been made.
  const DriveScanResult result = WalkDrives(&scan, fixedDriveTable, fixedDriveCount);
  CommitBatch(&scan);
  return result;
}
