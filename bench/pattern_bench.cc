// Wildcard matching over a generated history: the snapshot of every full
// name taken once, then the match of a pattern over all of them (what a
// keystroke with a pattern costs in the Search dialog, the list aside), for
// patterns that match many, few and no entries. Writes the history into
// OUTDIR\kestr and every entry's full path, one a line, into OUTDIR's
// names.txt, so that bench/find_bench.sh can run kfind and plocate on the
// same names. The open is timed on that history (name order, names whose
// first eight characters differ) and on a hard one: the records in a
// shuffled insertion order, every name sharing its first eight characters
// with all the others, so that the load's sort compares tails; each the
// median of several rounds in turn after a warm-up. Then the memory the
// sort's keys take in each, and what ranking the hard one's tails takes
// beside them while the sort prepares.
//
// Usage: pattern_bench [entries] [OUTDIR] [shuffled]
//   (default 1000000, a temporary folder; "shuffled" writes the easy history's
//   records in an order of their own, as a history stands before it is
//   resequenced)
//   natively OUTDIR is a host folder (the POSIX backend maps it as drive C:)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/history_database.h"
#include "database/pattern.h"
#include "database/records.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

using bench::Clock;
using bench::MillisecondsSince;

// Names of the kinds people keep (camera files, holidays, reports), most
// with a tail. Their first 8 characters differ, as the names of a real
// history mostly do, so that the load's sort reads no tails; the data file
// is in name order, as after a resequencing.
std::string NameAt(int i, const char** ext) {
  static const char* const kExts[] = {"JPG", "NEF", "DOC", "TXT"};
  *ext = kExts[i % 4];
  char name[64];
  switch (i % 5) {
    case 0: std::snprintf(name, sizeof name, "C%07d_CAMERA", i); break;
    case 1: std::snprintf(name, sizeof name, "D%07d", i); break;
    case 2:
      if (i % 1000 == 2) {
        std::snprintf(name, sizeof name, "H%07d %d HOLIDAY BEACH", i, 2000 + i % 25);
      } else {
        std::snprintf(name, sizeof name, "H%07d %d TRIP", i, 2000 + i % 25);
      }
      break;
    case 3: std::snprintf(name, sizeof name, "R%07d REPORT FINAL", i); break;
    default: std::snprintf(name, sizeof name, "K%07d", i);
  }
  return name;
}

// Generation order by kind and number is name order: ASCII upper case and
// digits with unique first 8 characters sort the same under every locale.
std::vector<int> InNameOrder(int count) {
  std::vector<int> order;
  for (int kind : {0, 1, 2, 4, 3}) {  // C, D, H, K, R
    for (int i = kind; i < count; i += 5) order.push_back(i);
  }
  return order;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  os::File file;
  return os::OpenTruncatedFile(path.c_str(), os::Share::kReadWrite, &file) &&
         file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The hard case's names: one camera's files, alike up to their ninth
// character.
std::string SharedPrefixNameAt(int i, const char** ext) {
  *ext = i % 2 ? "JPG" : "NEF";
  char name[64];
  std::snprintf(name, sizeof name, "IMG_2026_%07d_%s", i, i % 3 ? "HOLIDAY" : "HOME");
  return name;
}

// A shuffled order, the same every run.
std::vector<int> Shuffled(int count) {
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::mt19937 random(2026);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// The easy history (`hard` false) lists its full paths into `list`; with
// `shuffled` its records stand in an order of their own.
bool WriteHistory(const std::string& home, int count, bool hard, bool shuffled, std::string* list) {
  std::string dat, ext, mis;
  const std::string directory = "C:\\PICS\\";
  std::string dir = directory + "\r\n";
  std::vector<int> order = hard ? Shuffled(count) : InNameOrder(count);
  if (!hard && shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(26));
  for (int i : order) {
    const char* extension = "";
    std::string name = hard ? SharedPrefixNameAt(i, &extension) : NameAt(i, &extension);
    HistoryRecord record{};
    std::snprintf(record.name, sizeof record.name, "%.8s", name.c_str());
    std::snprintf(record.ext, sizeof record.ext, "%s", extension);
    std::snprintf(record.date, sizeof record.date, "12/20/26");
    if (name.size() > 8) {
      record.tailOffset = EncodeOffset(static_cast<int32_t>(ext.size()));
      ext += name.substr(8);
      ext += '\0';
    }
    record.dirOffset = -1;
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    dat.append(reinterpret_cast<char*>(bytes), kHistoryRecordSize);
    mis.append(kFileStatsRecordSize, '\0');
    if (!hard) *list += "/C/PICS/" + name + "." + extension + "\n";
  }
  unsigned char countBytes[4];
  EncodeInt32(count, countBytes);
  return WriteFile(home + "\\compfile.dat", dat) &&
         WriteFile(home + "\\compfile.idx", std::string(reinterpret_cast<char*>(countBytes), 4)) &&
         WriteFile(home + "\\compfile.ext", ext) && WriteFile(home + "\\compfile.dir", dir) &&
         WriteFile(home + "\\compfile.mis", mis);
}

using bench::Median;

// What the sort's keys took in one open, and the most that ranking tails
// took beside them, as the sort reports them.
struct SortMemory {
  size_t keys = 0;
  size_t tailRanks = 0;
};

// One open of `home` with its sort's memory measured; false when it failed.
bool MeasureSortMemory(const std::string& home, SortMemory* memory) {
  NameTableObserver observer{};
  observer.context = memory;
  observer.sortKeysMade = [](void* context, size_t made) {
    static_cast<SortMemory*>(context)->keys = made;
  };
  observer.tailsRanked = [](void* context, size_t made) {
    static_cast<SortMemory*>(context)->tailRanks = made;
  };
  historyDatabase.observer = &observer;
  const int32_t result = OpenDatabase(home.c_str());
  CloseDatabase();
  historyDatabase.observer = nullptr;
  return result == 0;
}

// One open of `home`, closed again; its milliseconds, or -1 when it failed.
double TimedOpen(const std::string& home) {
  Clock::time_point start = Clock::now();
  const int32_t result = OpenDatabase(home.c_str());
  const double elapsed = MillisecondsSince(start);
  CloseDatabase();
  return result == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  std::string root;
#ifdef _WIN32
  root = argc > 2 ? argv[2] : testsupport::MakeTempHome("pattern-bench");
  std::string listPath = root + "\\names.txt";
#else
  std::string hostRoot =
      argc > 2 ? argv[2] : testsupport::HostPath(testsupport::MakeTempHome("pattern-bench"));
  os::posix::MapDrive('C', hostRoot.c_str(), os::DriveType::kFixed);
  root = "C:";
  std::string listPath = "C:\\names.txt";
#endif
  const std::string home = root + "\\kestr";
  const std::string hardHome = root + "\\kestr-hard";
  os::MakeDirectory(home.c_str());
  os::MakeDirectory(hardHome.c_str());
  std::string list;
  const bool shuffled = argc > 3 && std::string(argv[3]) == "shuffled";
  if (!WriteHistory(home, count, false, shuffled, &list) || !WriteFile(listPath, list) ||
      !WriteHistory(hardHome, count, true, false, &list)) {
    std::fprintf(stderr, "pattern_bench: cannot write the histories in %s\n", root.c_str());
    return 1;
  }
  double easyOpen = -1, hardOpen = -1;
  const int rounds = bench::RoundsFor(count);
  if (!bench::AlternatingMedians(
          rounds, [&] { return TimedOpen(home); }, [&] { return TimedOpen(hardHome); }, &easyOpen,
          &hardOpen)) {
    std::fprintf(stderr, "pattern_bench: an open failed\n");
    return 1;
  }
  std::printf(
      "%d entries: open %.0f ms (%s, first 8 characters differ); %.0f ms (shuffled, "
      "all alike up to the 9th); medians of %d\n",
      count, easyOpen, shuffled ? "shuffled" : "name order", hardOpen, rounds);
  SortMemory easyMemory, hardMemory;
  if (!MeasureSortMemory(home, &easyMemory) || !MeasureSortMemory(hardHome, &hardMemory)) return 1;
  std::printf(
      "sort keys %.1f MB (easy), %.1f MB (hard); ranking the hard one's tails %.1f MB more\n",
      easyMemory.keys / 1048576.0, hardMemory.keys / 1048576.0, hardMemory.tailRanks / 1048576.0);
  Clock::time_point start = Clock::now();
  if (OpenDatabase(home.c_str()) != 0) return 1;

  NameSnapshot snapshot;
  start = Clock::now();
  if (!snapshot.Take()) return 1;
  std::printf("snapshot of every full name and extension (once per dialog) %.1f ms\n",
              MillisecondsSince(start));
  std::vector<int32_t> matches(static_cast<size_t>(count) + 1);
  const char* const patterns[] = {"*HOLIDAY*", "*holiday*", "*.NEF", "C00000??_CAMERA.JPG",
                                  "*ZQX*",     "*Z?X*",     "ZQX*",  "*"};
  for (const char* text : patterns) {
    NamePattern pattern;
    FormNamePattern(text, &pattern);
    std::vector<double> samples;
    int32_t found = 0;
    for (int run = 0; run < 15; ++run) {
      start = Clock::now();
      found = snapshot.FindMatches(pattern, matches.data());
      samples.push_back(MillisecondsSince(start));
    }
    std::printf("match %-14s over %d names: median %6.2f ms  (%d matches)\n", text, count,
                Median(samples), found);
  }
  CloseDatabase();
  return 0;
}
