// The read-only load: on every kind of damage the loader repairs, it reads
// the history exactly as the loader reads it, and leaves every byte of every
// file as it was.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/history_database.h"
#include "database/records.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/small_history_fixture.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

using testsupport::Int32Bytes;

// Loads a small history twice, first read-only and then with the repairing loader, and requires
// the same result from both. Each case starts by writing a full snapshot into the home directory,
// so nothing carries over from the case before. One test runs a list of damaged snapshots through
// a shared check; the others compare the sorted name tables, remove one file at a time, and try an
// add on a read-only database. Every open is paired with a CloseDatabase before the files are read
// back or opened again.
class ReadOnlyLoadTest : public SmallHistoryTest {
 protected:
  // The order matters: the loader may repair the files it opens, so the read-only load has to run
  // first, on the damage as written, and the byte comparison has to come before the loader starts.
  void Check(const DamageCase& damage) {
    SCOPED_TRACE(damage.what);
    WriteSnapshot(home_, damage.files);
    const Snapshot before = TakeSnapshot(home_);
    int32_t readOnly = OpenDatabaseReadOnly(home_.c_str());
    History seenReadOnly;
    if (readOnly == 0) seenReadOnly = ReadHistory();
    CloseDatabase();
    EXPECT_EQ(TakeSnapshot(home_), before) << "the read-only load changed a file";

    int32_t loader = OpenDatabase(home_.c_str());
    // The return codes must agree on failure too; the contents are compared only when both loads
    // opened the database.
    EXPECT_EQ(readOnly, loader);
    if (loader == 0 && readOnly == 0) {
      EXPECT_EQ(seenReadOnly, ReadHistory());
    }
    CloseDatabase();
    EXPECT_TRUE(messages_->ids().empty());
  }
};

TEST_F(ReadOnlyLoadTest, ReadsEveryDamageAsTheLoaderWithoutChangingAByte) {
  std::vector<DamageCase> cases;
  cases.push_back({"intact", files_});
  for (const auto& file : files_) {
    // Cuts each file to nothing, to half and by its last byte. The files must not be empty to
    // begin with, since size() - 1 would wrap around.
    for (size_t length : {size_t{0}, file.second.size() / 2, file.second.size() - 1}) {
      DamageCase damage{file.first + " cut to " + std::to_string(length), files_};
      damage.files[file.first].resize(length);
      cases.push_back(damage);
    }
  }
  // An offset equal to the file size is the first one past the last byte, so the cases below test
  // the boundary itself and one beyond it.
  const int32_t extendEnd = static_cast<int32_t>(files_["compfile.ext"].size());
  struct Field {
    const char* what;
    int32_t record;
    size_t at;
    int32_t value;
  };
  const Field fields[] = {{"dirOffset far beyond", 0, 26, 100000},
                          {"dirOffset negative", 0, 26, INT32_MIN},
                          {"tailOffset at the end", 1, 22, extendEnd},
                          {"tailOffset beyond", 1, 22, extendEnd + 1}};
  for (const Field& field : fields) {
    DamageCase damage{field.what, files_};
    // Overwrites four bytes in place, so the file keeps its length: record 1 with at 22 changes
    // bytes 22 to 25 of the second record.
    damage.files["compfile.dat"].replace(field.record * kHistoryRecordSize + field.at, 4,
                                         Int32Bytes(field.value));
    cases.push_back(damage);
  }
  DamageCase badRecord{"a damaged first byte", files_};
  badRecord.files["compfile.dat"][0] = static_cast<char>(0x9F);
  cases.push_back(badRecord);
  DamageCase emptyMis{"an empty compfile.mis", files_};
  emptyMis.files["compfile.mis"].clear();
  cases.push_back(emptyMis);
  for (int32_t count : {1, 6, -1, INT32_MAX}) {
    DamageCase damage{"count " + std::to_string(count), files_};
    damage.files["compfile.idx"] = Int32Bytes(count);
    cases.push_back(damage);
  }
  for (const DamageCase& damage : cases) {
    Check(damage);
    // Check reports mismatches with EXPECT, which is not fatal, so one bad case does not hide
    // those after it.
    if (HasFatalFailure()) return;
  }
}

TEST_F(ReadOnlyLoadTest, ATableInOrderOrNotStandsAsTheLoaderSortsIt) {
  WriteSnapshot(home_, files_);  // records in the order they were added
  auto slots = [] {
    std::vector<std::pair<std::string, int32_t>> seen;
    for (int32_t i = 0; i < GetEntryCount(); ++i) {
      seen.emplace_back(historyDatabase.NameTable()[i].name,
                        historyDatabase.NameTable()[i].recordIndex);
    }
    return seen;
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "added order" : "name order");
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    auto loaded = slots();
    // Resequencing moves the records, so the slots read above no longer hold the right record
    // indexes and are read again after a reopen.
    if (pass == 1) {
      EXPECT_EQ(ResequenceDatabase(nullptr, home_.c_str()), 1);
    }
    CloseDatabase();
    if (pass == 1) {
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
      loaded = slots();
      EXPECT_TRUE(NameTableIsInOrder());
      CloseDatabase();
    }
    ASSERT_EQ(OpenDatabaseReadOnly(home_.c_str()), 0);
    EXPECT_EQ(slots(), loaded);
    EXPECT_EQ(NameTableIsInOrder(), true);
    CloseDatabase();
  }
}

TEST_F(ReadOnlyLoadTest, AMissingFileFailsInsteadOfBeingCreated) {
  for (const char* name :
       {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir", "compfile.mis"}) {
    SCOPED_TRACE(name);
    // Puts back the file that the previous round removed, so exactly one is missing each time.
    WriteSnapshot(home_, files_);
    std::string path = testsupport::PathIn(home_, name);
    ASSERT_TRUE(os::RemoveFile(path.c_str()));
    EXPECT_NE(OpenDatabaseReadOnly(home_.c_str()), 0);
    CloseDatabase();
    EXPECT_FALSE(os::FileExists(path.c_str()));
  }
}

TEST_F(ReadOnlyLoadTest, WritesThroughTheReadOnlyHandlesFail) {
  WriteSnapshot(home_, files_);
  ASSERT_EQ(OpenDatabaseReadOnly(home_.c_str()), 0);
  EntryBuffer entry = Entry("NEWENTRY", "TXT");
  AddEntry(nullptr, &entry, "D:\\DOCS\\", 0);
  // Closes before the snapshot, so that a write held back until closing would show up as well.
  CloseDatabase();
  messages_->ids();  // a failed add may report itself; the files must not change
  Snapshot after = TakeSnapshot(home_);
  EXPECT_EQ(after["compfile.dat"], files_["compfile.dat"]);
  EXPECT_EQ(after["compfile.idx"], files_["compfile.idx"]);
  EXPECT_EQ(after["compfile.ext"], files_["compfile.ext"]);
  EXPECT_EQ(after["compfile.mis"], files_["compfile.mis"]);
}

}  // namespace
}  // namespace reliability
