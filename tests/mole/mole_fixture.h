// The Mole tests' fixture: a fresh home on C:, a walked fixed drive D:, a
// drive E: that is not fixed and a letter M: that names no drive; a builder
// that writes compfile.* byte by byte; and helpers that run the Mole and
// read back what it left.
//
// Natively the drives come from the POSIX drive map. Under Wine the prefix
// made by run_wine_mole.sh provides them: d: is fixed, e: a CD-ROM drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database.h"
#include "database/records.h"
#include "mole/mole.h"
#include "tests/support/history_bytes.h"

namespace moletest {

// compfile.* as a test wants them, written in one go.
class HistoryBuilder : public testsupport::HistoryBytes {
 public:
  // Appends a line to compfile.dir; returns its stored dirOffset.
  int32_t Directory(const std::string& line) { return AppendDirectory(line); }
  // Appends raw text to compfile.dir (line ends included).
  void DirectoryText(const std::string& text) { dir += text; }
  // Appends a record (a long name gets its tail in compfile.ext); returns its index.
  int32_t Record(const std::string& fullName, const std::string& extension, int32_t dirOffset) {
    return AppendEntry(fullName, extension, "01/02/03", dirOffset);
  }
  int32_t Record(const std::string& fullName, const std::string& extension, int32_t dirOffset,
                 const FileStatsRecord& stats) {
    return AppendEntry(fullName, extension, "01/02/03", dirOffset, stats);
  }
  int32_t RawRecord(const unsigned char bytes[kHistoryRecordSize]) {
    return AppendRawRecord(bytes);
  }
};

class MoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the history and opens the database on it.
  void OpenHistory();
  // Starts the Mole and waits until its thread has ended; its exit code.
  uint32_t RunMoleToEnd();
  // Waits until MoleState is `state`; false after `seconds`.
  static bool WaitForState(uint32_t state, int seconds = 120);

  // A file (and its folders) at a Windows-style path.
  static void MakeFile(const std::string& path, const std::string& content = "x");
  static void MakeFolder(const std::string& path);

  HistoryRecord RecordAt(int32_t index) const;
  std::string RecordBytes(int32_t index) const;
  // The directory a stored dirOffset designates in compfile.dir as it is now.
  std::string DirectoryOf(int32_t storedOffset) const;
  std::vector<std::string> DirectoryLines() const;
  // The locationClass of the entry `fullName` in the open database; 255
  // when the name is not there.
  static uint8_t ClassOf(const std::string& fullName);
  std::vector<std::string> DrillLines() const;
  std::string File(const char* name) const;

  std::string home_;
  HistoryBuilder history_;
  // The walked fixed drive ("D:") and its letter as the drive list shows it.
  std::string fixed_ = "D:";
  std::string fixedListed_ = "d:";
  std::string notFixed_ = "E:";
  std::string missing_ = "M:";
};

}  // namespace moletest
