// The sort over tables whose names share their first eight characters (a
// camera's files) and repeat whole (the same name in two directories): the
// order it leaves, equal entries included, is the one the gap sort gives when
// it compares every pair by the platform comparison and reads each tail at
// each comparison. The reference below is that sort, written out here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/history_database.h"
#include "tests/database/database_fixture.h"

namespace {

using dbtest::DatabaseBuilder;

int CompareTexts(const char* a, const char* b) {
  int r = os::CompareNames(a, b);
  return r != 0 ? r : std::strcmp(a, b);
}

// Name order of two entries, every tail read afresh.
bool ReferencePutsAfter(const NameTableEntry& a, const NameTableEntry& b) {
  int r = CompareTexts(a.name, b.name);
  if (r != 0) return r > 0;
  if (a.hasTail && !b.hasTail) return true;
  if (!a.hasTail || !b.hasTail) return false;
  char tailA[kTailReadSize];
  char tailB[kTailReadSize];
  ReadTail(a, tailA);
  ReadTail(b, tailB);
  return CompareTexts(tailA, tailB) > 0;
}

// The diminishing-gap sort, each gap ordered by insertion.
std::vector<NameTableEntry> ReferenceOrder(std::vector<NameTableEntry> table) {
  const int32_t count = static_cast<int32_t>(table.size());
  for (int32_t gap = count / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < count; ++i) {
      NameTableEntry moving = table[i];
      int32_t j = i;
      while (j >= gap && ReferencePutsAfter(table[j - gap], moving)) {
        table[j] = table[j - gap];
        j -= gap;
      }
      table[j] = moving;
    }
  }
  return table;
}

std::vector<NameTableEntry> CurrentTable() {
  const NameTableEntry* table = historyDatabase.NameTable();
  return std::vector<NameTableEntry>(table, table + historyDatabase.entryCount);
}

// The record indices in table order: where equal entries stand shows.
std::vector<int32_t> RecordOrder(const std::vector<NameTableEntry>& table) {
  std::vector<int32_t> records;
  for (const NameTableEntry& entry : table) records.push_back(entry.recordIndex);
  return records;
}

// The table as the load left it before its sort: slot j holds record j.
std::vector<NameTableEntry> InRecordOrder(std::vector<NameTableEntry> table) {
  std::sort(table.begin(), table.end(), [](const NameTableEntry& a, const NameTableEntry& b) {
    return a.recordIndex < b.recordIndex;
  });
  return table;
}

void SetTable(const std::vector<NameTableEntry>& table) {
  std::copy(table.begin(), table.end(), historyDatabase.NameTable());
}

// How a table of a case is made: `names` stored names of up to eight
// characters (each one long name's first eight when it has a tail), tails
// from `tailLetters` (`tailLength` 0: numbered, no two alike), every `repeatEvery`-th entry the
// full name of an earlier one (0: none), every `shortEvery`-th a name without tail.
struct TieCase {
  const char* label;
  int entries;
  std::vector<std::string> names;
  const char* tailLetters;
  int tailLength;
  int repeatEvery;
  int shortEvery;
};

std::vector<std::string> FullNamesOf(const TieCase& c, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> full;
  const size_t letters = std::strlen(c.tailLetters);
  for (int i = 0; i < c.entries; ++i) {
    if (c.repeatEvery > 0 && i > 0 && i % c.repeatEvery == 0) {
      full.push_back(full[random() % full.size()]);
      continue;
    }
    std::string name = c.names[random() % c.names.size()];
    if (c.shortEvery > 0 && i % c.shortEvery == 0) {
      full.push_back(name.substr(0, std::min<size_t>(name.size(), 8)));
      continue;
    }
    name.resize(8, 'X');
    if (c.tailLength == 0) {
      char number[16];
      // 7919 is prime to 10^7: each entry a number of its own.
      std::snprintf(number, sizeof number, "_%07d",
                    (i * 7919 + static_cast<int>(seed % 1000)) % 10000000);
      full.push_back(name + number);
      continue;
    }
    const int length = 1 + static_cast<int>(random() % static_cast<uint32_t>(c.tailLength));
    for (int k = 0; k < length; ++k) name += c.tailLetters[random() % letters];
    full.push_back(name);
  }
  return full;
}

const std::vector<TieCase>& TieCases() {
  static const std::vector<TieCase> cases = {
      // One camera: every name shares its first eight, and none repeats.
      {"one camera", 1500, {"IMG_2026"}, "", 0, 0, 0},
      // Two cameras, many short tails alike.
      {"two cameras", 1500, {"IMG_2026", "IMG_2025"}, "0123456789", 7, 0, 0},
      // One camera, its files also in a second directory.
      {"one camera, repeated", 1500, {"IMG_2026"}, "0123456789", 5, 3, 0},
      // Few tail letters: many full names repeat by chance.
      {"short tails", 800, {"DSC_0001", "DSC_0002"}, "AB", 3, 0, 0},
      // Cameras beside short names equal to their first eight.
      {"cameras and short names",
       1200,
       {"HOLIDAY ", "HOLIDAY-", "DSC_0001", "PIC"},
       "0123 ",
       6,
       7,
       5},
      // Names and tails that the platform orders by more than their letters.
      {"marks and case", 1000, {"a-b'C", "A-B'c", "ab-c'", "AB'C-"}, "aA-'bB\xAD", 6, 9, 11},
      // Many names, few of them shared: most slots compare by name.
      {"mostly distinct",
       1000,
       {"A", "B", "C", "D", "E", "F", "G", "H", "IMG_2026"},
       "XY",
       4,
       0,
       3},
      // Characters of the upper half of the code page.
      {"upper half",
       600,
       {"CAF\xC9", "K\xC4PFEL", "BADREC"},
       "\xE9\xC9\xE8\xFF"
       "E",
       4,
       6,
       8},
  };
  return cases;
}

class NameSortTiesTest : public dbtest::DatabaseTest {
 protected:
  // Opens the case's table with a damaged record among them (BADREC, which
  // the short names of a case may repeat).
  void OpenCase(const TieCase& c, uint32_t seed) {
    DatabaseBuilder builder;
    std::vector<std::string> full = FullNamesOf(c, seed);
    for (size_t i = 0; i < full.size(); ++i) {
      builder.Add(full[i], "C:\\DIR" + std::to_string(i % 3) + "\\");
      if (i == 17)
        builder.AddRecord(
            dbtest::MakeRecord("\xF0"
                               "DAMAGED",
                               0, 0));
    }
    ASSERT_EQ(OpenBuilt(builder), 0);
  }
};

TEST_F(NameSortTiesTest, LoadAndResortGiveTheReferenceOrder) {
  for (const TieCase& c : TieCases()) {
    SCOPED_TRACE(c.label);
    OpenCase(c, 7);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<NameTableEntry> loaded = InRecordOrder(CurrentTable());
    EXPECT_EQ(RecordOrder(CurrentTable()), RecordOrder(ReferenceOrder(loaded)));

    // The same entries in other orders, sorted again.
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
      std::vector<NameTableEntry> shuffled = loaded;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      SetTable(shuffled);
      SortNameTable();
      EXPECT_EQ(RecordOrder(CurrentTable()), RecordOrder(ReferenceOrder(shuffled)))
          << "round " << round;
    }
    EXPECT_TRUE(NameTableIsInOrder());

    // The binary search agrees with the order: every full name is found, and
    // it is a slot holding that name.
    for (int32_t slot = 0; slot < historyDatabase.entryCount; ++slot) {
      const std::string name = dbtest::FullNameOfSlot(slot);
      if (name == "BADREC") continue;
      EntryBuffer entry = dbtest::NamedEntry(name);
      ASSERT_EQ(FindEntry(&entry), 1) << name;
      EXPECT_EQ(dbtest::FullNameOfSlot(historyDatabase.foundPosition), name);
    }
    CloseDatabase();
  }
}

// Random tables of every size up to a few hundred, each compared with the
// reference: small tables reach every early end of the sort's passes.
TEST_F(NameSortTiesTest, RandomTablesMatchTheReference) {
  std::mt19937 random(2026);
  for (int table = 0; table < 60; ++table) {
    TieCase c = TieCases()[static_cast<size_t>(table) % TieCases().size()];
    c.entries = 1 + static_cast<int>(random() % 300);
    SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.entries) + " entries");
    OpenCase(c, static_cast<uint32_t>(random()));
    ASSERT_FALSE(HasFatalFailure());
    std::vector<NameTableEntry> shuffled = InRecordOrder(CurrentTable());
    EXPECT_EQ(RecordOrder(CurrentTable()), RecordOrder(ReferenceOrder(shuffled)));
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    SetTable(shuffled);
    SortNameTable();
    EXPECT_EQ(RecordOrder(CurrentTable()), RecordOrder(ReferenceOrder(shuffled)));
    CloseDatabase();
  }
}

// Without memory for keys, ranks or the scratch copies, at whichever
// allocation it fails, the sort falls back and leaves the same order.
TEST_F(NameSortTiesTest, MemoryFailuresLeaveTheSameOrder) {
  for (size_t index : {0u, 2u, 4u}) {
    const TieCase& c = TieCases()[index];
    SCOPED_TRACE(c.label);
    OpenCase(c, 3);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<NameTableEntry> shuffled = InRecordOrder(CurrentTable());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const std::vector<int32_t> expected = RecordOrder(ReferenceOrder(shuffled));
    for (os::fault::Mode mode : {os::fault::Mode::kOnce, os::fault::Mode::kFromThenOn}) {
      for (int n = 1; n <= 14; ++n) {
        SetTable(shuffled);
        os::fault::Arm(os::fault::Kind::kAlloc, n, mode);
        SortNameTable();
        os::fault::Reset();
        EXPECT_EQ(RecordOrder(CurrentTable()), expected) << "allocation " << n;
      }
    }
    CloseDatabase();
  }
}

// A large read that fails gives way to reading each tail alone; when every
// read fails, each tail counts as empty, as it does at every comparison.
TEST_F(NameSortTiesTest, ReadFailuresAreHandledAsTailReads) {
  for (size_t index : {0u, 2u, 4u}) {
    const TieCase& c = TieCases()[index];
    SCOPED_TRACE(c.label);
    OpenCase(c, 5);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<NameTableEntry> shuffled = InRecordOrder(CurrentTable());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    const std::vector<int32_t> expected = RecordOrder(ReferenceOrder(shuffled));
    // The first read is the records', the second the tails'.
    for (int n : {1, 2}) {
      SetTable(shuffled);
      os::fault::Arm(os::fault::Kind::kRead, n, os::fault::Mode::kOnce);
      SortNameTable();
      EXPECT_TRUE(os::fault::Triggered()) << "read " << n;
      os::fault::Reset();
      EXPECT_EQ(RecordOrder(CurrentTable()), expected) << "read " << n;
    }
    SetTable(shuffled);
    os::fault::Arm(os::fault::Kind::kRead, 1, os::fault::Mode::kFromThenOn);
    SortNameTable();
    const std::vector<int32_t> sorted = RecordOrder(CurrentTable());
    const std::vector<int32_t> withoutTails = RecordOrder(ReferenceOrder(shuffled));
    os::fault::Reset();
    EXPECT_EQ(sorted, withoutTails);
    CloseDatabase();
  }
}

}  // namespace
