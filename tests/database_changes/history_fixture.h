// The fixture of the database-change tests: a fresh home holding a folder of
// real files to add, an open database on it, and views of the history from
// the name table and from the files.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/database.h"
#include "platform/fault.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/test_support.h"

namespace changes {

constexpr char kDate[] = "12/20/26";

EntryBuffer MakeEntry(const std::string& name, const std::string& ext = "TXT");

// What the file system reports for `path`: its size and creation date.
FileStatsRecord ExpectedStats(const std::string& path);

// A table slot as a test sees it: the full name and where its record is.
struct TableSlot {
  std::string name;
  int32_t recordIndex;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new empty home (closing the database first); `dirLine` non-empty
  // pre-fills compfile.dir with the files folder, so that adds from it
  // intern nothing. Opens the database unless told not to.
  void FreshHome(bool internFilesFolder = false, bool open = true);

  // Creates FILES\<name>.<ext> of `size` bytes and remembers its statistics.
  void MakeFile(const std::string& name, const std::string& ext, size_t size);
  // Adds FILES\<name>.<ext> (the file need not exist).
  int32_t Add(const std::string& name, const std::string& ext = "TXT", int32_t remaining = 0);
  int32_t Delete(const std::string& name);
  // Closes and opens the database again; true when the open succeeds.
  bool Reopen();

  std::vector<TableSlot> Table() const;
  std::vector<std::string> TableNames() const;
  // Every table slot names a record holding the slot's name.
  void ExpectTableMatchesFiles() const;
  // The whole of every database file, for before-and-after comparisons.
  std::map<std::string, std::string> Snapshot() const;

  std::string File(const char* name) const { return testsupport::PathIn(home_, name); }

  std::string home_;
  std::string filesFolder_;  // ends with a backslash, as the dialogs give it
  std::map<std::string, FileStatsRecord> madeFiles_;  // full name -> statistics
  testsupport::MessageRecorder messages_;
};

}  // namespace changes
