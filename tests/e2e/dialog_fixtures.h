// Fixtures of the dialogs' end-to-end tests: the compfile.* files written by
// the test support's builder and read back byte by byte, so that a test can
// start the program on a history of its choosing and check what it left on
// disk, and extra drives of a chosen type.
// Header-only: each *_e2e.cc is its own executable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource.h"
#include "tests/e2e/harness.h"
#include "tests/support/history_bytes.h"

namespace e2e {

struct HistoryEntry {
  std::string name;       // full name, upper case, without extension
  std::string ext;        // at most 3 characters
  std::string date;       // "%m/%d/%y"
  std::string directory;  // "" for none, else ending in a backslash
  uint32_t fileSize = 0;  // the statistics record's first field
};

// One decoded record of compfile.dat with its statistics.
struct StoredRecord {
  std::string name;  // the 8-character field
  std::string ext;
  std::string date;
  int32_t tailOffset = 0;
  int32_t dirOffset = 0;
  uint32_t fileSize = 0;
};

inline uint32_t Int32At(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// Writes the five files of a history holding `entries`, records in the
// order given (not sorted), directories interned in order of first use.
inline bool WriteHistory(const std::string& home, const std::vector<HistoryEntry>& entries) {
  testsupport::HistoryBytes files;
  files.Reserve(entries.size());
  for (const HistoryEntry& entry : entries) {
    int32_t dirOffset = entry.directory.empty() ? 0 : files.InternDirectory(entry.directory);
    FileStatsRecord stats{};
    stats.fileSize = entry.fileSize;
    stats.creationDate = 20261220;
    files.AppendEntry(entry.name, entry.ext, entry.date, dirOffset, stats);
  }
  return files.WriteTo(home);
}

// The first `count` records of a data file and its statistics file.
inline std::vector<StoredRecord> ReadRecordsOf(const std::string& dataPath,
                                               const std::string& statsPath, uint32_t count) {
  std::string data = testsupport::ReadBytes(dataPath);
  std::string mis = testsupport::ReadBytes(statsPath);
  std::vector<StoredRecord> records;
  for (uint32_t i = 0; i < count && (i + 1) * 30 <= data.size(); ++i) {
    const std::string record = data.substr(i * 30, 30);
    StoredRecord stored;
    stored.name = std::string(record.c_str(), strnlen(record.c_str(), 9));
    stored.ext = std::string(record.c_str() + 9, strnlen(record.c_str() + 9, 4));
    stored.date = std::string(record.c_str() + 13, strnlen(record.c_str() + 13, 9));
    stored.tailOffset = static_cast<int32_t>(Int32At(record, 22));
    stored.dirOffset = static_cast<int32_t>(Int32At(record, 26));
    if ((i + 1) * 16 <= mis.size()) stored.fileSize = Int32At(mis, i * 16);
    records.push_back(stored);
  }
  return records;
}

// The records compfile.idx counts, of compfile.dat and compfile.mis.
inline std::vector<StoredRecord> ReadStoredRecords(const std::string& home) {
  std::string index = testsupport::ReadBytes(home + "\\compfile.idx");
  if (index.size() < 4) return {};
  return ReadRecordsOf(home + "\\compfile.dat", home + "\\compfile.mis", Int32At(index, 0));
}

// Names "A000" ... in order, with no directory: a history of `count` entries.
inline std::vector<HistoryEntry> NumberedEntries(const char* prefix, int count) {
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix, i);
    entries.push_back(HistoryEntry{name, "TXT", "12/20/26", ""});
  }
  return entries;
}

// Maps drive `letter` onto the folder `folder` (created) as a drive of
// `driveType` (DRIVE_REMOTE, DRIVE_FIXED, ...), through Wine's mount manager,
// so that every process of the prefix sees it. Wine only: tests use it to
// give the program drives of other types than C:.
inline bool DefineTestDrive(char letter, const std::string& folder, UINT driveType) {
  struct UnixDriveRequest {  // Wine's mountmgr_unix_drive
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPoint;
    USHORT device;
    USHORT label;
  };
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  UnixFileName unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (!unixFileName || !MakeDirectories(folder)) return false;
  std::wstring wideFolder(folder.begin(), folder.end());
  char* unixFolder = unixFileName(wideFolder.c_str());
  if (!unixFolder) return false;
  std::string request(sizeof(UnixDriveRequest), '\0');
  request += unixFolder;
  request.push_back('\0');
  HeapFree(GetProcessHeap(), 0, unixFolder);
  UnixDriveRequest* drive = reinterpret_cast<UnixDriveRequest*>(&request[0]);
  drive->size = static_cast<ULONG>(request.size());
  drive->type = driveType;
  drive->letter = static_cast<WCHAR>(letter | 0x20);
  drive->mountPoint = sizeof(UnixDriveRequest);
  HANDLE manager =
      CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  BOOL defined = DeviceIoControl(
      manager, CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS),
      &request[0], drive->size, nullptr, 0, &returned, nullptr);
  CloseHandle(manager);
  char root[] = {letter, ':', '\\', '\0'};
  return defined && GetDriveTypeA(root) == driveType;
}

// Presses a dialog's Help button, then Exit: the help viewer must be asked
// for `key`, and closed (HELP_QUIT) as the dialog goes.
inline void ExpectHelpKeyThenQuitOnExit(HWND dialog, const char* key) {
  ClickButton(dialog, IDC_HELP_BUTTON);
  ASSERT_TRUE(WaitUntil([] { return !HelpCalls().empty(); }));
  ClickButton(dialog, IDC_EXIT_BUTTON);
  EXPECT_TRUE(WaitForWindowGone(dialog));
  ASSERT_TRUE(WaitUntil([] { return HelpCalls().size() >= 2; }));
  std::vector<HelpCall> calls = HelpCalls();
  EXPECT_EQ(HELP_KEY, calls[0].command);
  EXPECT_EQ(key, calls[0].key);
  EXPECT_EQ(HELP_QUIT, calls.back().command);
}

}  // namespace e2e
