// The failures an open survives or reports: every allocation of the load
// failing in turn (the sort then falls back to comparing names, the tables
// fail the open with 15), every call of the load's unchecked repairs failing
// in turn (memory and files stay in step, so the next interned directory is
// read back where it was put), and an add whose file path does not fit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/history_database.h"
#include "tests/database/database_fixture.h"

namespace dbtest {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using testsupport::ReadBytes;

using testsupport::KindName;

class OpenErrorPathsTest : public DatabaseTest {
 protected:
  void WriteBuilt() { builder_.WriteTo(home_); }

  // The loaded table, in order, with each slot's record index.
  static std::vector<std::string> TableDump() {
    std::vector<std::string> slots;
    for (int32_t i = 0; i < historyDatabase.entryCount; ++i) {
      slots.push_back(FullNameOfSlot(i) + "@" +
                      std::to_string(historyDatabase.NameTable()[i].recordIndex));
    }
    return slots;
  }

  static std::string DirectoryTable() {
    if (!historyDatabase.directoryTableBlock.IsAllocated()) return std::string();
    return std::string(historyDatabase.directoryTableBlock.Data(),
                       static_cast<size_t>(historyDatabase.directoryBytes));
  }

  // Every entry of the table is found by its full name at its own slot.
  static void ExpectEveryEntryFound() {
    for (int32_t i = 0; i < historyDatabase.entryCount; ++i) {
      EntryBuffer entry = NamedEntry(FullNameOfSlot(i));
      EXPECT_EQ(FindEntry(&entry), 1) << FullNameOfSlot(i);
    }
  }

  int CallsOfOpen(Kind kind) {
    WriteBuilt();
    os::fault::Reset();
    EXPECT_EQ(OpenDatabase(home_.c_str()), 0);
    int calls = os::fault::CallCount(kind);
    os::fault::Reset();
    CloseDatabase();
    return calls;
  }

  DatabaseBuilder builder_;
};

// Names whose sort keys run long (each "\xC6" and "\xE6" weighs as two
// letters), so the sort's key memory must grow while the keys are made;
// and a compfile.dir line of nearly eight paths, whose pieces (each with its
// NUL) need more room than the file's size.
TEST_F(OpenErrorPathsTest, EveryAllocationOfTheOpenFailingInTurnFailsWith15OrLoadsTheSameTable) {
  for (int i = 0; i < 60; ++i) {
    std::string name(8, '\xC6');
    name[0] = static_cast<char>('A' + i % 26);
    for (int bit = 0; bit < 6; ++bit) {
      if (i & (1 << bit)) name[1 + bit] = '\xE6';
    }
    name[7] = static_cast<char>('0' + i / 26);
    builder_.Add(name + (i % 4 == 0 ? "TAIL" + std::to_string(i) : ""));
  }
  builder_.AddDirectory("C:\\" + std::string(8 * 259 - 13, 'X'));
  builder_.AddDirectory("C:\\AFTER\\");

  WriteBuilt();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  const std::vector<std::string> table = TableDump();
  const std::string directories = DirectoryTable();
  ASSERT_EQ(historyDatabase.directoryCount, 9);  // eight pieces and "C:\AFTER\"
  CloseDatabase();

  const int allocations = CallsOfOpen(Kind::kAlloc);
  // The two tables, the sort's slot keys and its key bytes at least.
  ASSERT_GE(allocations, 4);
  testsupport::MessageRecorder messages;
  for (int call = 1; call <= allocations; ++call) {
    SCOPED_TRACE("allocation " + std::to_string(call));
    WriteBuilt();
    os::fault::Arm(Kind::kAlloc, call, Mode::kOnce);
    int32_t result = OpenDatabase(home_.c_str());
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_TRUE(messages.ids().empty());
    if (result != 0) {
      EXPECT_EQ(result, 15);
      EXPECT_FALSE(historyDatabase.isOpen);
    } else {
      EXPECT_EQ(TableDump(), table);
      EXPECT_EQ(DirectoryTable(), directories);
      ExpectEveryEntryFound();
    }
    CloseDatabase();
  }
}

// The repairs and seals of the load are not checked: the open works either
// way. What must hold is that a failed one leaves the tables as the files
// are, so that the next entry added (its tail and its directory) is read
// back where it was put, and that the next undisturbed open repairs what
// was left.
TEST_F(OpenErrorPathsTest, EveryCallOfTheUncheckedRepairsFailingInTurnKeepsMemoryAndFilesInStep) {
  const int32_t pics = builder_.AddDirectory("C:\\PICS\\");
  const int32_t docs = builder_.AddDirectory("C:\\DOCS\\");
  builder_.ext = std::string("LONGTAIL\0", 9);
  const int32_t directoryEnd = docs + 9;
  builder_.AddRecord(MakeRecord("KEEPSAME", -1, pics));
  builder_.AddRecord(MakeRecord("DIRPAST", 0, 400));          // rewritten with no directory
  builder_.AddRecord(MakeRecord("TAILPAST", 400, 0));         // rewritten with no tail
  builder_.AddRecord(MakeRecord("DIREND", 0, directoryEnd));  // sealed by an empty line
  builder_.AddRecord(MakeRecord("TAILENDS", 9, 0));           // sealed by a NUL
  builder_.mis.clear();                                       // filled with zero records
  const std::string kAddedDirectory = "C:\\NEW\\";
  const std::string kAdded = "ADDEDLONGNAME";
  // DIREND would take the added directory had its seal not been written;
  // TAILENDS, a long name with an empty tail, is found by no name.
  const std::vector<std::string> kCompared = {"KEEPSAMELONGTAIL", "DIRPAST", "TAILPAST"};

  auto addEntry = [&] {
    EntryBuffer entry = NamedEntry(kAdded);
    std::strcpy(entry.ext, "TXT");
    std::strcpy(entry.date, "01/02/03");
    return AddEntry(nullptr, &entry, kAddedDirectory.c_str(), 0);
  };
  auto readEntry = [](const std::string& name) {
    EntryBuffer entry = NamedEntry(name);
    if (ReadEntry(&entry) != 0) return std::string("<not found>");
    return std::string(entry.name);
  };

  WriteBuilt();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ASSERT_EQ(addEntry(), 0);
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  std::map<std::string, std::string> reference;
  for (const std::string& name : kCompared) reference[name] = readEntry(name);
  ASSERT_EQ(reference["KEEPSAMELONGTAIL"], "C:\\PICS\\KEEPSAMELONGTAIL");
  ASSERT_EQ(reference["DIRPAST"], "DIRPAST");
  ASSERT_EQ(readEntry(kAdded), kAddedDirectory + kAdded);
  const std::string misFilled = std::string(5 * kFileStatsRecordSize, '\0');
  CloseDatabase();

  testsupport::MessageRecorder messages;
  int tried = 0;
  for (Kind kind : {Kind::kOpen, Kind::kRead, Kind::kWrite, Kind::kSeek, Kind::kAlloc}) {
    const int calls = CallsOfOpen(kind);
    for (int call = 1; call <= calls; ++call) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(call));
      WriteBuilt();
      os::fault::Arm(kind, call, Mode::kOnce);
      int32_t result = OpenDatabase(home_.c_str());
      EXPECT_TRUE(os::fault::Triggered());
      os::fault::Reset();
      bool added = false;
      if (result != 0) {
        EXPECT_THAT(result, ::testing::AnyOf(5, 10, 4, 8, 1, 7, 15));
      } else {
        EXPECT_EQ(addEntry(), 0);
        added = true;
      }
      EXPECT_TRUE(messages.ids().empty());
      CloseDatabase();
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
      for (const auto& expected : reference) EXPECT_EQ(readEntry(expected.first), expected.second);
      if (added) {
        EXPECT_EQ(readEntry(kAdded), kAddedDirectory + kAdded);
      }
      EXPECT_EQ(ReadBytes(File("compfile.mis")).substr(0, misFilled.size()), misFilled);
      CloseDatabase();
      ++tried;
    }
  }
  RecordProperty("failing_calls", tried);
}

// A directory and name longer than a path together: the entry is stored,
// with no statistics, since no file can be found by that path.
TEST_F(OpenErrorPathsTest, AnAddWhosePathDoesNotFitStoresTheEntryWithoutStatistics) {
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  // 247 characters: with the name 256, the most a found path holds, while
  // the path with ".TXT" needs 260 bytes with its NUL.
  const std::string directory = "C:\\" + std::string(243, 'D') + "\\";
  testsupport::MessageRecorder messages;
  EntryBuffer entry = NamedEntry("NAMEDFILE");
  std::strcpy(entry.ext, "TXT");
  std::strcpy(entry.date, "01/02/03");
  ASSERT_EQ(AddEntry(nullptr, &entry, directory.c_str(), 0), 0);
  EXPECT_TRUE(messages.ids().empty());
  EXPECT_EQ(ReadBytes(File("compfile.mis")), std::string(kFileStatsRecordSize, '\0'));
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EntryBuffer found = NamedEntry("NAMEDFILE");
  ASSERT_EQ(ReadEntry(&found), 0);
  EXPECT_EQ(std::string(found.name), directory + "NAMEDFILE");
  EXPECT_STREQ(found.ext, "TXT");
}

}  // namespace
}  // namespace dbtest
