// AddEntry: what an add writes, the batch sort, table growth, and every
// failure leaving the files loadable with each committed entry in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <random>
#include <functional>
#include <iterator>
#include <map>

#include "database/history_database.h"
#include "database/drive_identities.h"
#include "tests/database_changes/history_fixture.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using ::testing::ElementsAre;

using AddEntryTest = HistoryTest;

TEST_F(AddEntryTest, SplitsNamesAtEightCharactersAndAppendsTails) {
  struct Case {
    const char* name;
    const char* storedName;
    int32_t tailOffset;      // as stored
    std::string extendFile;  // compfile.ext afterwards
  };
  // Each case adds to an empty history, so a tail is the first one in
  // compfile.ext: it lands at offset 0, stored as -1.
  const Case cases[] = {
      {"ABCDEFGH", "ABCDEFGH", 0, ""},
      {"ABCDEFGHI", "ABCDEFGH", -1, std::string("I\0", 2)},
      {"A", "A", 0, ""},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGH", -1, std::string("IJKLMNOP\0", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshHome();
    ASSERT_EQ(Add(c.name), 0);
    std::string data = testsupport::ReadBytes(File("compfile.dat"));
    ASSERT_EQ(data.size(), kHistoryRecordSize);
    HistoryRecord record;
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(data.data()), &record);
    EXPECT_STREQ(record.name, c.storedName);
    EXPECT_EQ(record.tailOffset, c.tailOffset);
    EXPECT_EQ(testsupport::ReadBytes(File("compfile.ext")), c.extendFile);
    EXPECT_EQ(historyDatabase.NameTable()[0].hasTail, c.tailOffset != 0 ? 1 : 0);
    ASSERT_TRUE(Reopen());
    EXPECT_THAT(TableNames(), ElementsAre(c.name));
  }
}

TEST_F(AddEntryTest, LaterTailsFollowTheFirstInTheExtendFile) {
  ASSERT_EQ(Add("ABCDEFGHI"), 0);
  ASSERT_EQ(Add("LONGERNAMEXY"), 0);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.ext")), std::string("I\0MEXY\0", 7));
  EXPECT_EQ(historyDatabase.extendFileEnd, 7);
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, "ABCDEFGHI");
  EXPECT_EQ(stored[1].name, "LONGERNAMEXY");
  ASSERT_TRUE(Reopen());
  EXPECT_THAT(TableNames(), ElementsAre("ABCDEFGHI", "LONGERNAMEXY"));
}

TEST_F(AddEntryTest, RecordsTheFileStatisticsDirectoryAndDate) {
  MakeFile("REPORT", "TXT", 1234);
  ASSERT_EQ(Add("REPORT", "TXT"), 0);
  ASSERT_EQ(Add("GONE", "DOC"), 0);  // no such file
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].ext, "TXT");
  EXPECT_EQ(stored[0].date, kDate);
  EXPECT_EQ(stored[0].stats.fileSize, 1234u);
  EXPECT_EQ(stored[0].stats.creationDate, madeFiles_["REPORT"].creationDate);
  EXPECT_GT(stored[0].stats.creationDate, 19800000);
  EXPECT_EQ(stored[0].stats.reserved1, 0);
  EXPECT_EQ(stored[0].stats.reserved2, 0);
  EXPECT_EQ(stored[1].stats.fileSize, 0u);
  EXPECT_EQ(stored[1].stats.creationDate, 0);
  // Both files share the first (and only) line of compfile.dir.
  EXPECT_EQ(stored[0].dirOffset, -1);
  EXPECT_EQ(stored[1].dirOffset, -1);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.dir")), filesFolder_ + "\r\n");
  EXPECT_EQ(historyDatabase.NameTable()[0].locationClass, 2);  // C: is a fixed disk
}

TEST_F(AddEntryTest, WildcardsInTheNameTakeTheFirstMatch) {
  MakeFile("PHOTO1", "JPG", 10);
  MakeFile("PHOTO2", "JPG", 20);
  ASSERT_EQ(Add("PHOTO?", "JPG"), 0);
  EXPECT_EQ(ReadStoredHistory(home_)[0].stats.fileSize, 10u);
}

// Each add records what a search for its path finds, whether it comes alone
// or in a batch long enough to list its directory once, and whatever the
// case of the names on the disk. The folder also holds a name beyond ASCII,
// a subdirectory and a file the batch changes half-way.
TEST_F(AddEntryTest, FileStatisticsAreWhatASearchForThePathFinds) {
  struct Case {
    const char* onDisk;  // created as FILES\<onDisk> (empty: nothing)
    const char* name;
    const char* ext;
    size_t size;
  };
  const Case cases[] = {
      {"REPORT.TXT", "REPORT", "TXT", 11},
      {"letter.doc", "LETTER", "DOC", 22},
      {"MixedCaseName.Jpg", "MIXEDCASENAME", "JPG", 33},
      {"", "MISSING", "TXT", 0},
      {"noext", "NOEXT", "", 44},
      {"dots.in.name.txt", "DOTS.IN.NAME", "TXT", 55},
      {"tilde~1.txt", "TILDE~1", "TXT", 66},
      {"caf\xe9.txt", "CAF\xc9", "TXT", 77},
      {"two words.txt", "TWO WORDS", "TXT", 88},
  };
  // Alone; in a batch; in a batch whose folder holds a name beyond ASCII.
  for (int round = 0; round < 3; ++round) {
    const bool batch = round > 0;
    FreshHome();
    for (const Case& c : cases) {
      const bool beyondAscii = std::string(c.onDisk).find('\xe9') != std::string::npos;
      if (c.onDisk[0] != '\0' && (!beyondAscii || round != 1)) {
        ASSERT_TRUE(testsupport::WriteBytes(filesFolder_ + c.onDisk, std::string(c.size, 'k')));
      }
    }
    ASSERT_TRUE(os::MakeDirectory((filesFolder_ + "SUBDIR.BIN").c_str()));
    const int32_t count = static_cast<int32_t>(std::size(cases)) + 1;
    std::vector<std::string> paths;
    for (int32_t k = 0; k < count; ++k) {
      const bool subdirectory = k == count - 1;
      const std::string name = subdirectory ? "SUBDIR" : cases[k].name;
      const std::string ext = subdirectory ? "BIN" : cases[k].ext;
      // Grown after the batch has begun: the add records its size now.
      if (k == 1) {
        ASSERT_TRUE(testsupport::WriteBytes(filesFolder_ + "letter.doc", "longer text"));
      }
      SCOPED_TRACE(name);
      ASSERT_EQ(Add(name, ext, batch ? count - 1 - k : 0), 0);
      paths.push_back(filesFolder_ + name + "." + ext);
    }
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i] + (batch ? " in a batch" : " alone"));
      EXPECT_TRUE(SameStats(stored[i].stats, ExpectedStats(paths[i])));
    }
    EXPECT_EQ(stored[0].stats.fileSize, 11u);
    EXPECT_EQ(stored[1].stats.fileSize, 11u);
    EXPECT_EQ(stored[2].stats.fileSize, 33u);
    EXPECT_EQ(stored[3].stats.fileSize, 0u);
  }
}

// A batch from a directory that is not there records its files as missing;
// one that is there but could not be listed still finds its files.
TEST_F(AddEntryTest, ABatchTellsAMissingDirectoryFromOneItCouldNotList) {
  constexpr int32_t kBatch = 10;
  struct Case {
    const char* what;
    const char* below;  // the batch's directory, below the files folder
    bool listingFails;
    size_t size;  // of every file the batch adds
  };
  const Case cases[] = {
      {"a missing directory", "NOSUCH\\", false, 0},
      {"a missing parent", "NOSUCH\\DEEPER\\", false, 0},
      {"a directory whose listing fails", "", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files folder already interned, the batch's listing is its first open.
    FreshHome(/*internFilesFolder=*/c.listingFails);
    const std::string directory = filesFolder_ + c.below;
    for (int32_t k = 0; k < kBatch; ++k) MakeFile("BATCH" + std::to_string(k), "TXT", c.size);
    if (c.listingFails) os::fault::Arm(Kind::kOpen, 1, Mode::kOnce);  // the batch's listing
    for (int32_t k = 0; k < kBatch; ++k) {
      EntryBuffer entry = MakeEntry("BATCH" + std::to_string(k));
      ASSERT_EQ(AddEntry(nullptr, &entry, directory.c_str(), kBatch - 1 - k), 0);
    }
    EXPECT_EQ(os::fault::Triggered(), c.listingFails);
    os::fault::Reset();
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), static_cast<size_t>(kBatch));
    for (int32_t k = 0; k < kBatch; ++k) {
      const std::string path = directory + "BATCH" + std::to_string(k) + ".TXT";
      SCOPED_TRACE(path);
      EXPECT_EQ(stored[k].stats.fileSize, c.size);
      EXPECT_TRUE(SameStats(stored[k].stats, ExpectedStats(path)));
    }
  }
}

// A batch small against the history is sorted alone and merged in; the
// table must come out as the whole sort leaves it, wherever the added names
// fall: before, among or after the stored ones, or sharing their first eight
// characters so that only the tails decide.
TEST_F(AddEntryTest, ASmallBatchMergedInLeavesTheOrderOfAWholeSort) {
  struct Case {
    const char* what;
    std::function<std::string(std::mt19937&, int)> name;
    int batch;
  };
  // Letters alone, or with digits and the symbols a word sort weighs apart.
  auto randomName = [](std::mt19937& random, size_t length, bool lettersOnly = false) {
    const char* const kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::string name;
    for (size_t i = 0; i < length; ++i) name += kChars[random() % (lettersOnly ? 26 : 38)];
    return name;
  };
  const Case cases[] = {
      {"among the stored names", [&](std::mt19937& r, int) { return randomName(r, 3 + r() % 10); },
       40},
      {"before every stored name", [](std::mt19937&, int k) { return "0000" + std::to_string(k); },
       30},
      {"after every stored name",
       [](std::mt19937&, int k) { return "ZZZZZZZZ" + std::to_string(k); }, 30},
      {"sharing the first eight with stored names",
       [](std::mt19937& r, int k) {
         return std::string("SHARED") + "AB"[r() % 2] + "CD"[r() % 2] +
                (k % 3 ? "T" + std::to_string(k) : "");
       },
       40},
      {"one name", [](std::mt19937&, int) { return std::string("MIDDLE"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHome(/*internFilesFolder=*/true);
    std::mt19937 random(7);
    // The stored names, long and short, some sharing the batch's prefixes.
    std::set<std::string> stored;
    while (stored.size() < 400) {
      stored.insert(stored.size() % 5 == 0 ? "SHARED" + randomName(random, 2 + random() % 6, true)
                                           : randomName(random, 2 + random() % 12, true));
    }
    int32_t left = static_cast<int32_t>(stored.size());
    for (const std::string& name : stored) ASSERT_EQ(Add(name, "TXT", --left), 0);
    std::set<std::string> batch;
    for (int k = 0; static_cast<int>(batch.size()) < c.batch; ++k) {
      const std::string name = c.name(random, k);
      if (!stored.count(name)) batch.insert(name);
    }
    size_t keyBytes = 0;
    NameTableObserver observer;
    observer.context = &keyBytes;
    observer.sortKeysMade = [](void* context, size_t bytes) {
      *static_cast<size_t*>(context) = bytes;
    };
    historyDatabase.observer = &observer;
    left = static_cast<int32_t>(batch.size());
    for (const std::string& name : batch) ASSERT_EQ(Add(name, "DOC", --left), 0);
    historyDatabase.observer = nullptr;
    // Keys for the batch alone show that it was merged, not sorted whole.
    EXPECT_GT(keyBytes, 0u);
    EXPECT_LT(keyBytes, 400u * 12);
    const std::vector<TableSlot> merged = Table();
    SortNameTable();
    const std::vector<TableSlot> whole = Table();
    ASSERT_EQ(merged.size(), stored.size() + batch.size());
    for (size_t i = 0; i < merged.size(); ++i) {
      ASSERT_EQ(merged[i].name, whole[i].name) << "slot " << i;
      ASSERT_EQ(merged[i].recordIndex, whole[i].recordIndex) << "slot " << i;
    }
    ExpectTableMatchesFiles();
  }
}

// How many of the ordered slots hold `stored` as their name field.
int OrderedSlotsHolding(const std::string& stored) {
  int holding = 0;
  for (int32_t slot = 0; slot < historyDatabase.orderedCount; ++slot) {
    if (historyDatabase.NameTable()[slot].name == stored) ++holding;
  }
  return holding;
}

// A long batch finds its duplicates among the ordered slots through an index
// that each append keeps in step; its answer must be the binary search's, in
// a first batch, after a delete, after the next batch's sort and after a
// reload, for names that share their first eight characters or not.
TEST_F(AddEntryTest, ALongBatchFindsDuplicatesAsTheBinarySearchDoes) {
  std::vector<std::string> stored;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(100 + i);
    stored.push_back("S" + n);                // short
    stored.push_back("LONGNAME" + n);         // long, the first eight shared by all
    stored.push_back("U" + n + "XTAIL" + n);  // long, the first eight its own
    stored.push_back("P" + n + "ABCD");       // eight characters ...
    stored.push_back("P" + n + "ABCDTAIL");   // ... and a long name beginning with them
  }
  FreshHome(/*internFilesFolder=*/true);
  int32_t left = static_cast<int32_t>(stored.size());
  for (const std::string& name : stored) ASSERT_EQ(Add(name, "TXT", --left), 0);

  // Names of the history, near misses, new names and repeats within a batch.
  std::vector<std::string> batch;
  for (int i = 0; i < 60; i += 3) {
    const std::string n = std::to_string(100 + i);
    for (const std::string& name :
         {"S" + n, "S" + n + "0", "LONGNAME" + n, "LONGNAME" + n + "X", "U" + n + "XTAIL" + n,
          "U" + n + "XTAIL", "P" + n + "ABCD", "P" + n + "ABCDTAIL", "P" + n + "ABCDTAILS",
          "NEW" + n, "NEW" + n}) {
      batch.push_back(name);
    }
  }
  int probes = 0;
  NameTableObserver observer;
  observer.context = &probes;
  observer.probed = [](void* context, int32_t) { ++*static_cast<int*>(context); };
  auto runBatch = [&](const char* what, const std::string& ext) {
    SCOPED_TRACE(what);
    probes = 0;
    int remaining = static_cast<int>(batch.size());
    for (const std::string& name : batch) {
      SCOPED_TRACE(name);
      EntryBuffer probe = MakeEntry(name, ext);
      const bool present = FindEntry(&probe) == 1;
      probes = 0;
      historyDatabase.observer = &observer;
      ASSERT_EQ(Add(name, ext, --remaining), present ? 1 : 0);
      historyDatabase.observer = nullptr;
      // Only a name whose first eight characters two ordered slots share,
      // or the batch's last add (which sorts), takes the binary search.
      if (OrderedSlotsHolding(name.substr(0, 8)) < 2 && remaining > 0) {
        EXPECT_EQ(probes, 0);
      }
    }
    ExpectTableMatchesFiles();
  };
  runBatch("a first batch", "DOC");
  ASSERT_EQ(Delete("S100"), 0);
  ASSERT_EQ(Delete("U103XTAIL103"), 0);
  ASSERT_EQ(Delete("P106ABCD"), 0);
  runBatch("after deletes", "JPG");
  runBatch("again, after the last batch's sort", "PNG");
  ASSERT_TRUE(Reopen());
  ASSERT_EQ(Delete("NEW100"), 0);
  runBatch("after a reload and a delete", "GIF");
}

TEST_F(AddEntryTest, DuplicateWritesNothingAndStillEndsTheBatch) {
  ASSERT_EQ(Add("ZULU", "TXT", 2), 0);
  ASSERT_EQ(Add("ALPHA", "TXT", 1), 0);
  EXPECT_THAT(TableNames(), ElementsAre("ZULU", "ALPHA"));  // sort deferred
  // The batch's end commits its adds (their count, compfile.idx); the
  // duplicate itself writes nothing, not even the new directory.
  auto recordFiles = [this] {
    auto files = Snapshot();
    files.erase("compfile.idx");
    return files;
  };
  auto before = recordFiles();
  EntryBuffer duplicate = MakeEntry("ZULU", "DOC");
  ASSERT_EQ(AddEntry(nullptr, &duplicate, "D:\\ELSEWHERE\\", 0), 1);
  EXPECT_EQ(recordFiles(), before);
  EXPECT_EQ(historyDatabase.entryCount, 2);
  ASSERT_TRUE(Reopen());
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "ZULU"));
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "ZULU"));
  EXPECT_EQ(duplicate.locationClass, 2);
  EXPECT_TRUE(messages_.ids().empty());
}

TEST_F(AddEntryTest, LongDuplicatesAreMatchedWithTheirTail) {
  ASSERT_EQ(Add("HOLIDAYPHOTO"), 0);
  EXPECT_EQ(Add("HOLIDAYPHOTO"), 1);
  EXPECT_EQ(Add("HOLIDAYPHOTOS"), 0);
  EXPECT_EQ(Add("HOLIDAYP"), 0);
  EXPECT_THAT(TableNames(), ElementsAre("HOLIDAYP", "HOLIDAYPHOTO", "HOLIDAYPHOTOS"));
}

// A camera folder holds IMG_0001.JPG beside IMG_0001.CR2: the second of a
// pair is a duplicate whether it comes in the same batch or a later one,
// while the table is still sorted once, at the batch's end.
TEST_F(AddEntryTest, DuplicatesWithinOneBatchAreFound) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> batch;  // name, extension
    std::vector<int32_t> results;
    std::vector<std::string> table;  // after the batch
  };
  const Case cases[] = {
      {"a short pair", {{"BASE", "JPG"}, {"BASE", "CR2"}}, {0, 1}, {"BASE"}},
      {"a long pair behind an earlier entry",
       {{"ZEBRA", "TXT"}, {"IMG_00012345", "JPG"}, {"IMG_00012345", "NEF"}},
       {0, 0, 1},
       {"IMG_00012345", "ZEBRA"}},
      {"long names sharing their first eight are not duplicates",
       {{"IMG_00012345", "JPG"},
        {"IMG_00012346", "JPG"},
        {"IMG_0001", "JPG"},
        {"IMG_00012346", "CR2"}},
       {0, 0, 0, 1},
       {"IMG_0001", "IMG_00012345", "IMG_00012346"}},
      {"names the comparison calls equal keep their own entries",
       {{"AB", "JPG"},
        {"A\xAD"
         "B",
         "JPG"},
        {"A\xAD"
         "B",
         "CR2"},
        {"AB", "CR2"}},
       {0, 0, 1, 1},
       {"AB",
        "A\xAD"
        "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHome();
    std::vector<int32_t> results;
    const int32_t size = static_cast<int32_t>(c.batch.size());
    for (int32_t k = 0; k < size; ++k) {
      results.push_back(Add(c.batch[k].first, c.batch[k].second, size - 1 - k));
    }
    EXPECT_EQ(results, c.results);
    std::vector<std::string> names = TableNames();
    std::vector<std::string> expected = c.table;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadStoredHistory(home_).size(), c.table.size());
    ExpectTableMatchesFiles();
    // Later batches see the same entries, and so does the next start.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& name : c.table) {
        EXPECT_EQ(Add(name, "PNG"), 1) << name;
      }
      ASSERT_TRUE(Reopen());
    }
  }
}

TEST_F(AddEntryTest, AnEntryAddedEarlierInABatchIsFoundBeforeTheBatchEnds) {
  ASSERT_EQ(Add("MIKE", "TXT", 2), 0);
  ASSERT_EQ(Add("BRAVO", "TXT", 1), 0);
  for (const char* name : {"MIKE", "BRAVO"}) {
    EntryBuffer entry = MakeEntry(name);
    EXPECT_EQ(GetRecordIndex(&entry), 0) << name;
    EXPECT_EQ(entry.recordIndex, std::string(name) == "MIKE" ? 0 : 1);
  }
  EntryBuffer absent = MakeEntry("ALPHA");
  EXPECT_EQ(GetRecordIndex(&absent), -1);
}

// The duplicate test of a long batch goes through an index of the slots the
// batch appended; it must refuse exactly the names already added whatever
// happened to the slots in between: its own growth, long names sharing their
// first eight bytes, a delete in mid-batch, a batch that ended.
TEST_F(AddEntryTest, ALongBatchRefusesEveryNameItAddedEvenAfterTheSlotsChange) {
  auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, i % 3 == 0 ? "LONGNAME%04d" : "N%05d", i);
    return std::string(text);
  };
  constexpr int kFirst = 700;
  for (int i = 0; i < kFirst; ++i) {
    ASSERT_EQ(Add(name(i), "TXT", 5000), 0) << name(i);
    // Every third add tries again a name added earlier in the batch.
    if (i % 3 == 2) {
      ASSERT_EQ(Add(name(i / 2), "TXT", 5000), 1) << name(i / 2);
    }
  }
  // A tail that differs makes a different name under the same prefix.
  ASSERT_EQ(Add("LONGNAME0003X", "TXT", 5000), 0);
  ASSERT_EQ(Delete(name(10)), 0);
  ASSERT_EQ(Add(name(10), "TXT", 5000), 0);
  ASSERT_EQ(Add(name(10), "TXT", 5000), 1);
  ASSERT_EQ(Add(name(11), "TXT", 5000), 1);
  ASSERT_EQ(Add("LONGNAME0003X", "TXT", 0), 1);  // ends the batch
  for (int i = kFirst; i < kFirst + 300; ++i) ASSERT_EQ(Add(name(i), "TXT", 5000), 0) << name(i);
  for (int i = 0; i < kFirst + 300; i += 7) EXPECT_EQ(Add(name(i), "TXT", 5000), 1) << name(i);
  EXPECT_EQ(Add("N99999", "TXT", 0), 0);
  EXPECT_EQ(historyDatabase.entryCount, kFirst + 300 + 2);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(historyDatabase.entryCount, kFirst + 300 + 2);
}

TEST_F(AddEntryTest, TheLastAddOfABatchSortsTheTable) {
  ASSERT_EQ(Add("MIKE", "TXT", 2), 0);
  ASSERT_EQ(Add("BRAVO", "TXT", 1), 0);
  EXPECT_THAT(TableNames(), ElementsAre("MIKE", "BRAVO"));
  ASSERT_EQ(Add("ALPHA", "TXT", 0), 0);
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "BRAVO", "MIKE"));
  for (const TableSlot& slot : Table()) {
    EntryBuffer entry = MakeEntry(slot.name);
    EXPECT_EQ(GetRecordIndex(&entry), 0) << slot.name;
    EXPECT_EQ(entry.recordIndex, slot.recordIndex);
  }
}

TEST_F(AddEntryTest, AfterEveryEntryWasDeletedTheNextAddStartsAtOffsetZero) {
  MakeFile("FIRST", "TXT", 11);
  MakeFile("SECOND", "TXT", 22);
  MakeFile("THIRD", "TXT", 33);
  ASSERT_EQ(Add("FIRST"), 0);
  ASSERT_EQ(Add("SECOND"), 0);
  ASSERT_EQ(Delete("FIRST"), 0);
  ASSERT_EQ(Delete("SECOND"), 0);
  ASSERT_EQ(historyDatabase.entryCount, 0);
  ASSERT_EQ(Add("THIRD"), 0);
  std::string data = testsupport::ReadBytes(File("compfile.dat"));
  EXPECT_EQ(data.size(), 2 * kHistoryRecordSize);  // never shortened
  EXPECT_EQ(data.substr(0, 5), "THIRD");
  EXPECT_EQ(DecodeCountBytes(testsupport::ReadBytes(File("compfile.idx"))), 1);
  ASSERT_TRUE(Reopen());
  std::vector<StoredEntry> stored = ReadStoredHistory(home_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "THIRD");
  EXPECT_EQ(stored[0].stats.fileSize, 33u);
}

TEST_F(AddEntryTest, TheTableGrowsByExactlyFiftyWhenFull) {
  ASSERT_EQ(historyDatabase.tableCapacity, kTableGrowth);
  auto nameOf = [](int i) { return "N" + std::to_string(1000 + i); };
  int added = 0;
  struct Step {
    int addsUpTo;
    int32_t capacity;
  };
  for (Step step : {Step{50, 50}, Step{51, 100}, Step{100, 100}, Step{101, 150}}) {
    while (added < step.addsUpTo) {
      ASSERT_EQ(Add(nameOf(added), "TXT", step.addsUpTo - added - 1), 0);
      ++added;
    }
    EXPECT_EQ(historyDatabase.tableCapacity, step.capacity) << "after " << added << " adds";
  }
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(historyDatabase.entryCount, 101);
  ExpectTableMatchesFiles();
}

struct AddFailure {
  const char* what;
  bool firstEntry;  // the history is empty; else it holds EARLIER
  const char* name;
  Kind kind;
  int call;
  int message;
};

// The files folder is already interned and the name is short unless a tail
// is meant, so the calls counted are the add's own, in order: (tail seek and
// write,) record seek and write, statistics seek and write, then the group
// log's header and the add's entry (seek and write each); the count is
// written when the group closes (see the test after).
const AddFailure kAddFailures[] = {
    {"first entry: data position", true, "NEWONE", Kind::kSeek, 1, 2},
    {"first entry: data write", true, "NEWONE", Kind::kWrite, 1, 11},
    {"first entry: mis position", true, "NEWONE", Kind::kSeek, 2, 18},
    {"first entry: mis write", true, "NEWONE", Kind::kWrite, 2, 19},
    {"append: data position", false, "NEWONE", Kind::kSeek, 1, 14},
    {"append: data write", false, "NEWONE", Kind::kWrite, 1, 14},
    {"append: mis position", false, "NEWONE", Kind::kSeek, 2, 18},
    {"append: mis write", false, "NEWONE", Kind::kWrite, 2, 19},
    {"tail position", false, "NEWONEWITHTAIL", Kind::kSeek, 1, 3},
    {"tail write", false, "NEWONEWITHTAIL", Kind::kWrite, 1, 6},
};

// A group of a batch is committed (its log forced) once it holds enough
// adds and enough time has passed since the last commit: a fast batch
// forces its log no more often than that, a slow one once per group.
TEST_F(AddEntryTest, ABatchCommitsAGroupOnlyAfterItsTimeHasPassed) {
  constexpr int kBatch = 2 * kAddsPerGroup + 100;
  struct Case {
    const char* what;
    uint32_t milliseconds;
  };
  const Case cases[] = {{"by count alone", 0}, {"not within the time", 3600u * 1000u}};
  int flushes[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].what);
    FreshHome(/*internFilesFolder=*/true);
    historyDatabase.addGroupMilliseconds = cases[i].milliseconds;
    os::fault::Reset();
    int remaining = kBatch;
    for (int n = 0; n < kBatch; ++n) {
      ASSERT_EQ(Add("BATCH" + std::to_string(n), "TXT", --remaining), 0);
    }
    flushes[i] = os::fault::CallCount(Kind::kFlush);
    historyDatabase.addGroupMilliseconds = kAddGroupMilliseconds;
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(TableNames().size(), static_cast<size_t>(kBatch));
  }
  // Two groups of the batch committed, each with one forced write of the log.
  EXPECT_EQ(flushes[0], flushes[1] + 2);
}

// The add stands in the group's log before anything commits it: when its
// log entry cannot be written its own files are forced onto the disk and its
// count written at once; when the count cannot be written as the group
// closes, the next open writes it from the log. Either way the add is kept.
TEST_F(AddEntryTest, AnAddWhoseLogOrCountFailsIsKept) {
  struct Case {
    const char* what;
    Kind kind;
    int call;
  };
  // Writes: record, statistics, the log's header, the entry, then the count
  // and the header again as the group closes.
  const Case cases[] = {
      {"the log's header", Kind::kWrite, 3},
      {"the log entry", Kind::kWrite, 4},
      {"the count as the group closes", Kind::kWrite, 5},
      {"forcing the records as the group closes", Kind::kFlush, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHome(/*internFilesFolder=*/true);
    MakeFile("EARLIER", "TXT", 5);
    MakeFile("NEWONE", "TXT", 7);
    ASSERT_EQ(Add("EARLIER"), 0);
    os::fault::Reset();
    os::fault::Arm(c.kind, c.call, Mode::kOnce);
    EXPECT_EQ(Add("NEWONE"), 0);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_TRUE(messages_.ids().empty());
    ASSERT_TRUE(Reopen());
    EXPECT_THAT(TableNames(), ::testing::ElementsAre("EARLIER", "NEWONE"));
    ExpectTableMatchesFiles();
    for (const StoredEntry& entry : ReadStoredHistory(home_)) {
      EXPECT_TRUE(SameStats(entry.stats, madeFiles_[entry.name])) << entry.name;
    }
  }
}

TEST_F(AddEntryTest, EachFailureIsReportedAndLeavesTheCommittedHistory) {
  for (const AddFailure& failure : kAddFailures) {
    SCOPED_TRACE(failure.what);
    FreshHome(/*internFilesFolder=*/true);
    MakeFile("EARLIER", "TXT", 5);
    MakeFile(failure.name, "TXT", 7);
    if (!failure.firstEntry) {
      ASSERT_EQ(Add("EARLIER"), 0);
    }
    const std::vector<StoredEntry> committed = ReadStoredHistory(home_);
    const int32_t extendEnd = historyDatabase.extendFileEnd;

    os::fault::Reset();
    os::fault::Arm(failure.kind, failure.call, Mode::kOnce);
    EXPECT_EQ(Add(failure.name), 2);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_THAT(messages_.ids(), ElementsAre(failure.message));
    EXPECT_EQ(historyDatabase.entryCount, failure.firstEntry ? 0 : 1);
    EXPECT_EQ(historyDatabase.extendFileEnd, extendEnd);

    ASSERT_TRUE(Reopen());
    std::vector<StoredEntry> stored = ReadStoredHistory(home_);
    ASSERT_EQ(stored.size(), committed.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].name, committed[i].name);
      EXPECT_TRUE(SameStats(stored[i].stats, committed[i].stats));
    }
    // What failed can be added once the fault is gone.
    messages_.Clear();
    EXPECT_EQ(Add(failure.name), 0);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(ReadStoredHistory(home_).back().name, failure.name);
    EXPECT_EQ(ReadStoredHistory(home_).back().stats.fileSize, 7u);
    EXPECT_TRUE(messages_.ids().empty());
  }
}

TEST_F(AddEntryTest, AFailedGrowthIsReportedAndKeepsTheCapacity) {
  for (int i = 0; i < kTableGrowth; ++i) {
    ASSERT_EQ(Add("N" + std::to_string(100 + i), "TXT", kTableGrowth - 1 - i), 0);
  }
  ASSERT_EQ(historyDatabase.tableCapacity, kTableGrowth);
  os::fault::Arm(Kind::kAlloc, 1, Mode::kOnce);
  EXPECT_EQ(Add("OVERFLOW"), 2);
  os::fault::Reset();
  EXPECT_THAT(messages_.ids(), ElementsAre(kTableReallocFailed));
  EXPECT_EQ(historyDatabase.tableCapacity, kTableGrowth);
  EXPECT_EQ(historyDatabase.entryCount, kTableGrowth);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(historyDatabase.entryCount, kTableGrowth);
  ExpectTableMatchesFiles();
}

TEST_F(AddEntryTest, AFailureThatEndsABatchStillSortsTheTable) {
  ASSERT_EQ(Add("ZULU", "TXT", 2), 0);
  ASSERT_EQ(Add("ALPHA", "TXT", 1), 0);
  os::fault::Arm(Kind::kWrite, 1, Mode::kFromThenOn);
  EXPECT_EQ(Add("MIKE", "TXT", 0), 2);
  os::fault::Reset();
  EXPECT_THAT(TableNames(), ElementsAre("ALPHA", "ZULU"));
  EntryBuffer alpha = MakeEntry("ALPHA");
  EXPECT_EQ(GetRecordIndex(&alpha), 0);
  EXPECT_EQ(alpha.recordIndex, 1);
}

}  // namespace
}  // namespace changes

namespace changes {
namespace {

// An add on a drive the drives file does not know records which disk it is;
// a letter it knows keeps the disk it was.
TEST_F(AddEntryTest, AnAddRecordsTheDiskOfItsDriveOnce) {
  os::VolumeIdentity disk{};
  ASSERT_TRUE(os::VolumeIdentityOf("C:\\", &disk));
  MakeFile("REPORT", "TXT", 12);
  ASSERT_EQ(Add("REPORT", "TXT"), 0);
  DriveIdentities recorded;
  ASSERT_TRUE(LoadDriveIdentities(home_.c_str(), &recorded));
  EXPECT_TRUE(recorded.known['C' - 'A']);
  EXPECT_EQ(recorded.identity['C' - 'A'].serial, disk.serial);
  EXPECT_STREQ(recorded.identity['C' - 'A'].label, disk.label);
  const int known = std::count(std::begin(recorded.known), std::end(recorded.known), true);
  EXPECT_EQ(known, 1);

  const std::string other = "C 0BADF00D ANOTHER\r\n";
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.vol"), other));
  ASSERT_EQ(Add("LETTER", "TXT"), 0);
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.vol")), other);
}

#ifndef _WIN32
// A batch keeps the drive types its first add asked, but only while the
// drive still answers: an add after the drive went is not on a fixed disk.
TEST_F(AddEntryTest, ABatchDoesNotTakeAGoneDriveForAFixedDisk) {
  const std::string host = testsupport::HostPath(filesFolder_);
  os::posix::MapDrive('F', host.c_str(), os::DriveType::kFixed);
  EntryBuffer first = MakeEntry("FIRST");
  ASSERT_EQ(AddEntry(nullptr, &first, "F:\\", 1), 0);
  os::posix::UnmapDrive('F');
  EntryBuffer second = MakeEntry("SECOND");
  ASSERT_EQ(AddEntry(nullptr, &second, "F:\\", 0), 0);
  std::map<std::string, uint8_t> classes;
  for (int32_t slot = 0; slot < GetEntryCount(); ++slot)
    classes[historyDatabase.NameTable()[slot].name] = historyDatabase.NameTable()[slot].locationClass;
  EXPECT_EQ(classes["FIRST"], kFixedDisk);
  EXPECT_EQ(classes["SECOND"], kNoKnownLocation);
}
#endif

}  // namespace
}  // namespace changes
