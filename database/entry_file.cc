// The file an entry stands for: the one file of its directory whose name
// maps to the entry's name and extension, found by listing the directory for
// the names that can map there and checking each.
#include <cstdio>
#include <cstring>
#include <string>

#include "database/database.h"
#include "database/history_database.h"
#include "database/file_access.h"
#include "database/stored_name.h"
#include "platform/ascii_case.h"
#include "platform/os.h"

namespace {

// What the history says of an entry: its directory, name, extension and
// recorded size.
struct EntryLocation {
  char directory[os::kMaxPath] = {};
  char name[sizeof EntryBuffer::name] = {};
  char ext[4] = {};
  uint32_t fileSize = 0;
  bool sizeKnown = false;
};

EntryFileResult ReadEntryLocation(const char* name, EntryLocation* location) {
  HistoryDatabase& db = historyDatabase;
  if (db.entryCount <= 0) return EntryFileResult::kNoEntry;
  os::MutexLock lock(&db.databaseMutex);
  EntryBuffer query = {};
  std::snprintf(query.name, sizeof query.name, "%s", name);
  if (FindEntry(&query) != 1) return EntryFileResult::kNoEntry;
  const int32_t recordIndex = db.NameTable()[db.foundPosition].recordIndex;
  HistoryRecord record;
  if (ReadStoredRecord(recordIndex, &record) == 0) return EntryFileResult::kUnreadable;
  if (record.dirOffset == 0 || !db.directoryTableBlock.IsAllocated()) {
    return EntryFileResult::kNoDirectory;
  }
  const char* directory = ResolveDirectory(record.dirOffset);
  if (directory[0] == '\0') return EntryFileResult::kNoDirectory;
  if (std::strlen(directory) >= sizeof location->directory) return EntryFileResult::kNotThere;
  std::strcpy(location->directory, directory);
  std::memcpy(location->name, query.name, sizeof location->name);
  std::memcpy(location->ext, record.ext, sizeof location->ext - 1);
  unsigned char stats[kFileStatsRecordSize];
  if (db.misFile.IsOpen() &&
      ReadAt(db.misFile, Bytes(recordIndex, kFileStatsRecordSize), stats, sizeof stats)) {
    FileStatsRecord decoded;
    DecodeFileStatsRecord(stats, &decoded);
    location->fileSize = decoded.fileSize;
    location->sizeKnown = true;
  }
  return EntryFileResult::kFound;
}

bool EndsWithSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p = os::NextChar(p)) last = p;
  return last != nullptr && *last == '\\';
}

// The names that can map to the entry all begin with its name and, with an
// extension, that "." and extension; a search also matches them by their
// 8.3 names, which the check below admits too.
bool FormSearchPattern(const EntryLocation& location, char pattern[os::kMaxPath]) {
  const char* separator = EndsWithSeparator(location.directory) ? "" : "\\";
  const int length = location.ext[0] != '\0'
                         ? std::snprintf(pattern, os::kMaxPath, "%s%s%s.%s*", location.directory,
                                         separator, location.name, location.ext)
                         : std::snprintf(pattern, os::kMaxPath, "%s%s%s*", location.directory,
                                         separator, location.name);
  return length > 0 && length < os::kMaxPath;
}

// The name that opens a found file: its long name, or its 8.3 name when the
// long name came back with characters the ANSI code page cannot hold.
const char* OpeningName(const os::FindData& found) {
  if (std::strchr(found.name, '?') != nullptr && found.shortName[0] != '\0') {
    return found.shortName;
  }
  return found.name;
}

bool MapsToEntry(const os::FindData& found, const EntryLocation& location) {
  if (found.attributes & os::kAttributeDirectory) return false;
  if (std::strchr(found.name, '?') == nullptr &&
      IsFileOfEntry(found.name, location.name, location.ext)) {
    return true;
  }
  return found.shortName[0] != '\0' && IsFileOfEntry(found.shortName, location.name, location.ext);
}

}  // namespace

EntryFileResult FindEntryFile(const char* name, char path[os::kMaxPath]) {
  path[0] = '\0';
  EntryLocation location;
  const EntryFileResult read = ReadEntryLocation(name, &location);
  if (read != EntryFileResult::kFound) return read;
  char pattern[os::kMaxPath];
  if (!FormSearchPattern(location, pattern)) return EntryFileResult::kNotThere;

  os::FileSearch search;
  if (!search.Start(pattern)) {
    return search.NothingMatched() ? EntryFileResult::kNotThere : EntryFileResult::kUnreadable;
  }
  int candidates = 0;
  int ofRecordedSize = 0;
  std::string firstCandidate;
  std::string firstOfRecordedSize;
  do {
    const os::FindData& found = search.Current();
    if (!MapsToEntry(found, location)) continue;
    if (++candidates == 1) firstCandidate = OpeningName(found);
    if (location.sizeKnown && found.sizeHigh == 0 && found.sizeLow == location.fileSize &&
        ++ofRecordedSize == 1) {
      firstOfRecordedSize = OpeningName(found);
    }
  } while (search.Next());

  const std::string* chosen = nullptr;
  if (candidates == 1) {
    chosen = &firstCandidate;
  } else if (ofRecordedSize == 1) {
    chosen = &firstOfRecordedSize;
  } else {
    return candidates == 0 ? EntryFileResult::kNotThere : EntryFileResult::kSeveral;
  }
  const char* separator = EndsWithSeparator(location.directory) ? "" : "\\";
  const int length =
      std::snprintf(path, os::kMaxPath, "%s%s%s", location.directory, separator, chosen->c_str());
  if (length <= 0 || length >= os::kMaxPath) {
    path[0] = '\0';
    return EntryFileResult::kNotThere;
  }
  return EntryFileResult::kFound;
}
