// The Mole at full speed over a large tree while the user adds batches,
// searches and browses (run under ThreadSanitizer natively), and StopMole at
// random moments: it must always return, the thread must have ended, and the
// history must hold every entry afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "database/database.h"
#include "database/history_database.h"
#include "mole/mole.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

// Ends the process when a step takes far longer than it can: a hang shows
// as a failure with its place named instead of a stuck run.
class Watchdog {
 public:
  Watchdog(const char* what, int seconds) : what_(what) {
    thread_ = std::thread([this, seconds] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (!done_.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
          std::fprintf(stderr, "hang: %s\n", what_);
          std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }

 private:
  const char* what_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class ConcurrencyTest : public moletest::MoleTest {
 protected:
  // A tree on the walked fixed drive, and history entries recorded on the
  // drive that is not fixed, so the Mole looks for every one of them.
  void MakeTree(int folders, int files) {
    for (int folder = 0; folder < folders; ++folder)
      for (int file = 0; file < files; ++file) {
        char path[80];
        std::snprintf(path, sizeof path, "\\TREE\\F%03d\\SUB\\ITEM%04d.DAT", folder, file);
        MakeFile(fixed_ + path);
      }
    for (int i = 0; i < folders; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "ITEM%04d", i);
      history_.Record(name, "DAT", 0);
    }
  }
};

TEST_F(ConcurrencyTest, TheMoleBesideAddsSearchesAndBrowsing) {
  const int folders = 30 * Scale();
  MakeTree(folders, 20);
  OpenHistory();
  const int32_t initial = GetEntryCount();
  int added = 0;
  {
    Watchdog watchdog("adds beside the Mole", 240);
    ASSERT_TRUE(StartMole(home_.c_str()));
    std::mt19937 random(7);
    for (int batch = 0; batch < 20 * Scale(); ++batch) {
      const int size = 1 + static_cast<int>(random() % 8);
      for (int k = size - 1; k >= 0; --k) {
        char name[64];
        std::snprintf(name, sizeof name, "USERFILE-WITH-A-LONG-NAME-%05d", added);
        EntryBuffer entry = Entry(name);
        ASSERT_EQ(AddEntry(nullptr, &entry, "E:\\ADDED\\", k), 0);
        ++added;
      }
      EntryBuffer probe = Entry("ITEM0003");
      GetRecordIndex(&probe);
      char text[kDisplayTextSize];
      EntryBuffer browse = Entry("USERFILE");
      if (SeekEntry(&browse, text) != 0) {
        for (int i = 0; i < 12; ++i) NextEntry(&browse, text);
        for (int i = 0; i < 6; ++i) PreviousEntry(&browse, text);
      }
    }
    EXPECT_TRUE(WaitForState(0, 200));
    StopMole();
  }
  uint32_t code = 999;
  ASSERT_TRUE(GetMoleExitCode(&code));
  EXPECT_EQ(code, 0u);
  CloseDatabase();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(GetEntryCount(), initial + added);
  History history = ReadHistory();
  for (int i = 0; i < added; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "USERFILE-WITH-A-LONG-NAME-%05d", i);
    auto found = history.find(name);
    ASSERT_NE(found, history.end()) << name;
    EXPECT_EQ(found->second.path, std::string("E:\\ADDED\\") + name);
  }
}

TEST_F(ConcurrencyTest, StopMoleAtRandomMomentsNeverHangs) {
  MakeTree(12, 10);
  OpenHistory();
  const History before = ReadHistory();
  const int rounds = 200 * Scale();
  std::mt19937 random(11);
  int stoppedEarly = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (!historyDatabase.isOpen) {
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    }
    {
      Watchdog watchdog("StopMole", 60);
      ASSERT_TRUE(StartMole(home_.c_str()));
      const int work = static_cast<int>(random() % 6);
      for (int i = 0; i < work; ++i) {
        EntryBuffer entry = Entry("ITEM0001");
        GetRecordIndex(&entry);
      }
      if (random() % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      StopMole();
    }
    ASSERT_EQ(GetMoleState(), 0u);
    uint32_t code = 999;
    ASSERT_TRUE(GetMoleExitCode(&code));
    ASSERT_TRUE(code == 0 || code == kMoleStopped) << code;
    if (code == kMoleStopped) ++stoppedEarly;
    // The thread has ended: closing now must not race with it.
    if (round % 3 == 0) CloseDatabase();
  }
  if (!historyDatabase.isOpen) {
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  const History after = ReadHistory();
  // What one undisturbed run leaves of the same history.
  CloseDatabase();
  OpenHistory();
  RunMoleToEnd();
  const History clean = ReadHistory();
  std::string why;
  EXPECT_TRUE(MoleMayHaveLeft(before, clean, after, &why)) << why;
  std::printf("stop rounds: %d, stopped mid-scan: %d\n", rounds, stoppedEarly);
  RecordProperty("rounds", rounds);
}

}  // namespace
}  // namespace reliability
