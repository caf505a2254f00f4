// The Mole's verification pass over histories of 100,000 and 1,000,000
// entries (200 files per folder), and over 100,000 whose files each have a
// folder of their own, each way in one run: one record per read (before)
// and a block of records per read (after). One entry in ten names a file
// that is not in its folder on the tree's fixed drive (the pass takes its
// directory), and one in twenty more was recorded on the drive E:, which is
// not fixed (its directory stays). After every pass compfile.dat must hold
// exactly the bytes that leaves: a pass that does nothing fails. The tree
// is made once per size and kept for the next run. Its folders sit in
// groups of at most 100 (TREE\Gxxxx\Dxxxxxx\): under Wine each new name
// scans its folder, so making 100,000 sibling folders grows with the square
// of their count. Each figure is the median of several rounds after a
// warm-up, the two ways in turn.
// Usage: verify_bench [size-limit] [tree-folder] [sizes]
// Natively tree-folder is a host folder mapped as the fixed drive D: (and E:
// a new folder mapped as a CD-ROM drive); under Wine it is a Windows path (by
// default a folder under %TEMP%) and E: must not be a fixed drive. A
// tree-folder given is kept with its trees for the next run; the default one
// is removed. sizes, a comma-separated list such as 10000,100000, runs each
// size both ways (200 per folder and a folder each) instead of the usual
// cases.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "database/database.h"
#include "database/records.h"
#include "mole/mole_scan.h"
#include "platform/fault.h"
#include "platform/os.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

constexpr int kFilesPerFolder = 200;
constexpr int kOwnFolderSize = 100000;  // the history whose files each have a folder
constexpr int kFoldersPerGroup = 100;

using bench::Milliseconds;

std::string FolderOf(const std::string& tree, int file, int perFolder) {
  const int folder = file / perFolder;
  char name[32];
  std::snprintf(name, sizeof name, "\\G%04d\\D%06d\\", folder / kFoldersPerGroup, folder);
  return tree + name;
}

std::string NameOf(int file) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d", file);
  return name;
}

// Upper-case names, as the records hold them: a path in another case than
// the file's costs a directory scan under Wine.
bool MakeTree(const std::string& tree, int files, int perFolder) {
  const std::string done = testsupport::HostPath(tree + "\\complete");
  std::error_code error;
  if (std::filesystem::exists(done, error)) return true;
  for (int file = 0; file < files; ++file) {
    const std::string folder = FolderOf(tree, file, perFolder);
    if (file % perFolder == 0) {
      std::filesystem::create_directories(testsupport::HostPath(folder), error);
    }
    FILE* out = std::fopen(testsupport::HostPath(folder + NameOf(file) + ".TXT").c_str(), "wb");
    if (!out) return false;
    std::fclose(out);
  }
  return testsupport::WriteBytes(tree + "\\complete", "");
}

constexpr int kMissingEvery = 10;     // entries whose file is not in their folder
constexpr int kNotFixedEvery = 20;    // entries recorded on E:
constexpr char kNotFixedFolder[] = "E:\\CD\\PHOTOS\\";

bool MissingFromItsFolder(int file) { return file % kMissingEvery == 5; }

// The history of the tree's files, each with its folder's line, then the
// entries recorded on E:.
std::vector<changes::StoredEntry> TreeHistory(const std::string& tree, int files, int perFolder,
                                              std::string* directoryText) {
  std::vector<changes::StoredEntry> entries;
  entries.reserve(static_cast<size_t>(files + files / kNotFixedEvery));
  int32_t folderOffset = 0;
  for (int file = 0; file < files; ++file) {
    if (file % perFolder == 0) {
      if (file > 0)
        folderOffset += static_cast<int32_t>(FolderOf(tree, file - 1, perFolder).size()) + 1;
      *directoryText += FolderOf(tree, file, perFolder) + "\r\n";
    }
    changes::StoredEntry entry;
    entry.name = MissingFromItsFolder(file) ? "M" + NameOf(file).substr(1) : NameOf(file);
    entry.ext = "TXT";
    entry.dirOffset = EncodeOffset(folderOffset);
    entries.push_back(entry);
  }
  const int32_t notFixedOffset =
      EncodeOffset(folderOffset + static_cast<int32_t>(FolderOf(tree, files - 1, perFolder).size()) + 1);
  *directoryText += std::string(kNotFixedFolder) + "\r\n";
  for (int file = 0; file < files / kNotFixedEvery; ++file) {
    changes::StoredEntry entry;
    entry.name = "E" + NameOf(file).substr(1);
    entry.ext = "JPG";
    entry.dirOffset = notFixedOffset;
    entries.push_back(entry);
  }
  return entries;
}

// compfile.dat once the pass has taken the directory of every entry whose
// file is not in its folder on D:.
std::string ExpectedData(std::string data, int files) {
  for (int file = 0; file < files; ++file) {
    if (!MissingFromItsFolder(file)) continue;
    unsigned char* bytes =
        reinterpret_cast<unsigned char*>(&data[static_cast<size_t>(file) * kHistoryRecordSize]);
    SetRecordDirOffset(bytes, 0);
  }
  return data;
}

struct Pass {
  double milliseconds = -1;
  // Opens, searches, look-ups and drive checks of the pass: each one call
  // to the OS, where its cost lies.
  int opens = 0;
  std::string data;  // compfile.dat afterwards
};

Pass TimedPass(const std::string& home, RecordReads reads) {
  Pass pass;
  if (OpenDatabase(home.c_str()) != 0) {
    std::fprintf(stderr, "cannot open the history in %s\n", home.c_str());
    return pass;
  }
  os::fault::Reset();
  auto start = std::chrono::steady_clock::now();
  ScanStep step = VerifyStoredLocations(home.c_str(), reads);
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  pass.opens = os::fault::CallCount(os::fault::Kind::kOpen);
  if (step == ScanStep::kGoOn) pass.milliseconds = elapsed;
  CloseDatabase();
  pass.data = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  return pass;
}

// What the pass cannot go below: each of the tree's folders listed once with
// os::FileSearch, as the pass lists them, in milliseconds.
double TimedBareListing(const std::string& tree, int32_t size, int perFolder) {
  auto start = std::chrono::steady_clock::now();
  long names = 0;
  for (int file = 0; file < size; file += perFolder) {
    os::FileSearch search;
    if (!search.Start((FolderOf(tree, file, perFolder) + "*.*").c_str())) continue;
    do {
      ++names;
    } while (search.Next());
  }
  double elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
  return names > 0 ? elapsed : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool CompareAt(const std::string& trees, int32_t size, int perFolder) {
  const std::string tree = trees + "\\GT" + std::to_string(size) + "-" + std::to_string(perFolder);
  if (!MakeTree(tree, size, perFolder)) {
    std::fprintf(stderr, "cannot make the tree %s\n", tree.c_str());
    return false;
  }
  std::string home = changes::MakeFreshHome("verifybench");
  std::string directoryText;
  std::vector<changes::StoredEntry> entries = TreeHistory(tree, size, perFolder, &directoryText);
  if (!changes::WriteHistoryFiles(home, entries) ||
      !testsupport::WriteBytes(testsupport::PathIn(home, "compfile.dir"), directoryText)) {
    std::fprintf(stderr, "cannot write the history in %s\n", home.c_str());
    return false;
  }
  const std::string original = testsupport::ReadBytes(testsupport::PathIn(home, "compfile.dat"));
  const std::string expected = ExpectedData(original, size);
  if (expected == original) {
    std::fprintf(stderr, "the history has nothing for the pass to change\n");
    return false;
  }
  // Each pass starts from the history as written and must leave `expected`.
  auto passFromOriginal = [&](RecordReads reads, Pass* pass) {
    if (!testsupport::WriteBytes(testsupport::PathIn(home, "compfile.dat"), original)) return false;
    *pass = TimedPass(home, reads);
    return pass->milliseconds >= 0;
  };
  // A warm-up of each: the first pass over a tree also fills the file
  // system's caches. Then rounds with the two ways in turn.
  Pass records, blocks;
  TimedBareListing(tree, size, perFolder);
  if (!passFromOriginal(RecordReads::kOneAtATime, &records) ||
      !passFromOriginal(RecordReads::kInBlocks, &blocks))
    return false;
  const int rounds = size >= 1000000 ? 3 : 5;
  std::vector<double> before, after, listing;
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    listing.push_back(TimedBareListing(tree, size, perFolder));
    for (int way = 0; way < 2; ++way) {
      const bool oneAtATime = (round + way) % 2 == 0;
      Pass* pass = oneAtATime ? &records : &blocks;
      if (!passFromOriginal(oneAtATime ? RecordReads::kOneAtATime : RecordReads::kInBlocks, pass))
        return false;
      same = same && pass->data == expected;
      (oneAtATime ? before : after).push_back(pass->milliseconds);
    }
  }
  const double recordsMs = Median(before), blocksMs = Median(after), listed = Median(listing);
  const int recordCount = static_cast<int>(original.size() / kHistoryRecordSize);
  std::printf(
      "verification pass over %7d entries (%d of them missing from their folders, %d on E:), %3d per "
      "folder: one record per read %8.1f ms, blocks of 512 %8.1f ms (%.2fx; %.2f us per record), "
      "compfile.dat as expected: %s; the folders' bare listing %.1f ms (%.2f us per record, the "
      "pass %.2fx of it); %.2f OS opens and look-ups per record; medians of %d\n",
      recordCount, size / kMissingEvery, size / kNotFixedEvery, perFolder, recordsMs, blocksMs,
      blocksMs > 0 ? recordsMs / blocksMs : 0.0, blocksMs * 1000.0 / recordCount,
      same ? "yes" : "NO", listed, listed * 1000.0 / recordCount, listed > 0 ? blocksMs / listed : 0.0,
      static_cast<double>(blocks.opens) / recordCount, rounds);
  std::fflush(stdout);
  changes::RemoveHistoryFiles(home);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  long limit = bench::SizeLimit(argc, argv, 1000000);
  const bool keepTrees = argc > 2;
  std::string folder = keepTrees ? argv[2] : "";
#ifdef _WIN32
  if (folder.empty()) {
    const char* temp = std::getenv("TEMP");
    folder = std::string(temp ? temp : "C:\\") + "\\kestrova-verifybench";
  }
  const std::string trees = folder;
#else
  if (folder.empty()) {
    char pattern[] = "/tmp/kestrova-verifybench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    folder = made;
  }
  os::posix::MapDrive('D', folder.c_str(), os::DriveType::kFixed);
  char otherPattern[] = "/tmp/kestrova-verifybench-e-XXXXXX";
  const char* other = mkdtemp(otherPattern);
  if (!other) return 1;
  os::posix::MapDrive('E', other, os::DriveType::kCdrom);
  const std::string trees = "D:\\TREES";
#endif
  if (os::DriveTypeOf("E:\\") == os::DriveType::kFixed) {
    std::fprintf(stderr, "E: is a fixed drive\n");
    return 2;
  }
  int status = 0;
  if (argc > 3) {
    for (const char* size = argv[3]; *size != '\0';) {
      char* end = nullptr;
      long value = std::strtol(size, &end, 10);
      if (end == size || value <= 0 || (*end != ',' && *end != '\0')) {
        std::fprintf(stderr, "sizes: a comma-separated list of positive numbers\n");
        return 2;
      }
      if (value <= limit) {
        if (!CompareAt(trees, static_cast<int32_t>(value), kFilesPerFolder)) status = 1;
        if (!CompareAt(trees, static_cast<int32_t>(value), 1)) status = 1;
      }
      size = *end == ',' ? end + 1 : end;
    }
  } else {
    status = bench::RunSizes(limit, {100000, 1000000},
                             [&](int32_t size) { return CompareAt(trees, size, kFilesPerFolder); });
    if (limit >= kOwnFolderSize && !CompareAt(trees, kOwnFolderSize, 1)) status = 1;
  }
  if (!keepTrees) {
    std::error_code error;
#ifdef _WIN32
    std::filesystem::remove_all(trees, error);
#else
    std::filesystem::remove_all(folder, error);
#endif
  }
  return status;
}
