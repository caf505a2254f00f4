// The NameTable's order and lookups: the sort, FindEntry's probes and
// results, long names with tails, and browsing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "database/history_database.h"
#include "tests/database/database_fixture.h"

namespace {

using dbtest::DatabaseBuilder;
using dbtest::NamedEntry;

class NameTableTest : public dbtest::DatabaseTest {
 protected:
  void Watch() {
    observer_.context = this;
    observer_.probed = [](void* context, int32_t slot) {
      static_cast<NameTableTest*>(context)->probes_.push_back(slot);
    };
    observer_.compared = [](void* context, int32_t lower, int32_t upper) {
      ++static_cast<NameTableTest*>(context)->comparisonsByGap_[upper - lower];
    };
    historyDatabase.observer = &observer_;
  }

  NameTableObserver observer_;
  std::vector<int32_t> probes_;
  std::map<int32_t, int> comparisonsByGap_;
};

// Name order between two slots, taken from their full names.
bool OutOfOrder(int32_t slot) {
  const NameTableEntry& a = historyDatabase.NameTable()[slot];
  const NameTableEntry& b = historyDatabase.NameTable()[slot + 1];
  int r = os::CompareNames(a.name, b.name);
  if (r != 0) return r > 0;
  if (a.hasTail != b.hasTail) return a.hasTail > b.hasTail;
  if (!a.hasTail) return false;
  std::string tailA = dbtest::FullNameOfSlot(slot).substr(8);
  std::string tailB = dbtest::FullNameOfSlot(slot + 1).substr(8);
  return os::CompareNames(tailA.c_str(), tailB.c_str()) > 0;
}

void ExpectOrderedPermutation(int32_t count) {
  ASSERT_EQ(historyDatabase.entryCount, count);
  std::set<int32_t> records;
  for (int32_t i = 0; i < count; ++i) records.insert(historyDatabase.NameTable()[i].recordIndex);
  EXPECT_EQ(records.size(), static_cast<size_t>(count));
  EXPECT_EQ(*records.begin(), 0);
  EXPECT_EQ(*records.rbegin(), count - 1);
  for (int32_t i = 0; i + 1 < count; ++i) ASSERT_FALSE(OutOfOrder(i)) << "slot " << i;
}

TEST_F(NameTableTest, FindEntryProbesTheLastSlotOfTheLowerHalf) {
  DatabaseBuilder builder;
  for (int i = 9; i >= 0; --i) builder.Add("M" + std::to_string(i));
  ASSERT_EQ(OpenBuilt(builder), 0);
  struct Case {
    const char* name;
    int found;
    std::vector<int32_t> probes;
    int32_t foundPosition;
  } cases[] = {
      {"A", 0, {4, 1, 0, 0, 0}, 0}, {"Z", 0, {4, 6, 7, 8, 9}, 9},  {"M4", 1, {4}, 4},
      {"M0", 1, {4, 1, 0}, 0},      {"M9", 1, {4, 6, 7, 8, 9}, 9}, {"M45", 0, {4, 6, 5, 5, 5}, 5},
      {"", 0, {4, 1, 0, 0, 0}, 0},
  };
  Watch();
  for (const Case& c : cases) {
    probes_.clear();
    EntryBuffer entry = NamedEntry(c.name);
    EXPECT_EQ(FindEntry(&entry), c.found) << c.name;
    EXPECT_EQ(probes_, c.probes) << c.name;
    EXPECT_EQ(historyDatabase.foundPosition, c.foundPosition) << c.name;
    EXPECT_EQ(entry.locationClass, c.found ? 0 : 9) << c.name;  // untouched when not found
  }
}

TEST_F(NameTableTest, ShortNameSortsBeforeLongNamesWithItsFirstEight) {
  DatabaseBuilder builder;
  builder.Add("ABCDEFGHY").Add("ABCDEFGHX").Add("ABCDEFGH").Add("ABCDEFGHW").Add("AB");
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_EQ(dbtest::LoadedFullNames(),
            (std::vector<std::string>{"AB", "ABCDEFGH", "ABCDEFGHW", "ABCDEFGHX", "ABCDEFGHY"}));
}

// Names that share their first eight characters are ordered by their tails
// in the platform's order, which byte order gets wrong for every pair here;
// filler names with the same prefix make the sort compare the pair's tails
// against many others, loaded in a shuffled order.
TEST_F(NameTableTest, TailsOfNamesSharingTheirFirstEightFollowThePlatformOrder) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"IMG_2026a", "IMG_2026B"},     // case decides only after the letters
      {"IMG_2026b", "IMG_2026B"},     // lower case first
      {"IMG_2026W", "IMG_2026-X"},    // a hyphen weighs less than the letters
      {"IMG_2026AA", "IMG_2026'AB"},  // so does an apostrophe
      {"IMG_2026\xC4Z", "IMG_2026B"},  // an accented letter stands with its letter
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(c.lower);
    names.push_back(c.higher);
  }
  for (int i = 0; i < 300; ++i) names.push_back("IMG_2026_" + std::to_string(i * 7919 % 1000));
  std::shuffle(names.begin(), names.end(), std::mt19937(2026));
  DatabaseBuilder builder;
  for (const std::string& name : names) builder.Add(name);
  ASSERT_EQ(OpenBuilt(builder), 0);
  ExpectOrderedPermutation(static_cast<int32_t>(names.size()));
  std::map<std::string, int32_t> slotOf;
  for (int32_t slot = 0; slot < static_cast<int32_t>(names.size()); ++slot)
    slotOf[dbtest::FullNameOfSlot(slot)] = slot;
  for (const Case& c : cases) {
    ASSERT_EQ(slotOf.count(c.lower), 1u) << c.lower;
    ASSERT_EQ(slotOf.count(c.higher), 1u) << c.higher;
    EXPECT_LT(slotOf[c.lower], slotOf[c.higher]) << c.lower << " " << c.higher;
    EntryBuffer entry = NamedEntry(c.higher);
    EXPECT_EQ(GetRecordIndex(&entry), 0) << c.higher;
  }
}

TEST_F(NameTableTest, FindEntryTellsLongNamesByTheirTails) {
  DatabaseBuilder builder;
  builder.Add("ABCDEFGHX", "C:\\A\\").Add("ABCDEFGH");
  ASSERT_EQ(OpenBuilt(builder), 0);
  struct Case {
    const char* name;
    int found;
    int32_t foundPosition;
  } cases[] = {
      {"ABCDEFGH", 1, 0},   {"ABCDEFGHX", 1, 1}, {"ABCDEFGHY", 0, 1}, {"ABCDEFGHZ", 0, 1},
      {"ABCDEFGHXX", 0, 1}, {"ABCDEFG", 0, 0},   {"ABCDEFGHA", 0, 1},
  };
  for (const Case& c : cases) {
    EntryBuffer entry = NamedEntry(c.name);
    EXPECT_EQ(FindEntry(&entry), c.found) << c.name;
    EXPECT_EQ(historyDatabase.foundPosition, c.foundPosition) << c.name;
  }
  EntryBuffer longOne = NamedEntry("ABCDEFGHX");
  ASSERT_EQ(FindEntry(&longOne), 1);
  EXPECT_EQ(longOne.locationClass, 2);
}

TEST_F(NameTableTest, FirstEightOfALongNameAloneIsNotFound) {
  DatabaseBuilder builder;
  builder.Add("ABCDEFGHX").Add("ABCDEFGHY").Add("AAA");
  ASSERT_EQ(OpenBuilt(builder), 0);
  EntryBuffer entry = NamedEntry("ABCDEFGH");
  EXPECT_EQ(FindEntry(&entry), 0);
}

TEST_F(NameTableTest, UnreadableTailCountsAsALowerEntry) {
  DatabaseBuilder builder;
  builder.Add("ABCDEFGHX").Add("ABCDEFGH");
  ASSERT_EQ(OpenBuilt(builder), 0);
  os::fault::Arm(os::fault::Kind::kRead, 1, os::fault::Mode::kFromThenOn);
  EntryBuffer entry = NamedEntry("ABCDEFGHX");
  EXPECT_EQ(FindEntry(&entry), 0);
  EXPECT_EQ(historyDatabase.foundPosition, 1);
  char tail[kTailReadSize] = "junk";
  EXPECT_EQ(ReadTail(historyDatabase.NameTable()[1], tail), 0u);
  EXPECT_STREQ(tail, "");
}

TEST_F(NameTableTest, TailWithoutItsNulIsCutAtTheLongestTail) {
  DatabaseBuilder builder;
  builder.Add("SHORT");
  builder.AddRecord(dbtest::MakeRecord("LONGNAME", -1, 0));
  builder.ext = std::string(300, 'T');
  ASSERT_EQ(OpenBuilt(builder), 0);
  char tail[kTailReadSize];
  EXPECT_EQ(ReadTail(historyDatabase.NameTable()[0], tail), kTailReadSize);
  EXPECT_EQ(std::strlen(tail), kTailReadSize - 1);
  EntryBuffer entry = NamedEntry("LONGNAME");
  char display[kDisplayTextSize];
  EXPECT_EQ(SeekEntry(&entry, display), -1);
  EXPECT_EQ(std::string(display), "LONGNAME" + std::string(247, 'T'));
}

TEST_F(NameTableTest, OrderedTableCostsOnePassPerGap) {
  DatabaseBuilder builder;
  for (int i = 0; i < 1000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "N%04d", i);
    builder.Add(name);
  }
  Watch();
  ASSERT_EQ(OpenBuilt(builder), 0);  // the load's own sort
  std::map<int32_t, int> expected;
  for (int32_t gap = 500; gap > 0; gap /= 2) expected[gap] = 1000 - gap;
  EXPECT_EQ(comparisonsByGap_, expected);
  ExpectOrderedPermutation(1000);
}

TEST_F(NameTableTest, SortOrdersShuffledNamesWithTailsAndDuplicates) {
  std::mt19937 random(12345);
  const char* prefixes[] = {"ABCDEFGH", "ABCDEFGI", "ABC", "B", "ZZZZZZZZ", "A-B", "AB'C"};
  std::set<std::string> names;
  while (names.size() < 400) {
    std::string name = prefixes[random() % 7];
    if (name.size() == 8 && random() % 3 != 0) {
      int extra = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < extra; ++k) name += static_cast<char>('A' + random() % 5);
    } else if (name.size() < 8) {
      name += std::to_string(random() % 50);
      if (name.size() > 8) name.resize(8);
    }
    names.insert(name);
  }
  std::vector<std::string> order(names.begin(), names.end());
  std::shuffle(order.begin(), order.end(), random);
  DatabaseBuilder builder;
  for (const std::string& name : order) builder.Add(name);
  // Damaged records all read as BADREC: equal names without order among them.
  for (int i = 0; i < 5; ++i) {
    HistoryRecord damaged = dbtest::MakeRecord(
        "\xF0"
        "DAMAGED",
        0, 0);
    builder.AddRecord(damaged);
  }
  ASSERT_EQ(OpenBuilt(builder), 0);
  ExpectOrderedPermutation(static_cast<int32_t>(order.size()) + 5);

  // Every stored name is found where the table holds it.
  for (int32_t record = 0; record < static_cast<int32_t>(order.size()); ++record) {
    EntryBuffer entry = NamedEntry(order[record]);
    ASSERT_EQ(GetRecordIndex(&entry), 0) << order[record];
    EXPECT_EQ(entry.recordIndex, record) << order[record];
  }
}

// Names that the platform orders by more than their letters: case, hyphens
// and apostrophes, some long enough for tails.
std::vector<std::string> NamesDifferingInCaseAndMarks(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const char alphabet[] = "aAbB-'cC";
  std::set<std::string> names;
  while (names.size() < count) {
    size_t length = 1 + random() % (random() % 4 == 0 ? 12 : 8);
    std::string name;
    for (size_t k = 0; k < length; ++k) name += alphabet[random() % 8];
    names.insert(name);
  }
  std::vector<std::string> shuffled(names.begin(), names.end());
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  return shuffled;
}

TEST_F(NameTableTest, SortWithKeysGivesTheOrderOfTheComparison) {
  std::vector<std::string> names = NamesDifferingInCaseAndMarks(3000, 99);
  DatabaseBuilder builder;
  for (const std::string& name : names) builder.Add(name);
  size_t keyBytes = 0;
  observer_.context = &keyBytes;
  observer_.sortKeysMade = [](void* context, size_t bytes) {
    *static_cast<size_t*>(context) = bytes;
  };
  historyDatabase.observer = &observer_;
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_GT(keyBytes, 0u);
  ExpectOrderedPermutation(3000);
  NameTableEntry* table = historyDatabase.NameTable();
  std::vector<NameTableEntry> keyed(table, table + 3000);

  // The same table shuffled and sorted with no memory for keys: by name.
  std::shuffle(table, table + 3000, std::mt19937(5));
  keyBytes = 0;
  os::fault::Arm(os::fault::Kind::kAlloc, 1, os::fault::Mode::kFromThenOn);
  SortNameTable();
  os::fault::Reset();
  EXPECT_EQ(keyBytes, 0u);
  for (int32_t i = 0; i < 3000; ++i) {
    if (keyed[i].recordIndex == table[i].recordIndex) continue;
    // Only entries the comparison cannot tell apart may trade places.
    const NameTableEntry& a = keyed[i];
    const NameTableEntry& b = table[i];
    EXPECT_EQ(os::CompareNames(a.name, b.name), 0) << i;
    ASSERT_EQ(a.hasTail, b.hasTail) << i;
    if (a.hasTail) {
      char tailA[kTailReadSize];
      char tailB[kTailReadSize];
      ReadTail(a, tailA);
      ReadTail(b, tailB);
      EXPECT_EQ(os::CompareNames(tailA, tailB), 0) << i;
    }
  }
}

TEST_F(NameTableTest, BrowsingMovesWithinTheTableOnly) {
  DatabaseBuilder builder;
  builder.Add("DELTA").Add("ALPHA", "C:\\A\\").Add("ECHOECHOECHO").Add("CHARLIE").Add("BRAVO");
  ASSERT_EQ(OpenBuilt(builder), 0);
  char display[kDisplayTextSize] = {};
  EntryBuffer entry = NamedEntry("CHARLIE");
  ASSERT_EQ(SeekEntry(&entry, display), 1);
  EXPECT_EQ(entry.cursor, 2);
  EXPECT_STREQ(display, "CHARLIE");
  struct Step {
    bool forward;
    int32_t result;
    int32_t cursor;
    const char* display;
    uint8_t locationClass;
  } steps[] = {
      {true, 1, 3, "DELTA", 0},  {true, 1, 4, "ECHOECHOECHO", 0}, {true, 0, 4, "ECHOECHOECHO", 0},
      {false, 1, 3, "DELTA", 0}, {false, 1, 2, "CHARLIE", 0},     {false, 1, 1, "BRAVO", 0},
      {false, 1, 0, "ALPHA", 2}, {false, 0, 0, "ALPHA", 2},       {true, 1, 1, "BRAVO", 0},
  };
  for (const Step& step : steps) {
    int32_t result = step.forward ? NextEntry(&entry, display) : PreviousEntry(&entry, display);
    EXPECT_EQ(result, step.result) << step.display;
    EXPECT_EQ(entry.cursor, step.cursor) << step.display;
    EXPECT_STREQ(display, step.display);
    EXPECT_EQ(entry.locationClass, step.locationClass) << step.display;
  }
}

TEST_F(NameTableTest, SeekShowsTheNeighbourhoodOfAMissingName) {
  DatabaseBuilder builder;
  builder.Add("ALPHA").Add("BRAVO").Add("CHARLIE");
  ASSERT_EQ(OpenBuilt(builder), 0);
  char display[kDisplayTextSize];
  EntryBuffer entry = NamedEntry("");
  EXPECT_EQ(SeekEntry(&entry, display), -1);
  EXPECT_EQ(entry.cursor, 0);
  EXPECT_STREQ(display, "ALPHA");
  entry = NamedEntry("BZ");
  EXPECT_EQ(SeekEntry(&entry, display), -1);
  EXPECT_STREQ(display, historyDatabase.NameTable()[historyDatabase.foundPosition].name);
  EXPECT_EQ(entry.cursor, historyDatabase.foundPosition);
}

TEST_F(NameTableTest, StaleCursorOutsideTheTableDoesNotMove) {
  DatabaseBuilder builder;
  builder.Add("ALPHA").Add("BRAVO");
  ASSERT_EQ(OpenBuilt(builder), 0);
  for (int32_t cursor : {5, 2, -3, INT32_MAX, INT32_MIN}) {
    char display[kDisplayTextSize] = "unchanged";
    EntryBuffer entry = NamedEntry("X");
    entry.cursor = cursor;
    EXPECT_EQ(NextEntry(&entry, display), 0) << cursor;
    EXPECT_EQ(PreviousEntry(&entry, display), cursor == 2 ? 1 : 0) << cursor;
    if (cursor != 2) {
      EXPECT_STREQ(display, "unchanged") << cursor;
    }
  }
}

TEST_F(NameTableTest, EmptyDatabaseAnswersWithoutTouchingTheBuffers) {
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  char display[kDisplayTextSize] = "unchanged";
  EntryBuffer entry = NamedEntry("ANY");
  entry.cursor = 0;
  EXPECT_EQ(SeekEntry(&entry, display), 0);
  EXPECT_EQ(NextEntry(&entry, display), 0);
  EXPECT_EQ(PreviousEntry(&entry, display), 0);
  EXPECT_EQ(GetRecordIndex(&entry), -1);
  EXPECT_EQ(ReadEntry(&entry), -1);
  SetLocationClass(&entry, 2);
  EXPECT_EQ(FindEntry(&entry), 0);
  EXPECT_EQ(historyDatabase.foundPosition, 0);
  EXPECT_STREQ(display, "unchanged");
  EXPECT_STREQ(entry.name, "ANY");
  EXPECT_EQ(entry.cursor, 0);
  EXPECT_EQ(entry.recordIndex, -7);
  EXPECT_EQ(entry.locationClass, 9);
}

TEST_F(NameTableTest, ReadEntryBuildsThePathFromDirectoryAndFullName) {
  DatabaseBuilder builder;
  builder.Add("NODIR", "", "DOC", "11/12/13")
      .Add("HOLIDAYPHOTO", "C:\\PICS\\", "JPG", "05/06/07")
      .Add("SHORT", "C:\\PICS\\", "TXT", "01/01/01");
  ASSERT_EQ(OpenBuilt(builder), 0);
  struct Case {
    const char* query;
    int32_t result;
    const char* name;
    const char* ext;
    const char* date;
  } cases[] = {
      {"HOLIDAYPHOTO", 0, "C:\\PICS\\HOLIDAYPHOTO", "JPG", "05/06/07"},
      {"SHORT", 0, "C:\\PICS\\SHORT", "TXT", "01/01/01"},
      {"NODIR", 0, "NODIR", "DOC", "11/12/13"},
      {"MISSING", -1, "MISSING", "", ""},
  };
  for (const Case& c : cases) {
    EntryBuffer entry = NamedEntry(c.query);
    EXPECT_EQ(ReadEntry(&entry), c.result) << c.query;
    EXPECT_STREQ(entry.name, c.name);
    EXPECT_STREQ(entry.ext, c.ext);
    EXPECT_STREQ(entry.date, c.date);
  }
}

TEST_F(NameTableTest, ReadEntryCutsAPathTooLongForTheBuffer) {
  std::string directory = "C:\\" + std::string(250, 'D') + "\\";
  std::string name = "LONGNAME" + std::string(200, 'N');
  DatabaseBuilder builder;
  builder.Add(name, directory);
  ASSERT_EQ(OpenBuilt(builder), 0);
  EntryBuffer entry = NamedEntry(name);
  ASSERT_EQ(ReadEntry(&entry), 0);
  EXPECT_EQ(std::string(entry.name), (directory + name).substr(0, 256));
}

TEST_F(NameTableTest, RecordIndexAndLocationClassOfAName) {
  DatabaseBuilder builder;
  builder.Add("ZULU").Add("ALPHA", "C:\\A\\").Add("MIKE");
  ASSERT_EQ(OpenBuilt(builder), 0);
  EntryBuffer entry = NamedEntry("ALPHA");
  ASSERT_EQ(GetRecordIndex(&entry), 0);
  EXPECT_EQ(entry.recordIndex, 1);
  EXPECT_EQ(entry.locationClass, 2);

  SetLocationClass(&entry, 1);
  EntryBuffer missing = NamedEntry("NOPE");
  SetLocationClass(&missing, 2);
  EXPECT_EQ(GetRecordIndex(&missing), -1);
  EXPECT_EQ(missing.recordIndex, -7);
  std::vector<uint8_t> classes;
  for (int32_t i = 0; i < 3; ++i) classes.push_back(historyDatabase.NameTable()[i].locationClass);
  EXPECT_EQ(classes, (std::vector<uint8_t>{1, 0, 0}));
}

TEST_F(NameTableTest, LockingOperationsRunWhileTheCallerHoldsTheMutex) {
  DatabaseBuilder builder;
  builder.Add("ALPHA").Add("BRAVO");
  ASSERT_EQ(OpenBuilt(builder), 0);
  // The Mole and AddEntry call these inside their own hold of the mutex.
  os::MutexLock hold(GetDatabaseMutex());
  EntryBuffer entry = NamedEntry("BRAVO");
  char display[kDisplayTextSize];
  EXPECT_EQ(GetRecordIndex(&entry), 0);
  EXPECT_EQ(SeekEntry(&entry, display), 1);
  EXPECT_EQ(PreviousEntry(&entry, display), 1);
}

}  // namespace

namespace {

// What a lookup of the Mole's match gives, and what the binary search gives.
struct MatchAnswer {
  int32_t result;
  int32_t recordIndex;
  uint8_t locationClass;
  bool operator==(const MatchAnswer& other) const {
    return result == other.result && recordIndex == other.recordIndex &&
           locationClass == other.locationClass;
  }
};

MatchAnswer ByMatch(const std::string& name) {
  EntryBuffer entry = NamedEntry(name);
  if (GetRecordIndex(&entry) != 0) return {-1, 0, 0};
  return {0, entry.recordIndex, entry.locationClass};
}

MatchAnswer ByBinarySearch(const std::string& name) {
  EntryBuffer entry = NamedEntry(name);
  os::MutexLock lock(GetDatabaseMutex());
  if (historyDatabase.entryCount <= 0 || FindEntry(&entry) != 1) return {-1, 0, 0};
  const NameTableEntry& slot = historyDatabase.NameTable()[historyDatabase.foundPosition];
  return {0, slot.recordIndex, slot.locationClass};
}

// The Mole's lookups go through an index over the stored names; after every
// change to the table (adds alone and in a batch, a failed add, a delete, a
// relocation, a resequencing, a reload) it answers as the binary search does.
TEST_F(NameTableTest, MatchLookupAnswersAsTheBinarySearchAfterEveryChange) {
  DatabaseBuilder builder;
  for (const char* name :
       {"PHOTO", "DUP", "DUP", "ABCDEFGH", "ABCDEFGHXY", "ABCDEFGHZZ", "LONGNAMEONE", "ZEBRA",
        "A\xAD"
        "B",
        "AB"})
    builder.Add(name);
  builder.AddRecord(
      dbtest::MakeRecord("\x80"
                         "BAD"));
  ASSERT_EQ(OpenBuilt(builder), 0);
  std::vector<std::string> names = {"PHOTO",
                                    "DUP",
                                    "ABCDEFGH",
                                    "ABCDEFGHXY",
                                    "ABCDEFGHZZ",
                                    "ABCDEFGHQQ",
                                    "LONGNAMEONE",
                                    "LONGNAME",
                                    "ZEBRA",
                                    "A\xAD"
                                    "B",
                                    "AB",
                                    "BADREC",
                                    "MISSING",
                                    "NEWONE",
                                    "BATCH1",
                                    "BATCH2",
                                    "BATCH3",
                                    "FAILED",
                                    ""};
  auto expectInStep = [&](const char* when) {
    for (const std::string& name : names) {
      MatchAnswer match = ByMatch(name);
      MatchAnswer search = ByBinarySearch(name);
      EXPECT_TRUE(match == search)
          << when << ": " << name << " " << match.result << "/" << search.result << " "
          << match.recordIndex << "/" << search.recordIndex;
    }
  };
  expectInStep("after the load");
  EXPECT_EQ(ByMatch("PHOTO").result, 0);
  EXPECT_EQ(ByMatch("ABCDEFGHXY").result, 0);
  EXPECT_EQ(ByMatch("MISSING").result, -1);

  const std::string folder = home_ + "\\";
  auto add = [&](const char* name, int32_t remaining) {
    EntryBuffer entry = NamedEntry(name);
    std::snprintf(entry.ext, sizeof entry.ext, "TXT");
    std::snprintf(entry.date, sizeof entry.date, "01/02/03");
    return AddEntry(nullptr, &entry, folder.c_str(), remaining);
  };
  ASSERT_EQ(add("NEWONE", 0), 0);
  EXPECT_EQ(ByMatch("NEWONE").result, 0);
  expectInStep("after a single add");
  ASSERT_EQ(add("BATCH1", 2), 0);
  expectInStep("within a batch");
  ASSERT_EQ(add("BATCH2", 1), 0);
  ASSERT_EQ(add("BATCH3", 0), 0);
  EXPECT_EQ(ByMatch("BATCH2").result, 0);
  expectInStep("after a batch");

  os::fault::Arm(os::fault::Kind::kWrite, 1);
  EXPECT_EQ(add("FAILED", 0), 2);
  os::fault::Reset();
  EXPECT_EQ(ByMatch("FAILED").result, -1);
  expectInStep("after a failed add");

  EntryBuffer gone = NamedEntry("PHOTO");
  ASSERT_EQ(DeleteEntry(nullptr, &gone), 0);
  EXPECT_EQ(ByMatch("PHOTO").result, -1);
  expectInStep("after a delete");

  EntryBuffer moved = NamedEntry("ZEBRA");
  SetLocationClass(&moved, 1);
  EXPECT_EQ(ByMatch("ZEBRA").locationClass, 1);
  expectInStep("after a relocation");

  ASSERT_EQ(ResequenceDatabase(nullptr, home_.c_str()), 1);
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(ByMatch("NEWONE").result, 0);
  expectInStep("after a resequencing");

  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  expectInStep("after a reload");
}

}  // namespace
