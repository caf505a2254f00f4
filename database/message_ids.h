// The string-table ids: every message the program shows from its string
// table, one name each, after the text of the message. The resource script
// includes this header too, so each id is written once, as a macro the
// script can read; the code uses the typed names below.
#pragma once

// ---- Failures on the history files ----
#define IDS_INDEX_ACCESS_ERROR 1       // "FCP001 error on access of index file "
#define IDS_DATA_ACCESS_ERROR 2        // "FCP002 error on access of data file "
#define IDS_EXTEND_ACCESS_ERROR 3      // "FCP003 error on access of extend file"
#define IDS_EXTEND_OPEN_ERROR 4        // "FCP004 create/open error on extend file"
#define IDS_DATA_OPEN_ERROR 5          // "FCP005 create/open error on data file"
#define IDS_EXTEND_WRITE_ERROR 6       // "FCP006 error writing to extend file"
#define IDS_DIR_ACCESS_ERROR 7         // "FCP007 error on access of dir file"
#define IDS_MIS_ACCESS_ERROR 8         // "FCP008 error on access of mis file"
#define IDS_INDEX_OPEN_ERROR 10        // "FCP010 create/open error on index file"
#define IDS_DATA_WRITE_ERROR 11        // "FCP011 error writing to data file"
#define IDS_DATA_READ_ERROR 12         // "FCP012 error on read of data file"
#define IDS_LSEEK_ERROR 14             // "FCP014 error on lseek"
#define IDS_DIRECTORY_COUNT_FAILED 17  // "INF017 fetch of directory count failed"
#define IDS_MIS_READ_ERROR 18          // "INF018 error on read of mis file"
#define IDS_MIS_WRITE_ERROR 19         // "INF019 error on write of mist file"

// ---- Memory ----
#define IDS_MEMORY_ALLOCATE_FAILED 15  // "INF015 memory allocte failed"
#define IDS_TABLE_REALLOC_FAILED 16    // "INF016 table reallocte failed"
#define IDS_LOCAL_ALLOCATE_FAILED 34   // "INF034 error on local memory allocate"

// ---- Input the program refuses ----
#define IDS_DRIVE_STRING_LENGTH 20  // "INF020 unsupported drive string length "
#define IDS_DRIVE_NOT_FOUND 21      // "INF021 drive does not exist "
#define IDS_NAME_NOT_STORABLE 22    // "INF022 a name cannot begin with a non-ASCII character"
#define IDS_NAME_EMPTY 23           // "INF023 a name cannot be empty"
// "INF028 a file whose name the code page cannot hold was not added"
#define IDS_NAME_NOT_IN_CODE_PAGE 28
#define IDS_NAME_TOO_LONG 29  // "INF029 a name cannot be longer than 255 characters"

// ---- Opening an entry's file ----
// "INF024 the entry has no directory: there is no file to open"
#define IDS_ENTRY_WITHOUT_DIRECTORY 24
#define IDS_ENTRY_FILE_MISSING 25  // "INF025 the entry's file is not in its directory"
// "INF026 several files could be the entry's: none is opened"
#define IDS_ENTRY_FILE_AMBIGUOUS 26
#define IDS_ENTRY_DIRECTORY_UNREADABLE 27  // "INF027 the entry's directory could not be read"

#ifndef RC_INVOKED
#include <cstdint>

constexpr int32_t kIndexAccessError = IDS_INDEX_ACCESS_ERROR;
constexpr int32_t kDataAccessError = IDS_DATA_ACCESS_ERROR;
constexpr int32_t kExtendAccessError = IDS_EXTEND_ACCESS_ERROR;
constexpr int32_t kExtendOpenError = IDS_EXTEND_OPEN_ERROR;
constexpr int32_t kDataOpenError = IDS_DATA_OPEN_ERROR;
constexpr int32_t kExtendWriteError = IDS_EXTEND_WRITE_ERROR;
constexpr int32_t kDirAccessError = IDS_DIR_ACCESS_ERROR;
constexpr int32_t kMisAccessError = IDS_MIS_ACCESS_ERROR;
constexpr int32_t kIndexOpenError = IDS_INDEX_OPEN_ERROR;
constexpr int32_t kDataWriteError = IDS_DATA_WRITE_ERROR;
constexpr int32_t kDataReadError = IDS_DATA_READ_ERROR;
constexpr int32_t kLseekError = IDS_LSEEK_ERROR;
constexpr int32_t kDirectoryCountFailed = IDS_DIRECTORY_COUNT_FAILED;
constexpr int32_t kMisReadError = IDS_MIS_READ_ERROR;
constexpr int32_t kMisWriteError = IDS_MIS_WRITE_ERROR;

constexpr int32_t kMemoryAllocateFailed = IDS_MEMORY_ALLOCATE_FAILED;
constexpr int32_t kTableReallocFailed = IDS_TABLE_REALLOC_FAILED;
constexpr int32_t kLocalAllocateFailed = IDS_LOCAL_ALLOCATE_FAILED;

constexpr int32_t kDriveStringLength = IDS_DRIVE_STRING_LENGTH;
constexpr int32_t kDriveNotFound = IDS_DRIVE_NOT_FOUND;
constexpr int32_t kNameNotStorable = IDS_NAME_NOT_STORABLE;
constexpr int32_t kNameEmpty = IDS_NAME_EMPTY;
constexpr int32_t kNameNotInCodePage = IDS_NAME_NOT_IN_CODE_PAGE;
constexpr int32_t kNameTooLong = IDS_NAME_TOO_LONG;

constexpr int32_t kEntryWithoutDirectory = IDS_ENTRY_WITHOUT_DIRECTORY;
constexpr int32_t kEntryFileMissing = IDS_ENTRY_FILE_MISSING;
constexpr int32_t kEntryFileAmbiguous = IDS_ENTRY_FILE_AMBIGUOUS;
constexpr int32_t kEntryDirectoryUnreadable = IDS_ENTRY_DIRECTORY_UNREADABLE;
#endif
