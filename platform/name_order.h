// The name order of the Win32 string comparison (lstrcmpA, lstrcmpiA and
// LCMapStringA sort keys in the default word sort) for Windows-1252 text,
// as pure functions: the POSIX backend orders names with them exactly as
// the database does on Windows.
#pragma once

#include <cstdint>

namespace os {

// Below, equal to or above 0, as lstrcmpA orders `a` and `b`.
int CompareNamesWordSort(const char* a, const char* b);
// The same without regard to case, as lstrcmpiA.
int CompareNamesWordSortIgnoringCase(const char* a, const char* b);
// Writes the sort key of `name` into `key`: comparing two keys bytewise gives
// the sign of CompareNamesWordSort. Returns the key's length including its
// terminating zero, or 0 when it does not fit in `capacity`.
uint32_t MakeWordSortKey(const char* name, unsigned char* key, uint32_t capacity);

}  // namespace os
