// The Mole's ways out and its limits: a stop request seen at each kind of
// checkpoint ends the thread with code 22 and keeps exactly the work done
// before it; a damaged record whose name a file shares is never rewritten;
// paths at the limits of the pass and of the walk are judged whole or
// passed over, never cut; a start with a home that does not fit is refused;
// and every allocation of a scan failing in turn leaves the history alone or
// as a whole scan leaves it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

namespace moletest {
namespace {

using testsupport::PathIn;

std::atomic<MoleCheckpoint> stopAt{MoleCheckpoint::kRecord};
std::atomic<bool> stopRequested{false};

// Asks for the stop exactly at the first checkpoint of the chosen kind, as a
// StopMole arriving at that moment would.
void RequestStopAtCheckpoint(MoleCheckpoint where) {
  if (where != stopAt.load() || stopRequested.exchange(true)) return;
  MoleState.store(2);
}

class MoleErrorPathsTest : public MoleTest {
 protected:
  // The record's directory as the drive list writes it, "" when it has none.
  std::string StoredDirectory(int32_t index) const {
    return DirectoryOf(RecordAt(index).dirOffset);
  }
};

TEST_F(MoleErrorPathsTest, AStopSeenAtEachCheckpointKeepsExactlyTheWorkBeforeIt) {
  struct Case {
    const char* what;
    MoleCheckpoint checkpoint;
    bool passDone;     // the missing file's directory cleared
    bool listStarted;  // drill.tmp created
    bool walkDone;     // the moved file relocated
  };
  const Case cases[] = {
      {"before the first record", MoleCheckpoint::kRecord, false, false, false},
      {"after the pass", MoleCheckpoint::kBeforeDriveScan, true, false, false},
      {"before the first drive", MoleCheckpoint::kDrive, true, true, false},
      {"at the first match of the walk", MoleCheckpoint::kWalkEntry, true, true, false},
      {"after the drive scan", MoleCheckpoint::kScanEnd, true, true, true},
  };
  const int32_t goneDirectory = history_.Directory(fixed_ + "\\GONE\\");
  const int32_t gone = history_.Record("GONE", "TXT", goneDirectory);
  const int32_t moved = history_.Record("MOVED", "TXT", 0);
  ASSERT_TRUE(history_.WriteTo(home_));
  const std::string files[] = {File("compfile.dat"), File("compfile.dir")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabase();
    ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "compfile.dat"), files[0]));
    ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "compfile.dir"), files[1]));
    os::RemoveFile(PathIn(home_, "drill.tmp").c_str());
    MakeFile(fixed_ + "\\ELSEWHERE\\moved.txt");
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    const std::string goneBefore = RecordBytes(gone);
    const std::string movedBefore = RecordBytes(moved);

    stopAt = c.checkpoint;
    stopRequested = false;
    SetMoleCheckpointObserver(RequestStopAtCheckpoint);
    ASSERT_TRUE(StartMole(home_.c_str()));
    uint32_t code = os::kStillActive;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (GetMoleExitCode(&code) && code == os::kStillActive &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(code, kMoleStopped);
    EXPECT_EQ(GetMoleState(), 2u) << "the state is left for StopMole to reset";
    StopMole();
    SetMoleCheckpointObserver(nullptr);
    EXPECT_EQ(GetMoleState(), 0u);

    if (c.passDone) {
      EXPECT_EQ(RecordAt(gone).dirOffset, 0);
    } else {
      EXPECT_EQ(RecordBytes(gone), goneBefore);
    }
    EXPECT_EQ(testsupport::Exists(PathIn(home_, "drill.tmp")), c.listStarted);
    if (c.walkDone) {
      EXPECT_EQ(StoredDirectory(moved), fixedListed_ + "\\ELSEWHERE\\");
      EXPECT_EQ(ClassOf("MOVED"), 1);
    } else {
      EXPECT_EQ(RecordBytes(moved), movedBefore);
    }
  }
}

// A damaged record is listed as "BADREC"; a file of that name with the
// extension its bytes hold must not make the walk write a directory into it.
TEST_F(MoleErrorPathsTest, ADamagedRecordWhoseNameAFileSharesIsNeverRewritten) {
  HistoryRecord damaged{};
  std::strcpy(damaged.name,
              "\x80"
              "AMAGED");
  std::strcpy(damaged.ext, "TXT");
  std::strcpy(damaged.date, "01/02/03");
  unsigned char bytes[kHistoryRecordSize];
  EncodeHistoryRecord(damaged, bytes);
  const int32_t index = history_.RawRecord(bytes);
  const int32_t other = history_.Record("BADRECS", "TXT", 0);
  MakeFile(fixed_ + "\\FOUND\\badrec.txt");
  MakeFile(fixed_ + "\\FOUND\\badrecs.txt");
  OpenHistory();
  ASSERT_EQ(ClassOf("BADREC"), 0);
  const std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
  // The walk did reach the folder: the record beside it was relocated there.
  EXPECT_EQ(StoredDirectory(other), fixedListed_ + "\\FOUND\\");
}

// The pass builds directory + full name + "." + extension in a buffer of 264
// bytes. A path that fits (263 characters) is judged: the file is missing
// from a fixed drive, so the directory goes. One that does not fit, at the
// extension or at the dot, is passed over with its directory kept.
TEST_F(MoleErrorPathsTest, PathsAtTheLimitOfThePassAreJudgedWholeOrPassedOver) {
  struct Case {
    const char* what;
    size_t directoryLength;  // with its drive and both backslashes
    bool judged;
  };
  const Case cases[] = {
      {"a path of 263 characters", 255, true},
      {"the extension does not fit", 256, false},
      {"the dot does not fit", 259, false},
  };
  std::vector<int32_t> records;
  for (const Case& c : cases) {
    const std::string directory =
        fixed_ + "\\" + std::string(c.directoryLength - fixed_.size() - 2, 'P') + "\\";
    ASSERT_EQ(directory.size(), c.directoryLength);
    const std::string name = "NAM" + std::to_string(records.size());  // four characters
    records.push_back(history_.Record(name, "TXT", history_.Directory(directory)));
  }
  OpenHistory();
  std::vector<std::string> before;
  for (int32_t index : records) before.push_back(RecordBytes(index));
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].judged) {
      EXPECT_EQ(RecordAt(records[i]).dirOffset, 0);
    } else {
      EXPECT_EQ(RecordBytes(records[i]), before[i]);
    }
  }
}

#ifndef _WIN32
// The walk enters directories of up to 259 characters, but a relocation
// stores the directory with a backslash more, and a compfile.dir line holds
// 259: a file in a directory of 258 characters is relocated there, one in a
// directory of 259 is passed over. (Wine's ANSI file calls stop at 260
// characters, so this runs on the POSIX backend only.)
TEST_F(MoleErrorPathsTest, ARelocationIntoADirectoryOneCharacterTooLongIsPassedOver) {
  const std::string fits = "\\" + std::string(255, 'A');  // 258 with "D:"
  const std::string tooLong = "\\" + std::string(100, 'B') + "\\" + std::string(155, 'C');
  ASSERT_EQ(fixed_.size() + fits.size(), 258u);
  ASSERT_EQ(fixed_.size() + tooLong.size(), 259u);
  MakeFile(fixed_ + fits + "\\near.txt");
  MakeFile(fixed_ + tooLong + "\\far.txt");
  const int32_t near = history_.Record("NEAR", "TXT", 0);
  const int32_t far = history_.Record("FAR", "TXT", 0);
  OpenHistory();
  const std::string farBefore = RecordBytes(far);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(StoredDirectory(near), fixedListed_ + fits + "\\");
  EXPECT_EQ(RecordBytes(far), farBefore);
  for (const std::string& line : DirectoryLines()) EXPECT_LE(line.size(), 259u);
}
#endif

TEST_F(MoleErrorPathsTest, AHomeThatDoesNotFitIsRefusedOrEndsTheScanUntouched) {
  const int32_t goneDirectory = history_.Directory(fixed_ + "\\GONE\\");
  const int32_t gone = history_.Record("GONE", "TXT", goneDirectory);
  OpenHistory();
  const std::string before = RecordBytes(gone);

  EXPECT_FALSE(StartMole(nullptr));
  EXPECT_FALSE(StartMole(std::string(os::kMaxPath, 'H').c_str()));
  EXPECT_EQ(GetMoleState(), 0u);

  // 259 characters fit the argument block, but not with "\compfile.dat":
  // the thread runs and ends without opening anything.
  const std::string longHome = "C:\\" + std::string(os::kMaxPath - 4, 'H');
  ASSERT_EQ(longHome.size(), static_cast<size_t>(os::kMaxPath - 1));
  ASSERT_TRUE(StartMole(longHome.c_str()));
  EXPECT_TRUE(WaitForState(0));
  StopMole();
  uint32_t code = 999;
  EXPECT_TRUE(GetMoleExitCode(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(RecordBytes(gone), before);
}

// A compfile.dir line of nearly eight paths comes back in eight pieces, each with
// its NUL: more than the file's size, so the Mole's copy must grow while it
// is read. Whichever allocation fails, the scan either ends before judging
// anything or does all that a whole scan does.
TEST_F(MoleErrorPathsTest, EveryAllocationOfTheScanFailingInTurnLeavesTheHistoryAloneOrWhole) {
  const std::string longLine = fixed_ + "\\" + std::string(8 * 259 - 13, 'L');
  history_.DirectoryText(longLine + "\r\n" + fixed_ + "\\GONE\\\r\n");
  const int32_t goneDirectory = static_cast<int32_t>(longLine.size()) + 8;  // eight NULs
  const int32_t gone = history_.Record("GONE", "TXT", goneDirectory);
  const int32_t moved = history_.Record("MOVED", "TXT", 0);
  ASSERT_TRUE(history_.WriteTo(home_));
  const std::string data = File("compfile.dat");
  const std::string dir = File("compfile.dir");
  MakeFile(fixed_ + "\\ELSEWHERE\\moved.txt");
  const std::string goneBefore = data.substr(gone * kHistoryRecordSize, kHistoryRecordSize);

  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  ASSERT_EQ(DirectoryOf(goneDirectory), fixed_ + "\\GONE\\");
  os::fault::Reset();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  const int allocations = os::fault::CallCount(os::fault::Kind::kAlloc);
  ASSERT_EQ(RecordAt(gone).dirOffset, 0);
  const std::string relocatedTo = StoredDirectory(moved);
  ASSERT_EQ(relocatedTo, fixedListed_ + "\\ELSEWHERE\\");
  // The drive table, the directory copy and its growth.
  ASSERT_GE(allocations, 3);

  testsupport::MessageRecorder messages;
  for (int call = 1; call <= allocations; ++call) {
    SCOPED_TRACE("allocation " + std::to_string(call));
    CloseDatabase();
    ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "compfile.dat"), data));
    ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "compfile.dir"), dir));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    os::fault::Reset();
    os::fault::Arm(os::fault::Kind::kAlloc, call, os::fault::Mode::kOnce);
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_TRUE(os::fault::Triggered());
    os::fault::Reset();
    EXPECT_TRUE(messages.ids().empty());
    const bool judged = RecordBytes(gone) != goneBefore;
    if (judged) {
      EXPECT_EQ(RecordAt(gone).dirOffset, 0);
    }
    const std::string movedTo = StoredDirectory(moved);
    // A failed interning passes the relocation over.
    if (!movedTo.empty()) {
      EXPECT_EQ(movedTo, relocatedTo);
    }
    if (!judged) {
      EXPECT_TRUE(movedTo.empty()) << "a scan that judged nothing walked";
    }
    for (const std::string& line : DirectoryLines()) EXPECT_LE(line.size(), 259u);
  }
}

}  // namespace
}  // namespace moletest
