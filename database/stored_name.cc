// The rule from a file's name to its entry's name and extension.
#include "database/stored_name.h"

#include <cstring>

#include "platform/ascii_case.h"

namespace {

// Copies at most `length` bytes of `text` (fewer at its NUL), upper-cased.
void CopyUpper(char* out, const char* text, size_t length) {
  size_t i = 0;
  for (; i < length && text[i] != '\0'; ++i) {
    out[i] = static_cast<char>(os::UpperAscii(static_cast<unsigned char>(text[i])));
  }
  out[i] = '\0';
}

bool EqualUpper(const char* stored, const char* entry) {
  for (;; ++stored, ++entry) {
    const unsigned char a = static_cast<unsigned char>(*stored);
    const unsigned char b = os::UpperAscii(static_cast<unsigned char>(*entry));
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

}  // namespace

bool StoredNameOf(const char* fileName, StoredName* out) {
  out->name[0] = '\0';
  out->ext[0] = '\0';
  const char* dot = std::strchr(fileName, '.');
  const size_t nameLength = dot ? static_cast<size_t>(dot - fileName) : std::strlen(fileName);
  if (nameLength > kMaxStoredNameLength) return false;
  CopyUpper(out->name, fileName, nameLength);
  if (dot) CopyUpper(out->ext, dot + 1, 3);
  return true;
}

bool IsFileOfEntry(const char* fileName, const char* entryName, const char* entryExt) {
  StoredName stored;
  if (!StoredNameOf(fileName, &stored)) return false;
  return EqualUpper(stored.name, entryName) && EqualUpper(stored.ext, entryExt);
}
