// The move log: the lines a clear and a relocation leave, torn lines never
// read as whole ones, the bound, and the Mole and the log each ended at
// every one of their writes.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mole/move_log.h"
#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace moletest {
namespace {

using os::fault::Kind;
using os::fault::Mode;
using testsupport::GetVariable;
using testsupport::PathIn;
using testsupport::ReadBytes;
using testsupport::SetVariable;
using testsupport::WriteBytes;

constexpr char kHomeVariable[] = "KESTROVA_MOVE_LOG_HOME";
constexpr char kDriveCVariable[] = "KESTROVA_MOVE_LOG_DRIVE_C";
constexpr char kDriveDVariable[] = "KESTROVA_MOVE_LOG_DRIVE_D";

struct Move {
  std::string entry;
  std::string from;
  std::string to;
};

std::vector<Move> MovesIn(const std::vector<MoveLogLine>& lines) {
  std::vector<Move> moves;
  for (const MoveLogLine& line : lines)
    moves.push_back({line.entry, line.oldDirectory, line.newDirectory});
  return moves;
}

bool operator==(const Move& a, const Move& b) {
  return a.entry == b.entry && a.from == b.from && a.to == b.to;
}

std::ostream& operator<<(std::ostream& out, const Move& move) {
  return out << move.entry << ": " << move.from << " -> " << move.to;
}

bool LooksLikeLocalTime(const std::string& when) {
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (when.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(when[i])) : when[i] != shape[i])
      return false;
  }
  return true;
}

class MoveLogTest : public MoleTest {
 protected:
  std::vector<MoveLogLine> Logged() const {
    std::vector<MoveLogLine> lines;
    EXPECT_TRUE(ReadMoveLogs(home_.c_str(), &lines));
    return lines;
  }
  std::string LogPath() const { return PathIn(home_, kMoveLogName); }
};

// What the Mole leaves for a photo gone from its folder and found in
// another: the clear, then the move, each as a line a person can read.
TEST_F(MoveLogTest, AClearAndARelocationEachLeaveALine) {
  int32_t gone = history_.Directory(fixed_ + "\\OLD\\");
  int32_t index = history_.Record("HOLIDAYPHOTO", "JPG", gone);
  MakeFile(fixed_ + "\\NEW\\holidayphoto.jpg");
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  ASSERT_EQ(DirectoryOf(RecordAt(index).dirOffset), fixedListed_ + "\\NEW\\");
  std::vector<MoveLogLine> lines = Logged();
  EXPECT_EQ(MovesIn(lines),
            (std::vector<Move>{{"HOLIDAYPHOTO.JPG", fixed_ + "\\OLD\\", "not found"},
                               {"HOLIDAYPHOTO.JPG", "not found", fixedListed_ + "\\NEW\\"}}));
  for (const MoveLogLine& line : lines) EXPECT_TRUE(LooksLikeLocalTime(line.when)) << line.when;
  // Plain text: tab-separated fields and a checksum, each line ended by CR LF.
  std::string text = ReadBytes(LogPath());
  EXPECT_NE(text.find("\tHOLIDAYPHOTO.JPG\t" + fixed_ + "\\OLD\\\tnot found\t#"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Relocations in several folders, made together: a record moved on by a
// better copy in a later folder, a second file of an entry beside its first
// and two records into one folder leave the records and the lines that
// moves made one by one would leave, in the order they were found.
TEST_F(MoveLogTest, RelocationsOfSeveralFoldersLeaveTheLinesOfMovesMadeInTurn) {
  FileStatsRecord sevenBytes{};
  sevenBytes.fileSize = 7;
  const int32_t disc = history_.Directory(notFixed_ + "\\CD\\");
  const int32_t first = history_.Record("FIRST", "JPG", disc, sevenBytes);
  const int32_t second = history_.Record("SECOND", "PNG", 0);
  const int32_t third = history_.Record("THIRD", "JPE", 0);
  MakeFile(fixed_ + "\\A\\first.jpg", "abc");
  MakeFile(fixed_ + "\\A\\second.png");
  MakeFile(fixed_ + "\\B\\first.jpg", "seven!!");
  MakeFile(fixed_ + "\\C\\third.jpe");
  MakeFile(fixed_ + "\\C\\third.jpeg");
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  const std::string a = fixedListed_ + "\\A\\";
  const std::string b = fixedListed_ + "\\B\\";
  const std::string c = fixedListed_ + "\\C\\";
  EXPECT_EQ(DirectoryOf(RecordAt(first).dirOffset), b);
  EXPECT_EQ(DirectoryOf(RecordAt(second).dirOffset), a);
  EXPECT_EQ(DirectoryOf(RecordAt(third).dirOffset), c);
  EXPECT_EQ(MovesIn(Logged()), (std::vector<Move>{{"FIRST.JPG", notFixed_ + "\\CD\\", a},
                                                  {"SECOND.PNG", "not found", a},
                                                  {"FIRST.JPG", a, b},
                                                  {"THIRD.JPE", "not found", c}}));
  EXPECT_EQ(DirectoryLines(), (std::vector<std::string>{notFixed_ + "\\CD\\", a, b, c}));
  for (const char* name : {"FIRST", "SECOND", "THIRD"}) EXPECT_EQ(ClassOf(name), 1) << name;
}

TEST_F(MoveLogTest, AFileLeftWhereItWasLeavesNoLog) {
  int32_t here = history_.Directory(fixed_ + "\\HERE\\");
  history_.Record("STAYS", "TXT", here);
  MakeFile(fixed_ + "\\HERE\\stays.txt");
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_FALSE(testsupport::Exists(LogPath()));
}

// No log is an answer only when the system says the file is not there: a
// log that cannot be opened nor looked up leaves the answer incomplete,
// whether it exists or not.
TEST_F(MoveLogTest, ALogThatCannotBeOpenedIsNotTakenForNoLog) {
  std::vector<MoveLogLine> lines;
  EXPECT_TRUE(ReadMoveLogs(home_.c_str(), &lines));
  EXPECT_TRUE(lines.empty());
  for (os::SearchError error : {os::SearchError::kAccessDenied, os::SearchError::kSharingViolation,
                                os::SearchError::kIoError}) {
    SCOPED_TRACE(static_cast<int>(error));
    os::fault::Reset();
    os::fault::Arm(Kind::kOpen, 1, Mode::kFromThenOn, error);
    EXPECT_FALSE(ReadMoveLogs(home_.c_str(), &lines));
    os::fault::Reset();
  }
}

// A log cut at every length reads as its whole lines only; the next line
// written after the cut stands on its own and reads whole.
TEST_F(MoveLogTest, ALogCutAtEveryLengthReadsOnlyWholeLines) {
  {
    MoveLog log;
    ASSERT_TRUE(log.SetHome(home_.c_str()));
    ASSERT_TRUE(log.Record("FIRST", "TXT", "C:\\A\\", nullptr));
    ASSERT_TRUE(log.Record("SECOND", "", "C:\\B\\", "D:\\C D\\"));
  }
  const std::string whole = ReadBytes(LogPath());
  const size_t firstEnd = whole.find("\r\n") + 2;
  const std::vector<Move> both = {{"FIRST.TXT", "C:\\A\\", "not found"},
                                  {"SECOND", "C:\\B\\", "D:\\C D\\"}};
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_TRUE(WriteBytes(LogPath(), whole.substr(0, cut)));
    std::vector<Move> expected;
    if (cut >= firstEnd) expected.push_back(both[0]);
    if (cut == whole.size()) expected.push_back(both[1]);
    EXPECT_EQ(MovesIn(Logged()), expected);
    // A line cut only in its line end is whole once the next one ends it.
    expected.clear();
    if (cut + 2 >= firstEnd) expected.push_back(both[0]);
    if (cut + 2 >= whole.size()) expected.push_back(both[1]);
    MoveLog log;
    ASSERT_TRUE(log.SetHome(home_.c_str()));
    ASSERT_TRUE(log.Record("THIRD", "BIN", "not", "E:\\"));
    expected.push_back({"THIRD.BIN", "not", "E:\\"});
    EXPECT_EQ(MovesIn(Logged()), expected);
  }
}

TEST_F(MoveLogTest, ADamagedLineIsSkipped) {
  {
    MoveLog log;
    ASSERT_TRUE(log.SetHome(home_.c_str()));
    ASSERT_TRUE(log.Record("FIRST", "TXT", "C:\\A\\", nullptr));
    ASSERT_TRUE(log.Record("SECOND", "TXT", "C:\\B\\", nullptr));
  }
  std::string text = ReadBytes(LogPath());
  text[text.find("FIRST") + 1] = 'X';
  ASSERT_TRUE(WriteBytes(LogPath(), "foreign line\r\n" + text));
  EXPECT_EQ(MovesIn(Logged()), (std::vector<Move>{{"SECOND.TXT", "C:\\B\\", "not found"}}));
}

TEST_F(MoveLogTest, AWriteTornHalfWayLeavesNoLineReadWrongly) {
  MoveLog log;
  ASSERT_TRUE(log.SetHome(home_.c_str()));
  ASSERT_TRUE(log.Record("FIRST", "TXT", "C:\\A\\", nullptr));
  os::fault::Arm(Kind::kWrite, 1, Mode::kTornOnce);
  EXPECT_FALSE(log.Record("TORN", "TXT", "C:\\B\\", nullptr));
  ASSERT_TRUE(os::fault::Triggered());
  ASSERT_TRUE(log.Record("AFTER", "TXT", "C:\\C\\", nullptr));
  EXPECT_EQ(MovesIn(Logged()), (std::vector<Move>{{"FIRST.TXT", "C:\\A\\", "not found"},
                                                  {"AFTER.TXT", "C:\\C\\", "not found"}}));
}

// The log passes its limit only by starting over: the full one becomes
// mole.old, replacing the one before, and the two hold the latest lines.
TEST_F(MoveLogTest, TheLogIsBoundedByMovingItOverTheOldOne) {
  constexpr uint32_t kLimit = 400;
  MoveLog log(kLimit);
  ASSERT_TRUE(log.SetHome(home_.c_str()));
  std::vector<Move> written;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "ENTRY" + std::to_string(i);
    ASSERT_TRUE(log.Record(name.c_str(), "TXT", "C:\\FOLDER\\", nullptr));
    written.push_back({name + ".TXT", "C:\\FOLDER\\", "not found"});
    EXPECT_LE(ReadBytes(LogPath()).size(), kLimit);
    EXPECT_LE(ReadBytes(PathIn(home_, kOldMoveLogName)).size(), kLimit);
  }
  std::vector<Move> kept = MovesIn(Logged());
  ASSERT_FALSE(kept.empty());
  ASSERT_LT(kept.size(), written.size());
  // The latest lines, in order, with none missing between them.
  EXPECT_EQ(kept, std::vector<Move>(written.end() - static_cast<long>(kept.size()), written.end()));
  // The old log is a full one: every line of it was kept.
  EXPECT_GT(ReadBytes(PathIn(home_, kOldMoveLogName)).size(), kLimit / 2);
}

// ---- Ended at every write ----

bool InCrashChild() { return !GetVariable(kHomeVariable).empty(); }

class MoveLogCrashTest : public MoveLogTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MoveLogTest::SetUp();
  }

  // The child takes the parent's home and drives, then runs `operation`
  // until the `n`-th call of `kind` ends it.
  template <typename Operation>
  [[noreturn]] void RunUntil(Kind kind, int n, Operation operation) {
#ifndef _WIN32
    std::error_code error;
    std::filesystem::remove_all(testsupport::HostPath(fixed_ + "\\"), error);
    std::filesystem::remove_all(testsupport::HostPath(notFixed_ + "\\"), error);
    std::filesystem::remove_all(testsupport::HostPath("C:\\"), error);
    os::posix::MapDrive('C', GetVariable(kDriveCVariable).c_str(), os::DriveType::kFixed);
    os::posix::MapDrive('D', GetVariable(kDriveDVariable).c_str(), os::DriveType::kFixed);
#endif
    home_ = GetVariable(kHomeVariable);
    CloseDatabase();
    os::fault::Reset();
    os::fault::Arm(kind, n, Mode::kCrash);
    operation();
    std::_Exit(0);  // the operation ended before that call: the sweep is wrong
  }

  // Ends `operation` at each of its `kind` calls in turn, from a fresh
  // start made by `start`, and checks each outcome with `check`.
  template <typename Start, typename Operation, typename Check>
  void CrashAtEvery(Kind kind, Start start, Operation operation, Check check) {
    const bool child = InCrashChild();
    // The child runs the test again up to the death test it is for: it
    // must meet as many as the parent did, so it learns the counts.
    const std::string callsVariable =
        "KESTROVA_MOVE_LOG_CALLS_" + std::to_string(static_cast<int>(kind));
    int calls = 0;
    if (child) {
      calls = std::atoi(GetVariable(callsVariable.c_str()).c_str());
    } else {
      start();
      os::fault::Reset();
      operation();
      calls = os::fault::CallCount(kind);
      os::fault::Reset();
      CloseDatabase();
      ASSERT_GT(calls, 0);
      SetVariable(callsVariable.c_str(), std::to_string(calls));
    }
    for (int n = 1; n <= calls; ++n) {
      if (!child) {
        start();
        CloseDatabase();
        SetVariable(kHomeVariable, home_);
        SetVariable(kDriveCVariable, testsupport::HostPath("C:\\"));
        SetVariable(kDriveDVariable, testsupport::HostPath(fixed_ + "\\"));
      }
      EXPECT_EXIT(RunUntil(kind, n, operation),
                  ::testing::ExitedWithCode(os::fault::kCrashExitCode), "")
          << "crash at call " << n;
      if (child) continue;
      SetVariable(kHomeVariable, "");
      SCOPED_TRACE("crash at call " + std::to_string(n) + " of " + std::to_string(calls));
      check(n);
    }
  }
};

// The Mole clears a photo gone from its folder and relocates it: ended at
// each of its writes, the record holds its old directory, none or the new
// one, and the log holds a prefix of the two lines, each one whole.
TEST_F(MoveLogCrashTest, TheMoleEndedAtEachWriteLeavesTheLogAndTheRecordInStep) {
  int32_t index = 0;
  int32_t gone = 0;
  auto start = [&] {
    StopMole();
    CloseDatabase();
    std::error_code error;
    std::filesystem::remove_all(testsupport::HostPath(home_), error);
    std::filesystem::create_directories(testsupport::HostPath(home_), error);
    std::filesystem::remove_all(testsupport::HostPath(fixed_ + "\\NEW"), error);
    history_ = HistoryBuilder();
    gone = history_.Directory(fixed_ + "\\OLD\\");
    index = history_.Record("HOLIDAYPHOTO", "JPG", gone);
    MakeFile(fixed_ + "\\NEW\\holidayphoto.jpg");
    ASSERT_TRUE(history_.WriteTo(home_));
  };
  auto operation = [&] {
    if (OpenDatabase(home_.c_str()) != 0) std::_Exit(3);
    RunMoleToEnd();
  };
  const std::vector<Move> lines = {{"HOLIDAYPHOTO.JPG", fixed_ + "\\OLD\\", "not found"},
                                   {"HOLIDAYPHOTO.JPG", "not found", fixedListed_ + "\\NEW\\"}};
  auto check = [&](int) {
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    const std::string directory = DirectoryOf(RecordAt(index).dirOffset);
    std::vector<Move> logged = MovesIn(Logged());
    ASSERT_LE(logged.size(), lines.size());
    EXPECT_EQ(logged, std::vector<Move>(lines.begin(), lines.begin() + logged.size()));
    // Every change of the record follows its line.
    if (directory.empty()) {
      EXPECT_GE(logged.size(), 1u);
    }
    if (directory == fixedListed_ + "\\NEW\\") {
      EXPECT_EQ(logged.size(), 2u);
    }
    EXPECT_TRUE(directory == fixed_ + "\\OLD\\" || directory.empty() ||
                directory == fixedListed_ + "\\NEW\\")
        << directory;
    // The next run finishes the work, and its lines read whole too.
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), fixedListed_ + "\\NEW\\");
    std::vector<Move> after = MovesIn(Logged());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), lines[1]);
    CloseDatabase();
  };
  CrashAtEvery(Kind::kWrite, start, operation, check);
}

// A line that rotates the log, ended at each open and write: the
// lines read are always the ones written before it, then perhaps it.
TEST_F(MoveLogCrashTest, ARotationEndedAtEachStepLosesNoWholeLine) {
  constexpr uint32_t kLimit = 200;
  std::vector<Move> before;
  auto start = [&] {
    std::error_code error;
    std::filesystem::remove(testsupport::HostPath(LogPath()), error);
    std::filesystem::remove(testsupport::HostPath(PathIn(home_, kOldMoveLogName)), error);
    before.clear();
    MoveLog log(kLimit);
    ASSERT_TRUE(log.SetHome(home_.c_str()));
    // Enough to have rotated once and to fill the new log again.
    for (int i = 0; i < 6; ++i) {
      const std::string name = "OLDENTRY" + std::to_string(i);
      ASSERT_TRUE(log.Record(name.c_str(), "TXT", "C:\\FOLDER\\", nullptr));
      before.push_back({name + ".TXT", "C:\\FOLDER\\", "not found"});
    }
    ASSERT_TRUE(testsupport::Exists(PathIn(home_, kOldMoveLogName)));
  };
  auto operation = [&] {
    MoveLog log(kLimit);
    if (!log.SetHome(home_.c_str())) std::_Exit(3);
    log.Record("ROTATES", "TXT", "C:\\FOLDER\\", nullptr);
  };
  for (Kind kind : {Kind::kOpen, Kind::kWrite}) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
    CrashAtEvery(kind, start, operation, [&](int) {
      std::vector<Move> logged = MovesIn(Logged());
      ASSERT_FALSE(logged.empty());
      std::vector<Move> expected = before;
      if (logged.back().entry == "ROTATES.TXT") {
        expected.push_back({"ROTATES.TXT", "C:\\FOLDER\\", "not found"});
      }
      // The rotation drops the oldest lines only, never one from the middle.
      ASSERT_LE(logged.size(), expected.size());
      EXPECT_EQ(logged, std::vector<Move>(expected.end() - static_cast<long>(logged.size()),
                                          expected.end()));
    });
  }
}

}  // namespace
}  // namespace moletest
