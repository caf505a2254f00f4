// Byte-level history fixtures: compfile.* files written straight from a list
// of entries, and the history read back from the files alone. Header-only so
// that the benchmarks build their large histories the same way.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/records.h"
#include "platform/os.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace changes {

// One entry as the files hold it (or are to hold it).
struct StoredEntry {
  std::string name;  // the full name: the name field followed by the tail
  std::string ext;
  std::string date = "12/20/26";
  int32_t dirOffset = 0;
  FileStatsRecord stats{};
};

// A fresh home directory. Its name is new on every call: a temporary folder
// named after the process id alone may be left over from an earlier run
// (Wine hands out the same process ids again).
inline std::string MakeFreshHome(const char* prefix) {
  static int serial = 0;
  const long long stamp = static_cast<long long>(
      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000000LL);
  const std::string name =
      std::string(prefix) + "-" + std::to_string(stamp) + "-" + std::to_string(serial++);
  return testsupport::MakeTempHome(name.c_str());
}

// Removes the database, scratch and marker files from `home` (benchmarks
// leave no large files behind).
inline void RemoveHistoryFiles(const std::string& home) {
  for (const char* name : {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir",
                           "compfile.mis", "compfile.tmp", "misfile.tmp", "compfile.rsq"}) {
    os::RemoveFile(testsupport::PathIn(home, name).c_str());
  }
}

inline std::string EncodeCountBytes(int32_t count) { return testsupport::Int32Bytes(count); }

// Writes compfile.dat, .idx, .mis and .ext for `entries` in the given order
// (record i is entries[i]), and an empty compfile.dir unless one exists.
inline bool WriteHistoryFiles(const std::string& home, const std::vector<StoredEntry>& entries) {
  testsupport::HistoryBytes files;
  files.Reserve(entries.size());
  for (const StoredEntry& entry : entries) {
    files.AppendEntry(entry.name, entry.ext, entry.date, entry.dirOffset, entry.stats);
  }
  using testsupport::PathIn;
  bool written = files.WriteRecordFiles(home);
  if (written && !testsupport::Exists(PathIn(home, "compfile.dir"))) {
    written = testsupport::WriteBytes(PathIn(home, "compfile.dir"), "");
  }
  return written;
}

inline int32_t DecodeCountBytes(const std::string& bytes) {
  unsigned char raw[4] = {};
  std::memcpy(raw, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
  return DecodeInt32(raw);
}

// The tail stored at a tailOffset, or "" when it lies outside the file.
inline std::string TailAt(const std::string& extend, int32_t tailOffset) {
  if (tailOffset == 0) return std::string();
  size_t offset = static_cast<size_t>(static_cast<uint32_t>(DecodeOffset(tailOffset)));
  if (offset >= extend.size()) return std::string();
  return std::string(extend.c_str() + offset);
}

// The history as its files hold it: the first `count` records with their
// tails and statistics (count from compfile.idx).
inline std::vector<StoredEntry> ReadStoredHistory(const std::string& home) {
  using testsupport::PathIn;
  std::string data = testsupport::ReadBytes(PathIn(home, "compfile.dat"));
  std::string stats = testsupport::ReadBytes(PathIn(home, "compfile.mis"));
  std::string extend = testsupport::ReadBytes(PathIn(home, "compfile.ext"));
  int32_t count = DecodeCountBytes(testsupport::ReadBytes(PathIn(home, "compfile.idx")));
  std::vector<StoredEntry> entries;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char record[kHistoryRecordSize] = {};
    unsigned char stat[kFileStatsRecordSize] = {};
    size_t at = static_cast<size_t>(i) * kHistoryRecordSize;
    if (at < data.size()) {
      std::memcpy(record, data.data() + at, std::min<size_t>(kHistoryRecordSize, data.size() - at));
    }
    size_t statAt = static_cast<size_t>(i) * kFileStatsRecordSize;
    if (statAt < stats.size()) {
      std::memcpy(stat, stats.data() + statAt,
                  std::min<size_t>(kFileStatsRecordSize, stats.size() - statAt));
    }
    HistoryRecord decoded;
    DecodeHistoryRecord(record, &decoded);
    decoded.name[8] = '\0';
    decoded.ext[3] = '\0';
    decoded.date[8] = '\0';
    StoredEntry entry;
    entry.name = std::string(decoded.name) + TailAt(extend, decoded.tailOffset);
    entry.ext = decoded.ext;
    entry.date = decoded.date;
    entry.dirOffset = decoded.dirOffset;
    DecodeFileStatsRecord(stat, &entry.stats);
    entries.push_back(entry);
  }
  return entries;
}

// `count` entries with distinct names in no particular order (record i is
// the i-th of a fixed permutation); every fifth name is long. Statistics are
// distinct per entry. For benchmarks and large fixtures.
inline std::vector<StoredEntry> MakeSyntheticHistory(int32_t count) {
  std::vector<StoredEntry> entries(static_cast<size_t>(count));
  const uint64_t step = 2654435761u;  // coprime with any count that is not a multiple of it
  for (int32_t i = 0; i < count; ++i) {
    uint32_t key =
        static_cast<uint32_t>((static_cast<uint64_t>(i) * step) % static_cast<uint64_t>(count));
    char name[32];
    std::snprintf(name, sizeof name, "H%07u%s", key, key % 5 == 0 ? "LONGER" : "");
    StoredEntry& entry = entries[static_cast<size_t>(i)];
    entry.name = name;
    entry.ext = "DAT";
    entry.stats.fileSize = key;
    entry.stats.creationDate = 20000101 + static_cast<int32_t>(key % 28);
  }
  return entries;
}

inline bool SameStats(const FileStatsRecord& a, const FileStatsRecord& b) {
  return a.fileSize == b.fileSize && a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2 &&
         a.creationDate == b.creationDate;
}

}  // namespace changes
