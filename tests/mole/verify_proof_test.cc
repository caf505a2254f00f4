// What the verification pass takes as proof that a file is gone from its
// place: a failed call is never an absence, a drive that went or is now
// another disk keeps its records, the names that stand for an entry are
// matched by the one naming rule, and a folder or drive that fails is asked
// once.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/drive_identities.h"
#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace moletest {
namespace {

using os::SearchError;
using os::fault::Kind;
using os::fault::Mode;
using testsupport::PathIn;

// The checkpoint observer's orders, set by a test before the Mole starts
// and read on the Mole thread.
struct Orders {
  int recordsSeen = 0;
  int armAtRecord = -1;  // arm `error` from then on at this record's checkpoint
  SearchError error = SearchError::kIoError;
  char unmapAtRecord = 0;  // natively: unmap this drive letter ...
  int unmapRecord = -1;    // ... at this record's checkpoint
  int opensBeforeRecords = -1;
  int opensOfThePass = -1;  // kOpen calls from the first record to the drive scan
};
Orders orders;

void Observe(MoleCheckpoint checkpoint) {
  if (checkpoint == MoleCheckpoint::kRecord) {
    if (orders.recordsSeen == 0) orders.opensBeforeRecords = os::fault::CallCount(Kind::kOpen);
    if (orders.recordsSeen == orders.armAtRecord)
      os::fault::Arm(Kind::kOpen, 1, Mode::kFromThenOn, orders.error);
#ifndef _WIN32
    if (orders.recordsSeen == orders.unmapRecord) os::posix::UnmapDrive(orders.unmapAtRecord);
#endif
    ++orders.recordsSeen;
  }
  if (checkpoint == MoleCheckpoint::kBeforeDriveScan && orders.opensOfThePass < 0) {
    orders.opensOfThePass = os::fault::CallCount(Kind::kOpen) - orders.opensBeforeRecords;
    // The walk that follows is not what these tests look at.
    os::fault::Reset();
  }
}

class VerifyProofTest : public MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    orders = Orders();
    SetMoleCheckpointObserver(Observe);
  }

  // A record of `fullName`.`ext` in `directory`; its index.
  int32_t Stored(const std::string& directory, const char* fullName, const char* ext) {
    return history_.Record(fullName, ext, history_.Directory(directory));
  }

  std::string DrivesFile() const { return testsupport::ReadBytes(PathIn(home_, "compfile.vol")); }
};

// ---- A failed call is not an absence ----

const SearchError kFailures[] = {SearchError::kNotReady,         SearchError::kUnreachable,
                                 SearchError::kAccessDenied,     SearchError::kSharingViolation,
                                 SearchError::kIoError,          SearchError::kOther};

TEST_F(VerifyProofTest, EveryKindOfFailedLookUpKeepsTheDirectoryWithClassOne) {
  for (SearchError failure : kFailures) {
    SCOPED_TRACE("failure kind " + std::to_string(static_cast<int>(failure)));
    TearDown();
    history_ = HistoryBuilder();
    SetUp();
    // One record alone in its folder and two sharing one: the look-up, the
    // listing and the listing's judgement all fail the same way.
    const int32_t alone = Stored(fixed_ + "\\ALONE\\", "VANISHED", "TXT");
    const int32_t offset = history_.Directory(fixed_ + "\\SHARED\\");
    const int32_t first = history_.Record("GONEONE", "TXT", offset);
    const int32_t second = history_.Record("GONETWO", "JPG", offset);
    MakeFile(fixed_ + "\\SHARED\\other.txt");
    OpenHistory();
    const std::string before[] = {RecordBytes(alone), RecordBytes(first), RecordBytes(second)};
    orders.armAtRecord = 0;
    orders.error = failure;
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_EQ(RecordBytes(alone), before[0]);
    EXPECT_EQ(RecordBytes(first), before[1]);
    EXPECT_EQ(RecordBytes(second), before[2]);
    for (const char* name : {"VANISHED", "GONEONE", "GONETWO"}) EXPECT_EQ(ClassOf(name), 1) << name;
  }
}

// A drive that stops answering is judged once: its later records cost no call.
TEST_F(VerifyProofTest, ADriveThatStopsAnsweringIsAskedOncePerPass) {
  for (SearchError failure : {SearchError::kNotReady, SearchError::kUnreachable}) {
    SCOPED_TRACE("failure kind " + std::to_string(static_cast<int>(failure)));
    TearDown();
    history_ = HistoryBuilder();
    SetUp();
    for (int folder = 0; folder < 4; ++folder) {
      const int32_t offset = history_.Directory(fixed_ + "\\F" + std::to_string(folder) + "\\");
      for (int file = 0; file < 5; ++file)
        history_.Record(("N" + std::to_string(folder * 10 + file)).c_str(), "TXT", offset);
    }
    OpenHistory();
    orders.armAtRecord = 0;
    orders.error = failure;
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_EQ(orders.recordsSeen, 20);
    EXPECT_EQ(orders.opensOfThePass, 1);
    EXPECT_EQ(ClassOf("N34"), 1);
  }
}

// A folder that cannot be listed is not listed again for its next records.
TEST_F(VerifyProofTest, AFolderThatCannotBeListedIsTriedOncePerPass) {
  const int32_t offset = history_.Directory(fixed_ + "\\LOCKED\\");
  for (int file = 0; file < 30; ++file)
    history_.Record(("L" + std::to_string(file)).c_str(), "TXT", offset);
  OpenHistory();
  orders.armAtRecord = 0;
  orders.error = SearchError::kAccessDenied;
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(orders.recordsSeen, 30);
  EXPECT_LE(orders.opensOfThePass, 2) << "the look-up of the first record and one listing";
  EXPECT_EQ(ClassOf("L29"), 1);
}

// Records sharing a folder whose names only map to theirs (a look-up of
// their own path finds nothing) are judged from one listing: 40 records
// cost the calls 2 records cost.
TEST_F(VerifyProofTest, RecordsSharingAFolderCostOneListing) {
  int opens[2] = {};
  const int counts[2] = {2, 40};
  for (int run = 0; run < 2; ++run) {
    TearDown();
    history_ = HistoryBuilder();
    SetUp();
    const int32_t offset = history_.Directory(fixed_ + "\\ROLL\\");
    std::vector<int32_t> indexes;
    for (int file = 0; file < counts[run]; ++file) {
      const std::string name = "IMG_" + std::to_string(1000 + file);
      MakeFile(fixed_ + "\\ROLL\\" + name + ".heic");
      indexes.push_back(history_.Record(name.c_str(), "HEI", offset));
    }
    OpenHistory();
    std::vector<std::string> before;
    for (int32_t index : indexes) before.push_back(RecordBytes(index));
    EXPECT_EQ(RunMoleToEnd(), 0u);
    for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(RecordBytes(indexes[i]), before[i]);
    opens[run] = orders.opensOfThePass;
  }
  EXPECT_GT(opens[0], 0);
  EXPECT_EQ(opens[1], opens[0]);
}

// Records are stored in the order of their adds, so a folder's records come
// with records of other folders between them (files moved in from a folder
// that is gone): the folder is listed once however its records are ordered,
// and each order leaves the same history.
TEST_F(VerifyProofTest, RecordsOfOtherFoldersBetweenAFoldersRecordsCostNoListingMore) {
  struct Order {
    const char* name;
    bool interleaved;
  } layouts[] = {{"grouped", false}, {"interleaved", true}};
  int opens[2] = {};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(layouts[run].name);
    TearDown();
    history_ = HistoryBuilder();
    SetUp();
    const int32_t present = history_.Directory(fixed_ + "\\ROLL\\");
    const int32_t gone = history_.Directory(fixed_ + "\\GONE\\");
    std::vector<int32_t> kept, cleared;
    auto recordGone = [&](int number) {
      cleared.push_back(history_.Record(("G" + std::to_string(number)).c_str(), "TXT", gone));
    };
    for (int file = 0; file < 40; ++file) {
      const std::string name = "R" + std::to_string(file);
      MakeFile(fixed_ + "\\ROLL\\" + name + ".TXT");
      kept.push_back(history_.Record(name.c_str(), "TXT", present));
      if (layouts[run].interleaved && file % 5 == 1) recordGone(file / 5);
    }
    for (int number = 0; !layouts[run].interleaved && number < 8; ++number) recordGone(number);
    OpenHistory();
    EXPECT_EQ(RunMoleToEnd(), 0u);
    for (int32_t index : kept) EXPECT_EQ(RecordAt(index).dirOffset, present);
    for (int32_t index : cleared) EXPECT_EQ(RecordAt(index).dirOffset, 0);
    opens[run] = orders.opensOfThePass;
  }
  EXPECT_GT(opens[0], 0);
  EXPECT_EQ(opens[1], opens[0]);
}

// ---- The one naming rule ----

TEST_F(VerifyProofTest, NamesThatMapToTheEntryKeepItWhereItIs) {
  struct Row {
    const char* onDisk;  // "" for none
    const char* fullName;
    const char* ext;
    bool kept;
  } rows[] = {
      {"photo.jpeg", "PHOTO", "JPE", true},
      {"IMG_0042.HEIC", "IMG_0042", "HEI", true},
      {"scan.final.tiff", "SCAN", "FIN", true},
      {"A.B.TXT", "A.B", "TXT", true},  // a name a typed add split at its last dot
      {"photograph.jpeg", "PHOTO", "JPG", false},
      {"report.txt.bak", "REPORT", "BAK", false},
  };
  // Each alone in a folder of its own (a look-up, then a listing), and all of
  // them together in one folder (judged from its listing).
  struct Placed {
    const Row* row;
    int32_t index;
    int32_t offset;
  };
  std::vector<Placed> placed;
  int folder = 0;
  for (const Row& row : rows) {
    const std::string own = fixed_ + "\\OWN" + std::to_string(folder++) + "\\";
    MakeFolder(own.substr(0, own.size() - 1));
    if (row.onDisk[0]) MakeFile(own + row.onDisk);
    const int32_t offset = history_.Directory(own);
    placed.push_back({&row, history_.Record(row.fullName, row.ext, offset), offset});
  }
  const std::string together = fixed_ + "\\TOGETHER\\";
  const int32_t togetherOffset = history_.Directory(together);
  for (const Row& row : rows) {
    if (row.onDisk[0]) MakeFile(together + row.onDisk);
  }
  for (const Row& row : rows) {
    if (!row.kept) continue;
    placed.push_back({&row, history_.Record(row.fullName, row.ext, togetherOffset), togetherOffset});
  }
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (const Placed& p : placed) {
    SCOPED_TRACE(std::string(p.row->onDisk) + " for " + p.row->fullName + "/" + p.row->ext);
    EXPECT_EQ(RecordAt(p.index).dirOffset, p.row->kept ? p.offset : 0);
  }
}

// ---- A drive letter is not a disk ----

std::string DrivesLine(char letter, uint32_t serial, const char* label) {
  char line[64];
  std::snprintf(line, sizeof line, "%c %08X %s\r\n", letter, static_cast<unsigned>(serial), label);
  return line;
}

TEST_F(VerifyProofTest, AMissingFileUnderALetterThatIsNowAnotherDiskIsKept) {
  struct Row {
    const char* label;
    bool sameDisk;
    bool cleared;
  } rows[] = {{"the same disk", true, true}, {"another disk", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TearDown();
    history_ = HistoryBuilder();
    SetUp();
    os::VolumeIdentity now{};
    ASSERT_TRUE(os::VolumeIdentityOf((fixed_ + "\\").c_str(), &now));
    const int32_t index = Stored(fixed_ + "\\DOCS\\", "VANISHED", "TXT");
    MakeFile(fixed_ + "\\DOCS\\HERE.TXT");
    const int32_t here = Stored(fixed_ + "\\DOCS\\", "HERE", "TXT");
    OpenHistory();
    const uint32_t serial = row.sameDisk ? now.serial : now.serial ^ 0x5A5A5A5Au;
    ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "compfile.vol"),
                                        DrivesLine(fixed_[0], serial, now.label)));
    const std::string before = RecordBytes(index);
    const std::string hereBefore = RecordBytes(here);
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_EQ(RecordBytes(here), hereBefore);
    if (row.cleared) {
      EXPECT_EQ(RecordAt(index).dirOffset, 0);
      EXPECT_EQ(ClassOf("VANISHED"), 0);
    } else {
      EXPECT_EQ(RecordBytes(index), before);
      EXPECT_EQ(ClassOf("VANISHED"), 1);
    }
    // The letter keeps the disk it was first.
    EXPECT_EQ(DrivesFile(), DrivesLine(fixed_[0], serial, now.label));
  }
}

TEST_F(VerifyProofTest, AHistoryWithoutADrivesFileLearnsTheDrivesOfFilesItFinds) {
  MakeFile(fixed_ + "\\DOCS\\HERE.TXT");
  Stored(fixed_ + "\\DOCS\\", "HERE", "TXT");
  Stored(notFixed_ + "\\DISC\\", "ONDISC", "TXT");  // not there: its drive stays unknown
  const int32_t gone = Stored(fixed_ + "\\DOCS\\", "VANISHED", "TXT");
  OpenHistory();
  ASSERT_FALSE(testsupport::Exists(PathIn(home_, "compfile.vol")));
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordAt(gone).dirOffset, 0) << "an unknown drive is judged as before";
  os::VolumeIdentity now{};
  ASSERT_TRUE(os::VolumeIdentityOf((fixed_ + "\\").c_str(), &now));
  DriveIdentities recorded;
  ASSERT_TRUE(LoadDriveIdentities(home_.c_str(), &recorded));
  const int d = fixed_[0] - 'A';
  EXPECT_TRUE(recorded.known[d]);
  EXPECT_EQ(recorded.identity[d].serial, now.serial);
  EXPECT_STREQ(recorded.identity[d].label, now.label);
  EXPECT_FALSE(recorded.known[notFixed_[0] - 'A']);
}

#ifndef _WIN32
// The disk is unplugged (its letter gone) just after the pass cleared the
// first missing file: nothing it held afterwards loses its directory.
TEST_F(VerifyProofTest, AnUnpluggedDriveKeepsEveryDirectoryItHeld) {
  std::vector<int32_t> kept;
  const int32_t gone = Stored(fixed_ + "\\PICS\\D0000\\", "GONE", "JPG");
  for (int folder = 0; folder < 3; ++folder) {
    const std::string directory = fixed_ + "\\PICS\\D000" + std::to_string(folder) + "\\";
    const int32_t offset = history_.Directory(directory);
    for (int file = 0; file < 5; ++file) {
      const std::string name = "P" + std::to_string(folder * 10 + file);
      MakeFile(directory + name + ".JPG");
      kept.push_back(history_.Record(name.c_str(), "JPG", offset));
    }
    kept.push_back(history_.Record(("MISS" + std::to_string(folder)).c_str(), "JPG", offset));
  }
  OpenHistory();
  std::vector<std::string> before;
  for (int32_t index : kept) before.push_back(RecordBytes(index));
  orders.unmapAtRecord = fixed_[0];
  orders.unmapRecord = 1;
  const std::string unplugged = testsupport::HostPath(fixed_ + "\\");
  EXPECT_EQ(RunMoleToEnd(), 0u);
  std::error_code error;
  std::filesystem::remove_all(unplugged, error);  // the tear-down no longer sees it
  EXPECT_EQ(RecordAt(gone).dirOffset, 0) << "cleared while the drive was there";
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(kept[i]));
    EXPECT_EQ(RecordBytes(kept[i]), before[i]);
  }
  EXPECT_EQ(ClassOf("MISS2"), 1);
  EXPECT_EQ(ClassOf("P24"), 1);
}
#endif

// ---- compfile.dir's size ----

TEST_F(VerifyProofTest, AFailedSizeQueryOfTheDirectoryFileEndsTheScan) {
  const int32_t index = Stored(fixed_ + "\\DOCS\\", "REPORT", "TXT");
  MakeFile(fixed_ + "\\DOCS\\REPORT.TXT");
  OpenHistory();
  const std::string before = RecordBytes(index);
  SetMoleCheckpointObserver(nullptr);
  // The Mole's opens: compfile.dat, compfile.ext, then the size query.
  os::fault::Arm(Kind::kOpen, 3, Mode::kOnce);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_TRUE(os::fault::Triggered());
  os::fault::Reset();
  EXPECT_EQ(RecordBytes(index), before) << "the failed query was taken for an empty file";
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, "drill.tmp")));
}

// ---- Kill points ----

#ifndef _WIN32
constexpr char kCrashHome[] = "KESTROVA_MOLE_CRASH_HOME";
constexpr char kCrashC[] = "KESTROVA_MOLE_CRASH_C";
constexpr char kCrashD[] = "KESTROVA_MOLE_CRASH_D";

// In the death-test child: the parent's home and drives, and a Mole run
// that dies before its `write`-th write.
[[noreturn]] void RunMoleUntilWrite(int write) {
  // The drives the child's own set-up made go first: it works on the parent's.
  for (const char* root : {"D:\\", "E:\\"}) {
    const std::string host = testsupport::HostPath(root);
    std::error_code error;
    if (host.rfind("/tmp/kestrova-", 0) == 0) std::filesystem::remove_all(host, error);
  }
  os::posix::MapDrive('C', testsupport::GetVariable(kCrashC).c_str(), os::DriveType::kFixed);
  os::posix::MapDrive('D', testsupport::GetVariable(kCrashD).c_str(), os::DriveType::kFixed);
  SetMoleCheckpointObserver(nullptr);
  CloseDatabase();
  os::fault::Reset();
  if (OpenDatabase(testsupport::GetVariable(kCrashHome).c_str()) != 0) std::_Exit(3);
  os::fault::Arm(Kind::kWrite, write, Mode::kCrash);
  if (!StartMole(testsupport::GetVariable(kCrashHome).c_str())) std::_Exit(4);
  while (GetMoleState() != kMoleNotActive) os::SleepMilliseconds(1);
  StopMole();
  std::_Exit(0);
}

// The Mole's writes (a record's dirOffset, the drives file) each leave the
// history as it was or with that one change whole.
TEST_F(VerifyProofTest, ACrashAtAnyWriteOfTheMoleLeavesEachRecordOldOrCleared) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool child = !testsupport::GetVariable(kCrashHome).empty();
  if (!child) MakeFile(fixed_ + "\\DOCS\\HERE.TXT");
  const int32_t offset = history_.Directory(fixed_ + "\\DOCS\\");
  std::vector<int32_t> indexes;
  for (const char* name : {"GONEONE", "HERE", "GONETWOLONGNAME", "GONETHREE"})
    indexes.push_back(history_.Record(name, "TXT", offset));
  std::vector<std::string> original;
  int writes = INT_MAX / 2;
  if (!child) {
    OpenHistory();
    for (int32_t index : indexes) original.push_back(RecordBytes(index));
    SetMoleCheckpointObserver(nullptr);
    os::fault::Reset();
    EXPECT_EQ(RunMoleToEnd(), 0u);
    writes = os::fault::CallCount(Kind::kWrite);
    os::fault::Reset();
    ASSERT_GE(writes, 4) << "three records cleared and the drives file";
  }
  const std::string drives = PathIn(home_, "compfile.vol");
  int tried = 0;
  for (int write = 1; write <= writes; ++write) {
    if (!child) {
      CloseDatabase();
      ASSERT_TRUE(history_.WriteTo(home_));
      std::remove(testsupport::HostPath(drives).c_str());
      testsupport::SetVariable(kCrashHome, home_);
      testsupport::SetVariable(kCrashC, testsupport::HostPath("C:\\"));
      testsupport::SetVariable(kCrashD, testsupport::HostPath(fixed_ + "\\"));
    }
    EXPECT_EXIT(RunMoleUntilWrite(write), ::testing::ExitedWithCode(77), "")
        << "crash before write " << write;
    if (child) continue;
    for (const char* name : {kCrashHome, kCrashC, kCrashD}) testsupport::SetVariable(name, "");
    SCOPED_TRACE("crash before write " + std::to_string(write));
    for (size_t i = 0; i < indexes.size(); ++i) {
      const std::string now = RecordBytes(indexes[i]);
      std::string cleared = original[i];
      unsigned char* bytes = reinterpret_cast<unsigned char*>(&cleared[0]);
      SetRecordDirOffset(bytes, 0);
      EXPECT_TRUE(now == original[i] || (i != 1 && now == cleared)) << "record " << i;
    }
    const std::string text = testsupport::ReadBytes(drives);
    EXPECT_TRUE(text.empty() || (text.size() > 12 && text.back() == '\n')) << text;
    ++tried;
  }
  if (!child) RecordProperty("crash_points", tried);
}
#endif

}  // namespace
}  // namespace moletest
