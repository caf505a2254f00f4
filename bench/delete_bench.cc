// Deleting the entry whose record is first in compfile.dat (so that every
// other record moves) from histories of 100,000 and 1,000,000 entries, each
// way in one run: every record moved with its own reads and writes (before)
// and in journalled blocks (after), each the median of several rounds in
// turn after a warm-up. Both must leave the same files every time.
// Usage: delete_bench [size-limit] (largest history to try).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/delete_journal.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

using bench::Milliseconds;

using DeleteFunction = int32_t (*)(os::WindowHandle, EntryBuffer*);

struct Deletion {
  double milliseconds = -1;
  std::string data;  // compfile.dat and compfile.mis afterwards
  std::string stats;
};

Deletion DeleteFirstRecord(const std::vector<changes::StoredEntry>& entries,
                           DeleteFunction deleteEntry) {
  Deletion deletion;
  const int32_t size = static_cast<int32_t>(entries.size());
  std::string home = changes::MakeFreshHome("delbench");
  if (!changes::WriteHistoryFiles(home, entries) || OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot set up the history in %s\n", home.c_str());
    return deletion;
  }
  EntryBuffer entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", entries.front().name.c_str());
  auto start = std::chrono::steady_clock::now();
  int32_t result = deleteEntry(nullptr, &entry);
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  if (result == 0 && GetEntryCount() == size - 1) deletion.milliseconds = elapsed;
  CloseDatabase();
  deletion.data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  deletion.stats = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.mis"));
  changes::RemoveHistoryFiles(home);
  return deletion;
}

bool CompareAt(int32_t size) {
  std::vector<changes::StoredEntry> entries = changes::MakeSyntheticHistory(size);
  Deletion before, after;
  bool same = true;
  auto oneAtATime = [&] {
    before = DeleteFirstRecord(entries, DeleteEntryOneRecordAtATime);
    same = same && (after.data.empty() || (before.data == after.data && before.stats == after.stats));
    return before.milliseconds;
  };
  auto inBlocks = [&] {
    after = DeleteFirstRecord(entries, DeleteEntry);
    same = same && (before.data.empty() || (before.data == after.data && before.stats == after.stats));
    return after.milliseconds;
  };
  double beforeMs = -1, afterMs = -1;
  const int rounds = bench::RoundsFor(size);
  const bool ran = bench::AlternatingMedians(rounds, oneAtATime, inBlocks, &beforeMs, &afterMs);
  std::printf(
      "delete first record of %7d entries: one record at a time %8.1f ms, "
      "in blocks of %d %7.1f ms (%.1fx), same files: %s; medians of %d\n",
      size, beforeMs, DeleteBlockRecordsFor(size - 1), afterMs,
      afterMs > 0 ? beforeMs / afterMs : 0.0, same ? "yes" : "NO", rounds);
  std::fflush(stdout);
  return same && ran;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunSizes(bench::SizeLimit(argc, argv, 1000000), {100000, 1000000}, CompareAt);
}
