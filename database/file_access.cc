// Positioned whole-block reads and writes and path joining.
#include "database/file_access.h"

#include <cstring>

bool ReadAt(os::File& file, uint32_t offset, unsigned char* bytes, uint32_t size) {
  uint32_t done = 0;
  if (!file.Seek(offset) || !file.Read(bytes, size, &done)) return false;
  if (done < size) std::memset(bytes + done, 0, size - done);
  return true;
}

bool WriteAt(os::File& file, uint32_t offset, const unsigned char* bytes, uint32_t size) {
  return file.Seek(offset) && file.Write(bytes, size);
}

bool JoinPath(char* out, const char* directory, const char* name) {
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  if (directoryLength + 1 + nameLength >= static_cast<size_t>(os::kMaxPath)) return false;
  std::memcpy(out, directory, directoryLength);
  out[directoryLength] = '\\';
  std::memcpy(out + directoryLength + 1, name, nameLength + 1);
  return true;
}
