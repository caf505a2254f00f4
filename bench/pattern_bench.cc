// Wildcard matching over a generated history: the snapshot of every full
// name taken once, then the match of a pattern over all of them (what a
// keystroke with a pattern costs in the Search dialog, the list aside), for
// patterns that match many, few and no entries. Writes the history into
// OUTDIR\kestr and every entry's full path, one a line, into OUTDIR's
// names.txt, so that bench/find_bench.sh can run kfind and plocate on the
// same names.
//
// Usage: pattern_bench [entries] [OUTDIR] [shuffled]
//   (default 1000000, a temporary folder; "shuffled" writes the records in an
//   order of their own, as a history stands before it is resequenced)
//   natively OUTDIR is a host folder (the POSIX backend maps it as drive C:)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/pattern.h"
#include "database/records.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

bool WriteHistory(const std::string& home, int count, bool shuffled, std::string* list) {
  std::string dat, ext, mis;
  const std::string directory = "C:\\PICS\\";
  std::string dir = directory + "\r\n";
  std::vector<int> order = InNameOrder(count);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(26));
  for (int i : order) {
    const char* extension = "";
    std::string name = NameAt(i, &extension);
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
    *list += "/C/PICS/" + name + "." + extension + "\n";
  }
  unsigned char countBytes[4];
  EncodeInt32(count, countBytes);
  return WriteFile(home + "\\compfile.dat", dat) &&
         WriteFile(home + "\\compfile.idx", std::string(reinterpret_cast<char*>(countBytes), 4)) &&
         WriteFile(home + "\\compfile.ext", ext) && WriteFile(home + "\\compfile.dir", dir) &&
         WriteFile(home + "\\compfile.mis", mis);
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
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
  os::MakeDirectory(home.c_str());
  std::string list;
  const bool shuffled = argc > 3 && std::string(argv[3]) == "shuffled";
  if (!WriteHistory(home, count, shuffled, &list) || !WriteFile(listPath, list)) {
    std::fprintf(stderr, "pattern_bench: cannot write the history in %s\n", home.c_str());
    return 1;
  }
  Clock::time_point start = Clock::now();
  if (OpenDatabase(home.c_str()) != 0) return 1;
  std::printf("%d entries: open %.0f ms\n", count, MillisecondsSince(start));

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
