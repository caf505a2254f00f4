// Benchmark of the Mole's drive scan: a tree of FILES files (100 per folder)
// on the fixed drive D: against a history of as many entries, one in ten of
// which turns up in the tree and is relocated. Prints the load, the whole
// Mole run and a bare walk of the same tree with os::FileSearch.
//
//   drive_scan_bench FILES [HOST_FOLDER]
// Natively HOST_FOLDER is mapped as D: (fixed); under Wine d: must already be
// a fixed drive (drive_scan_bench.sh sets one up). The tree D:\TREE is made
// when it is missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
  if (!WriteHistory(home, files)) {
    std::fprintf(stderr, "cannot write the history\n");
    return 1;
  }

  start = Clock::now();
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history\n");
    return 1;
  }
  std::printf("load_seconds=%.3f entries=%d\n", SecondsSince(start), GetEntryCount());

  char path[os::kMaxPath + 8] = "D:\\TREE";
  long walkedFiles = 0;
  long walkedFolders = 0;
  start = Clock::now();
  BareWalk(path, std::strlen(path), &walkedFiles, &walkedFolders);
  std::printf("bare_walk_seconds=%.3f files=%ld folders=%ld\n", SecondsSince(start), walkedFiles,
              walkedFolders);

  start = Clock::now();
  if (!StartMole(home.c_str())) {
    std::fprintf(stderr, "cannot start the Mole\n");
    return 1;
  }
  while (GetMoleState() != kMoleNotActive) os::SleepMilliseconds(1);
  StopMole();
  double moleSeconds = SecondsSince(start);
  int relocated = 0;
  std::string data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  for (size_t at = 0; at + kHistoryRecordSize <= data.size(); at += kHistoryRecordSize) {
    HistoryRecord record;
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(data.data() + at), &record);
    if (record.dirOffset != 0) ++relocated;
  }
  std::printf("mole_seconds=%.3f relocated=%d\n", moleSeconds, relocated);
  CloseDatabase();
  std::error_code error;
  std::filesystem::remove_all(testsupport::HostPath(home), error);
  return 0;
}
