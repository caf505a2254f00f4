// The reliability tests' shared pieces (see reliability_support.h).
#include "tests/reliability/reliability_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

// Builds entries, reads a whole open history through the browsing and lookup calls, and copies the
// database files to and from memory. Tests compare the resulting History and Snapshot values
// instead of looking into the database. ReadHistory takes its names from BrowseNames and looks
// each one up, so both need an open database; the snapshot functions work on the files alone.
const char* const kDatabaseFiles[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                      "compfile.dir", "compfile.mis"};

}  // namespace

int Scale() {
  const char* text = std::getenv("KESTROVA_RELIABILITY_SCALE");
  int scale = text ? std::atoi(text) : 1;
  // Unset, non-numeric, zero and negative values all give 1, so loops scaled by this run at least
  // once.
  return scale > 0 ? scale : 1;
}

EntryBuffer Entry(const std::string& name, const char* ext) {
  EntryBuffer entry{};
  // A name too long for the field is cut to fit and stays terminated.
  std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
  std::snprintf(entry.ext, sizeof entry.ext, "%s", ext);
  std::strcpy(entry.date, "07/04/26");
  return entry;
}

std::vector<std::string> BrowseNames() {
  std::vector<std::string> names;
  if (GetEntryCount() <= 0) return names;
  EntryBuffer entry = Entry("");
  char text[kDisplayTextSize];
  if (SeekEntry(&entry, text) == 0) return names;
  // The size limit ends a walk that never reaches its end: with 3 entries it stops at 4 names, one
  // too many, which a comparison can notice.
  do {
    names.push_back(text);
  } while (NextEntry(&entry, text) == 1 && names.size() <= static_cast<size_t>(GetEntryCount()));
  return names;
}

History ReadHistory() {
  History history;
  const std::vector<std::string> names = BrowseNames();
  for (const std::string& name : names) {
    EntryBuffer entry = Entry(name, "");
    Seen seen;
    // Damage can leave two entries of one name (a tail cut off); a lookup
    // by name reaches one of them, and which one is not part of the order.
    const auto alike = std::count(names.begin(), names.end(), name);
    if (alike > 1) {
      seen.path = "<one of " + std::to_string(alike) + " alike>";
    } else if (ReadEntry(&entry) == 0) {
      // ReadEntry puts the full path into entry.name, replacing the name looked up. The lengths
      // are bounded in case a field has no terminator.
      seen.ext.assign(entry.ext, strnlen(entry.ext, sizeof entry.ext));
      seen.path.assign(entry.name, strnlen(entry.name, sizeof entry.name));
    } else {
      seen.path = "<not found>";
    }
    history.emplace(name, seen);
  }
  return history;
}

Snapshot TakeSnapshot(const std::string& home) {
  Snapshot files;
  for (const char* name : kDatabaseFiles)
    files[name] = testsupport::ReadBytes(testsupport::PathIn(home, name));
  return files;
}

void WriteSnapshot(const std::string& home, const Snapshot& files) {
  for (const auto& file : files)
    testsupport::WriteBytes(testsupport::PathIn(home, file.first.c_str()), file.second);
  // Clears leftover work files, so that an earlier run cannot affect the next open.
  RemoveScratch(home);
}

void RemoveScratch(const std::string& home) {
  for (const char* name : {"compfile.tmp", "misfile.tmp", "compfile.rsq", "drill.tmp"})
    os::RemoveFile(testsupport::PathIn(home, name).c_str());
}

}  // namespace reliability
