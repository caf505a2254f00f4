// Byte-level fixtures for the database tests: records and whole compfile.*
// sets built in memory, written into fresh homes, and a test base that
// leaves the database closed and the fault counters disarmed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "platform/fault.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace dbtest {

using testsupport::Int32Bytes;
using testsupport::RecordBytes;

// The 30 bytes of a record with these fields (text fields zero-padded).
HistoryRecord MakeRecord(const std::string& name, int32_t tailOffset = 0, int32_t dirOffset = 0,
                         const char* ext = "TXT", const char* date = "01/02/03");

// A database built entry by entry: full names are split into name and tail,
// directories interned as the program would. Files are written verbatim.
class DatabaseBuilder : public testsupport::HistoryBytes {
 public:
  // `directory` "" gives no directory.
  DatabaseBuilder& Add(const std::string& fullName, const std::string& directory = "",
                       const char* ext = "TXT", const char* date = "01/02/03");
  DatabaseBuilder& AddRecord(const HistoryRecord& record);
  // Adds a directory line without any entry; returns its stored offset.
  int32_t AddDirectory(const std::string& directory) { return InternDirectory(directory); }
};

// The slots of the loaded NameTable, as "NAME" or "NAME+tail" full names.
std::vector<std::string> LoadedFullNames();
std::string FullNameOfSlot(int32_t slot);

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh home holding what `builder` holds; returns OpenDatabase's result.
  int32_t OpenBuilt(const DatabaseBuilder& builder);
  std::string File(const char* name) const { return testsupport::PathIn(home_, name); }

  std::string home_;
};

EntryBuffer NamedEntry(const std::string& name);

}  // namespace dbtest
