// Benchmark of the Mole's drive scan: a tree of FILES files (100 per folder)
// on the fixed drive D: against a history of as many entries, one in ten of
// which turns up in the tree and is relocated. Prints the load, the whole
// Mole run and a bare walk with os::FileSearch of the drives the Mole walks
// (every fixed drive; under Wine C: as well as D:), each the median of
// several rounds from a fresh history.
//
//   drive_scan_bench FILES [HOST_FOLDER]
// Natively HOST_FOLDER is mapped as D: (fixed); under Wine d: must already be
// a fixed drive (drive_scan_bench.sh sets one up). The tree D:\TREE is made
// when it is missing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/records.h"
#include "mole/mole.h"
#include "platform/os.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kRelocatedEvery = 10;

using bench::Clock;
using bench::SecondsSince;

std::string FolderName(int folder) {
  char name[32];
  std::snprintf(name, sizeof name, "D%05d", folder);
  return name;
}

std::string FileName(int file) {
  char name[32];
  std::snprintf(name, sizeof name, "F%07d.DAT", file);
  return name;
}

bool MakeTree(int files) {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  std::string root = testsupport::HostPath("D:\\TREE");
  if (root.empty()) return false;
  std::error_code error;
  if (std::filesystem::exists(root, error)) return true;
  std::string folder;
  for (int file = 0; file < files; ++file) {
    if (file % kFilesPerFolder == 0) {
      folder = root + separator + FolderName(file / kFilesPerFolder);
      std::filesystem::create_directories(folder, error);
    }
    std::string path = folder + separator + FileName(file);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::fclose(out);
  }
  return true;
}

// Every tenth tree file has its entry, recorded without a directory; the
// other entries name files that are nowhere.
bool WriteHistory(const std::string& home, int entries) {
  testsupport::HistoryBytes history;
  history.Reserve(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    HistoryRecord record{};
    if (i % kRelocatedEvery == 0)
      std::snprintf(record.name, sizeof record.name, "F%07u", static_cast<unsigned>(i) % 10000000u);
    else
      std::snprintf(record.name, sizeof record.name, "H%07u", static_cast<unsigned>(i) % 10000000u);
    std::strcpy(record.ext, "DAT");
    std::strcpy(record.date, "01/01/26");
    history.AppendRecord(record);
  }
  return history.WriteTo(home);
}

// The walk alone: every directory searched once, files counted.
void BareWalk(char* path, size_t length, long* files, long* folders) {
  std::strcpy(path + length, "\\*.*");
  os::FileSearch search;
  bool found = search.Start(path);
  path[length] = '\0';
  if (!found) return;
  ++*folders;
  do {
    const os::FindData& match = search.Current();
    if (match.name[0] == '.') continue;
    if (!(match.attributes & os::kAttributeDirectory)) {
      ++*files;
      continue;
    }
    size_t nameLength = std::strlen(match.name);
    if (length + 1 + nameLength + 5 > os::kMaxPath) continue;
    path[length] = '\\';
    std::memcpy(path + length + 1, match.name, nameLength + 1);
    BareWalk(path, length + 1 + nameLength, files, folders);
    path[length] = '\0';
  } while (search.Next());
}

struct WalkJob {
  long files = 0;
  long folders = 0;
  double seconds = 0;
};

// The drives the Mole walks: each fixed drive of the drive list, whole.
// Under Wine that is C: as well as the tree's D:.
std::vector<std::string> FixedDrives() {
  std::vector<std::string> fixed;
  os::DriveList drives{};
  if (!os::ListDrives(&drives)) return fixed;
  for (int i = 0; i < drives.count; ++i) {
    const char root[4] = {drives.entries[i][2], ':', '\\', '\0'};
    if (os::DriveTypeOf(root) == os::DriveType::kFixed) fixed.push_back(std::string(root, 2));
  }
  return fixed;
}

// The bare walk covers the drives the Mole walks. It runs at the Mole's
// priority, on a thread of its own, so a busy machine slows both sides of
// the ratio alike.
uint32_t RunBareWalk(void* argument) {
  auto* job = static_cast<WalkJob*>(argument);
  os::LowerCurrentThreadPriority();
  Clock::time_point start = Clock::now();
  for (const std::string& drive : FixedDrives()) {
    char path[os::kMaxPath + 8];
    std::snprintf(path, sizeof path, "%s", drive.c_str());
    BareWalk(path, std::strlen(path), &job->files, &job->folders);
  }
  job->seconds = SecondsSince(start);
  return 0;
}

int CountRelocated(const std::string& home) {
  int relocated = 0;
  std::string data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  for (size_t at = 0; at + kHistoryRecordSize <= data.size(); at += kHistoryRecordSize) {
    HistoryRecord record;
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(data.data() + at), &record);
    if (record.dirOffset != 0) ++relocated;
  }
  return relocated;
}

struct Round {
  double load = 0;
  double walk = 0;
  double mole = 0;
  int relocated = 0;
};

// One round from a fresh history: load, bare walk, the Mole's whole run.
bool RunRound(const std::string& home, int files, Round* round) {
  if (!WriteHistory(home, files)) {
    std::fprintf(stderr, "cannot write the history\n");
    return false;
  }
  Clock::time_point start = Clock::now();
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history\n");
    return false;
  }
  round->load = SecondsSince(start);

  WalkJob walk;
  {
    os::Thread thread;
    if (!thread.Start(RunBareWalk, &walk)) {
      std::fprintf(stderr, "cannot start the walk\n");
      CloseDatabase();
      return false;
    }
    thread.Join();
  }
  round->walk = walk.seconds;

  start = Clock::now();
  if (!StartMole(home.c_str())) {
    std::fprintf(stderr, "cannot start the Mole\n");
    CloseDatabase();
    return false;
  }
  while (GetMoleState() != kMoleNotActive) os::SleepMilliseconds(1);
  StopMole();
  round->mole = SecondsSince(start);
  CloseDatabase();
  round->relocated = CountRelocated(home);
  std::printf("round load=%.3f bare_walk=%.3f mole=%.3f files=%ld folders=%ld relocated=%d\n",
              round->load, round->walk, round->mole, walk.files, walk.folders, round->relocated);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (files <= 0) files = 100000;
#ifndef _WIN32
  if (argc < 3) {
    std::fprintf(stderr, "usage: drive_scan_bench FILES HOST_FOLDER\n");
    return 2;
  }
  std::string home = testsupport::MakeTempHome("bench-home");
  os::posix::MapDrive('D', argv[2], os::DriveType::kFixed);
#else
  std::string home = testsupport::MakeTempHome("bench-home");
  if (os::DriveTypeOf("D:\\") != os::DriveType::kFixed) {
    std::fprintf(stderr, "d: is not a fixed drive\n");
    return 2;
  }
#endif
  Clock::time_point start = Clock::now();
  if (!MakeTree(files)) {
    std::fprintf(stderr, "cannot make the tree\n");
    return 1;
  }
  std::printf("tree_seconds=%.3f\n", SecondsSince(start));

  // Single runs of either side vary by a quarter on a shared machine, so
  // each side is the median of several rounds, taken in turn.
  const int rounds = files >= 1000000 ? 3 : 5;
  std::vector<double> loads, walks, moles;
  Round round;
  for (int i = 0; i < rounds; ++i) {
    if (!RunRound(home, files, &round)) return 1;
    loads.push_back(round.load);
    walks.push_back(round.walk);
    moles.push_back(round.mole);
  }
  std::printf("load_seconds=%.3f entries=%d\n", Median(loads), files);
  std::printf("bare_walk_seconds=%.3f (median of %d)\n", Median(walks), rounds);
  std::printf("mole_seconds=%.3f (median of %d) relocated=%d\n", Median(moles), rounds,
              round.relocated);
  std::error_code error;
  std::filesystem::remove_all(testsupport::HostPath(home), error);
  return 0;
}
