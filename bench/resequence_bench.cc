// Resequencing histories of 100,000 and 1,000,000 entries stored in no
// particular order, with the load before and after for comparison.
// Usage: resequence_bench [size-limit] (largest history to try).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "database/database.h"
#include "database/resequence.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace {

double Milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Closes and opens as the Resequence dialog does; returns the time or -1.
double TimedReopen(const std::string& home) {
  CloseDatabase();
  auto start = std::chrono::steady_clock::now();
  if (CompleteInterruptedResequence(home.c_str()) != 0 || OpenDatabase(home.c_str()) != 0) {
    return -1;
  }
  return Milliseconds(std::chrono::steady_clock::now() - start);
}

bool Resequence(int32_t size) {
  std::string home = changes::MakeFreshHome("reseqbench");
  if (!changes::WriteHistoryFiles(home, changes::MakeSyntheticHistory(size))) {
    std::fprintf(stderr, "cannot write the history in %s\n", home.c_str());
    return false;
  }
  double unsortedLoad = TimedReopen(home);
  if (unsortedLoad < 0) return false;
  auto start = std::chrono::steady_clock::now();
  int32_t result = ResequenceDatabase(nullptr, home.c_str());
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  double sortedLoad = TimedReopen(home);
  std::printf("resequence %d entries: %.1f ms (%.3f us per entry), result %d; "
              "load before %.1f ms, after %.1f ms\n",
              size, elapsed, elapsed * 1000.0 / size, result, unsortedLoad, sortedLoad);
  bool ok = result == 1 && sortedLoad >= 0 && GetEntryCount() == size;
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
    ok = Resequence(size) && ok;
  }
  return ok ? 0 : 1;
}
