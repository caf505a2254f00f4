// Adding a batch of 10,000 files to an empty history and to one of 100,000
// entries. Usage: add_bench [size-limit] (largest starting history to try).
// The batch's files do not exist, so each statistics lookup misses; what is
// measured is the database's own work: lookups, writes and the final sort.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "database/database.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr int32_t kBatch = 10000;

using bench::Milliseconds;

bool RunBatch(int32_t startingEntries) {
  std::string home = changes::MakeFreshHome("addbench");
  if (!changes::WriteHistoryFiles(home, changes::MakeSyntheticHistory(startingEntries))) {
    std::fprintf(stderr, "cannot write the history in %s\n", home.c_str());
    return false;
  }
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history in %s\n", home.c_str());
    return false;
  }
  const std::string folder = home + "\\BATCH\\";
  auto start = std::chrono::steady_clock::now();
  int32_t failures = 0;
  for (int32_t k = 0; k < kBatch; ++k) {
    EntryBuffer entry{};
    // Names that interleave with the stored ones; every fourth has a tail.
    std::snprintf(entry.name, sizeof entry.name, "G%07d%s", (k * 7919) % kBatch,
                  k % 4 == 0 ? "WITHTAIL" : "");
    std::snprintf(entry.ext, sizeof entry.ext, "TXT");
    std::snprintf(entry.date, sizeof entry.date, "12/20/26");
    if (AddEntry(nullptr, &entry, folder.c_str(), kBatch - 1 - k) != 0) ++failures;
  }
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  const int32_t entries = GetEntryCount();
  std::printf("add batch of %d into %d entries: %.1f ms (%.2f us per add), %d failed, %d entries\n",
              kBatch, startingEntries, elapsed, elapsed * 1000.0 / kBatch, failures, entries);
  CloseDatabase();
  changes::RemoveHistoryFiles(home);
  return failures == 0 && entries == startingEntries + kBatch;
}

// Interning into a table of `directories` strings: the cost of finding one
// already there and of appending a new one, and what the index holds.
bool RunInterning(int32_t directories) {
  std::string home = changes::MakeFreshHome("internbench");
  if (!changes::WriteHistoryFiles(home, changes::MakeSyntheticHistory(0)) ||
      OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history in %s\n", home.c_str());
    return false;
  }
  char directory[64];
  bool ok = true;
  {
    os::MutexLock lock(GetDatabaseMutex());
    for (int32_t i = 0; i < directories; ++i) {
      std::snprintf(directory, sizeof directory, "C:\\PHOTOS\\FOLDER%07d\\", i);
      ok = InternDirectory(directory) != 0 && ok;
    }
  }
  constexpr int kLookups = 10000;
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kLookups; ++k) {
    os::MutexLock lock(GetDatabaseMutex());
    std::snprintf(directory, sizeof directory, "C:\\PHOTOS\\FOLDER%07d\\",
                  (k * 7919) % directories);
    ok = InternDirectory(directory) != 0 && ok;
  }
  double found = Milliseconds(std::chrono::steady_clock::now() - start) * 1000.0 / kLookups;
  constexpr int kNew = 100;
  start = std::chrono::steady_clock::now();
  for (int k = 0; k < kNew; ++k) {
    os::MutexLock lock(GetDatabaseMutex());
    std::snprintf(directory, sizeof directory, "C:\\PHOTOS\\NEW%07d\\", k);
    ok = InternDirectory(directory) != 0 && ok;
  }
  double added = Milliseconds(std::chrono::steady_clock::now() - start) * 1000.0 / kNew;
  const DirectoryIndex& index = historyDatabase.directoryIndex;
  std::printf(
      "intern at %6d directories: %.2f us to find one, %.2f us to append one; index "
      "%u slots, %.1f bytes per directory\n",
      directories, found, added, index.slotCount,
      index.strings > 0 ? 4.0 * index.slotCount / index.strings : 0.0);
  CloseDatabase();
  changes::RemoveHistoryFiles(home);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long limit = bench::SizeLimit(argc, argv, 100000);
  bool ok = bench::RunSizes(limit, {0, 100000}, RunBatch) == 0;
  for (int32_t directories : {10, 100000}) ok = RunInterning(directories) && ok;
  return ok ? 0 : 1;
}
