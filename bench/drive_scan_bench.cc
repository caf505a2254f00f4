// Benchmark of the Mole: a tree of FILES files (100 per folder) on the fixed
// drive D: against a history stored as adds store it. Most entries name
// their file where it is; one in ten was recorded elsewhere (half under the
// missing D:\OLD\, half on the drive E:, which is not fixed) and turns up in
// the tree, so it is relocated; one in twenty more names a file that is
// nowhere (half on D:, half on E:). Prints, each the median of several
// rounds from a fresh history: the load, the verification pass alone, the
// whole Mole run with its verification and its drive scan timed apart (at
// the Mole's own checkpoints), and a bare walk with os::FileSearch of the
// drives the Mole walks (every fixed drive; under Wine C: as well as D:),
// skipping what the Mole skips. Each round's history afterwards is checked
// record by record: every moved entry relocated to its file's folder, every
// other entry as stored, but the missing ones on D:, which lose their
// directory. A round that does not leave that fails the benchmark.
//
//   drive_scan_bench FILES [HOST_FOLDER [HOST_FOLDER_E]]
// Natively HOST_FOLDER is mapped as D: (fixed) and HOST_FOLDER_E (or a new
// folder) as E: (CD-ROM); under Wine d: must already be a fixed drive and e:
// a drive that is not (drive_scan_bench.sh sets them up). The tree D:\TREE
// is made when it is missing.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/records.h"
#include "mole/mole.h"
#include "mole/mole_scan.h"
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

// What an entry of the history stands for.
enum class Kind { kPresent, kMovedFromFixed, kMovedFromOther, kMissingFixed, kMissingOther };

Kind KindOf(int entry, int files) {
  if (entry >= files) return (entry - files) % 2 == 0 ? Kind::kMissingFixed : Kind::kMissingOther;
  if (entry % kRelocatedEvery != 0) return Kind::kPresent;
  return (entry / kRelocatedEvery) % 2 == 0 ? Kind::kMovedFromFixed : Kind::kMovedFromOther;
}

int MissingCount(int files) { return files / 20; }

// The folder an entry was recorded in, as an add stores it.
std::string RecordedFolder(int entry, int files) {
  const std::string folder = FolderName(entry / kFilesPerFolder);
  switch (KindOf(entry, files)) {
    case Kind::kPresent: return "D:\\TREE\\" + folder + "\\";
    case Kind::kMovedFromFixed: return "D:\\OLD\\" + folder + "\\";
    case Kind::kMovedFromOther: return "E:\\CD\\" + folder + "\\";
    case Kind::kMissingFixed: return "D:\\GONE\\";
    case Kind::kMissingOther: return "E:\\CD\\GONE\\";
  }
  return "";
}

std::string EntryName(int entry, int files) {
  char name[16];
  std::snprintf(name, sizeof name, entry < files ? "F%07d" : "H%07d", entry);
  return name;
}

struct History {
  testsupport::HistoryBytes bytes;
  int entries = 0;
  int moved = 0;
};

// The files' entries in tree order, then the missing ones; every directory
// interned at its first use, as a run of adds leaves compfile.dir.
void BuildHistory(int files, History* history) {
  history->entries = files + MissingCount(files);
  history->bytes.Reserve(static_cast<size_t>(history->entries));
  for (int i = 0; i < history->entries; ++i) {
    const Kind kind = KindOf(i, files);
    if (kind == Kind::kMovedFromFixed || kind == Kind::kMovedFromOther) ++history->moved;
    FileStatsRecord stats{};
    stats.creationDate = 20260101;
    history->bytes.AppendEntry(EntryName(i, files), "DAT", "01/01/26",
                               history->bytes.InternDirectory(RecordedFolder(i, files)), stats);
  }
}

// The walk alone: every directory searched once, files counted, what the
// Mole does not enter left out.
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
    // Links are not entered, as the Mole enters none.
    if (os::LeadsElsewhere(match)) continue;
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

// compfile.dir's lines by their stored offsets, as the load reads them.
std::map<int32_t, std::string> DirectoryLines(const std::string& text) {
  std::map<int32_t, std::string> lines;
  int32_t offset = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines[EncodeOffset(offset)] = line;
    offset += static_cast<int32_t>(line.size()) + 1;
    at = end + 1;
  }
  return lines;
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Checks every record against what the run had to leave; the number of
// entries relocated to their file's folder, or -1 when any record is not
// as it must be (the first such one is named).
int CheckHistory(const std::string& home, const History& history, int files) {
  const std::string data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  const std::map<int32_t, std::string> lines =
      DirectoryLines(testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dir")));
  if (data.size() != history.bytes.dat.size()) {
    std::fprintf(stderr, "compfile.dat holds %zu bytes, not %zu\n", data.size(),
                 history.bytes.dat.size());
    return -1;
  }
  int relocated = 0;
  for (int i = 0; i < history.entries; ++i) {
    const size_t at = static_cast<size_t>(i) * kHistoryRecordSize;
    HistoryRecord record;
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(data.data() + at), &record);
    const std::string stored = history.bytes.dat.substr(at, kHistoryRecordSize);
    const std::string now = data.substr(at, kHistoryRecordSize);
    bool right = false;
    switch (KindOf(i, files)) {
      case Kind::kPresent:
      case Kind::kMissingOther: right = now == stored; break;
      case Kind::kMissingFixed: right = now.substr(0, 26) == stored.substr(0, 26) && record.dirOffset == 0; break;
      case Kind::kMovedFromFixed:
      case Kind::kMovedFromOther: {
        auto line = lines.find(record.dirOffset);
        right = now.substr(0, 26) == stored.substr(0, 26) && line != lines.end() &&
                UpperCase(line->second) == "D:\\TREE\\" + FolderName(i / kFilesPerFolder) + "\\";
        if (right) ++relocated;
        break;
      }
    }
    if (!right) {
      std::fprintf(stderr, "entry %s (recorded in %s) is not as the run must leave it\n",
                   EntryName(i, files).c_str(), RecordedFolder(i, files).c_str());
      return -1;
    }
  }
  return relocated;
}

// The Mole thread's own times: when its verification ended and when its
// drive scan did (steady clock, read on the Mole thread).
std::atomic<int64_t> verificationEnded{0};
std::atomic<int64_t> scanEnded{0};

void NoteCheckpoint(MoleCheckpoint where) {
  const int64_t now = Clock::now().time_since_epoch().count();
  if (where == MoleCheckpoint::kBeforeDriveScan) verificationEnded = now;
  if (where == MoleCheckpoint::kScanEnd) scanEnded = now;
}

double SecondsBetween(int64_t from, int64_t to) {
  return std::chrono::duration<double>(Clock::duration(to - from)).count();
}

struct Round {
  double load = 0;
  double verifyAlone = 0;
  double walk = 0;
  double mole = 0;
  double moleVerify = 0;
  double moleScan = 0;
  int relocated = 0;
};

bool OpenFresh(const std::string& home, const History& history, double* seconds) {
  if (!history.bytes.WriteTo(home)) {
    std::fprintf(stderr, "cannot write the history\n");
    return false;
  }
  Clock::time_point start = Clock::now();
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history\n");
    return false;
  }
  if (seconds) *seconds = SecondsSince(start);
  return true;
}

bool TimeBareWalk(Round* round, WalkJob* walk) {
  os::Thread thread;
  if (!thread.Start(RunBareWalk, walk)) {
    std::fprintf(stderr, "cannot start the walk\n");
    return false;
  }
  thread.Join();
  round->walk = walk->seconds;
  return true;
}

// The whole run from a fresh history, its two parts timed on its thread.
bool TimeMole(const std::string& home, const History& history, int files, Round* round) {
  if (!OpenFresh(home, history, &round->load)) return false;
  verificationEnded = 0;
  scanEnded = 0;
  SetMoleCheckpointObserver(NoteCheckpoint);
  const Clock::time_point start = Clock::now();
  if (!StartMole(home.c_str())) {
    std::fprintf(stderr, "cannot start the Mole\n");
    CloseDatabase();
    return false;
  }
  uint32_t code = os::kStillActive;
  while (GetMoleExitCode(&code) && code == os::kStillActive) os::SleepMilliseconds(1);
  round->mole = SecondsSince(start);
  StopMole();
  SetMoleCheckpointObserver(nullptr);
  CloseDatabase();
  const int64_t began = start.time_since_epoch().count();
  if (verificationEnded == 0 || scanEnded == 0) {
    std::fprintf(stderr, "the Mole did not reach the end of its scan\n");
    return false;
  }
  round->moleVerify = SecondsBetween(began, verificationEnded);
  round->moleScan = SecondsBetween(verificationEnded, scanEnded);
  round->relocated = CheckHistory(home, history, files);
  return round->relocated == history.moved;
}

// The verification pass alone, from a fresh history.
bool TimeVerification(const std::string& home, const History& history, Round* round) {
  if (!OpenFresh(home, history, nullptr)) return false;
  const Clock::time_point start = Clock::now();
  const ScanStep step = VerifyStoredLocations(home.c_str(), RecordReads::kInBlocks);
  round->verifyAlone = SecondsSince(start);
  CloseDatabase();
  return step == ScanStep::kGoOn;
}

// One round: the bare walk, the pass alone and the whole run, the walk first
// in even rounds and last in odd ones.
bool RunRound(const std::string& home, const History& history, int files, int number,
              Round* round) {
  WalkJob walk;
  if (number % 2 == 0 && !TimeBareWalk(round, &walk)) return false;
  if (!TimeVerification(home, history, round)) return false;
  const bool checked = TimeMole(home, history, files, round);
  if (number % 2 == 1 && !TimeBareWalk(round, &walk)) return false;
  std::printf(
      "round %d load=%.3f verify_alone=%.3f mole=%.3f (verify=%.3f scan=%.3f) bare_walk=%.3f "
      "files=%ld folders=%ld relocated=%d of %d moved\n",
      number, round->load, round->verifyAlone, round->mole, round->moleVerify, round->moleScan,
      round->walk, walk.files, walk.folders, round->relocated, history.moved);
  std::fflush(stdout);
  if (!checked) std::fprintf(stderr, "round %d: the history is not as the run must leave it\n", number);
  return checked;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (files <= 0) files = 100000;
  files -= files % (2 * kRelocatedEvery);
#ifndef _WIN32
  if (argc < 3) {
    std::fprintf(stderr, "usage: drive_scan_bench FILES HOST_FOLDER [HOST_FOLDER_E]\n");
    return 2;
  }
  std::string home = testsupport::MakeTempHome("bench-home");
  os::posix::MapDrive('D', argv[2], os::DriveType::kFixed);
  std::string other = argc > 3 ? argv[3] : "";
  if (other.empty()) {
    char pattern[] = "/tmp/kestrova-bench-e-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    other = made;
  }
  os::posix::MapDrive('E', other.c_str(), os::DriveType::kCdrom);
#else
  std::string home = testsupport::MakeTempHome("bench-home");
  if (os::DriveTypeOf("D:\\") != os::DriveType::kFixed) {
    std::fprintf(stderr, "d: is not a fixed drive\n");
    return 2;
  }
  if (os::DriveTypeOf("E:\\") == os::DriveType::kFixed) {
    std::fprintf(stderr, "e: is a fixed drive\n");
    return 2;
  }
#endif
  Clock::time_point start = Clock::now();
  if (!MakeTree(files)) {
    std::fprintf(stderr, "cannot make the tree\n");
    return 1;
  }
  std::printf("tree_seconds=%.3f\n", SecondsSince(start));
  History history;
  BuildHistory(files, &history);

  // A first walk warms the file system's caches for both sides alike.
  {
    Round warm;
    WalkJob walk;
    if (!TimeBareWalk(&warm, &walk)) return 1;
    std::printf("warm-up bare_walk=%.3f\n", warm.walk);
  }
  // Single runs vary by a quarter on a shared machine: each figure is the
  // median of several rounds.
  const int rounds = files >= 1000000 ? 3 : 5;
  std::vector<double> loads, verifies, walks, moles, moleVerifies, moleScans;
  Round round;
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    ok = RunRound(home, history, files, i, &round) && ok;
    loads.push_back(round.load);
    verifies.push_back(round.verifyAlone);
    walks.push_back(round.walk);
    moles.push_back(round.mole);
    moleVerifies.push_back(round.moleVerify);
    moleScans.push_back(round.moleScan);
  }
  const double walk = Median(walks);
  const double scan = Median(moleScans);
  const double verify = Median(verifies);
  std::printf("load_seconds=%.3f entries=%d\n", Median(loads), history.entries);
  std::printf("bare_walk_seconds=%.3f (median of %d)\n", walk, rounds);
  std::printf("verify_alone_seconds=%.3f (%.2f us per record)\n", verify,
              verify * 1e6 / history.entries);
  std::printf("mole_verify_seconds=%.3f\n", Median(moleVerifies));
  std::printf("mole_scan_seconds=%.3f (%.2fx the bare walk)\n", scan, walk > 0 ? scan / walk : 0);
  std::printf("mole_seconds=%.3f (median of %d, %.2fx the bare walk) relocated=%d moved=%d %s\n",
              Median(moles), rounds, walk > 0 ? Median(moles) / walk : 0, round.relocated,
              history.moved, ok ? "checked" : "NOT AS IT MUST BE");
  std::error_code error;
  std::filesystem::remove_all(testsupport::HostPath(home), error);
  return ok ? 0 : 1;
}
