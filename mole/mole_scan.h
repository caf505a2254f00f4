// The Mole's scan, private to mole/: the scan context shared by the
// verification pass and the drive scan, and how a stop unwinds them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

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

// What MoleScan holds for its whole run.
struct MoleScanContext {
  os::File moleDataFile;
  os::File moleExtendFile;
  os::MemoryBlock moleDirectoryText;  // absent while compfile.dir is empty
  uint32_t directoryTextBytes = 0;    // bytes of moleDirectoryText in use
  int32_t recordCount = 0;
  DriveTypeCache driveTypes;  // asked once per drive during the pass
  // The names in the directory of the pass's last records (folded to ASCII
  // lower case), listed once when two records in a row lie there.
  const char* listedDirectory = nullptr;
  const char* lastDirectory = nullptr;
  std::unordered_set<std::string> listing;
  char listFilePath[kScanPathSize] = {};
  // compfile.mis, whose sizes and dates let the drive scan tell the
  // recorded file from others of its name.
  char statsFilePath[kContextPathSize] = {};
  MoveLog moveLog;  // a line for every directory cleared or rewritten
};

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
