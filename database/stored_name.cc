// The rule from a file's name to its entry's name and extension.
#include "database/stored_name.h"

#include <cstring>

#include "platform/ascii_case.h"

namespace {

// The first "." of `text` that is a character of its own (not the second
// byte of a double-byte character), or null.
const char* FirstDot(const char* text) {
  for (; *text != '\0'; text = os::NextChar(text)) {
    if (*text == '.') return text;
  }
  return nullptr;
}

// Copies the whole characters of `text` that fit in `length` bytes (fewer at
// its NUL), upper-cased.
void CopyUpper(char* out, const char* text, size_t length) {
  size_t used = 0;
  while (text[used] != '\0') {
    const size_t next = static_cast<size_t>(os::NextChar(text + used) - text);
    if (next > length) break;
    used = next;
  }
  std::memcpy(out, text, used);
  out[used] = '\0';
  os::UpperCaseAscii(out);
}

// `entry` upper-cased equals `stored` (already upper case), byte for byte.
bool EqualUpper(const char* stored, const char* entry) {
  const size_t length = std::strlen(entry);
  if (length != std::strlen(stored) || length > kMaxStoredNameLength) return false;
  char upper[kMaxStoredNameLength + 1];
  std::memcpy(upper, entry, length + 1);
  os::UpperCaseAscii(upper);
  return std::memcmp(upper, stored, length) == 0;
}

}  // namespace

bool StoredNameOf(const char* fileName, StoredName* out) {
  out->name[0] = '\0';
  out->ext[0] = '\0';
  const char* dot = FirstDot(fileName);
  const size_t nameLength = dot ? static_cast<size_t>(dot - fileName) : std::strlen(fileName);
  if (nameLength > kMaxStoredNameLength) return false;
  CopyUpper(out->name, fileName, nameLength);
  if (dot) CopyUpper(out->ext, dot + 1, sizeof out->ext - 1);
  return true;
}

bool IsFileOfEntry(const char* fileName, const char* entryName, const char* entryExt) {
  StoredName stored;
  if (!StoredNameOf(fileName, &stored)) return false;
  return EqualUpper(stored.name, entryName) && EqualUpper(stored.ext, entryExt);
}

void QueryNameOf(const char* text, char name[kMaxStoredNameLength + 1]) {
  if (text[0] == '\0') {
    name[0] = ' ';
    name[1] = '\0';
    return;
  }
  const char* dot = FirstDot(text);
  CopyUpper(name, text, dot ? static_cast<size_t>(dot - text) : kMaxStoredNameLength);
}
