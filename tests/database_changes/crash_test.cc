// Crash tests: an add, a delete and a resequencing are each ended by the
// process dying before their first write, then before their second, and so
// on. After every crash the history must open and hold every committed entry
// with its own statistics, and nothing else; an interrupted delete opens as
// the history before it or after it, never with an entry twice.
//
// The crash runs in a GoogleTest death-test child. Such a child starts the
// test over from its beginning, so it does not build a history of its own:
// it takes the parent's home from the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "database/drive_identities.h"
#include "database/resequence.h"
#include "tests/database_changes/history_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix_drives.h"
#endif

namespace changes {
namespace {

using os::fault::Kind;
using os::fault::Mode;

constexpr char kHomeVariable[] = "KESTROVA_CRASH_HOME";
constexpr char kDriveVariable[] = "KESTROVA_CRASH_DRIVE";

using testsupport::GetVariable;
using testsupport::SetVariable;

bool InCrashChild() { return !GetVariable(kHomeVariable).empty(); }

using Operation = std::function<void(const std::string& home)>;

// In the child: the parent's database, ended before its `write`-th write.
[[noreturn]] void RunUntilWrite(const Operation& operation, int write) {
  const std::string home = GetVariable(kHomeVariable);
#ifndef _WIN32
  os::posix::MapDrive('C', GetVariable(kDriveVariable).c_str(), os::DriveType::kFixed);
#endif
  CloseDatabase();
  os::fault::Reset();
  if (OpenDatabase(home.c_str()) != 0) std::_Exit(3);
  os::fault::Arm(Kind::kWrite, write, Mode::kCrash);
  operation(home);
  std::_Exit(0);  // the operation ended before that write: the sweep is wrong
}

// Every committed entry is there with its own statistics, no other name
// appeared, `mayBeGone` may be missing, and at most `twiceAllowed` names
// stand twice.
void ExpectCommittedHistory(const std::vector<StoredEntry>& committed,
                            const std::vector<StoredEntry>& stored, const std::string& mayBeGone,
                            int twiceAllowed) {
  std::map<std::string, const StoredEntry*> expected;
  for (const StoredEntry& entry : committed) expected[entry.name] = &entry;
  std::map<std::string, int> copies;
  std::map<std::string, bool> withOwnStats;
  for (const StoredEntry& entry : stored) {
    auto found = expected.find(entry.name);
    if (found == expected.end()) {
      ADD_FAILURE() << "unexpected entry " << entry.name;
      continue;
    }
    ++copies[entry.name];
    const StoredEntry& original = *found->second;
    if (SameStats(entry.stats, original.stats) && entry.ext == original.ext &&
        entry.date == original.date && entry.dirOffset == original.dirOffset) {
      withOwnStats[entry.name] = true;
    }
  }
  int twice = 0;
  for (const StoredEntry& entry : committed) {
    int count = copies[entry.name];
    if (count == 0) {
      EXPECT_EQ(entry.name, mayBeGone) << "lost " << entry.name;
      continue;
    }
    EXPECT_TRUE(withOwnStats[entry.name]) << entry.name << " lost its statistics";
    EXPECT_LE(count, 2) << entry.name;
    if (count > 1) ++twice;
  }
  EXPECT_LE(twice, twiceAllowed);
}

class CrashTest : public HistoryTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HistoryTest::SetUp();
  }

  // Builds the starting history in a fresh home and keeps what it commits.
  void Start() {
    FreshHome();
    build_();
    committed_ = ReadStoredHistory(home_);
  }

  // Closes the parent's view of the files the child changed and opens them
  // as the next start would.
  void ReopenAfterCrash() {
    CloseDatabase();
    ASSERT_EQ(CompleteInterruptedResequence(home_.c_str()), 0);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    ExpectTableMatchesFiles();
  }

  // Ends `operation_` at each of its writes in turn and checks each outcome
  // with `check_`.
  void CrashAtEveryWrite() {
    const bool child = InCrashChild();
    int writes = INT_MAX;
    if (!child) {
      Start();
      os::fault::Reset();
      operation_(home_);
      writes = os::fault::CallCount(Kind::kWrite);
      os::fault::Reset();
      ASSERT_GT(writes, 0);
    }
    int tried = 0;
    for (int write = 1; write <= writes; ++write) {
      if (!child) {
        Start();
        CloseDatabase();  // the child opens the files itself
        SetVariable(kHomeVariable, home_);
        SetVariable(kDriveVariable, testsupport::HostPath("C:\\"));
      }
      EXPECT_EXIT(RunUntilWrite(operation_, write), ::testing::ExitedWithCode(77), "")
          << "crash before write " << write;
      if (child) continue;
      SetVariable(kHomeVariable, "");
      SetVariable(kDriveVariable, "");
      SCOPED_TRACE("crash before write " + std::to_string(write));
      ReopenAfterCrash();
      check_(ReadStoredHistory(home_), write, writes);
      ++tried;
    }
    std::printf("crash points tried: %d\n", tried);
    RecordProperty("crash_points", tried);
  }

  // The add's first write is the new directory's line: from the second
  // crash point on the child has written it into this home.
  void ExpectDirectoryLineFromWrite(int write) {
    std::string lines = testsupport::ReadBytes(File("compfile.dir"));
    EXPECT_EQ(lines.find("\\OTHER\\") != std::string::npos, write > 1);
  }

  std::function<void()> build_;
  Operation operation_;
  // Given the history after the crash before write `write` of `writes`.
  std::function<void(const std::vector<StoredEntry>& stored, int write, int writes)> check_;
  std::vector<StoredEntry> committed_;
};

const char* const kFiveNames[] = {"DELTA", "ALPHA", "ECHOLONGNAME", "CHARLIE", "BRAVO"};

void AddNamed(const std::string& home, const std::string& name, const std::string& folder) {
  EntryBuffer entry = MakeEntry(name);
  AddEntry(nullptr, &entry, (home + folder).c_str(), 0);
}

TEST_F(CrashTest, AddToAnEmptyHistory) {
  build_ = [] {};
  // A long name from a new folder: the directory line and the tail are
  // written too.
  operation_ = [](const std::string& home) { AddNamed(home, "NEWENTRYLONGNAME", "\\OTHER\\"); };
  check_ = [this](const std::vector<StoredEntry>& stored, int write, int) {
    // Before the add, or after it once its log entry was written (the
    // drives file, written after that, may be missing then).
    ASSERT_LE(stored.size(), 1u);
    if (!stored.empty()) {
      EXPECT_EQ(stored[0].name, "NEWENTRYLONGNAME");
    }
    ExpectDirectoryLineFromWrite(write);
    EXPECT_EQ(Add("NEWENTRYLONGNAME"), stored.empty() ? 0 : 1);  // and the history takes it
    EXPECT_THAT(TableNames(), ::testing::ElementsAre("NEWENTRYLONGNAME"));
  };
  CrashAtEveryWrite();
}

TEST_F(CrashTest, AddToAFilledHistory) {
  build_ = [this] {
    for (size_t i = 0; i < 3; ++i) {
      MakeFile(kFiveNames[i], "TXT", 300 + i);
      ASSERT_EQ(Add(kFiveNames[i]), 0);
    }
  };
  operation_ = [](const std::string& home) { AddNamed(home, "NEWENTRYLONGNAME", "\\OTHER\\"); };
  check_ = [this](const std::vector<StoredEntry>& stored, int write, int) {
    // Before the add, or after it once its log entry was written: then it
    // stands last, once.
    std::vector<StoredEntry> before(stored.begin(),
                                    stored.begin() + std::min(stored.size(), committed_.size()));
    ExpectCommittedHistory(committed_, before, "", 0);
    ASSERT_GE(stored.size(), committed_.size());
    ASSERT_LE(stored.size(), committed_.size() + 1);
    if (stored.size() > committed_.size()) {
      EXPECT_EQ(stored.back().name, "NEWENTRYLONGNAME");
    }
    ExpectDirectoryLineFromWrite(write);
  };
  CrashAtEveryWrite();
}

std::string Describe(const std::vector<StoredEntry>& history) {
  std::string text;
  for (const StoredEntry& entry : history) {
    text += entry.name + "." + entry.ext + "@" + std::to_string(entry.dirOffset) + "/" +
            std::to_string(entry.stats.fileSize) + "/" + std::to_string(entry.stats.creationDate) +
            " ";
  }
  return text;
}

class DeleteCrashTest : public CrashTest {
 protected:
  // The history holds `count` entries of their own statistics; record
  // `deleted` is deleted. Every crash opens as before or as after.
  void Sweep(int32_t count, int32_t deleted) {
    build_ = [this, count] {
      CloseDatabase();
      std::vector<StoredEntry> entries = MakeSyntheticHistory(count);
      ASSERT_TRUE(WriteHistoryFiles(home_, entries));
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    };
    const std::string name = MakeSyntheticHistory(count)[static_cast<size_t>(deleted)].name;
    operation_ = [name](const std::string&) {
      EntryBuffer entry = MakeEntry(name);
      DeleteEntry(nullptr, &entry);
    };
    check_ = [this, deleted, name](const std::vector<StoredEntry>& stored, int, int) {
      std::vector<StoredEntry> after = committed_;
      after.erase(after.begin() + deleted);
      const std::string shown = Describe(stored);
      EXPECT_TRUE(shown == Describe(committed_) || shown == Describe(after)) << shown;
      ExpectTableMatchesFiles();
      EXPECT_FALSE(testsupport::Exists(File("compfile.del")));
      // The history goes on: the deletion can be made (again) as usual.
      const bool stillThere = stored.size() == committed_.size();
      EXPECT_EQ(Delete(name), stillThere ? 0 : 1);
    };
    CrashAtEveryWrite();
  }
};

TEST_F(DeleteCrashTest, DeleteTheFirstOfSix) { Sweep(6, 0); }

TEST_F(DeleteCrashTest, DeleteAMiddleOneOfSix) { Sweep(6, 3); }

TEST_F(DeleteCrashTest, DeleteTheFirstOfSevenHundred) { Sweep(700, 0); }

TEST_F(DeleteCrashTest, DeleteAMiddleOneOfSevenHundred) { Sweep(700, 350); }

class ResequenceCrashTest : public CrashTest {
 protected:
  void Sweep() {
    operation_ = [](const std::string& home) { ResequenceDatabase(nullptr, home.c_str()); };
    check_ = [this](const std::vector<StoredEntry>& stored, int write, int writes) {
      ExpectCommittedHistory(committed_, stored, "", 0);
      ASSERT_EQ(stored.size(), committed_.size());
      // The writes are the scratch chunks, the marker, then as many chunks
      // back: from the marker on, the next open finishes the job; before
      // it, the files are as they were.
      const int secondPassWrites = (writes - 1) / 2;
      std::vector<std::string> order;
      for (const StoredEntry& entry : stored) order.push_back(entry.name);
      std::vector<std::string> original;
      for (const StoredEntry& entry : committed_) original.push_back(entry.name);
      if (write > writes - secondPassWrites) {
        EXPECT_EQ(order, TableNames());
        EXPECT_NE(order, original);
      } else {
        EXPECT_EQ(order, original);
      }
      EXPECT_FALSE(testsupport::Exists(File(kResequenceMarkerName)));
    };
    CrashAtEveryWrite();
  }
};

TEST_F(ResequenceCrashTest, SevenEntries) {
  build_ = [this] {
    for (const char* name : {"MIKE", "HOLIDAYPHOTOS", "ALPHA", "HOLIDAYPHOTO", "ZULU", "BRAVO"}) {
      MakeFile(name, "TXT", std::string(name).size());
      ASSERT_EQ(Add(name), 0);
    }
    MakeFile("HOLIDAYP", "TXT", 1);
    ASSERT_EQ(Add("HOLIDAYP"), 0);
  };
  Sweep();
}

TEST_F(ResequenceCrashTest, SeveralChunks) {
  build_ = [this] {
    CloseDatabase();
    std::vector<StoredEntry> entries;
    for (int i = 1200; i > 0; --i) {
      StoredEntry entry;
      entry.name = "R" + std::to_string(500000 + i) + (i % 4 == 0 ? "TAILED" : "");
      entry.ext = "BIN";
      entry.stats.fileSize = static_cast<uint32_t>(i * 3);
      entry.stats.creationDate = 20250000 + i;
      entries.push_back(entry);
    }
    ASSERT_TRUE(WriteHistoryFiles(home_, entries));
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  };
  Sweep();
}

// The drives file is replaced whole: a crash at any open, write, flush or
// removal of its replacement leaves the old file or the new one, and the
// next writer still gets its identity in.
class DrivesFileCrashTest : public HistoryTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HistoryTest::SetUp();
  }
};

constexpr char kOldDrives[] = "C 1234ABCD SYSTEM\r\n";
constexpr char kNewDrives[] = "C 1234ABCD SYSTEM\r\nD 00C0FFEE PHOTOS 2024\r\n";

os::VolumeIdentity PhotosDisk() {
  os::VolumeIdentity identity{};
  identity.serial = 0x00C0FFEE;
  std::strcpy(identity.label, "PHOTOS 2024");
  return identity;
}

TEST_F(DrivesFileCrashTest, ACrashAtAnyCallLeavesTheOldFileOrTheNew) {
  // The child starts the test over and runs only its one death statement,
  // on the parent's home; every loop has the same shape in both, so that
  // the statements are counted alike.
  const bool child = InCrashChild();
  if (!child) FreshHome();
#ifndef _WIN32
  if (child) os::posix::MapDrive('C', GetVariable(kDriveVariable).c_str(), os::DriveType::kFixed);
#endif
  const std::string home = child ? GetVariable(kHomeVariable) : home_;
  const std::string drives = testsupport::PathIn(home, "compfile.vol");
  constexpr int kMaxCalls = 8;
  int tried = 0;
  for (Kind kind : {Kind::kOpen, Kind::kWrite, Kind::kFlush, Kind::kRemove}) {
    int calls = 0;
    if (!child) {
      ASSERT_TRUE(testsupport::WriteBytes(drives, kOldDrives));
      os::fault::Reset();
      ASSERT_TRUE(RecordDriveIdentity(home.c_str(), 'D', PhotosDisk()));
      calls = os::fault::CallCount(kind);
      os::fault::Reset();
      ASSERT_EQ(testsupport::ReadBytes(drives), kNewDrives);
      ASSERT_LE(calls, kMaxCalls);
    }
    for (int call = 1; call <= kMaxCalls; ++call) {
      if (!child) {
        ASSERT_TRUE(testsupport::WriteBytes(drives, kOldDrives));
        SetVariable(kHomeVariable, home);
        SetVariable(kDriveVariable, testsupport::HostPath("C:\\"));
      }
      // Beyond the operation's calls it ends without a crash.
      const int expected = call <= calls ? os::fault::kCrashExitCode : 0;
      EXPECT_EXIT(
          {
            os::fault::Reset();
            os::fault::Arm(kind, call, Mode::kCrash);
            RecordDriveIdentity(home.c_str(), 'D', PhotosDisk());
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(expected), "")
          << "crash at call " << call << " of kind " << static_cast<int>(kind);
      if (child) continue;
      SetVariable(kHomeVariable, "");
      SetVariable(kDriveVariable, "");
      const std::string after = testsupport::ReadBytes(drives);
      EXPECT_TRUE(after == kOldDrives || after == kNewDrives) << after;
      if (call > calls) continue;
      ASSERT_TRUE(RecordDriveIdentity(home.c_str(), 'D', PhotosDisk()));
      EXPECT_EQ(testsupport::ReadBytes(drives), kNewDrives);
      ++tried;
    }
  }
  if (!child) {
    EXPECT_GT(tried, 2);
    RecordProperty("crash_points", tried);
  }
}

// A call that fails leaves the old file or the new one and no scratch file.
TEST_F(DrivesFileCrashTest, AFailedCallLeavesTheOldFileOrTheNew) {
  FreshHome();
  const std::string drives = File("compfile.vol");
  for (Kind kind : {Kind::kOpen, Kind::kWrite, Kind::kFlush, Kind::kRemove}) {
    ASSERT_TRUE(testsupport::WriteBytes(drives, kOldDrives));
    os::fault::Reset();
    ASSERT_TRUE(RecordDriveIdentity(home_.c_str(), 'D', PhotosDisk()));
    const int calls = os::fault::CallCount(kind);
    for (int call = 1; call <= calls; ++call) {
      SCOPED_TRACE("failing call " + std::to_string(call) + " of kind " +
                   std::to_string(static_cast<int>(kind)));
      ASSERT_TRUE(testsupport::WriteBytes(drives, kOldDrives));
      os::fault::Reset();
      os::fault::Arm(kind, call, Mode::kOnce);
      const bool recorded = RecordDriveIdentity(home_.c_str(), 'D', PhotosDisk());
      os::fault::Reset();
      EXPECT_EQ(testsupport::ReadBytes(drives), recorded ? kNewDrives : kOldDrives);
      EXPECT_FALSE(testsupport::Exists(File("compfile.vnw")));
    }
  }
}

}  // namespace
}  // namespace changes
