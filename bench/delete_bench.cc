// Deleting the entry whose record is first in compfile.dat (so that every
// other record moves) from histories of 100,000 and 1,000,000 entries.
// Usage: delete_bench [size-limit] (largest history to try).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/database.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

double Milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

bool DeleteFirstRecord(int32_t size) {
  std::string home = changes::MakeFreshHome("delbench");
  std::vector<changes::StoredEntry> entries = changes::MakeSyntheticHistory(size);
  const std::string firstName = entries.front().name;
  if (!changes::WriteHistoryFiles(home, entries) || OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot set up the history in %s\n", home.c_str());
    return false;
  }
  EntryBuffer entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", firstName.c_str());
  auto start = std::chrono::steady_clock::now();
  int32_t result = DeleteEntry(nullptr, &entry);
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  std::printf("delete first record of %d entries: %.1f ms (%.3f us per moved record), result %d\n",
              size, elapsed, elapsed * 1000.0 / (size - 1), result);
  bool ok = result == 0 && GetEntryCount() == size - 1;
  CloseDatabase();
  changes::RemoveHistoryFiles(home);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long limit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  bool ok = true;
  for (int32_t size : {100000, 1000000}) {
    if (size > limit) continue;
    ok = DeleteFirstRecord(size) && ok;
  }
  return ok ? 0 : 1;
}
