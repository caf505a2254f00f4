// Shared pieces of the reliability tests: the scale of a run, the history as
// it is kept (every entry's full name, extension, date, directory, tail and
// the statistics in compfile.mis, reached through the lookups), and
// whole-file snapshots of a home directory.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/records.h"

namespace reliability {

// KESTROVA_RELIABILITY_SCALE (default 1) multiplies the sizes of a run.
int Scale();

EntryBuffer Entry(const std::string& name, const char* ext = "TXT");

// One entry: what the Search dialog shows of it and what its record and its
// statistics hold.
struct Seen {
  std::string ext;
  std::string path;  // directory + full name, or the full name without directory
  std::string date;
  std::string directory;  // the string its dirOffset designates; empty with none
  std::string tail;       // the rest of a name longer than eight characters
  FileStatsRecord stats{};
  bool operator==(const Seen& other) const {
    return ext == other.ext && path == other.path && date == other.date &&
           directory == other.directory && tail == other.tail &&
           stats.fileSize == other.stats.fileSize && stats.reserved1 == other.stats.reserved1 &&
           stats.reserved2 == other.stats.reserved2 &&
           stats.creationDate == other.stats.creationDate;
  }
  bool operator!=(const Seen& other) const { return !(*this == other); }
  // The same entry with no directory, as the Mole leaves a candidate.
  Seen WithoutDirectory(const std::string& fullName) const {
    Seen without = *this;
    without.path = fullName;
    without.directory.clear();
    return without;
  }
};
void PrintTo(const Seen& seen, std::ostream* out);
using History = std::multimap<std::string, Seen>;

// The one entry of that full name, looked up by it.
Seen ReadSeen(const std::string& fullName);
// Browses the open database from its first slot and reads every entry.
History ReadHistory();
// The entries of `after` that differ from `expected`, or that one of them
// lacks, one line each; empty when they agree.
std::string Differences(const History& expected, const History& after);
// Whether `after` is what a run of the Mole may leave of `before`, given
// `clean`, what an undisturbed run left: every entry as before, except that
// an entry the undisturbed run changed may also stand as that run left it,
// relocated to another directory that holds its file, or, when its directory
// is on a fixed drive, without a directory (verified missing and not found
// again). `why` receives the first entry that breaks
// this.
bool MoleMayHaveLeft(const History& before, const History& clean, const History& after,
                     std::string* why);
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
