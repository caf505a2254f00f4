// The small history the damage suites start from: five entries added through
// the program (a long name with its tail, an entry on a drive that is not
// fixed, one on a letter that names no drive, two sharing a directory), the
// history as the lookups read it and its files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/database.h"
#include "database/records.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {

// One damage to check: what was done, and the files it left.
struct DamageCase {
  std::string what;
  Snapshot files;
};

class SmallHistoryTest : public moletest::MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    messages_ = std::make_unique<testsupport::MessageRecorder>();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    struct Add {
      const char* name;
      const char* ext;
      const char* dir;
    };
    const Add adds[] = {{"REPORT", "DOC", "D:\\DOCS\\"},
                        {"HOLIDAYPHOTOS", "JPG", "E:\\CD\\PICS\\"},
                        {"ABCDEFGH", "TXT", "D:\\DOCS\\"},
                        {"ABCDEFGHX", "TXT", "M:\\GONE\\"},
                        {"ZEBRA-STRIPES-AND-MORE", "BMP", "D:\\ART\\"}};
    for (const Add& add : adds) {
      EntryBuffer entry = Entry(add.name, add.ext);
      ASSERT_EQ(AddEntry(nullptr, &entry, add.dir, 0), 0) << add.name;
    }
    base_ = ReadHistory();
    CloseDatabase();
    files_ = TakeSnapshot(home_);
    ASSERT_EQ(files_["compfile.dat"].size(), 5 * kHistoryRecordSize);
  }
  void TearDown() override {
    messages_.reset();
    MoleTest::TearDown();
  }

  History base_;    // the entries as added
  Snapshot files_;  // the files they were stored in
  std::unique_ptr<testsupport::MessageRecorder> messages_;
};

}  // namespace reliability
