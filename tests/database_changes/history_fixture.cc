// The database-change fixture: homes, files to add, and history views.
#include "database/history_database.h"
#include "tests/database_changes/history_fixture.h"

#include <cstring>

#include "platform/os.h"

namespace changes {

EntryBuffer MakeEntry(const std::string& name, const std::string& ext) {
  EntryBuffer entry;
  // Zeroes the fields not set below too, so an entry's bytes depend on the arguments alone.
  std::memset(&entry, 0, sizeof entry);
  testsupport::CopyField(entry.name, sizeof entry.name, name);
  testsupport::CopyField(entry.ext, sizeof entry.ext, ext);
  testsupport::CopyField(entry.date, sizeof entry.date, kDate);
  return entry;
}

// Goes through a file search, not an open; when nothing is found at `path`, the result is all
// zeros.
FileStatsRecord ExpectedStats(const std::string& path) {
  FileStatsRecord stats{};
  os::FileSearch search;
  if (!search.Start(path.c_str())) return stats;
  stats.fileSize = search.Current().sizeLow;
  int year = 0, month = 0, day = 0;
  if (os::FileTimeToDate(search.Current().creationTime, &year, &month, &day)) {
    // Packs the date as decimal digits: 20 December 2026 gives 20260000 + 1200 + 20 = 20261220. If
    // the conversion fails, creationDate stays 0.
    stats.creationDate = year * 10000 + month * 100 + day;
  }
  return stats;
}

void HistoryTest::SetUp() { FreshHome(); }

void HistoryTest::TearDown() {
  // Disarmed first, so that a fault a test left armed cannot strike the close.
  os::fault::Reset();
  CloseDatabase();
}

// Usable several times in one test. A failed ASSERT_ returns from this function only, so a caller
// that goes on must check HasFatalFailure() itself.
void HistoryTest::FreshHome(bool internFilesFolder, bool open) {
  os::fault::Reset();
  CloseDatabase();
  madeFiles_.clear();
  home_ = MakeFreshHome("home");
  ASSERT_FALSE(home_.empty());
  filesFolder_ = home_ + "\\FILES\\";
  ASSERT_TRUE(os::MakeDirectory((home_ + "\\FILES").c_str()));
  if (internFilesFolder) {
    // Written before the open, so the database finds the folder line already in place.
    ASSERT_TRUE(testsupport::WriteBytes(File("compfile.dir"), filesFolder_ + "\r\n"));
  }
  if (open) {
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  // Last, so that a test sees only messages shown after the setup.
  messages_.Clear();
}

void HistoryTest::MakeFile(const std::string& name, const std::string& ext, size_t size) {
  std::string path = filesFolder_ + name + "." + ext;
  ASSERT_TRUE(testsupport::WriteBytes(path, std::string(size, 'k')));
  // Keyed by name without extension: making A.TXT and then A.DAT keeps only the statistics of
  // A.DAT.
  madeFiles_[name] = ExpectedStats(path);
  ASSERT_EQ(madeFiles_[name].fileSize, size);
}

int32_t HistoryTest::Add(const std::string& name, const std::string& ext, int32_t remaining) {
  EntryBuffer entry = MakeEntry(name, ext);
  return AddEntry(nullptr, &entry, filesFolder_.c_str(), remaining);
}

int32_t HistoryTest::Delete(const std::string& name) {
  EntryBuffer entry = MakeEntry(name);
  return DeleteEntry(nullptr, &entry);
}

bool HistoryTest::Reopen() {
  CloseDatabase();
  return OpenDatabase(home_.c_str()) == 0;
}

// Slots come in table order, which need not be record order; recordIndex links the two.
std::vector<TableSlot> HistoryTest::Table() const {
  std::vector<TableSlot> slots;
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t i = 0; i < historyDatabase.entryCount; ++i) {
    std::string name = table[i].name;
    // The slot itself holds only the start of a long name; the rest is fetched through ReadTail.
    if (table[i].hasTail) {
      char tail[kTailReadSize];
      ReadTail(table[i], tail);
      name += tail;
    }
    slots.push_back({name, table[i].recordIndex});
  }
  return slots;
}

std::vector<std::string> HistoryTest::TableNames() const {
  std::vector<std::string> names;
  for (const TableSlot& slot : Table()) names.push_back(slot.name);
  return names;
}

void HistoryTest::ExpectTableMatchesFiles() const {
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  ASSERT_EQ(static_cast<size_t>(historyDatabase.entryCount), stored.size());
  for (const TableSlot& slot : Table()) {
    // Both bounds are asserted before recordIndex is used as a subscript into `stored`.
    ASSERT_GE(slot.recordIndex, 0);
    ASSERT_LT(static_cast<size_t>(slot.recordIndex), stored.size());
    EXPECT_EQ(stored[slot.recordIndex].name, slot.name);
  }
}

// Leaves out the scratch and marker files; a test that compares those has to read them itself.
std::map<std::string, std::string> HistoryTest::Snapshot() const {
  std::map<std::string, std::string> files;
  for (const char* name :
       {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir", "compfile.mis"}) {
    files[name] = testsupport::ReadBytes(File(name));
  }
  return files;
}

}  // namespace changes
