// Shared pieces of the reliability tests: the scale of a run, the history as
// the user sees it (every entry's full name, extension and path, read through
// the lookups), and whole-file snapshots of a home directory.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "database/database.h"

namespace reliability {

// KESTROVA_RELIABILITY_SCALE (default 1) multiplies the sizes of a run.
int Scale();

EntryBuffer Entry(const std::string& name, const char* ext = "TXT");

// One entry as the Search dialog shows it.
struct Seen {
  std::string ext;
  std::string path;  // directory + full name, or the full name without directory
  bool operator==(const Seen& other) const { return ext == other.ext && path == other.path; }
};
inline void PrintTo(const Seen& seen, std::ostream* out) { *out << seen.path << "." << seen.ext; }
using History = std::multimap<std::string, Seen>;

// Browses the open database from its first slot and reads every entry.
History ReadHistory();
// The full names in table order.
std::vector<std::string> BrowseNames();

// The database files that matter (the five compfile.* files).
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& home);
void WriteSnapshot(const std::string& home, const Snapshot& files);
// Removes the scratch files a run may leave (compfile.tmp, misfile.tmp,
// compfile.rsq, drill.tmp).
void RemoveScratch(const std::string& home);

}  // namespace reliability
