// A model-checked operation fuzzer: seeded random sequences of adds (short
// and long names, duplicates, many directories), deletes, lookups, browsing,
// resequencings and reopens run against the real database and against a
// plain map of full name to extension, directory, date and file statistics,
// compared after every step. Each sequence starts from a history of more
// than a block of records and deletes among its first ones often, so the
// deletions that move records in journalled blocks are among the steps.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "database/database.h"
#include "database/delete_journal.h"
#include "database/history_database.h"
#include "platform/os.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

// The records a sequence starts from; deleting one of the first
// kBlockDeletable of them leaves more than a block of records to move.
constexpr int kBlockDeletable = 64;
constexpr int kFirstRecords = kDeleteBlockRecords + kBlockDeletable;

struct Stored {
  std::string ext;
  std::string dir;
  std::string date;
  uint32_t size = 0;         // of the file made before the add; 0 without one
  int32_t creationDate = 0;  // as read back after the add (the file system's clock)
};
using Model = std::map<std::string, Stored>;

class ModelTest : public moletest::MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    recorder_ = std::make_unique<testsupport::MessageRecorder>();
  }
  void TearDown() override {
    recorder_.reset();
    MoleTest::TearDown();
  }

  // The whole table against the model, and the name order between neighbours.
  void Compare(const Model& model) {
    History expected;
    for (const auto& item : model) expected.emplace(item.first, Expected(item.first, item.second));
    ASSERT_EQ(GetEntryCount(), static_cast<int32_t>(model.size()));
    const History seen = ReadHistory();
    ASSERT_TRUE(seen == expected) << Differences(expected, seen);
    std::vector<std::string> names = BrowseNames();
    for (size_t i = 1; i < names.size(); ++i) {
      const std::string& a = names[i - 1];
      const std::string& b = names[i];
      int r = os::CompareNames(a.substr(0, 8).c_str(), b.substr(0, 8).c_str());
      bool inOrder =
          r < 0 ||
          (r == 0 &&
           (a.size() <= 8 ||
            (b.size() > 8 && os::CompareNames(a.substr(8).c_str(), b.substr(8).c_str()) <= 0)));
      ASSERT_TRUE(inOrder) << a << " before " << b;
    }
  }
  static Seen Expected(const std::string& name, const Stored& stored) {
    Seen seen;
    seen.ext = stored.ext;
    seen.path = stored.dir + name;
    seen.date = stored.date;
    seen.directory = stored.dir;
    seen.tail = name.size() > 8 ? name.substr(8) : "";
    seen.stats.fileSize = stored.size;
    seen.stats.creationDate = stored.creationDate;
    return seen;
  }
  // Adds `name` as the model expects it; a file of `size` bytes (none with
  // 0) is made first, so the entry has statistics of its own.
  int32_t Add(Model* model, const std::string& name, const Stored& wanted, uint32_t size,
              int32_t remaining) {
    Stored stored = wanted;
    stored.size = size;
    if (size > 0) MakeFile(stored.dir + name + "." + stored.ext, std::string(size, 'm'));
    EntryBuffer entry = Entry(name, stored.ext.c_str());
    std::snprintf(entry.date, sizeof entry.date, "%s", stored.date.c_str());
    const int32_t result = AddEntry(nullptr, &entry, stored.dir.c_str(), remaining);
    if (result != 0) return result;
    if (size > 0) {
      const Seen seen = ReadSeen(name);
      EXPECT_NE(seen.stats.creationDate, 0) << name;
      stored.creationDate = seen.stats.creationDate;
    }
    (*model)[name] = stored;
    return result;
  }
  std::unique_ptr<testsupport::MessageRecorder> recorder_;
};

std::string DateOf(int step) {
  char date[9];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", 1 + step % 12, 1 + step % 28, step % 100);
  return date;
}

// Files are made for names short enough that the path fits, with an
// extension (a name ending in a dot is not one Win32 can make).
uint32_t SizeFor(const std::string& name, const char* ext, int step) {
  return name.size() <= 40 && ext[0] != '\0' ? static_cast<uint32_t>(1 + step % 97) : 0;
}

std::string RandomName(std::mt19937* random, const Model& model) {
  // Names that collide on their first eight characters are the hard ones.
  static const char* const stems[] = {"ABCDEFGH", "REPORT", "A",        "HOLIDAYS",
                                      "ZEBRA-ST", "O'NEIL", "MINUTES2", "X-"};
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-'_";
  std::uniform_int_distribution<int> pick(0, 99);
  int roll = pick(*random);
  if (roll < 15 && !model.empty()) {  // a duplicate
    auto it = model.begin();
    std::advance(it, pick(*random) % model.size());
    return it->first;
  }
  std::string name = stems[pick(*random) % 8];
  int extra = roll < 40 ? 0 : (roll < 90 ? pick(*random) % 12 : 180 + pick(*random) % 48);
  for (int i = 0; i < extra; ++i) name += alphabet[pick(*random) % (sizeof alphabet - 1)];
  if (name.size() > 255) name.resize(255);
  return name;
}

TEST_F(ModelTest, RandomSequencesAgreeWithAPlainMap) {
  const int seeds = 6 * Scale();
  const int steps = 150 * Scale();
  int performed = 0;
  int blockDeletions = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CloseDatabase();
    std::string home = testsupport::MakeTempHome("model");
    ASSERT_EQ(OpenDatabase(home.c_str()), 0);
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::uniform_int_distribution<int> pick(0, 99);
    Model model;
    // The first records, in the order added, one batch from one folder
    // whose files are all there before it.
    std::vector<std::string> first;
    for (int i = 0; i < kFirstRecords; ++i) {
      first.push_back("FIRST" + std::to_string(i));
      MakeFile("D:\\FIRST\\" + first.back() + ".DAT", std::string(1 + i % 251, 'f'));
    }
    for (int i = 0; i < kFirstRecords; ++i) {
      ASSERT_EQ(Add(&model, first[i], Stored{"DAT", "D:\\FIRST\\", DateOf(i)}, 1 + i % 251,
                    kFirstRecords - 1 - i),
                0);
    }
    Compare(model);
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      int op = pick(random);
      std::string name = RandomName(&random, model);
      if (op < 45) {  // add, sometimes as part of a batch
        std::string dir = "D:\\DIR" + std::to_string(pick(random) % 30) + "\\";
        const char* ext = op % 3 == 0 ? "TXT" : (op % 3 == 1 ? "JPG" : "");
        int batch = op < 10 ? 1 + pick(random) % 4 : 0;
        const bool known = model.count(name) > 0;
        int32_t result = Add(&model, name, Stored{ext, dir, DateOf(step)},
                             known ? 0 : SizeFor(name, ext, step), batch);
        ASSERT_EQ(result, known ? 1 : 0) << name;
        for (int b = batch; b > 0; --b) {  // the rest of the batch
          // Fresh names only: the table is sorted at the end of a batch, so
          // a duplicate test inside one is not exact.
          std::string more;
          do more = RandomName(&random, model);
          while (model.count(more));
          int32_t added = Add(&model, more, Stored{"BAT", "D:\\BATCH\\", DateOf(step + b)},
                              SizeFor(more, "BAT", step + b), b - 1);
          ASSERT_EQ(added, 0) << more;
        }
      } else if (op < 60) {
        // Half the deletions take one of the first records.
        if (op % 2 == 0) name = first[static_cast<size_t>(pick(random) % kBlockDeletable)];
        EntryBuffer entry = Entry(name);
        if (GetRecordIndex(&entry) == 0 &&
            GetEntryCount() - 1 - entry.recordIndex >= kDeleteBlockRecords) {
          ++blockDeletions;
        }
        entry = Entry(name);
        int32_t result = DeleteEntry(nullptr, &entry);
        ASSERT_EQ(result, model.count(name) ? 0 : 1) << name;
        model.erase(name);
      } else if (op < 80) {
        EntryBuffer entry = Entry(name);
        ASSERT_EQ(GetRecordIndex(&entry), model.count(name) ? 0 : -1) << name;
        char text[kDisplayTextSize];
        int32_t seek = SeekEntry(&entry, text);
        ASSERT_EQ(seek, model.empty() ? 0 : (model.count(name) ? 1 : -1)) << name;
        if (seek == 1) {
          ASSERT_EQ(std::string(text), name);
        }
      } else if (op < 88) {
        ResequenceDatabase(nullptr, home.c_str());
        CloseDatabase();
        ASSERT_EQ(OpenDatabase(home.c_str()), 0);
        // Resequenced, every record sits at its place in the table.
        for (int32_t slot = 0; slot < GetEntryCount(); ++slot)
          ASSERT_EQ(historyDatabase.NameTable()[slot].recordIndex, slot);
      } else {
        CloseDatabase();
        ASSERT_EQ(OpenDatabase(home.c_str()), 0);
      }
      Compare(model);
      ASSERT_TRUE(recorder_->ids().empty()) << "message " << recorder_->ids()[0];
      ++performed;
    }
  }
  EXPECT_GT(blockDeletions, 0) << "no deletion moved its records in blocks";
  RecordProperty("steps", performed);
  RecordProperty("block_deletions", blockDeletions);
}

}  // namespace
}  // namespace reliability
