// Deleting the entry whose record is first in compfile.dat (so that every
// other record moves) from histories of 500, 100,000 and 1,000,000 entries,
// with every write the deletion forces onto the disk, the median of several
// rounds after a warm-up. The files must end as every record moved down one
// place leaves them, every time.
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

struct Deletion {
  double milliseconds = -1;
  std::string data;  // compfile.dat and compfile.mis afterwards
  std::string stats;
};

Deletion DeleteFirstRecord(const std::vector<changes::StoredEntry>& entries) {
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
  int32_t result = DeleteEntry(nullptr, &entry);
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  if (result == 0 && GetEntryCount() == size - 1) deletion.milliseconds = elapsed;
  CloseDatabase();
  deletion.data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  deletion.stats = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.mis"));
  changes::RemoveHistoryFiles(home);
  return deletion;
}

// `bytes` (records of `size` bytes) with record 0 gone and the last standing twice.
std::string FirstMovedOut(const std::string& bytes, size_t size) {
  return bytes.substr(size) + bytes.substr(bytes.size() - size);
}

bool DeleteFirstAt(int32_t size) {
  std::vector<changes::StoredEntry> entries = changes::MakeSyntheticHistory(size);
  testsupport::HistoryBytes reference;
  for (const changes::StoredEntry& entry : entries) {
    reference.AppendEntry(entry.name, entry.ext, entry.date, entry.dirOffset, entry.stats);
  }
  const std::string data = FirstMovedOut(reference.dat, kHistoryRecordSize);
  const std::string stats = FirstMovedOut(reference.mis, kFileStatsRecordSize);
  bool same = true;
  double milliseconds = -1;
  const int rounds = bench::RoundsFor(size);
  const bool ran = bench::MedianOf(rounds, [&] {
    Deletion deletion = DeleteFirstRecord(entries);
    same = same && deletion.data == data && deletion.stats == stats;
    return deletion.milliseconds;
  }, &milliseconds);
  std::printf(
      "delete first record of %7d entries: %8.1f ms (blocks of %d), right files: %s; "
      "medians of %d\n",
      size, milliseconds, DeleteBlockRecordsFor(size - 1), same ? "yes" : "NO", rounds);
  std::fflush(stdout);
  return same && ran;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunSizes(bench::SizeLimit(argc, argv, 1000000), {500, 100000, 1000000}, DeleteFirstAt);
}
