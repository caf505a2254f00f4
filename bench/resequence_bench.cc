// Resequencing histories of 100,000 and 1,000,000 entries stored in no
// particular order, each way in one run: the first pass reading record by
// record (before) and reading both files whole (after), with the load before
// and after for comparison. Both must leave the same files.
// Usage: resequence_bench [size-limit] (largest history to try).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/resequence.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

using bench::Milliseconds;

// Closes and opens as the Resequence dialog does; returns the time or -1.
double TimedReopen(const std::string& home) {
  CloseDatabase();
  auto start = std::chrono::steady_clock::now();
  if (CompleteInterruptedResequence(home.c_str()) != 0 || OpenDatabase(home.c_str()) != 0) {
    return -1;
  }
  return Milliseconds(std::chrono::steady_clock::now() - start);
}

struct Resequencing {
  double milliseconds = -1;
  double unsortedLoad = -1;
  double sortedLoad = -1;
  std::string data;  // compfile.dat and compfile.mis afterwards
  std::string stats;
};

Resequencing Resequence(const std::vector<changes::StoredEntry>& entries, FirstPassReads reads) {
  Resequencing run;
  const int32_t size = static_cast<int32_t>(entries.size());
  std::string home = changes::MakeFreshHome("reseqbench");
  if (!changes::WriteHistoryFiles(home, entries)) {
    std::fprintf(stderr, "cannot write the history in %s\n", home.c_str());
    return run;
  }
  run.unsortedLoad = TimedReopen(home);
  if (run.unsortedLoad < 0) return run;
  auto start = std::chrono::steady_clock::now();
  int32_t result = ResequenceDatabase(nullptr, home.c_str(), reads);
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  run.sortedLoad = TimedReopen(home);
  if (result == 1 && run.sortedLoad >= 0 && GetEntryCount() == size) run.milliseconds = elapsed;
  CloseDatabase();
  run.data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  run.stats = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.mis"));
  changes::RemoveHistoryFiles(home);
  return run;
}

bool CompareAt(int32_t size) {
  std::vector<changes::StoredEntry> entries = changes::MakeSyntheticHistory(size);
  Resequencing before = Resequence(entries, FirstPassReads::kRecordByRecord);
  Resequencing after = Resequence(entries, FirstPassReads::kWholeFiles);
  const bool same = before.data == after.data && before.stats == after.stats;
  std::printf(
      "resequence %7d entries: record by record %8.1f ms, files read whole %8.1f ms "
      "(%.2fx), same files: %s; load before %.1f ms, after %.1f ms\n",
      size, before.milliseconds, after.milliseconds,
      after.milliseconds > 0 ? before.milliseconds / after.milliseconds : 0.0, same ? "yes" : "NO",
      after.unsortedLoad, after.sortedLoad);
  std::fflush(stdout);
  return same && before.milliseconds >= 0 && after.milliseconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunSizes(bench::SizeLimit(argc, argv, 1000000), {100000, 1000000}, CompareAt);
}
