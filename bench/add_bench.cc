// Adding a batch of 10,000 files to an empty history and to one of 100,000
// entries. Usage: add_bench [size-limit [camera]] (largest starting history
// to try; "camera" runs the camera folder's batch alone).
// Each size runs twice: with the batch's files missing (every statistics
// lookup misses: the database's own work, lookups, writes and the final
// sort) and with them present in lower case, as the Add Files dialog meets
// them on most disks under Wine (it passes the names in upper case). Each
// figure is the median of several rounds after a warm-up. Then a camera
// folder's batch (files missing), whose names share their first eight.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/history_database.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr int32_t kBatch = 10000;

using bench::Milliseconds;

// Names that interleave with the stored ones, every fourth with a tail; or
// a camera folder's, every name sharing its first eight characters, so that
// the duplicate tests and the final sort must tell them by their tails.
std::string BatchName(int32_t k, bool camera) {
  char name[32];
  if (camera) {
    std::snprintf(name, sizeof name, "IMG_2026_%07d", (k * 7919) % kBatch);
  } else {
    std::snprintf(name, sizeof name, "G%07d%s", (k * 7919) % kBatch, k % 4 == 0 ? "WITHTAIL" : "");
  }
  return name;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct BatchFigures {
  double milliseconds = -1;  // the whole batch
  double lastAdd = -1;       // its last add, which sorts
};

// One batch from a fresh history; false when anything in it failed.
bool RunBatch(int32_t startingEntries, bool filesExist, bool camera, BatchFigures* figures) {
  std::string home = changes::MakeFreshHome("addbench");
  if (!changes::WriteHistoryFiles(home, changes::MakeSyntheticHistory(startingEntries))) {
    std::fprintf(stderr, "cannot write the history in %s\n", home.c_str());
    return false;
  }
  const std::string folder = home + "\\BATCH\\";
  if (filesExist) {
    os::MakeDirectory((home + "\\BATCH").c_str());
    for (int32_t k = 0; k < kBatch; ++k) {
      if (!testsupport::WriteBytes(folder + LowerCase(BatchName(k, camera)) + ".txt", "data")) {
        std::fprintf(stderr, "cannot write the batch's files in %s\n", folder.c_str());
        return false;
      }
    }
  }
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history in %s\n", home.c_str());
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  int32_t failures = 0;
  // The last add also sorts the table: timed on its own as well.
  auto lastStart = start;
  for (int32_t k = 0; k < kBatch; ++k) {
    EntryBuffer entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", BatchName(k, camera).c_str());
    std::snprintf(entry.ext, sizeof entry.ext, "TXT");
    std::snprintf(entry.date, sizeof entry.date, "12/20/26");
    if (k == kBatch - 1) lastStart = std::chrono::steady_clock::now();
    if (AddEntry(nullptr, &entry, folder.c_str(), kBatch - 1 - k) != 0) ++failures;
  }
  const auto end = std::chrono::steady_clock::now();
  double elapsed = Milliseconds(end - start);
  double lastAdd = Milliseconds(end - lastStart);
  const int32_t entries = GetEntryCount();
  // Every file's size, when the files exist, shows that each was found.
  int32_t sized = 0;
  std::string mis = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.mis"));
  for (size_t at = static_cast<size_t>(startingEntries) * kFileStatsRecordSize;
       at + kFileStatsRecordSize <= mis.size(); at += kFileStatsRecordSize) {
    if (mis[at] == 4) ++sized;
  }
  figures->milliseconds = elapsed;
  figures->lastAdd = lastAdd;
  const bool right =
      failures == 0 && entries == startingEntries + kBatch && sized == (filesExist ? kBatch : 0);
  if (!right) {
    std::fprintf(stderr, "add batch into %d entries: %d failed, %d entries, %d sizes found\n",
                 startingEntries, failures, entries, sized);
  }
  CloseDatabase();
  if (filesExist) {
    for (int32_t k = 0; k < kBatch; ++k)
      os::RemoveFile((folder + LowerCase(BatchName(k, camera)) + ".txt").c_str());
  }
  changes::RemoveHistoryFiles(home);
  return right;
}

bool MedianBatch(int32_t startingEntries, bool filesExist, bool camera) {
  std::vector<double> lastAdds;
  auto batch = [&] {
    BatchFigures figures;
    if (!RunBatch(startingEntries, filesExist, camera, &figures)) return -1.0;
    lastAdds.push_back(figures.lastAdd);
    return figures.milliseconds;
  };
  double elapsed = -1;
  // Each round writes and adds a whole batch of files: three are enough.
  const int rounds = 3;
  const bool ok = bench::MedianOf(rounds, batch, &elapsed);
  if (lastAdds.size() > static_cast<size_t>(rounds)) lastAdds.erase(lastAdds.begin());  // the warm-up's
  std::printf(
      "add batch of %d %s%s files into %d entries: %.1f ms (%.2f us per add); the last add, "
      "which sorts: %.1f ms; medians of %d, every add and size checked: %s\n",
      kBatch, filesExist ? "present" : "missing", camera ? " camera (IMG_2026_...)" : "",
      startingEntries, elapsed,
      elapsed * 1000.0 / kBatch, bench::Median(lastAdds), rounds, ok ? "yes" : "NO");
  std::fflush(stdout);
  return ok;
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
  bool ok = true;
  const bool cameraOnly = argc > 2 && std::string(argv[2]) == "camera";
  for (bool filesExist : {false, true}) {
    if (cameraOnly) break;
    ok = bench::RunSizes(limit, {0, 100000},
                         [&](int32_t size) { return MedianBatch(size, filesExist, false); }) ==
             0 &&
         ok;
  }
  ok = bench::RunSizes(limit, {0, 100000},
                       [&](int32_t size) { return MedianBatch(size, false, true); }) == 0 &&
       ok;
  if (cameraOnly) return ok ? 0 : 1;
  for (int32_t directories : {10, 100000}) ok = RunInterning(directories) && ok;
  return ok ? 0 : 1;
}
