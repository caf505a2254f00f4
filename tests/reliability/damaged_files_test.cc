// Damaged histories, exhaustively on a small one: every file cut at every
// length, every bit of compfile.idx and of the first and last records
// flipped, stray counts and offsets at and past the end of their data. Each
// must open without a crash or a read outside its data (the sanitizers
// watch), a second open must find nothing more to repair, and an add made
// afterwards must leave every entry that was there as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "database/database.h"
#include "database/records.h"
#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/small_history_fixture.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

using testsupport::Int32Bytes;

class DamagedFilesTest : public SmallHistoryTest {
 protected:
  // Opens `files`, uses what opened, and checks what a second open finds.
  void Check(const DamageCase& damage) {
    SCOPED_TRACE(damage.what);
    WriteSnapshot(home_, damage.files);
    int32_t first = OpenDatabase(home_.c_str());
    History seen;
    if (first == 0) {
      seen = ReadHistory();
      EXPECT_EQ(static_cast<int32_t>(seen.size()), GetEntryCount());
      for (const auto& item : seen) {
        EntryBuffer entry = Entry(item.first);
        GetRecordIndex(&entry);
        char text[kDisplayTextSize];
        if (SeekEntry(&entry, text) != 0) PreviousEntry(&entry, text);
      }
    }
    CloseDatabase();
    Snapshot repaired = TakeSnapshot(home_);
    int32_t second = OpenDatabase(home_.c_str());
    EXPECT_EQ(second, first);
    if (second == 0) {
      EXPECT_EQ(ReadHistory(), seen);
    }
    CloseDatabase();
    EXPECT_EQ(TakeSnapshot(home_), repaired) << "the second open repaired again";
    EXPECT_TRUE(messages_->ids().empty());
    if (first != 0 || HasFailure()) return;

    // A new entry with a tail and a new directory takes nothing from the
    // others, and reads the same before and after a reopen.
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    EntryBuffer entry = Entry("NEWLYADDEDAFTERDAMAGE", "NEW");
    int32_t added = AddEntry(nullptr, &entry, "D:\\FRESH\\", 0);
    History during = ReadHistory();
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    History after = ReadHistory();
    CloseDatabase();
    EXPECT_EQ(after, during) << "the session showed what the files do not hold";
    if (added == 0) {
      auto fresh = after.find("NEWLYADDEDAFTERDAMAGE");
      ASSERT_NE(fresh, after.end());
      after.erase(fresh);
    }
    EXPECT_EQ(after, seen) << "an add changed the entries already there";
  }

  std::string home() const { return home_; }
};

TEST_F(DamagedFilesTest, TheUndamagedHistoryReadsAsAdded) {
  DamageCase intact{"intact", files_};
  Check(intact);
  ASSERT_EQ(base_.size(), 5u);
  EXPECT_EQ(base_.find("HOLIDAYPHOTOS")->second.path, "E:\\CD\\PICS\\HOLIDAYPHOTOS");
}

TEST_F(DamagedFilesTest, EveryFileCutAtEveryLength) {
  int cases = 0;
  for (const auto& file : files_) {
    for (size_t length = 0; length < file.second.size(); ++length) {
      DamageCase damage{file.first + " cut to " + std::to_string(length), files_};
      damage.files[file.first].resize(length);
      Check(damage);
      ++cases;
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("cases", cases);
}

TEST_F(DamagedFilesTest, EveryBitOfTheIndexAndOfTheFirstAndLastRecordsFlipped) {
  struct Region {
    const char* file;
    size_t start;
    size_t length;
  };
  const Region regions[] = {{"compfile.idx", 0, 4},
                            {"compfile.dat", 0, kHistoryRecordSize},
                            {"compfile.dat", 4 * kHistoryRecordSize, kHistoryRecordSize}};
  for (const Region& region : regions) {
    for (size_t byte = region.start; byte < region.start + region.length; ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        DamageCase damage{std::string(region.file) + " byte " + std::to_string(byte) + " bit " +
                              std::to_string(bit),
                          files_};
        damage.files[region.file][byte] ^= static_cast<char>(1 << bit);
        Check(damage);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(DamagedFilesTest, CountsAroundTheRecordsThere) {
  const int32_t n = 5;
  const int32_t counts[] = {0, 1, n - 1, n, n + 1, INT32_MAX, -1, INT32_MIN};
  for (int32_t count : counts) {
    DamageCase damage{"count " + std::to_string(count), files_};
    damage.files["compfile.idx"] = Int32Bytes(count);
    Check(damage);
  }
  // A count of more than the records, where compfile.mis is empty: the open
  // fails and must not write statistics for records that are not there.
  DamageCase emptyMis{"count 2^31-1 with an empty compfile.mis", files_};
  emptyMis.files["compfile.idx"] = Int32Bytes(INT32_MAX);
  emptyMis.files["compfile.mis"].clear();
  Check(emptyMis);
  EXPECT_LE(testsupport::ReadBytes(testsupport::PathIn(home(), "compfile.mis")).size(), 80u);
}

// Offsets of the first record (REPORT, no tail) and of HOLIDAYPHOTOS (record
// 1, the first tail) set at the end of their data, one past it, and to
// values only damage gives.
TEST_F(DamagedFilesTest, OffsetsAtAndBeyondTheEndOfTheirData) {
  const int32_t dirBytes = [&] {
    int32_t bytes = 0;
    for (char c : files_["compfile.dir"]) bytes += c == '\n' ? 1 : (c == '\r' ? 0 : 1);
    return bytes;
  }();
  const int32_t extendEnd = static_cast<int32_t>(files_["compfile.ext"].size());
  struct Field {
    const char* what;
    int32_t record;
    size_t at;  // byte of the field in the record
    int32_t end;
  };
  const Field fields[] = {{"dirOffset", 0, 26, dirBytes},
                          {"tailOffset", 1, 22, extendEnd},
                          {"dirOffset of a long name", 1, 26, dirBytes}};
  for (const Field& field : fields) {
    for (int32_t value : {field.end - 1, field.end, field.end + 1, -1, -2, INT32_MIN, INT32_MAX}) {
      DamageCase damage{std::string(field.what) + " " + std::to_string(value), files_};
      unsigned char bytes[4];
      EncodeInt32(value, bytes);
      damage.files["compfile.dat"].replace(field.record * kHistoryRecordSize + field.at, 4,
                                           reinterpret_cast<char*>(bytes), 4);
      Check(damage);
    }
  }
}

// Text damage of compfile.dir: a missing last line end, bare line feeds, a
// Ctrl-Z in the middle, a line longer than a path, NULs.
TEST_F(DamagedFilesTest, DirectoryTextDamage) {
  const std::string dir = files_["compfile.dir"];
  std::string bare = dir;
  for (size_t at; (at = bare.find('\r')) != std::string::npos;) bare.erase(at, 1);
  const std::pair<const char*, std::string> texts[] = {
      {"no final line end", dir.substr(0, dir.size() - 2)},
      {"bare line feeds", bare},
      {"Ctrl-Z after the first line",
       dir.substr(0, dir.find('\n') + 1) + "\x1A" + dir.substr(dir.find('\n') + 1)},
      {"a line of 600 characters first", std::string(600, 'Q') + "\r\n" + dir},
      {"NUL bytes inside a line", std::string("D:\\\0\0X\\\r\n", 9) + dir},
      {"only a Ctrl-Z", "\x1A"},
      {"only line ends", "\r\n\r\n\n"},
  };
  for (const auto& text : texts) {
    DamageCase damage{text.first, files_};
    damage.files["compfile.dir"] = text.second;
    Check(damage);
  }
}

}  // namespace
}  // namespace reliability
