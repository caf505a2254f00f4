// Deleting the entry whose record is first in compfile.dat (so that every
// other record moves) from histories of 100,000 and 1,000,000 entries, each
// way in one run: every record moved with its own reads and writes (before)
// and in journalled blocks (after). Both must leave the same files.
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
  Deletion before = DeleteFirstRecord(entries, DeleteEntryOneRecordAtATime);
  Deletion after = DeleteFirstRecord(entries, DeleteEntry);
  const bool same = before.data == after.data && before.stats == after.stats;
  std::printf(
      "delete first record of %7d entries: one record at a time %8.1f ms, "
      "in blocks of %d %7.1f ms (%.1fx), same files: %s\n",
      size, before.milliseconds, DeleteBlockRecordsFor(size - 1), after.milliseconds,
      after.milliseconds > 0 ? before.milliseconds / after.milliseconds : 0.0, same ? "yes" : "NO");
  std::fflush(stdout);
  return same && before.milliseconds >= 0 && after.milliseconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunSizes(bench::SizeLimit(argc, argv, 1000000), {100000, 1000000}, CompareAt);
}
