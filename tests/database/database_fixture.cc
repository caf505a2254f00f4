// Fixture helpers for the database tests.
#include "database/history_database.h"
#include "tests/database/database_fixture.h"

#include <cstring>

namespace dbtest {

// The record starts zeroed and the name is copied as raw bytes, at most nine, so a nine-byte name
// fills its copy with no NUL after it. ext and date are cut one byte short of their fields and
// keep their NUL.
HistoryRecord MakeRecord(const std::string& name, int32_t tailOffset, int32_t dirOffset,
                         const char* ext, const char* date) {
  HistoryRecord record{};
  std::memcpy(record.name, name.data(), name.size() < 9 ? name.size() : 9);
  std::strncpy(record.ext, ext, sizeof record.ext - 1);
  std::strncpy(record.date, date, sizeof record.date - 1);
  record.tailOffset = tailOffset;
  record.dirOffset = dirOffset;
  return record;
}

// Tail and directory go in before the record, which stores their offsets. "KEEPSAMELONGTAIL" gives
// the record name "KEEPSAME".
DatabaseBuilder& DatabaseBuilder::Add(const std::string& fullName, const std::string& directory,
                                      const char* extension, const char* date) {
  int32_t tailOffset = AppendTail(fullName);
  int32_t dirOffset = directory.empty() ? 0 : AddDirectory(directory);
  return AddRecord(MakeRecord(fullName.substr(0, 8), tailOffset, dirOffset, extension, date));
}

DatabaseBuilder& DatabaseBuilder::AddRecord(const HistoryRecord& record) {
  AppendRecord(record);
  return *this;
}

// The slot must lie below entryCount of an open database; nothing here checks it.
std::string FullNameOfSlot(int32_t slot) {
  const NameTableEntry& entry = historyDatabase.NameTable()[slot];
  std::string name = entry.name;
  if (entry.hasTail) {
    char tail[kTailReadSize];
    ReadTail(entry, tail);
    name += tail;
  }
  return name;
}

std::vector<std::string> LoadedFullNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < historyDatabase.entryCount; ++i) names.push_back(FullNameOfSlot(i));
  return names;
}

// Disarms faults first, so that one left armed cannot fail the making of the home.
void DatabaseTest::SetUp() {
  os::fault::Reset();
  home_ = testsupport::MakeTempHome();
  ASSERT_FALSE(home_.empty());
  // Under Wine a process id comes back in a later run, and with it the
  // temporary folder of an earlier run: start from an empty home.
  for (const char* name :
       {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir", "compfile.mis"})
    os::RemoveFile(testsupport::PathIn(home_, name).c_str());
}

// The observer is cleared because historyDatabase outlives the test that set it.
void DatabaseTest::TearDown() {
  CloseDatabase();
  os::fault::Reset();
  historyDatabase.observer = nullptr;
}

// Calls within one test share home_, so close the database before building again.
int32_t DatabaseTest::OpenBuilt(const DatabaseBuilder& builder) {
  builder.WriteTo(home_);
  return OpenDatabase(home_.c_str());
}

EntryBuffer NamedEntry(const std::string& name) {
  EntryBuffer entry{};
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  // Nonzero start values tell a field left untouched from one set to 0.
  entry.cursor = -7;
  entry.recordIndex = -7;
  entry.locationClass = 9;
  return entry;
}

}  // namespace dbtest
