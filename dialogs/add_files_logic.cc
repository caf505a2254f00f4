// The text rules of the Add Files dialog (see add_files_logic.h).
#include "dialogs/add_files_logic.h"

#include <cstring>

namespace addfiles {
namespace {

// Copies at most size - 1 characters and always ends the copy.
void CopyBounded(char* out, size_t size, const char* text, size_t length) {
  // Without this, size - 1 would wrap round to a huge number and the clamp below would let the
  // whole length through.
  if (size == 0) return;
  // One byte is kept back for the NUL: with size 4, "TEXT" is cut to "TEX".
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The first `c` of `text` that is a character of its own (not the second
// byte of a double-byte character), or null.
const char* FindChar(const char* text, char c) {
  for (; *text != '\0'; text = os::NextChar(text)) {
    if (*text == c) return text;
  }
  return nullptr;
}
char* FindChar(char* text, char c) {
  return const_cast<char*>(FindChar(static_cast<const char*>(text), c));
}

// The last such `c`, or null.
const char* FindLastChar(const char* text, char c) {
  const char* last = nullptr;
  for (; *text != '\0'; text = os::NextChar(text)) {
    if (*text == c) last = text;
  }
  return last;
}
char* FindLastChar(char* text, char c) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(text), c));
}

}  // namespace

void TrimListText(char* text) {
  // Traced with " - ab ": start stops at 3, "ab " moves to the front with length 3, and the last
  // loop cuts it to "ab". Trailing hyphens stay.
  size_t start = 0;
  while (text[start] == ' ' || text[start] == '-') ++start;
  size_t length = std::strlen(text + start);
  // Source and target overlap, hence memmove; length + 1 carries the NUL along.
  std::memmove(text, text + start, length + 1);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

int SplitDirectory(const char* path, DirectoryComponents* components) {
  components->count = 0;
  size_t length = std::strlen(path);
  CopyBounded(components->text, sizeof components->text, path, length);
  char* text = components->text;
  length = std::strlen(text);
  if (length == 0) return 0;

  // Where each character starts, found before any byte is blanked: a NUL
  // put down would end the steps early.
  bool starts[kMaxDirLength + 1] = {};
  for (const char* p = text; *p != '\0'; p = os::NextChar(p)) starts[p - text] = true;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (!starts[i] || !starts[i + 1]) continue;
    if ((text[i] == '-' && text[i + 1] == ']') || (text[i] == '[' && text[i + 1] == '-')) {
      text[i] = '\0';
      text[i + 1] = '\0';
      ++i;
    }
  }
  for (size_t i = 0; i < length && components->count < kMaxDirectoryComponents; ++i) {
    if (text[i] == '\0' || !starts[i]) continue;
    if (text[i] == '\\') {
      text[i] = '\0';
      if (i + 1 < length && text[i + 1] != '\0') {
        components->start[components->count++] = text + i + 1;
      }
    } else if (components->count == 0) {
      components->start[components->count++] = text + i;
    }
  }
  return components->count;
}

bool ParseDriveText(const char* text, const char* currentDrive, DriveChoice* choice) {
  std::memset(choice, 0, sizeof *choice);
  char upper[sizeof choice->entry];
  size_t length = std::strlen(text);
  if (length >= sizeof upper) return false;
  std::memcpy(upper, text, length + 1);
  UpperCaseAscii(upper);

  char letter = '\0';
  if (upper[0] == '[' && upper[1] == '-') {
    const char* rest = upper + 2;
    const char* lastHyphen = FindLastChar(rest, '-');
    if (rest[0] == '\0' || lastHyphen == nullptr || lastHyphen == rest) return false;
    if (lastHyphen - rest != 1) return false;
    letter = rest[0];
    std::memcpy(choice->entry, upper, length + 1);
  } else {
    const char* colon = FindChar(upper, ':');
    if (colon == nullptr || colon == upper) {
      letter = currentDrive[0];
      if (letter == '\0') return false;
    } else {
      if (colon - upper != 1) return false;
      letter = upper[0];
    }
    choice->entry[0] = '[';
    choice->entry[1] = '-';
    choice->entry[2] = letter;
    choice->entry[3] = '-';
    choice->entry[4] = ']';
    choice->entry[5] = '\0';
  }
  choice->drive[0] = letter;
  choice->drive[1] = ':';
  choice->drive[2] = '\0';
  return true;
}

void GoUpOneLevel(char* dir) {
  size_t length = std::strlen(dir);
  if (length > 0 && dir[length - 1] == '\\') dir[--length] = '\0';
  char* lastSeparator = FindLastChar(dir, '\\');
  if (lastSeparator) {
    *lastSeparator = '\0';
  } else {
    dir[0] = '\0';
  }
  std::strcat(dir, "\\");
}

DirectoryMove ApplyDirectoryChoice(char* dir, const char* text) {
  DirectoryComponents components;
  int count = SplitDirectory(dir, &components);
  if (count > 0 && std::strcmp(text, components.start[count - 1]) == 0) {
    GoUpOneLevel(dir);
    return DirectoryMove::kWentUp;
  }
  size_t dirLength = std::strlen(dir);
  size_t textLength = std::strlen(text);
  if (dirLength + textLength + 1 > kMaxListedDirLength) return DirectoryMove::kTooLong;
  std::memcpy(dir + dirLength, text, textLength);
  dir[dirLength + textLength] = '\\';
  dir[dirLength + textLength + 1] = '\0';
  return DirectoryMove::kWentDown;
}

bool FallBackToListableDirectory(char* dir, DirectoryProbe probe, void* context) {
  char original[kMaxDirLength + 1];
  CopyBounded(original, sizeof original, dir, std::strlen(dir));
  char absolute[kMaxDirLength + 1];
  // Each step up shortens it, down to the root, which always fits.
  while (!MakeDirectoryAbsolute("\\", dir, absolute)) GoUpOneLevel(dir);
  std::strcpy(dir, absolute);
  while (std::strcmp(dir, "\\") != 0 && probe(dir, context) == DirectoryState::kMissing) {
    GoUpOneLevel(dir);
  }
  return std::strcmp(original, dir) != 0;
}

bool MakeDirectoryAbsolute(const char* current, const char* typed, char out[kMaxDirLength + 1]) {
  out[0] = '\0';
  // Room for the current directory and the typed part, and each component
  // begins after a separator: at most half the characters start one.
  constexpr size_t kJoinedSize = 2 * (kMaxDirLength + 1);
  char joined[kJoinedSize];
  const char* start = IsPathSeparator(typed[0]) ? "" : current;
  if (std::strlen(start) + std::strlen(typed) + 1 > kJoinedSize) return false;
  std::strcpy(joined, start);
  std::strcat(joined, typed);

  const char* components[kJoinedSize / 2 + 1];
  size_t lengths[kJoinedSize / 2 + 1];
  size_t count = 0;
  for (const char* p = joined; *p != '\0';) {
    while (IsPathSeparator(*p)) ++p;
    const size_t begin = static_cast<size_t>(p - joined);
    while (*p != '\0' && !IsPathSeparator(*p)) p = os::NextChar(p);
    const size_t length = static_cast<size_t>(p - joined) - begin;
    if (length == 0 || (length == 1 && joined[begin] == '.')) continue;
    if (length == 2 && joined[begin] == '.' && joined[begin + 1] == '.') {
      if (count > 0) --count;
      continue;
    }
    components[count] = joined + begin;
    lengths[count] = length;
    ++count;
  }
  size_t total = 1;
  for (size_t c = 0; c < count; ++c) total += lengths[c] + 1;
  if (total > kMaxListedDirLength) return false;
  size_t at = 0;
  out[at++] = '\\';
  for (size_t c = 0; c < count; ++c) {
    std::memcpy(out + at, components[c], lengths[c]);
    at += lengths[c];
    out[at++] = '\\';
  }
  out[at] = '\0';
  return true;
}

size_t RewrittenEntrySize(const char* entry, const char* prefix) {
  return std::strlen(prefix) + std::strlen(entry) + 1;
}

bool RewriteDirectoryEntry(const char* entry, const char* prefix, char* out, size_t outSize) {
  size_t prefixLength = std::strlen(prefix);
  size_t entryLength = std::strlen(entry);
  if (prefixLength + entryLength + 1 > outSize) return false;
  std::memcpy(out, prefix, prefixLength);
  char* body = out + prefixLength;
  std::memcpy(body, entry, entryLength + 1);
  char* open = FindChar(body, '[');
  if (open) *open = ' ';
  char* close = FindChar(body, ']');
  if (close) *close = ' ';
  return true;
}

const char* ListedNameOf(const os::FindData& found) {
  if (FindChar(found.name, '?') != nullptr && found.shortName[0] != '\0') return found.shortName;
  return found.name;
}

bool IsStorableFileName(const char* text) {
  StoredName stored;
  return FindChar(text, '?') == nullptr && StoredNameOf(text, &stored);
}

bool SplitSelectedFileName(const char* text, StoredName* out) {
  if (!IsStorableFileName(text)) {
    StoredNameOf("", out);
    return false;
  }
  return StoredNameOf(text, out);
}

bool SplitTypedName(const char* fname, const char* ext, StoredName* out) {
  char joined[kMaxStoredNameLength + 1 + 256];
  const size_t nameLength = std::strlen(fname);
  const size_t extLength = std::strlen(ext);
  if (nameLength + extLength >= sizeof joined) {
    StoredNameOf("", out);
    return false;
  }
  std::memcpy(joined, fname, nameLength);
  std::memcpy(joined + nameLength, ext, extLength + 1);
  return StoredNameOf(joined, out);
}

void SplitPattern(const char* text, PatternParts* parts) {
  std::memset(parts, 0, sizeof *parts);
  const char* rest = text;
  if (rest[0] != '\0' && rest[1] == ':') {
    CopyBounded(parts->drive, sizeof parts->drive, rest, 2);
    rest += 2;
  }
  const char* lastSeparator = nullptr;
  for (const char* p = rest; *p; p = os::NextChar(p)) {
    if (IsPathSeparator(*p)) lastSeparator = p;
  }
  if (lastSeparator) {
    CopyBounded(parts->dir, sizeof parts->dir, rest, static_cast<size_t>(lastSeparator - rest + 1));
    rest = lastSeparator + 1;
  }
  const char* lastDot = FindLastChar(rest, '.');
  if (lastDot) {
    CopyBounded(parts->name, sizeof parts->name, rest, static_cast<size_t>(lastDot - rest));
    CopyBounded(parts->ext, sizeof parts->ext, lastDot, std::strlen(lastDot));
  } else {
    CopyBounded(parts->name, sizeof parts->name, rest, std::strlen(rest));
  }
}

PatternFit CheckPatternLength(const char* text) {
  const char* rest = text;
  if (rest[0] != '\0' && rest[1] == ':') rest += 2;
  const char* name = rest;
  for (const char* p = rest; *p; p = os::NextChar(p)) {
    if (IsPathSeparator(*p)) name = p + 1;
  }
  if (std::strlen(name) > kMaxTypedNameLength) return PatternFit::kNameTooLong;
  if (static_cast<size_t>(name - rest) > kMaxDirLength) return PatternFit::kDirectoryTooLong;
  return PatternFit::kFits;
}

}  // namespace addfiles
