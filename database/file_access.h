// Positioned whole-block reads and writes and path joining, shared by the
// operations that move records (delete, its journal, resequencing).
#pragma once

#include <cstdint>

#include "platform/os.h"

// The size of `records` fixed-size records (also the offset of record
// `records`).
inline uint32_t Bytes(int32_t records, uint32_t recordSize) {
  return static_cast<uint32_t>(records) * recordSize;
}

// Reads `size` bytes at `offset`; bytes beyond the end of the file read as
// zeros, as the load reads a short last record. False when the seek or the
// read fails.
bool ReadAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size);
// Writes all `size` bytes at `offset`.
bool WriteAt(os::File& file, uint32_t offset, const unsigned char* bytes, uint32_t size);
// directory + "\\" + name into `out` (os::kMaxPath bytes); false when it
// would not fit.
bool JoinPath(char* out, const char* directory, const char* name);
