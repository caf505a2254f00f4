// The drives file (see drive_identities.h).
#include "database/drive_identities.h"

#include <cstdio>
#include <cstring>

#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "platform/ascii_case.h"

namespace {

constexpr char kDrivesFile[] = "\\compfile.vol";
constexpr char kDrivesScratch[] = "\\compfile.vnw";
constexpr size_t kLineSize = 64;

bool FormPath(const char* home, const char* file, char* out) {
  const size_t homeLength = std::strlen(home);
  const size_t fileLength = std::strlen(file);
  if (homeLength + fileLength + 1 > static_cast<size_t>(os::kMaxPath)) return false;
  std::memcpy(out, home, homeLength);
  std::memcpy(out + homeLength, file, fileLength + 1);
  return true;
}

int LetterIndex(char letter) {
  const unsigned char upper = os::UpperAscii(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line "D 1234ABCD label"; false for anything else.
bool ParseLine(const char* line, DriveIdentities* identities) {
  const int index = LetterIndex(line[0]);
  if (index < 0 || line[1] != ' ') return false;
  uint32_t serial = 0;
  for (int i = 0; i < 8; ++i) {
    const int digit = HexDigit(line[2 + i]);
    if (digit < 0) return false;
    serial = serial << 4 | static_cast<uint32_t>(digit);
  }
  if (line[10] != ' ' && line[10] != '\0') return false;
  const char* label = line[10] == ' ' ? line + 11 : line + 10;
  if (std::strlen(label) >= sizeof identities->identity[0].label) return false;
  identities->known[index] = true;
  identities->identity[index] = os::VolumeIdentity{};
  identities->identity[index].serial = serial;
  std::strcpy(identities->identity[index].label, label);
  return true;
}

// A label as one line holds it: control characters become "_".
void CleanLabel(const char* label, char* out, size_t size) {
  size_t i = 0;
  for (; label[i] != '\0' && i + 1 < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(label[i]);
    out[i] = c < 0x20 || c == 0x7F ? '_' : label[i];
  }
  out[i] = '\0';
}

}  // namespace

bool LoadDriveIdentities(const char* home, DriveIdentities* identities) {
  *identities = DriveIdentities{};
  char path[os::kMaxPath];
  if (!FormPath(home, kDrivesFile, path)) return false;
  uint32_t size = 0;
  os::SearchError error = os::SearchError::kNone;
  if (!os::FindFileSize(path, &size, &error)) return error == os::SearchError::kNotFound;
  os::TextFile text;
  if (!text.OpenReadOnly(path)) return false;
  char line[kLineSize];
  for (;;) {
    uint32_t length = 0;
    const os::TextFile::LineResult result = text.ReadLine(line, sizeof line, &length);
    if (result == os::TextFile::LineResult::kEnd) return true;
    if (result == os::TextFile::LineResult::kError) {
      *identities = DriveIdentities{};
      return false;
    }
    ParseLine(line, identities);
  }
}

bool StoreDriveIdentities(const char* home, const DriveIdentities& identities) {
  char path[os::kMaxPath];
  char scratch[os::kMaxPath];
  if (!FormPath(home, kDrivesFile, path) || !FormPath(home, kDrivesScratch, scratch)) return false;
  char text[26 * kLineSize + 1] = "";
  size_t used = 0;
  for (int index = 0; index < 26; ++index) {
    if (!identities.known[index]) continue;
    char label[sizeof identities.identity[0].label];
    CleanLabel(identities.identity[index].label, label, sizeof label);
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%c %08X %s\r\n",
                                              'A' + index,
                                              static_cast<unsigned>(identities.identity[index].serial),
                                              label));
  }
  {
    os::File file;
    if (!os::OpenTruncatedFile(scratch, os::Share::kNone, &file)) return false;
    if (!file.Write(text, static_cast<uint32_t>(used)) || !file.Flush()) {
      file.Close();
      os::RemoveFile(scratch);
      return false;
    }
  }
  if (os::MoveFileOver(scratch, path)) return true;
  os::RemoveFile(scratch);
  return false;
}

bool RecordDriveIdentity(const char* home, char letter, const os::VolumeIdentity& identity) {
  const int index = LetterIndex(letter);
  if (index < 0) return false;
  DriveIdentities identities;
  if (!LoadDriveIdentities(home, &identities)) return false;
  if (identities.known[index]) return true;
  identities.known[index] = true;
  identities.identity[index] = identity;
  return StoreDriveIdentities(home, identities);
}

void RecordDriveOfAddedDirectory(const char* directory) {
  HistoryDatabase& database = historyDatabase;
  const int index = directory[0] != '\0' && directory[1] == ':' ? LetterIndex(directory[0]) : -1;
  if (index < 0) return;
  const uint32_t bit = 1u << index;
  if (database.batchDriveLettersSeen & bit) return;
  database.batchDriveLettersSeen |= bit;
  // The home is the folder of compfile.dir.
  char home[os::kMaxPath];
  const char* slash = std::strrchr(database.dirFilePath, '\\');
  if (!slash) return;
  const size_t length = static_cast<size_t>(slash - database.dirFilePath);
  std::memcpy(home, database.dirFilePath, length);
  home[length] = '\0';
  DriveIdentities identities;
  if (!LoadDriveIdentities(home, &identities) || identities.known[index]) return;
  char root[4];
  DriveRootOf(directory, root);
  os::VolumeIdentity identity;
  if (!os::VolumeIdentityOf(root, &identity)) return;
  identities.known[index] = true;
  identities.identity[index] = identity;
  StoreDriveIdentities(home, identities);
}
