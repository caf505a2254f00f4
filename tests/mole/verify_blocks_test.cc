// The verification pass reading a block of records per read against the
// pass reading one record per read: over a history of more than two blocks
// with damaged records, missing files, long names and a drive that is not
// fixed, both leave the same compfile.dat and the same classes, whether the
// pass is stopped part-way, runs to the end, or meets the end of the file
// early.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "mole/mole_scan.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

namespace moletest {
namespace {

constexpr int32_t kRecords = 1400;  // two blocks of 512 and a partial third

struct BlockCase {
  const char* label;
  int stopBeforeRecord;  // the pass is stopped before this record (-1: never)
  int32_t fileBytes;     // compfile.dat cut to this size after the open (-1: whole)
};

const BlockCase kBlockCases[] = {
    {"stop in the middle of the second block", 512 + 200, -1},
    {"stop before the first record of the second block", 512, -1},
    {"stop before the last record of the first block", 511, -1},
    {"no stop: the pass runs to the end", -1, -1},
    {"short last record", -1, kRecords * 30 - 10},
    {"a block that comes short in the middle", -1, 700 * 30 + 12},
    {"a block that reads no bytes", -1, 1024 * 30},
};

std::atomic<int> checkpointsSeen{0};
std::atomic<int> stopBefore{-1};

// Asks for the stop at the checkpoint before record `stopBefore`.
void StopAtRecord(MoleCheckpoint where) {
  if (where != MoleCheckpoint::kRecord) return;
  if (checkpointsSeen++ == stopBefore.load()) MoleState = 2;
}

struct PassResult {
  ScanStep step = ScanStep::kGoOn;
  int checkpoints = 0;
  std::string data;
  std::vector<uint8_t> classes;
};

class VerifyBlocksTest : public MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    if (HasFatalFailure()) return;
    const int32_t docs = history_.Directory(fixed_ + "\\DOCS\\");
    const int32_t more = history_.Directory(fixed_ + "\\MORE\\");
    const int32_t disc = history_.Directory(notFixed_ + "\\DISC\\");
    for (int32_t i = 0; i < kRecords; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 6 == 0 ? "R%04dLONGNAME" : "R%04d", i);
      names_.push_back(name);
      const int32_t directory = i % 13 == 0 ? disc : i % 2 ? docs : more;
      const std::string folder = directory == disc ? "\\DISC\\" : i % 2 ? "\\DOCS\\" : "\\MORE\\";
      if (i % 11 == 3) {
        unsigned char bytes[kHistoryRecordSize];
        HistoryRecord record{};
        std::snprintf(record.name, sizeof record.name, "R%04d", i);
        std::snprintf(record.ext, sizeof record.ext, "TXT");
        record.dirOffset = directory;
        EncodeHistoryRecord(record, bytes);
        bytes[0] = 0xC4;  // damaged: never searched for nor rewritten
        history_.RawRecord(bytes);
        continue;
      }
      history_.Record(name, "TXT", directory);
      // Every seventh file is missing; those on the disc are all missing.
      if (i % 7 != 0 && directory != disc) MakeFile(fixed_ + folder + name + ".TXT");
    }
  }

  void TearDown() override {
    MoleState = 0;
    MoleTest::TearDown();
  }

  PassResult Run(const BlockCase& c, RecordReads reads) {
    PassResult result;
    OpenHistory();
    if (HasFatalFailure()) return result;
    if (c.fileBytes >= 0) {
      std::error_code error;
      std::filesystem::resize_file(
          testsupport::HostPath(testsupport::PathIn(home_, "compfile.dat")),
          static_cast<uintmax_t>(c.fileBytes), error);
      EXPECT_FALSE(error) << error.message();
    }
    checkpointsSeen = 0;
    stopBefore = c.stopBeforeRecord;
    SetMoleCheckpointObserver(StopAtRecord);
    result.step = VerifyStoredLocations(home_.c_str(), reads);
    SetMoleCheckpointObserver(nullptr);
    MoleState = 0;
    result.checkpoints = checkpointsSeen;
    result.data = File("compfile.dat");
    for (const std::string& name : names_) result.classes.push_back(ClassOf(name));
    CloseDatabase();
    return result;
  }

  std::vector<std::string> names_;
};

TEST_F(VerifyBlocksTest, BlocksAndSingleRecordsLeaveTheSameFilesAndClasses) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.label);
    PassResult single = Run(c, RecordReads::kOneAtATime);
    PassResult blocks = Run(c, RecordReads::kInBlocks);
    ASSERT_FALSE(HasFatalFailure());
    const bool stops = c.stopBeforeRecord >= 0;
    EXPECT_EQ(blocks.step, stops ? ScanStep::kStopped : ScanStep::kGoOn);
    EXPECT_EQ(blocks.step, single.step);
    EXPECT_EQ(blocks.checkpoints, single.checkpoints);
    EXPECT_TRUE(blocks.data == single.data) << "compfile.dat differs";
    EXPECT_EQ(blocks.classes, single.classes);

    // What the pass did: the records it reached and whose files are missing
    // from the fixed drive are cleared, the others left alone.
    const int32_t wholeRecords = c.fileBytes >= 0 ? c.fileBytes / 30 : kRecords;
    const int32_t reached = stops ? c.stopBeforeRecord : wholeRecords;
    EXPECT_EQ(blocks.checkpoints,
              stops ? c.stopBeforeRecord + 1 : std::min(wholeRecords + 1, kRecords));
    int cleared = 0;
    for (int32_t i = 0; i < wholeRecords; ++i) {
      HistoryRecord record{};
      DecodeHistoryRecord(
          reinterpret_cast<const unsigned char*>(blocks.data.data()) + i * kHistoryRecordSize,
          &record);
      const bool onFixed = i % 13 != 0;
      const bool shouldClear = i < reached && i % 11 != 3 && onFixed && i % 7 == 0;
      EXPECT_EQ(record.dirOffset == 0, shouldClear) << "record " << i;
      if (shouldClear) ++cleared;
    }
    EXPECT_GT(cleared, 0);
  }
}

}  // namespace
}  // namespace moletest
