// Measures the history database on generated histories of 10,000, 100,000
// and 1,000,000 entries: OpenDatabase on a data file in name order and on
// one in insertion order, one FindEntry, and one search-as-you-type refill.
// Each open is timed both ways, sorting on sort keys (the program's way) and
// on plain CompareNames, which the sort falls back to when the keys' memory
// cannot be had (forced here by a failed allocation): the medians of several
// rounds, the two ways in turn, after a warm-up.
//
// Usage: database_bench [largest size]   (default 1000000)
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/history_database.h"
#include "platform/fault.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace {

using bench::Clock;
using bench::MillisecondsSince;

// One history held in memory: names[i] and records[i] describe the same entry, while ext and dir
// are the whole contents of compfile.ext and compfile.dir. The records refer to those two by
// offset, so they can be written in another order without touching either.
struct GeneratedHistory {
  std::vector<std::string> names;  // in insertion order
  std::vector<std::string> records;
  std::string ext;
  std::string dir;
};

// Gives 1 to 20 characters, so names both with and without a tail beyond the eighth character turn
// up. The modulus leaves out the terminating null that sizeof counts.
std::string RandomName(std::mt19937* random) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  int length = 1 + static_cast<int>((*random)() % 20);
  std::string name;
  for (int i = 0; i < length; ++i) name += kLetters[(*random)() % (sizeof kLetters - 1)];
  return name;
}

// The seed is the count itself, so a given size yields the same history on every run and its
// figures can be compared.
GeneratedHistory Generate(int32_t count) {
  GeneratedHistory history;
  std::mt19937 random(static_cast<uint32_t>(count));
  const int kDirectories = 300;
  std::vector<int32_t> dirOffsets;
  int32_t dirBytes = 0;
  for (int i = 0; i < kDirectories; ++i) {
    std::string directory = "C:\\DATA\\FOLDER" + std::to_string(i) + "\\SUB\\";
    // An offset counts each earlier directory as its length plus one, not as its bytes in the
    // text, which ends each with two. The first directory has 20 characters, so the second gets
    // offset 21 although its text starts at byte 22 of history.dir.
    dirOffsets.push_back(EncodeOffset(dirBytes));
    dirBytes += static_cast<int32_t>(directory.size()) + 1;
    history.dir += directory + "\r\n";
  }
  std::unordered_set<std::string> seen;
  while (static_cast<int32_t>(history.names.size()) < count) {
    std::string name = RandomName(&random);
    // A name drawn twice is thrown away and drawn again, so names are unique and a lookup by name
    // has one possible answer. The loop counts kept names, not draws.
    if (!seen.insert(name).second) continue;
    HistoryRecord record{};
    // std::string::copy writes no terminator; the zeroed record supplies the nulls after a shorter
    // name.
    name.copy(record.name, 8);
    std::snprintf(record.ext, sizeof record.ext, "%s", "TXT");
    std::snprintf(record.date, sizeof record.date, "%s", "01/02/03");
    // Only the characters past the eighth go to the tail text, at the offset where that text ended
    // before. An 11-character name appends three characters and a null; one of eight or fewer
    // leaves tailOffset zero.
    if (name.size() > 8) {
      record.tailOffset = EncodeOffset(static_cast<int32_t>(history.ext.size()));
      history.ext += name.substr(8);
      history.ext += '\0';
    }
    record.dirOffset = dirOffsets[random() % kDirectories];
    history.names.push_back(name);
    history.records.push_back(testsupport::RecordBytes(record));
  }
  return history;
}

// Position i of the data file receives records[order[i]], so the same history can be stored in
// insertion order, in name order or as a short sample. The tail and directory texts are written
// whole in each case, since the offsets stay valid.
void WriteHistory(const std::string& home, const GeneratedHistory& history,
                  const std::vector<int32_t>& order) {
  std::string dat;
  dat.reserve(order.size() * kHistoryRecordSize);
  for (int32_t index : order) dat += history.records[index];
  testsupport::WriteBytes(testsupport::PathIn(home, "compfile.dat"), dat);
  testsupport::WriteBytes(testsupport::PathIn(home, "compfile.idx"),
                          testsupport::Int32Bytes(static_cast<int32_t>(order.size())));
  testsupport::WriteBytes(testsupport::PathIn(home, "compfile.ext"), history.ext);
  testsupport::WriteBytes(testsupport::PathIn(home, "compfile.dir"), history.dir);
  // One zeroed statistics record per entry, to match the data file's record count.
  testsupport::WriteBytes(testsupport::PathIn(home, "compfile.mis"),
                          std::string(order.size() * kFileStatsRecordSize, '\0'));
}

void RemoveHistory(const std::string& home) {
  for (const char* name :
       {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir", "compfile.mis"})
    os::RemoveFile(testsupport::PathIn(home, name).c_str());
}

// What one open cost. keyBytes stays 0 unless the sort reports its keys, and that zero is how the
// callers recognise a sort that ran without them.
struct OpenFigures {
  double milliseconds = 0;
  long long comparisons = 0;
  size_t keyBytes = 0;
  int32_t result = 0;
};

// `failedAllocation` > 0 makes that allocation of the open fail.
OpenFigures TimeOpen(const std::string& home, int failedAllocation = 0) {
  OpenFigures figures;
  NameTableObserver observer;
  observer.context = &figures;
  // This count runs inside the timed span, so a sort that compares more also pays more for being
  // observed.
  observer.compared = [](void* context, int32_t, int32_t) {
    ++static_cast<OpenFigures*>(context)->comparisons;
  };
  observer.sortKeysMade = [](void* context, size_t bytes) {
    static_cast<OpenFigures*>(context)->keyBytes = bytes;
  };
  historyDatabase.observer = &observer;
  os::fault::Reset();
  if (failedAllocation > 0) os::fault::Arm(os::fault::Kind::kAlloc, failedAllocation);
  Clock::time_point start = Clock::now();
  figures.result = OpenDatabase(home.c_str());
  figures.milliseconds = MillisecondsSince(start);
  // Disarms a fault the open never reached, which would otherwise hit some later allocation.
  os::fault::Reset();
  // The observer lives on this function's stack and must be detached before returning. The
  // database itself stays open: the caller reads from it and then closes it.
  historyDatabase.observer = nullptr;
  return figures;
}

// The open of `home` without sort keys (`keyAllocation` failed) and with
// them, each the median of `rounds` after a warm-up, in turn; the figures of
// the last open of each way, with the medians' times. Closed afterwards.
void MedianOpens(const std::string& home, int keyAllocation, int rounds, OpenFigures* plain,
                 OpenFigures* keyed) {
  auto openPlain = [&] {
    *plain = TimeOpen(home, keyAllocation);
    CloseDatabase();
    return plain->result == 0 ? plain->milliseconds : -1;
  };
  auto openKeyed = [&] {
    *keyed = TimeOpen(home);
    CloseDatabase();
    return keyed->result == 0 ? keyed->milliseconds : -1;
  };
  double plainMs = 0, keyedMs = 0;
  bench::AlternatingMedians(rounds, openPlain, openKeyed, &plainMs, &keyedMs);
  plain->milliseconds = plainMs;
  keyed->milliseconds = keyedMs;
}

// Which allocation of an open is the sort keys' first: the one whose failure
// leaves the open successful, sorting without keys. Found on a small copy
// of the history (the open allocates the same way at any size); 0 if none.
int SortKeyAllocation(const std::string& home, const GeneratedHistory& history) {
  std::vector<int32_t> few(50);
  for (int32_t i = 0; i < 50; ++i) few[i] = i;
  WriteHistory(home, history, few);
  for (int allocation = 1; allocation <= 10; ++allocation) {
    OpenFigures figures = TimeOpen(home, allocation);
    CloseDatabase();
    // A result of 0 rules out an allocation the open cannot do without, zero key bytes rule out an
    // open that still got its keys, and a comparison count above zero shows that a sort took
    // place.
    if (figures.result == 0 && figures.keyBytes == 0 && figures.comparisons > 0) return allocation;
  }
  return 0;
}

// The comparisons that repeated exchange passes per gap would make on the
// same insertion order, counted on each record's final rank.
long long ExchangePassComparisons(const std::vector<int32_t>& nameOrder) {
  int32_t count = static_cast<int32_t>(nameOrder.size());
  std::vector<int32_t> ranks(count);
  // Inverts the order: nameOrder {2, 0, 1} becomes ranks {1, 2, 0}, the final place of each record
  // as inserted. Sorting that with gap 1 takes two comparisons in the first pass and one in the
  // second, so 3 are counted.
  for (int32_t slot = 0; slot < count; ++slot) ranks[nameOrder[slot]] = slot;
  long long comparisons = 0;
  for (int32_t gap = count / 2; gap > 0; gap /= 2) {
    int32_t limit = count - gap;
    while (limit > 0) {
      int32_t last = 0;
      for (int32_t k = 0; k < limit; ++k) {
        ++comparisons;
        if (ranks[k] > ranks[k + gap]) {
          std::swap(ranks[k], ranks[k + gap]);
          last = k + 1;
        }
      }
      if (last == 0) break;
      // Places from `last` on are already settled for this gap, so the next pass takes only pairs
      // whose upper member lies below `last`.
      limit = last - gap;
    }
  }
  return comparisons;
}

// The Mole's lookup (GetRecordIndex, through the name index) averaged, and
// the bytes its index takes per entry.
void TimeMatchLookups(const GeneratedHistory& history, double* matchMicros, double* indexBytes) {
  const int kRepeats = 20000;
  std::mt19937 random(11);
  // The queries are prepared before the clock starts, so drawing and copying names stays out of
  // the average.
  std::vector<EntryBuffer> queries(kRepeats);
  for (EntryBuffer& query : queries) {
    query = EntryBuffer{};
    const std::string& name = history.names[random() % history.names.size()];
    name.copy(query.name, sizeof query.name - 1);
  }
  // Done ahead of the clock so that building is not averaged into the lookups.
  GetRecordIndex(&queries[0]);  // builds the index
  int found = 0;
  Clock::time_point start = Clock::now();
  // GetRecordIndex returns 0 for a match, so the comparison adds one per name found.
  for (EntryBuffer& query : queries) found += GetRecordIndex(&query) == 0;
  *matchMicros = MillisecondsSince(start) * 1000.0 / kRepeats;
  if (found != kRepeats) std::printf("  (only %d of %d names matched)\n", found, kRepeats);
  *indexBytes = 4.0 * historyDatabase.nameIndex.cellCount / GetEntryCount();
}

// The microseconds of one FindEntry and of one list refill, averaged.
void TimeLookups(const GeneratedHistory& history, double* findMicros, double* refillMicros) {
  const int kRepeats = 2000;
  std::mt19937 random(7);
  std::vector<EntryBuffer> queries(kRepeats);
  for (EntryBuffer& query : queries) {
    query = EntryBuffer{};
    const std::string& name = history.names[random() % history.names.size()];
    name.copy(query.name, sizeof query.name - 1);
  }
  int found = 0;
  Clock::time_point start = Clock::now();
  {
    // Taken once for all the searches, so the average hardly includes locking; the block releases
    // it before the refills begin.
    os::MutexLock lock(GetDatabaseMutex());
    for (EntryBuffer& query : queries) found += FindEntry(&query);
  }
  *findMicros = MillisecondsSince(start) * 1000.0 / kRepeats;
  if (found != kRepeats) std::printf("  (only %d of %d names found)\n", found, kRepeats);

  char display[kDisplayTextSize];
  start = Clock::now();
  for (EntryBuffer& query : queries) {
    SeekEntry(&query, display);
    int32_t cursor = query.cursor;
    for (int i = 0; i < 12; ++i) NextEntry(&query, display);
    // Back to the entry sought, so that the six previous steps lead away from it instead of over
    // the twelve just read.
    query.cursor = cursor;
    for (int i = 0; i < 6; ++i) PreviousEntry(&query, display);
  }
  *refillMicros = MillisecondsSince(start) * 1000.0 / kRepeats;
}

void RunSize(int32_t count) {
  std::string home = testsupport::MakeTempHome("bench");
  std::string randomHome = home + "\\random";
  std::string orderedHome = home + "\\ordered";
  os::MakeDirectory(randomHome.c_str());
  os::MakeDirectory(orderedHome.c_str());

  GeneratedHistory history = Generate(count);
  std::string probeHome = home + "\\probe";
  os::MakeDirectory(probeHome.c_str());
  const int keyAllocation = SortKeyAllocation(probeHome, history);
  std::vector<int32_t> insertion(count);
  for (int32_t i = 0; i < count; ++i) insertion[i] = i;
  WriteHistory(randomHome, history, insertion);

  const int rounds = bench::RoundsFor(count);
  OpenFigures randomPlain, random, orderedPlain, ordered;
  MedianOpens(randomHome, keyAllocation, rounds, &randomPlain, &random);
  // The name order, as the loaded table holds it: a resequenced data file.
  if (OpenDatabase(randomHome.c_str()) != 0) std::printf("  (the history does not open)\n");
  std::vector<int32_t> nameOrder(count);
  for (int32_t i = 0; i < count && i < GetEntryCount(); ++i)
    nameOrder[i] = historyDatabase.NameTable()[i].recordIndex;
  CloseDatabase();
  WriteHistory(orderedHome, history, nameOrder);
  MedianOpens(orderedHome, keyAllocation, rounds, &orderedPlain, &ordered);
  OpenDatabase(orderedHome.c_str());
  double findMicros = 0;
  double refillMicros = 0;
  TimeLookups(history, &findMicros, &refillMicros);
  double matchMicros = 0;
  double indexBytes = 0;
  TimeMatchLookups(history, &matchMicros, &indexBytes);
  CloseDatabase();

  std::printf("%9d entries: open in name order %9.1f ms (%lld comparisons, result %d; opens are "
              "medians of %d)\n", count, ordered.milliseconds, ordered.comparisons, ordered.result,
              rounds);
  std::printf("%9s          open in insertion order %9.1f ms (%lld comparisons, result %d)\n", "",
              random.milliseconds, random.comparisons, random.result);
  if (keyAllocation > 0 && orderedPlain.keyBytes == 0 && randomPlain.keyBytes == 0) {
    std::printf(
        "%9s          with plain CompareNames: name order %9.1f ms, insertion order "
        "%9.1f ms (results %d, %d)\n",
        "", orderedPlain.milliseconds, randomPlain.milliseconds, orderedPlain.result,
        randomPlain.result);
  } else {
    std::printf("%9s          (the sort without keys could not be forced)\n", "");
  }
  std::printf("%9s          (exchange passes would compare %lld times)\n", "",
              ExchangePassComparisons(nameOrder));
  std::printf("%9s          sort keys took %.1f MB\n", "", ordered.keyBytes / 1048576.0);
  std::printf("%9s          FindEntry %.2f us, refill (seek, 12 next, 6 previous) %.2f us\n", "",
              findMicros, refillMicros);
  std::printf("%9s          the Mole's lookup %.2f us; its name index %.1f bytes per entry\n", "",
              matchMicros, indexBytes);
  std::fflush(stdout);
  RemoveHistory(randomHome);
  RemoveHistory(orderedHome);
  RemoveHistory(probeHome);
}

}  // namespace

// An argument of 200000 runs the sizes 10,000 and 100,000 and skips the largest. Text that is not
// a number reads as 0, so no size runs and the exit status is still 0.
int main(int argc, char** argv) {
  // A size always succeeds: what it found is in what it prints.
  return bench::RunSizes(bench::SizeLimit(argc, argv, 1000000), {10000, 100000, 1000000},
                         [](int32_t count) {
                           RunSize(count);
                           return true;
                         });
}
