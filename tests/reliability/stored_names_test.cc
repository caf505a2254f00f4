// Names at the edges of what the stored format can hold: a first byte with
// its high bit set (the mark of a damaged record) and a tail offset at the
// very end of compfile.ext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/records.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class StoredNamesTest : public moletest::MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    messages_ = std::make_unique<testsupport::MessageRecorder>();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  void TearDown() override {
    CloseDatabase();
    messages_.reset();
    MoleTest::TearDown();
  }
  std::unique_ptr<testsupport::MessageRecorder> messages_;
};

// Stored, such a name would read back as "BADREC" and never be found: the
// add must fail visibly and write nothing, and the history stay as it was.
// An empty name (a file such as ".profile") has its own message.
TEST_F(StoredNamesTest, ANameThatWouldReadBackAsADamagedRecordIsRefused) {
  EntryBuffer kept = Entry("KEPTNAMEWITHTAIL");
  ASSERT_EQ(AddEntry(nullptr, &kept, "D:\\DOCS\\", 0), 0);
  const History before = ReadHistory();
  const Snapshot files = TakeSnapshot(home_);
  const struct {
    const char* name;
    int message;
  } cases[] = {
      {"\xE9"
       "A-29Y'AD",
       22},             // the fuzzer's: a tail, a hyphen and an apostrophe
      {"\xC9LAN", 22},  // short
      {"\x80", 22},     // one byte
      {"\xFFLONGERNAMEWITHATAIL", 22},
      {"", 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    messages_->Clear();
    EntryBuffer entry = Entry(c.name);
    EXPECT_EQ(AddEntry(nullptr, &entry, "D:\\NEWDIR\\", 0), 2);
    EXPECT_THAT(messages_->ids(), ElementsAre(c.message));
    EXPECT_EQ(GetEntryCount(), 1);
    EXPECT_EQ(TakeSnapshot(home_), files);
    EXPECT_EQ(ReadHistory(), before);
  }
  // The same bytes after the first character are stored and found.
  messages_->Clear();
  EntryBuffer later = Entry("A\xE9-29Y'AD");
  ASSERT_EQ(AddEntry(nullptr, &later, "D:\\DOCS\\", 0), 0);
  EXPECT_EQ(GetRecordIndex(&later), 0);
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EntryBuffer again = Entry("A\xE9-29Y'AD");
  EXPECT_EQ(GetRecordIndex(&again), 0);
  EXPECT_TRUE(messages_->ids().empty());
}

// Different names that the platform comparison calls equal: each is its
// own entry, found right after its add and after a reopen.
TEST_F(StoredNamesTest, NamesTheComparisonCallsEqualAreEachFound) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a soft hyphen weighs nothing",
       {"AB",
        "A\xAD"
        "B",
        "A\xAD\xAD"
        "B",
        "ZZ", "AA",
        "A\xAD\xAD\xAD"
        "B"}},
      {"a circumflex and a modifier circumflex", {"A^", "A\x88", "A"}},
      {"in the tail",
       {"ABCDEFGHXY",
        "ABCDEFGHX\xAD"
        "Y",
        "ABCDEFGHXZ"}},
      {"in the first eight, with tails",
       {"ABCDEF\xAD"
        "GHIJ",
        "ABCDEFGHIJ", "ABCDEFGH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabase();
    WriteSnapshot(home_, Snapshot{{"compfile.dat", ""},
                                  {"compfile.idx", ""},
                                  {"compfile.ext", ""},
                                  {"compfile.dir", ""},
                                  {"compfile.mis", ""}});
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    for (const std::string& name : c.names) {
      SCOPED_TRACE(testing::PrintToString(name));
      EntryBuffer entry = Entry(name);
      ASSERT_EQ(AddEntry(nullptr, &entry, "D:\\DOCS\\", 0), 0);
      EntryBuffer probe = Entry(name);
      EXPECT_EQ(GetRecordIndex(&probe), 0);
    }
    for (int pass = 0; pass < 2; ++pass) {
      std::set<int32_t> records;
      for (const std::string& name : c.names) {
        SCOPED_TRACE(testing::PrintToString(name) + (pass ? " after a reopen" : ""));
        EntryBuffer probe = Entry(name);
        ASSERT_EQ(GetRecordIndex(&probe), 0);
        EXPECT_TRUE(records.insert(probe.recordIndex).second) << "found another entry";
        EntryBuffer again = Entry(name);
        EXPECT_EQ(AddEntry(nullptr, &again, "D:\\DOCS\\", 0), 1);
      }
      CloseDatabase();
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    }
    EXPECT_EQ(GetEntryCount(), static_cast<int32_t>(c.names.size()));
  }
  EXPECT_TRUE(messages_->ids().empty());
}

// A tailOffset equal to the length of compfile.ext designates no tail bytes
// yet, and a last tail cut before its NUL runs to the end of the file: the
// next tail appended must not become (part of) that entry's tail.
TEST_F(StoredNamesTest, ATailAtTheEndOfTheExtendFileKeepsWhatItHeld) {
  struct Case {
    const char* what;
    std::string extend;  // compfile.ext
    int32_t tailOffset;  // as stored
    const char* shown;   // the entry's full name
  };
  const Case cases[] = {
      {"an empty compfile.ext, tail at offset 0", "", -1, "ATENDNAM"},
      {"after one tail", std::string("TAIL\0", 5), 5, "ATENDNAM"},
      {"a last tail without its NUL", "TAI", -1, "ATENDNAMTAI"},
      {"a later tail without its NUL", std::string("TAIL\0CUT", 8), 5, "ATENDNAMCUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabase();
    HistoryRecord record{};
    std::strcpy(record.name, "ATENDNAM");
    std::strcpy(record.ext, "TXT");
    std::strcpy(record.date, "07/04/26");
    record.tailOffset = c.tailOffset;
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    unsigned char count[4];
    EncodeInt32(1, count);
    Snapshot files;
    files["compfile.dat"].assign(reinterpret_cast<char*>(bytes), sizeof bytes);
    files["compfile.idx"].assign(reinterpret_cast<char*>(count), sizeof count);
    files["compfile.ext"] = c.extend;
    files["compfile.dir"] = "";
    files["compfile.mis"] = std::string(kFileStatsRecordSize, '\0');
    WriteSnapshot(home_, files);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    EXPECT_THAT(BrowseNames(), ElementsAre(c.shown));
    EntryBuffer entry = Entry("ATENDNAMAFTERWARDS");
    ASSERT_EQ(AddEntry(nullptr, &entry, "D:\\DOCS\\", 0), 0);
    EXPECT_THAT(BrowseNames(), UnorderedElementsAre(c.shown, "ATENDNAMAFTERWARDS"));
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    EXPECT_THAT(BrowseNames(), UnorderedElementsAre(c.shown, "ATENDNAMAFTERWARDS"));
    EntryBuffer found = Entry("ATENDNAMAFTERWARDS");
    EXPECT_EQ(GetRecordIndex(&found), 0);
    EXPECT_EQ(found.recordIndex, 1);
  }
  EXPECT_TRUE(messages_->ids().empty());
}

}  // namespace
}  // namespace reliability
