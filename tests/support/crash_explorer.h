// The crash-state explorer: the calls an operation makes to the files of a
// home are recorded at the OS layer's choke point (fault::Recorder), and
// from them every state a kill or a power loss could leave is built, opened
// with OpenDatabase in a home of its own and checked against the histories
// the operation may leave: the one before it, the one after it and, for a
// batch of adds, the one after each of its adds; or, for an operation that
// rewrites records in place (the Mole's), any mix of each record's own
// allowed states.
//
// The disk it models:
// - a kill keeps every call made before it: each prefix of the calls;
// - a power loss keeps what was forced onto the disk and any subset of the
//   rest. A flush of a file forces that file's earlier writes, set-lengths
//   and truncations; creations, removals and renames are forced by any
//   later flush (the file system's journal is written as a whole). The
//   writes not forced reach the disk in any order, a 512-byte sector at a
//   time, and the last one may be torn inside a sector.
//
// Each stretch of calls up to a flush (and up to the end) is one place
// where the power may go: its pending pieces are applied as every subset
// when there are at most 12, otherwise as every omission of one piece, every
// tear of the last write and a seeded random sample of subsets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace crashstates {

// A home's files by name (lower case), as bytes.
using HomeFiles = std::map<std::string, std::string>;

// One entry as a user finds it: the full name, the extension, the date, the
// directory string and the statistics.
struct ShownEntry {
  std::string name;
  std::string ext;
  std::string date;
  std::string directory;
  uint32_t fileSize = 0;
  int32_t creationDate = 0;
  uint64_t reservedBits = 0;
  bool operator<(const ShownEntry& other) const;
  bool operator==(const ShownEntry& other) const;
};

// Opens `home` with OpenDatabase and reads the history from its five files
// (in record order), checking that the name table holds the same entries.
// False, with `*failure` saying why, when the open fails or the table and
// the files disagree. The database is closed again.
bool OpenAndRead(const std::string& home, std::vector<ShownEntry>* history, std::string* failure);

struct CrashCase {
  std::string name;
  // Writes the home's files before the operation (the database is closed).
  std::function<void(const std::string& home)> prepare;
  // The operation, on the database opened in `home`. A future writer of the
  // history (the Mole's directory writes, say) joins by being given here.
  std::function<void(const std::string& home)> operation;
  // A batch of adds: the history after any prefix of its adds is allowed.
  bool batch = false;
  // Set for an operation that only rewrites records in place and appends
  // directory lines: given record `index` as it was before, the other
  // states it may show, the last being the one it must show after the
  // operation (none: it must stay as it was). Every state then shows each
  // record as before or in one of its own states, compfile.dat unchanged
  // but for the records' dirOffsets, compfile.dir only appended to, and
  // the other files unchanged, and no record names a directory line that
  // is not wholly on the disk.
  std::function<std::vector<ShownEntry>(int index, const ShownEntry& before)> recordStates;
  // Optional: judges the files of a state (`state`) beside those the whole
  // operation left (`after`); a text saying what is wrong, or "" (files the
  // history does not hold, such as a log of the operation's own).
  std::function<std::string(const HomeFiles& state, const HomeFiles& after)> checkFiles;
};

struct ExploreOptions {
  // Every state; otherwise a seeded sample of at most `sampleStates` per
  // kind (kill points, power-loss states, states inside the recovery).
  bool full = false;
  int sampleStates = 24;
  uint32_t seed = 20261231;
  // Prints the recorded calls.
  bool trace = false;
  // A full run shares its states among this many processes, each opening
  // them in homes of its own (the database is one per process): a state
  // goes to the one its files' hash names, so equal states are still
  // checked once, and each state holding a journal has every state of its
  // cut-short recovery checked by the process its journal's bytes name.
  int workers = 1;
};

struct ExploreReport {
  int calls = 0;          // recorded calls of the operation
  int killPoints = 0;     // states checked, by kind
  int powerLoss = 0;
  int inRecovery = 0;     // states of a recovery at open, itself cut short
  int failed = 0;
  std::vector<std::string> failures;  // the first few, described
  int Explored() const { return killPoints + powerLoss + inRecovery; }
};

ExploreReport Explore(const CrashCase& crashCase, const ExploreOptions& options);

// One line for the report: "<name>: N states (K kill, P power loss, R in
// recovery), F failed".
std::string Describe(const std::string& name, const ExploreReport& report);

}  // namespace crashstates
