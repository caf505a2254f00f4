// The Mole's scan, private to mole/: the scan context shared by the
// verification pass and the drive scan, and how a stop unwinds them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/database.h"
#include "mole/mole.h"
#include "mole/move_log.h"
#include "platform/os.h"

constexpr uint32_t kDriveSlotSize = 4;   // "c:" and a NUL, one byte spare
constexpr uint32_t kScanPathSize = 264;  // a path of the walk and "\*.*"
constexpr uint32_t kContextPathSize = 260;
// Directory strings must stay within the 259 characters of a compfile.dir
// line, or the next load would split them.
constexpr uint32_t kMaxDirectoryLength = 259;

// How a step of the scan ended. kStopped means a checkpoint saw a stop
// request: every caller returns at once, and the objects of each level
// release what they hold on the way out.
enum class ScanStep { kGoOn, kStopped };

// A checkpoint: true when a stop has been requested.
bool StopRequested(MoleCheckpoint where);

// What the verification pass has learned of one drive letter.
struct DriveJudgement {
  bool typeAsked = false;
  os::DriveType type = os::DriveType::kUnknown;
  // The drive stopped answering during the pass: its later records are kept
  // as they are without asking it again.
  bool silent = false;
  // The disk under the letter now, asked once per pass.
  bool identityAsked = false;
  bool identityKnown = false;
  os::VolumeIdentity identity{};
  // Which disk the history knows under the letter, from the drives file.
  bool recorded = false;
  os::VolumeIdentity recordedIdentity{};
};

// The names of one folder, as keys of the entries they stand for (a hash of
// the stored name and extension of each name and short name), sorted.
struct FolderListing {
  const char* directory = nullptr;
  std::vector<uint64_t> keys;
  uint64_t lastUse = 0;  // the pass's use count when it last answered
};

// Listings kept at once: records are stored in the order they were added,
// so a folder's records come interleaved with those of a few others (files
// moved in from elsewhere); keeping one listing re-listed the folder after
// each of them.
constexpr int kKeptListings = 4;

// What MoleScan holds for its whole run.
struct MoleScanContext {
  os::File moleDataFile;
  os::File moleExtendFile;
  os::MemoryBlock moleDirectoryText;  // absent while compfile.dir is empty
  uint32_t directoryTextBytes = 0;    // bytes of moleDirectoryText in use
  int32_t recordCount = 0;
  // Per drive letter, and [26] for paths without one.
  DriveJudgement drives[27];
  // The directory of the pass's last record, and the listings of the
  // directories last listed (when a look-up alone could not tell).
  const char* lastDirectory = nullptr;
  FolderListing listings[kKeptListings];
  uint64_t listingUses = 0;
  // Folders that could not be listed during this pass, by their directory
  // string, with the failure (kNone: readable, but too large to hold): they
  // are not listed again.
  std::unordered_map<const char*, os::SearchError> unlistedFolders;
  char homeDirectory[kContextPathSize] = {};
  char listFilePath[kScanPathSize] = {};
  // compfile.mis, whose sizes and dates let the drive scan tell the
  // recorded file from others of its name.
  char statsFilePath[kContextPathSize] = {};
  MoveLog moveLog;  // a line for every directory cleared or rewritten
  // The records whose file the verification pass found at its place, by
  // index: the drive scan leaves those on a fixed drive where they are,
  // whatever class the name table shows for their (perhaps shared) name.
  std::vector<bool> foundInPlace;
};

// Notes that the verification pass found the file of record `index` where
// its record says.
void NoteFoundInPlace(MoleScanContext* context, int32_t index);

// The thread's work on `fixedDriveCount` drive slots of `fixedDriveTable`.
ScanStep MoleScan(const char* fixedDriveTable, int32_t fixedDriveCount, const char* homeDirectory);

// How the verification pass reads compfile.dat: a block of records per read
// (the Mole's way), or one record per read (kept to compare against).
enum class RecordReads { kInBlocks, kOneAtATime };
// The scan's opening and its verification pass alone, on the open database
// of `homeDirectory`, reading as `reads` says; the benchmark and the tests
// run both ways through it. kStopped when a checkpoint saw a stop request.
ScanStep VerifyStoredLocations(const char* homeDirectory, RecordReads reads);

enum class DriveScanResult { kWalked, kNoListFile, kStopped };
// Walks every fixed drive, relocating candidates through the context's data
// file and listing name-only matches in the list file.
DriveScanResult ScanDrives(MoleScanContext* context, const char* fixedDriveTable,
                           const char* listFilePath, int32_t fixedDriveCount);

// Reads record `index` whole through `file`; false unless all 30 bytes came.
bool ReadRecordBytes(os::File* file, int32_t index, unsigned char* bytes);
// Stores `dirOffset` into the raw record and writes it back at its place;
// every other byte stays as it was read.
bool WriteRecordDirectory(os::File* file, int32_t index, unsigned char* bytes, int32_t dirOffset);
