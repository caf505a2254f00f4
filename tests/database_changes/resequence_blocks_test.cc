// The resequencing's first pass read whole into memory against the pass that
// reads record by record: the same files afterwards for histories of every
// shape, the same message and nothing rewritten when a call of the whole
// read fails, and the record-by-record files when the memory cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "database/resequence.h"
#include "tests/database_changes/history_fixture.h"

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using ::testing::ElementsAre;

// What one resequencing left: every file of the home and the messages shown.
struct Outcome {
  std::map<std::string, std::string> files;
  std::vector<int> messages;
  int32_t result = -1;
  bool markerLeft = false;
};

struct HistoryShape {
  const char* label;
  int32_t entries;
  int32_t damagedEvery;    // every n-th record gets a first byte of 0xC4 (0: none)
  int32_t statsShortBy;    // bytes cut from the end of compfile.mis after the open
  int32_t scratchRecords;  // stale records already in compfile.tmp and misfile.tmp
};

const HistoryShape kShapes[] = {
    {"just below one chunk (always record by record)", 511, 0, 0, 0},
    {"exactly one chunk", 512, 0, 0, 0},
    {"several chunks, the last one partial", 1300, 0, 0, 0},
    {"damaged records among them", 1300, 17, 0, 0},
    {"statistics file shorter than the count", 1300, 0, 16 * 40 + 5, 0},
    {"longer stale scratch files", 700, 0, 0, 2000},
};

class ResequenceBlocksTest : public HistoryTest {
 protected:
  void WriteShape(const HistoryShape& shape) {
    FreshHome(false, /*open=*/false);
    ASSERT_TRUE(WriteHistoryFiles(home_, MakeSyntheticHistory(shape.entries)));
    if (shape.damagedEvery > 0) {
      std::string data = testsupport::ReadBytes(File("compfile.dat"));
      for (int32_t i = 0; i < shape.entries; i += shape.damagedEvery)
        data[static_cast<size_t>(i) * kHistoryRecordSize] = '\xC4';
      ASSERT_TRUE(testsupport::WriteBytes(File("compfile.dat"), data));
    }
    if (shape.scratchRecords > 0) {
      ASSERT_TRUE(testsupport::WriteBytes(
          File("compfile.tmp"), std::string(shape.scratchRecords * kHistoryRecordSize, 'J')));
      ASSERT_TRUE(testsupport::WriteBytes(
          File("misfile.tmp"), std::string(shape.scratchRecords * kFileStatsRecordSize, 'J')));
    }
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    if (shape.statsShortBy > 0) {
      std::string stats = testsupport::ReadBytes(File("compfile.mis"));
      ASSERT_GT(stats.size(), static_cast<size_t>(shape.statsShortBy));
      // Rewritten shorter through a handle of its own: the database's stays open.
      std::error_code error;
      std::filesystem::resize_file(testsupport::HostPath(File("compfile.mis")),
                                   stats.size() - shape.statsShortBy, error);
      ASSERT_FALSE(error) << error.message();
    }
  }

  Outcome Run(FirstPassReads reads) {
    Outcome outcome;
    messages_.Clear();
    outcome.result = ResequenceDatabase(nullptr, home_.c_str(), reads);
    outcome.messages = messages_.ids();
    outcome.markerLeft = testsupport::Exists(File(kResequenceMarkerName));
    CloseDatabase();
    outcome.files = Snapshot();
    for (const char* scratch : {"compfile.tmp", "misfile.tmp"})
      outcome.files[scratch] = testsupport::ReadBytes(File(scratch));
    return outcome;
  }

  Outcome RunOnShape(const HistoryShape& shape, FirstPassReads reads) {
    WriteShape(shape);
    if (HasFatalFailure()) return Outcome();
    return Run(reads);
  }
};

TEST_F(ResequenceBlocksTest, BothWaysLeaveTheSameFiles) {
  for (const HistoryShape& shape : kShapes) {
    SCOPED_TRACE(shape.label);
    Outcome records = RunOnShape(shape, FirstPassReads::kRecordByRecord);
    Outcome whole = RunOnShape(shape, FirstPassReads::kWholeFiles);
    EXPECT_EQ(whole.result, 1);
    EXPECT_TRUE(whole.messages.empty());
    EXPECT_FALSE(whole.markerLeft);
    EXPECT_EQ(whole.messages, records.messages);
    EXPECT_EQ(whole.result, records.result);
    EXPECT_TRUE(whole.files == records.files) << "the files differ";
    // The files did change: the records are now in table order.
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    std::vector<TableSlot> table = Table();
    ASSERT_EQ(table.size(), static_cast<size_t>(shape.entries));
    for (size_t i = 0; i < table.size(); ++i)
      ASSERT_EQ(table[i].recordIndex, static_cast<int32_t>(i)) << table[i].name;
  }
}

struct InjectedFailure {
  const char* what;
  Kind kind;
  int call;  // the same call of the same operation on either way
  int message;
};

// For a history of several chunks read whole: the first seek and read are
// those of compfile.dat, the second ones those of compfile.mis, the first
// two writes those of the scratch files' first chunk; reading record by
// record, the calls of the first entry come in the same order.
const InjectedFailure kFailures[] = {
    {"positioning in compfile.dat", Kind::kSeek, 1, 12},
    {"reading compfile.dat", Kind::kRead, 1, 12},
    {"positioning in compfile.mis", Kind::kSeek, 2, 18},
    {"reading compfile.mis", Kind::kRead, 2, 18},
    {"writing compfile.tmp", Kind::kWrite, 1, 11},
    {"writing misfile.tmp", Kind::kWrite, 2, 19},
};

TEST_F(ResequenceBlocksTest, AFailedWholeReadIsReportedAsBeforeAndRewritesNothing) {
  const HistoryShape& shape = kShapes[2];
  for (const InjectedFailure& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    std::vector<int> messages[2];
    int index = 0;
    for (FirstPassReads reads : {FirstPassReads::kRecordByRecord, FirstPassReads::kWholeFiles}) {
      WriteShape(shape);
      ASSERT_FALSE(HasFatalFailure());
      const auto before = Snapshot();
      os::fault::Reset();
      os::fault::Arm(failure.kind, failure.call, Mode::kOnce);
      Outcome outcome = Run(reads);
      EXPECT_TRUE(os::fault::Triggered());
      os::fault::Reset();
      EXPECT_EQ(outcome.result, 1);
      EXPECT_FALSE(outcome.markerLeft);
      for (const auto& file : before) {
        EXPECT_EQ(outcome.files.at(file.first), file.second) << file.first << " was rewritten";
      }
      messages[index++] = outcome.messages;
    }
    EXPECT_THAT(messages[1], ElementsAre(failure.message));
    EXPECT_EQ(messages[1], messages[0]);
  }
}

TEST_F(ResequenceBlocksTest, WithoutTheMemoryTheRecordsAreReadOneByOne) {
  const HistoryShape& shape = kShapes[2];
  Outcome records = RunOnShape(shape, FirstPassReads::kRecordByRecord);
  WriteShape(shape);
  ASSERT_FALSE(HasFatalFailure());
  os::fault::Reset();
  os::fault::Arm(Kind::kAlloc, 1, Mode::kFromThenOn);
  Outcome fallback = Run(FirstPassReads::kWholeFiles);
  EXPECT_TRUE(os::fault::Triggered());
  const int reads = os::fault::CallCount(Kind::kRead);
  os::fault::Reset();
  EXPECT_TRUE(fallback.messages.empty());
  EXPECT_TRUE(fallback.files == records.files) << "the files differ";
  // Two reads per entry in the first pass, then the second pass's chunks.
  EXPECT_GE(reads, 2 * shape.entries);
}

}  // namespace
}  // namespace changes
