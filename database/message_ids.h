// The string-table ids that the database operations return or show, one
// name each, after the text of the message.
#pragma once

#include <cstdint>

constexpr int32_t kIndexAccessError = 1;      // "FCP001 error on access of index file "
constexpr int32_t kDataAccessError = 2;       // "FCP002 error on access of data file "
constexpr int32_t kExtendAccessError = 3;     // "FCP003 error on access of extend file"
constexpr int32_t kExtendOpenError = 4;       // "FCP004 create/open error on extend file"
constexpr int32_t kDataOpenError = 5;         // "FCP005 create/open error on data file"
constexpr int32_t kExtendWriteError = 6;      // "FCP006 error writing to extend file"
constexpr int32_t kDirAccessError = 7;        // "FCP007 error on access of dir file"
constexpr int32_t kMisAccessError = 8;        // "FCP008 error on access of mis file"
constexpr int32_t kIndexOpenError = 10;       // "FCP010 create/open error on index file"
constexpr int32_t kDataWriteError = 11;       // "FCP011 error writing to data file"
constexpr int32_t kDataReadError = 12;        // "FCP012 error on read of data file"
constexpr int32_t kLseekError = 14;           // "FCP014 error on lseek"
constexpr int32_t kMemoryAllocateFailed = 15; // "INF015 memory allocte failed"
constexpr int32_t kTableReallocFailed = 16;   // "INF016 table reallocte failed"
constexpr int32_t kMisReadError = 18;         // "INF018 error on read of mis file"
constexpr int32_t kMisWriteError = 19;        // "INF019 error on write of mist file"
constexpr int32_t kNameNotStorable = 22;      // "INF022 a name cannot begin with a non-ASCII character"
constexpr int32_t kNameEmpty = 23;            // "INF023 a name cannot be empty"
