// The Mole thread and its stop protocol: the state word, the exit codes, and
// stops at the first moment, during the verification pass and deep in a walk.
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace moletest {
namespace {

using namespace std::chrono_literals;
using testsupport::PathIn;

// Where the checkpoint observer holds the Mole, and what it has seen.
struct HoldPoint {
  std::atomic<MoleCheckpoint> kind{MoleCheckpoint::kRecord};
  std::atomic<int> drivesBeforeCounting{0};  // kDrive checkpoints to pass first
  std::atomic<int> holdAt{0};                // the n-th checkpoint of `kind`
  std::atomic<int> drivesSeen{0};
  std::atomic<int> seen{0};
  std::atomic<bool> reached{false};
  std::atomic<bool> release{false};
};
HoldPoint hold;

void ResetHold(MoleCheckpoint kind, int holdAt, int drivesBeforeCounting = 0) {
  hold.kind = kind;
  hold.holdAt = holdAt;
  hold.drivesBeforeCounting = drivesBeforeCounting;
  hold.drivesSeen = 0;
  hold.seen = 0;
  hold.reached = false;
  hold.release = false;
}

// Holds the Mole thread at the chosen checkpoint until the test releases it
// (or 30 s pass, so that a broken test cannot hang).
void HoldingObserver(MoleCheckpoint where) {
  if (where == MoleCheckpoint::kDrive) ++hold.drivesSeen;
  if (where != hold.kind.load() || hold.drivesSeen < hold.drivesBeforeCounting) return;
  if (++hold.seen != hold.holdAt) return;
  hold.reached = true;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!hold.release && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
}

bool WaitFor(const std::atomic<bool>& flag) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!flag) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

uint32_t ExitCode() {
  uint32_t code = 999;
  EXPECT_TRUE(GetMoleExitCode(&code));
  return code;
}

class MoleThreadTest : public MoleTest {
 protected:
  // One record whose file is missing from the fixed drive: the pass clears
  // its directory, so an untouched record shows that the pass did not run.
  int32_t AddMissingRecord(const std::string& name) {
    int32_t gone = history_.Directory(fixed_ + "\\GONE\\");
    return history_.Record(name, "TXT", gone);
  }
};

TEST_F(MoleThreadTest, EmptyHistoryGoesActiveThenIdleWithExitCodeZero) {
  OpenHistory();
  // The thread counts the records under the database mutex, so holding it
  // keeps the Mole in its first steps.
  GetDatabaseMutex()->Lock();
  ASSERT_TRUE(StartMole(home_.c_str()));
  EXPECT_EQ(GetMoleState(), 1u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(GetMoleState(), 1u);
  EXPECT_EQ(ExitCode(), os::kStillActive);
  GetDatabaseMutex()->Unlock();
  EXPECT_TRUE(WaitForState(0));
  StopMole();
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, "drill.tmp")));
}

TEST_F(MoleThreadTest, SecondStartWhileActiveIsRefused) {
  OpenHistory();
  GetDatabaseMutex()->Lock();
  ASSERT_TRUE(StartMole(home_.c_str()));
  EXPECT_FALSE(StartMole(home_.c_str()));
  GetDatabaseMutex()->Unlock();
  EXPECT_TRUE(WaitForState(0));
  StopMole();
  EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(MoleThreadTest, StopMoleWhenIdleChangesNothing) {
  int32_t index = AddMissingRecord("IDLE");
  OpenHistory();
  std::string before = RecordBytes(index);
  auto start = std::chrono::steady_clock::now();
  StopMole();
  StopMole();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(GetMoleState(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
}

TEST_F(MoleThreadTest, StopAtTheFirstMomentWaitsForTheThread) {
  int32_t index = AddMissingRecord("EARLY");
  OpenHistory();
  std::string before = RecordBytes(index);
  GetDatabaseMutex()->Lock();
  ASSERT_TRUE(StartMole(home_.c_str()));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopMole();
    stopped = true;
  });
  EXPECT_TRUE(WaitForState(2, 10));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped.load()) << "StopMole returned while the thread was still running";
  EXPECT_EQ(GetMoleState(), 2u);
  EXPECT_EQ(ExitCode(), os::kStillActive);
  GetDatabaseMutex()->Unlock();
  stopper.join();
  EXPECT_EQ(ExitCode(), kMoleStopped);
  EXPECT_EQ(GetMoleState(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
  // The stop came before the pass: nothing is left to close under it.
  CloseDatabase();
  StopMole();
  EXPECT_EQ(GetMoleState(), 0u);
}

TEST_F(MoleThreadTest, ThreadStartDoesNotOverwriteAStopRequest) {
  int32_t index = AddMissingRecord("ASKED");
  OpenHistory();
  std::string before = RecordBytes(index);
  MoleArguments arguments{};
  std::strcpy(arguments.homeDirectory, home_.c_str());
  MoleState = 2;
  uint32_t code = 0;
  std::thread thread([&] { code = MoleThreadProc(&arguments); });
  thread.join();
  EXPECT_EQ(code, kMoleStopped);
  EXPECT_EQ(GetMoleState(), 2u) << "the state is left for StopMole to reset";
  MoleState = 0;
  EXPECT_EQ(RecordBytes(index), before);
}

TEST_F(MoleThreadTest, StopDuringThePassKeepsWhatWasRewritten) {
  std::vector<int32_t> records;
  for (const char* name : {"GONE0", "GONE1", "GONE2", "GONE3", "GONE4"})
    records.push_back(AddMissingRecord(name));
  OpenHistory();
  std::vector<std::string> before;
  for (int32_t index : records) before.push_back(RecordBytes(index));
  ResetHold(MoleCheckpoint::kRecord, 3);  // before the record with index 2
  SetMoleCheckpointObserver(HoldingObserver);
  ASSERT_TRUE(StartMole(home_.c_str()));
  ASSERT_TRUE(WaitFor(hold.reached));
  std::thread stopper([] { StopMole(); });
  EXPECT_TRUE(WaitForState(2, 10));
  hold.release = true;
  stopper.join();
  EXPECT_EQ(ExitCode(), kMoleStopped);
  EXPECT_EQ(GetMoleState(), 0u);
  EXPECT_EQ(RecordAt(records[0]).dirOffset, 0);
  EXPECT_EQ(RecordAt(records[1]).dirOffset, 0);
  for (size_t i = 2; i < records.size(); ++i) EXPECT_EQ(RecordBytes(records[i]), before[i]) << i;
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, "drill.tmp")));
}

TEST_F(MoleThreadTest, StopDeepInAWalkEndsWithCode22AndKeepsItsWork) {
  constexpr int kFolders = 120;
  for (int i = 0; i < kFolders; ++i) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "\\DIR%03d", i);
    MakeFile(fixed_ + folder + "\\photo.gif");
  }
  MakeFile(fixed_ + "\\moved.txt");
  int32_t photo = history_.Record("PHOTO", "JPG", 0);
  int32_t moved = history_.Record("MOVED", "TXT", 0);
  OpenHistory();
  // The 40th match of the walk on D:, the second fixed drive.
  ResetHold(MoleCheckpoint::kWalkEntry, 40, 2);
  SetMoleCheckpointObserver(HoldingObserver);
  ASSERT_TRUE(StartMole(home_.c_str()));
  ASSERT_TRUE(WaitFor(hold.reached));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopMole();
    stopped = true;
  });
  EXPECT_TRUE(WaitForState(2, 10));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(GetMoleState(), 2u);
  EXPECT_FALSE(stopped.load());
  EXPECT_EQ(ExitCode(), os::kStillActive);
  hold.release = true;
  stopper.join();
  EXPECT_EQ(ExitCode(), kMoleStopped);
  EXPECT_EQ(GetMoleState(), 0u);

  std::vector<std::string> lines = DrillLines();
  EXPECT_GT(lines.size(), 0u);
  EXPECT_LT(lines.size(), static_cast<size_t>(kFolders));
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size());
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind(fixedListed_ + "\\DIR", 0), 0u) << line;
  EXPECT_EQ(RecordAt(photo).dirOffset, 0);
  EXPECT_EQ(DirectoryOf(RecordAt(moved).dirOffset), fixedListed_ + "\\");
  EXPECT_EQ(ClassOf("MOVED"), 1);
}

#ifndef _WIN32
// A machine without a fixed drive: neither the pass nor the walk runs.
TEST_F(MoleThreadTest, NoFixedDriveMeansNoScan) {
  int32_t lost = history_.Directory(missing_ + "\\LOST\\");
  int32_t index = history_.Record("LOST", "TXT", lost);
  OpenHistory();
  ASSERT_EQ(ClassOf("LOST"), 0);
  for (char letter : {'C', 'D'}) {
    std::string root = std::string(1, letter) + ":\\";
    std::string host = testsupport::HostPath(root);
    os::posix::MapDrive(letter, host.c_str(), os::DriveType::kRemovable);
  }
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(GetMoleState(), 0u);
  EXPECT_EQ(ClassOf("LOST"), 0) << "the pass would have given class 1";
  EXPECT_EQ(RecordAt(index).dirOffset, lost);
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, "drill.tmp")));
}
#endif

}  // namespace
}  // namespace moletest
