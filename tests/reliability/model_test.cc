// A model-checked operation fuzzer: seeded random sequences of adds (short
// and long names, duplicates, many directories), deletes, lookups, browsing,
// resequencings and reopens run against the real database and against a
// plain map of full name to extension and directory, compared after every
// step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "database/database.h"
#include "database/history_database.h"
#include "platform/os.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

struct Stored {
  std::string ext;
  std::string dir;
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
    for (const auto& item : model)
      expected.emplace(item.first, Seen{item.second.ext, item.second.dir + item.first});
    ASSERT_EQ(GetEntryCount(), static_cast<int32_t>(model.size()));
    ASSERT_EQ(ReadHistory(), expected);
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
  std::unique_ptr<testsupport::MessageRecorder> recorder_;
};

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
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CloseDatabase();
    std::string home = testsupport::MakeTempHome("model");
    ASSERT_EQ(OpenDatabase(home.c_str()), 0);
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::uniform_int_distribution<int> pick(0, 99);
    Model model;
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      int op = pick(random);
      std::string name = RandomName(&random, model);
      if (op < 45) {  // add, sometimes as part of a batch
        std::string dir = "D:\\DIR" + std::to_string(pick(random) % 30) + "\\";
        const char* ext = op % 3 == 0 ? "TXT" : (op % 3 == 1 ? "JPG" : "");
        EntryBuffer entry = Entry(name, ext);
        int batch = op < 10 ? 1 + pick(random) % 4 : 0;
        int32_t result = AddEntry(nullptr, &entry, dir.c_str(), batch);
        ASSERT_EQ(result, model.count(name) ? 1 : 0) << name;
        if (result == 0) model[name] = Stored{ext, dir};
        for (int b = batch; b > 0; --b) {  // the rest of the batch
          // Fresh names only: the table is sorted at the end of a batch, so
          // a duplicate test inside one is not exact.
          std::string more;
          do more = RandomName(&random, model);
          while (model.count(more));
          EntryBuffer next = Entry(more, "BAT");
          int32_t added = AddEntry(nullptr, &next, "D:\\BATCH\\", b - 1);
          ASSERT_EQ(added, model.count(more) ? 1 : 0) << more;
          if (added == 0) model[more] = Stored{"BAT", "D:\\BATCH\\"};
        }
      } else if (op < 60) {
        EntryBuffer entry = Entry(name);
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
  RecordProperty("steps", performed);
}

}  // namespace
}  // namespace reliability
