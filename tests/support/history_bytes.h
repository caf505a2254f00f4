// The history files built byte by byte, as every fixture and benchmark wants
// them: records encoded by the database's own record layout, long names'
// tails in compfile.ext, directory lines in compfile.dir. Header-only, so the
// benchmarks build their large histories the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "database/records.h"
#include "tests/support/test_support.h"

namespace testsupport {

inline std::string Int32Bytes(int32_t value) {
  unsigned char bytes[4];
  EncodeInt32(value, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string RecordBytes(const HistoryRecord& record) {
  unsigned char bytes[kHistoryRecordSize];
  EncodeHistoryRecord(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string StatsBytes(const FileStatsRecord& stats) {
  unsigned char bytes[kFileStatsRecordSize];
  EncodeFileStatsRecord(stats, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Copies `text` into a NUL-terminated field of `size` bytes, cut to fit.
inline void CopyField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

// The bytes of compfile.* (compfile.idx holds `count`). A test may change the
// bytes directly before they are written.
class HistoryBytes {
 public:
  void Reserve(size_t records) {
    dat.reserve(records * kHistoryRecordSize);
    mis.reserve(records * kFileStatsRecordSize);
  }

  // The tailOffset of `fullName`: its characters after the eighth, appended
  // to compfile.ext; 0 for a name of eight characters or fewer.
  int32_t AppendTail(const std::string& fullName) {
    if (fullName.size() <= 8) return 0;
    int32_t tailOffset = EncodeOffset(static_cast<int32_t>(ext.size()));
    ext += fullName.substr(8);
    ext += '\0';
    return tailOffset;
  }

  // Appends a line to compfile.dir; returns its stored dirOffset.
  int32_t AppendDirectory(const std::string& line) {
    int32_t offset = directoryBytes_;
    dir += line + "\r\n";
    directoryBytes_ += static_cast<int32_t>(line.size()) + 1;
    return EncodeOffset(offset);
  }

  // The stored dirOffset of `line`, appended on its first use only.
  int32_t InternDirectory(const std::string& line) {
    auto found = directoryOffsets_.find(line);
    if (found != directoryOffsets_.end()) return found->second;
    int32_t stored = AppendDirectory(line);
    directoryOffsets_[line] = stored;
    return stored;
  }

  // Appends the record of `fullName` (its tail in compfile.ext); returns its index.
  int32_t AppendEntry(const std::string& fullName, const std::string& extension,
                      const std::string& date, int32_t dirOffset,
                      const FileStatsRecord& stats = {}) {
    HistoryRecord record{};
    CopyField(record.name, sizeof record.name, fullName.substr(0, 8));
    CopyField(record.ext, sizeof record.ext, extension);
    CopyField(record.date, sizeof record.date, date);
    record.tailOffset = AppendTail(fullName);
    record.dirOffset = dirOffset;
    return AppendRecord(record, stats);
  }

  int32_t AppendRecord(const HistoryRecord& record, const FileStatsRecord& stats = {}) {
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    return AppendRawRecord(bytes, stats);
  }

  int32_t AppendRawRecord(const unsigned char bytes[kHistoryRecordSize],
                          const FileStatsRecord& stats = {}) {
    dat.append(reinterpret_cast<const char*>(bytes), kHistoryRecordSize);
    mis += StatsBytes(stats);
    return count++;
  }

  // compfile.dat, .idx, .ext and .mis; compfile.dir apart, for a fixture that
  // keeps the one a home already holds.
  bool WriteRecordFiles(const std::string& home) const {
    return WriteBytes(PathIn(home, "compfile.dat"), dat) &&
           WriteBytes(PathIn(home, "compfile.mis"), mis) &&
           WriteBytes(PathIn(home, "compfile.ext"), ext) &&
           WriteBytes(PathIn(home, "compfile.idx"), Int32Bytes(count));
  }
  bool WriteDirectoryFile(const std::string& home) const {
    return WriteBytes(PathIn(home, "compfile.dir"), dir);
  }
  // All five files.
  bool WriteTo(const std::string& home) const {
    return WriteRecordFiles(home) && WriteDirectoryFile(home);
  }

  std::string dat;
  std::string ext;
  std::string dir;  // CR LF after each line
  std::string mis;
  int32_t count = 0;

 private:
  std::map<std::string, int32_t> directoryOffsets_;
  int32_t directoryBytes_ = 0;
};

}  // namespace testsupport
