// The drive scan: which entries a file relocates, which directories go to
// drill.tmp, how the walk treats dot-folders, links, long paths, a failed
// interning and a line that cannot be forced, and batches of relocations
// beyond their bounds.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/fault.h"
#ifndef _WIN32
#include <cstdlib>

#include "platform/posix_drives.h"
#endif
#include "mole/move_log.h"
#include "mole/relocation_batch.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

namespace moletest {
namespace {

using testsupport::PathIn;

// The tests share one course: records and directories go into history_ and files onto the drives,
// OpenHistory writes the history out and opens it, RunMoleToEnd runs one whole scan, and the
// results are read back from the files in home_. A "before" copy of a record can be taken only
// after OpenHistory, since RecordBytes reads compfile.dat.
class DriveScanTest : public MoleTest {
 protected:
  // OnFixed spells a path for creating files and Listed spells it as the Mole writes it. The two
  // drive spellings can differ in case, as "F:" and "f:" do in the link test, so expectations must
  // use Listed.
  std::string OnFixed(const std::string& rest) const { return fixed_ + rest; }
  std::string Listed(const std::string& rest) const { return fixedListed_ + rest; }
};

struct RelocationCase {
  const char* label;
  const char* fullName;
  const char* ext;
  const char* storedDirectory;     // "" none; "%F" the fixed drive, "%E" the other one
  std::vector<const char*> files;  // created on the fixed drive, except "%E..." paths
  const char* relocatedTo;         // "" when the record must stay as it was
};

const RelocationCase kRelocationCases[] = {
    {"moved file relocates", "PHOTO", "JPG", "", {"\\PICS\\photo.jpg"}, "\\PICS\\"},
    {"long name matches with its tail only",
     "LONGNAMEDFILE",
     "TXT",
     "",
     {"\\A\\longname.txt", "\\B\\longnamedfile.txt", "\\C\\longnamedfilex.txt"},
     "\\B\\"},
    {"class 2 is never touched",
     "FIXEDONE",
     "TXT",
     "%F\\HOME\\",
     {"\\HOME\\FIXEDONE.TXT", "\\OTHER\\fixedone.txt"},
     ""},
    {"an entry from a disc relocates to its copy",
     "DISCCOPY",
     "TXT",
     "%E\\MUSIC\\",
     {"%E\\MUSIC\\DISCCOPY.TXT", "\\COPY\\disccopy.txt"},
     "\\COPY\\"},
    {"a dot-file stands for no entry", ".NOTES", "TXT", "", {"\\DOTS\\.notes.txt"}, ""},
    {"dot-folders are not entered", "SECRET", "TXT", "", {"\\.hidden\\secret.txt"}, ""},
    {"a file without extension relocates an entry without one",
     "NOEXT",
     "",
     "",
     {"\\BARE\\noext"},
     "\\BARE\\"},
    {"the extension is compared without regard to case",
     "MIXED",
     "TXT",
     "",
     {"\\CASE\\Mixed.Txt"},
     "\\CASE\\"},
    {"a four-letter extension stands for its first three",
     "SNAPSHOT",
     "JPE",
     "",
     {"\\MOVED\\snapshot.jpeg"},
     "\\MOVED\\"},
    {"a name with two dots is cut at the first",
     "SCAN",
     "FIN",
     "",
     {"\\MOVED\\scan.final.tiff"},
     "\\MOVED\\"},
    {"a file gone from a removed folder is found in its new one",
     "IMG7",
     "TIF",
     "%F\\REMOVED\\",
     {"\\NEW\\img7.tiff"},
     "\\NEW\\"},
    {"an entry stored with a dot in its name is not the file's",
     "MULTI.PART",
     "ZIP",
     "",
     {"\\ZIPS\\multi.part.zip"},
     ""},
};

TEST_F(DriveScanTest, RelocatesCandidatesThatTurnUpOnAFixedDrive) {
  struct Row {
    const RelocationCase* c;
    int32_t index;
    // Filled in after OpenHistory, because compfile.dat does not hold the record before then.
    std::string bytes;
  };
  std::vector<Row> rows;
  for (const RelocationCase& c : kRelocationCases) {
    for (const char* file : c.files) {
      if (std::strncmp(file, "%E", 2) == 0)
        MakeFile(notFixed_ + (file + 2), "copy");
      else
        MakeFile(OnFixed(file), std::string(static_cast<size_t>(std::strlen(file)), 'z'));
    }
    // Offset 0 stands for a record without a directory, and DirectoryOf gives "" for it.
    int32_t offset = 0;
    std::string stored = c.storedDirectory;
    if (!stored.empty()) {
      // The two-character mark is swapped for a drive: "%E\MUSIC\" becomes notFixed_ plus
      // "\MUSIC\". Any mark other than "%F" means the other drive.
      std::string root = stored.compare(0, 2, "%F") == 0 ? fixed_ : notFixed_;
      offset = history_.Directory(root + stored.substr(2));
    }
    rows.push_back({&c, history_.Record(c.fullName, c.ext, offset), ""});
  }
  OpenHistory();
  for (Row& row : rows) row.bytes = RecordBytes(row.index);
  // Both classes are checked before the scan, so that the cases really start from what their
  // labels say: FIXEDONE found in its stored folder on the fixed drive, DISCCOPY stored on the
  // other drive.
  ASSERT_EQ(ClassOf("FIXEDONE"), 2);
  ASSERT_EQ(ClassOf("DISCCOPY"), 1);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c->label);
    // An empty target asks for the record to be the same byte for byte, not merely to keep its
    // directory.
    if (row.c->relocatedTo[0] == '\0') {
      EXPECT_EQ(RecordBytes(row.index), row.bytes);
      continue;
    }
    std::string after = RecordBytes(row.index);
    EXPECT_EQ(DirectoryOf(RecordAt(row.index).dirOffset), Listed(row.c->relocatedTo));
    // Only dirOffset (the last four bytes) changes.
    EXPECT_EQ(after.substr(0, 26), row.bytes.substr(0, 26));
    // ClassOf asks the open database, not the file. A relocated entry reads as class 1 there
    // although its new directory is on a fixed drive.
    EXPECT_EQ(ClassOf(row.c->fullName), 1);
  }
}

// These files share the record's name but not its extension, so the record stays and their folders
// are listed instead. Three matches in \PICS must give one line, and "photo" without an extension
// counts as a name match too.
TEST_F(DriveScanTest, ListsEachDirectoryOnceForNameOnlyMatches) {
  for (const char* file : {"\\PICS\\photo.gif", "\\PICS\\photo.png", "\\PICS\\photo.bmp",
                           "\\MORE\\photo.tif", "\\BARE\\photo"})
    MakeFile(OnFixed(file));
  int32_t index = history_.Record("PHOTO", "JPG", 0);
  OpenHistory();
  std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
  std::vector<std::string> lines = DrillLines();
  // A multiset leaves the order of the walk open but still fails on a folder listed twice, which a
  // plain set would hide.
  std::multiset<std::string> listed(lines.begin(), lines.end());
  EXPECT_EQ(listed,
            (std::multiset<std::string>{Listed("\\BARE"), Listed("\\MORE"), Listed("\\PICS")}));
}

// Only a file whose stored form has another extension is listed: noext for
// NOEXT.TXT, and photo.jpeg for PHOTO.JPG (it stands for PHOTO.JPE).
TEST_F(DriveScanTest, FilesOfAnotherStoredExtensionAreListed) {
  MakeFile(OnFixed("\\BARE\\noext"));
  MakeFile(OnFixed("\\FOUR\\photo.jpeg"));
  MakeFile(OnFixed("\\SAME\\photo.jpg.bak"));
  int32_t noext = history_.Record("NOEXT", "TXT", 0);
  int32_t photo = history_.Record("PHOTO", "JPG", 0);
  OpenHistory();
  std::string before = RecordBytes(noext);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(noext), before);
  // photo.jpg.bak is stored as PHOTO.JPG: it is the entry's file.
  EXPECT_EQ(DirectoryOf(RecordAt(photo).dirOffset), Listed("\\SAME\\"));
  std::vector<std::string> lines = DrillLines();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{Listed("\\BARE"), Listed("\\FOUR")}));
}

// The same root is written in two ways: "d:" as a drill.tmp line, "d:\" as a record's directory.
// atroot.gif matches by name only and gives the first, rooted.txt matches fully and gives the
// second.
TEST_F(DriveScanTest, DriveRootIsWrittenAsLetterAndColon) {
  MakeFile(OnFixed("\\atroot.gif"));
  MakeFile(OnFixed("\\rooted.txt"));
  history_.Record("ATROOT", "JPG", 0);
  int32_t rooted = history_.Record("ROOTED", "TXT", 0);
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DrillLines(), std::vector<std::string>{fixedListed_});
  EXPECT_EQ(DirectoryOf(RecordAt(rooted).dirOffset), fixedListed_ + "\\");
}

TEST_F(DriveScanTest, ListFileIsEmptiedWhenNothingMatches) {
  // Old content is put in beforehand so that an emptied file can be told from one the scan never
  // opened.
  ASSERT_TRUE(testsupport::WriteBytes(PathIn(home_, "drill.tmp"), "c:\\OLD\r\n"));
  MakeFile(OnFixed("\\unrelated.txt"));
  int32_t index = history_.Record("QZXWVUT", "TXT", 0);
  OpenHistory();
  std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_TRUE(testsupport::Exists(PathIn(home_, "drill.tmp")));
  EXPECT_EQ(File("drill.tmp"), "");
  EXPECT_EQ(RecordBytes(index), before);
}

TEST_F(DriveScanTest, DirectoryDifferingInCaseIsInternedAsANewLine) {
  // The stored line names the same folder in other letters; InternDirectory
  // compares exactly.
  int32_t stored = history_.Directory(Listed("\\pics\\"));
  // SHOT starts out on the other drive with no file there, which leaves it open to relocation.
  int32_t other = history_.Directory(notFixed_ + "\\GONE\\");
  int32_t index = history_.Record("SHOT", "PNG", other);
  history_.Record("KEEPER", "PNG", stored);
  MakeFile(OnFixed("\\PICS\\shot.png"));
  MakeFile(OnFixed("\\PICS\\KEEPER.PNG"));
  OpenHistory();
  // Class 2 shows that the stored "\pics\" line does lead to the folder "\PICS". The extra line
  // expected below therefore comes from the exact comparison, not from a folder that was not
  // found.
  ASSERT_EQ(ClassOf("KEEPER"), 2);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), Listed("\\PICS\\"));
  EXPECT_EQ(DirectoryLines(), (std::vector<std::string>{Listed("\\pics\\"), notFixed_ + "\\GONE\\",
                                                        Listed("\\PICS\\")}));
}

TEST_F(DriveScanTest, ListFileThatCannotBeCreatedMeansNoWalk) {
  // A folder holding the name drill.tmp keeps the file from being created. photo.jpg would be a
  // full match, so an unchanged record shows that the walk did not happen, and the exit code is
  // still 0.
  MakeFolder(PathIn(home_, "drill.tmp"));
  MakeFile(OnFixed("\\PICS\\photo.jpg"));
  int32_t index = history_.Record("PHOTO", "JPG", 0);
  OpenHistory();
  std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
}

// Arming at this checkpoint lets the allocations before the drive scan succeed, so the failure
// falls on the walk and not on the Mole's preparations.
void FailEveryAllocationFromHere(MoleCheckpoint where) {
  if (where == MoleCheckpoint::kBeforeDriveScan)
    os::fault::Arm(os::fault::Kind::kAlloc, 1, os::fault::Mode::kFromThenOn);
}

TEST_F(DriveScanTest, FailedInterningLeavesTheRecordAsItWas) {
  int32_t disc = history_.Directory(notFixed_ + "\\PICS\\");
  int32_t index = history_.Record("PHOTO", "JPG", disc);
  MakeFile(OnFixed("\\NEWPLACE\\photo.jpg"));
  OpenHistory();
  std::string before = RecordBytes(index);
  SetMoleCheckpointObserver(FailEveryAllocationFromHere);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  // Without a failure that really occurred, the unchanged record would prove nothing.
  EXPECT_TRUE(os::fault::Triggered());
  os::fault::Reset();
  EXPECT_EQ(RecordBytes(index), before) << "a failed interning dropped the directory";
  EXPECT_EQ(RecordAt(index).dirOffset, disc);
}

void FailTheFirstFlushFromHere(MoleCheckpoint where) {
  if (where == MoleCheckpoint::kBeforeDriveScan) os::fault::Arm(os::fault::Kind::kFlush, 1);
}

// The folder's line could not be forced onto the disk: no record may name
// it, so the relocation waits for the next scan, and no line of the move log
// tells of a move that was not made.
TEST_F(DriveScanTest, ARelocationWhoseLineCannotBeForcedWaitsForTheNextScan) {
  int32_t disc = history_.Directory(notFixed_ + "\\PICS\\");
  int32_t index = history_.Record("PHOTO", "JPG", disc);
  MakeFile(OnFixed("\\NEWPLACE\\photo.jpg"));
  OpenHistory();
  const std::string before = RecordBytes(index);
  SetMoleCheckpointObserver(FailTheFirstFlushFromHere);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_TRUE(os::fault::Triggered());
  SetMoleCheckpointObserver(nullptr);
  os::fault::Reset();
  EXPECT_EQ(RecordBytes(index), before);
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, kMoveLogName)));
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), Listed("\\NEWPLACE\\"));
  std::vector<MoveLogLine> lines;
  EXPECT_TRUE(ReadMoveLogs(home_.c_str(), &lines));
  EXPECT_EQ(lines.size(), 1u);
}

// More folders than a batch takes, and more relocations in one folder than
// it holds: every record arrives in its folder, each with one line, and each
// folder's line is in compfile.dir once.
TEST_F(DriveScanTest, RelocationsBeyondTheBoundsOfABatchAreAllMade) {
  struct Row {
    std::string folder;
    int32_t index;
  };
  std::vector<Row> rows;
  auto add = [&](const std::string& folder, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "M%05d", number);
    MakeFile(OnFixed(folder + name + ".txt"));
    rows.push_back({folder, history_.Record(name, "TXT", 0)});
  };
  int number = 0;
  for (uint32_t folder = 0; folder < kBatchFolders + 6; ++folder)
    add("\\F" + std::to_string(1000 + folder) + "\\", number++);
  for (uint32_t file = 0; file < kBatchMoves + 6; ++file) add("\\MANY\\", number++);
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  std::set<std::string> folders;
  for (const Row& row : rows) {
    EXPECT_EQ(DirectoryOf(RecordAt(row.index).dirOffset), Listed(row.folder)) << row.index;
    folders.insert(Listed(row.folder));
  }
  std::vector<MoveLogLine> lines;
  EXPECT_TRUE(ReadMoveLogs(home_.c_str(), &lines));
  EXPECT_EQ(lines.size(), rows.size());
  const std::vector<std::string> dirLines = DirectoryLines();
  EXPECT_EQ(std::set<std::string>(dirLines.begin(), dirLines.end()), folders);
  EXPECT_EQ(dirLines.size(), folders.size());
}

// Links are not entered: two links back to their parent would otherwise
// make the walk grow without end.
TEST_F(DriveScanTest, LinkLoopsAreNotEntered) {
#ifdef _WIN32
  // Links cannot be made from inside Wine: run_wine_mole.sh prepares this
  // loop on the fixed drive f:.
  const std::string drive = "F:";
  const std::string listed = "f:";
  if (!std::filesystem::exists("F:\\LOOP\\INNER\\back1"))
    GTEST_SKIP() << "f: has no link loop; run through run_wine_mole.sh";
  // What Win32 reports for a link is what the walk decides by.
  os::FileSearch link;
  ASSERT_TRUE(link.Start("F:\\LOOP\\INNER\\back1"));
  EXPECT_NE(0u, link.Current().attributes & os::kAttributeReparsePoint);
  EXPECT_TRUE(os::LeadsElsewhere(link.Current())) << std::hex << link.Current().reparseTag;
#else
  const std::string drive = fixed_;
  const std::string listed = fixedListed_;
  MakeFile(drive + "\\LOOP\\looped.txt");
  MakeFolder(drive + "\\LOOP\\INNER");
  std::string loop = testsupport::HostPath(drive + "\\LOOP");
  for (const char* name : {"/INNER/back1", "/INNER/back2"})
    std::filesystem::create_directory_symlink(loop, loop + name);
#endif
  int32_t index = history_.Record("LOOPED", "TXT", 0);
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), listed + "\\LOOP\\");
}

// Two copies of one photo on two fixed drives: the one of the recorded size
// settles the entry, whichever drive the walk meets first; without recorded
// statistics, or without a copy of that size, the copy met last wins.
struct RightFileCase {
  const char* label;
  size_t sizeOnD;  // the copy on D:, walked first
  size_t sizeOnF;  // the copy on F:, walked after it
  uint32_t recordedSize;
  char endsOn;  // 'd' or 'f'
};

const RightFileCase kRightFileCases[] = {
    {"RecordedSizeMetFirst", 7, 3, 7, 'd'},
    {"RecordedSizeMetLast", 3, 7, 7, 'f'},
    {"NoStatisticsLastWins", 7, 3, 0, 'f'},
    {"NoCopyOfThatSizeLastWins", 5, 3, 7, 'f'},
};

// D: and a second fixed drive F:, walked after it.
class TwoFixedDrivesTest : public DriveScanTest {
 protected:
  void SetUp() override {
    DriveScanTest::SetUp();
#ifndef _WIN32
    char pattern[] = "/tmp/kestrova-mole-XXXXXX";
    const char* folder = mkdtemp(pattern);
    ASSERT_NE(folder, nullptr);
    second_ = folder;
    os::posix::MapDrive('F', folder, os::DriveType::kFixed);
#endif
    ASSERT_EQ(os::DriveTypeOf("F:\\"), os::DriveType::kFixed);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(testsupport::HostPath("F:\\RIGHT"), error);
#ifndef _WIN32
    std::filesystem::remove_all(second_, error);
#endif
    DriveScanTest::TearDown();
  }
  std::string second_;
};

class RightFileTest : public TwoFixedDrivesTest,
                      public ::testing::WithParamInterface<RightFileCase> {};

TEST_P(RightFileTest, TheCopyOfTheRecordedSizeSettlesTheEntry) {
  const RightFileCase& c = GetParam();
  MakeFile(OnFixed("\\RIGHT\\IMG_0001.JPG"), std::string(c.sizeOnD, 'd'));
  MakeFile("F:\\RIGHT\\IMG_0001.JPG", std::string(c.sizeOnF, 'f'));
  FileStatsRecord stats{};
  stats.fileSize = c.recordedSize;
  int32_t index = history_.Record("IMG_0001", "JPG", 0, stats);
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), std::string(1, c.endsOn) + ":\\RIGHT\\");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RightFileTest, ::testing::ValuesIn(kRightFileCases),
                         [](const ::testing::TestParamInfo<RightFileCase>& info) {
                           return std::string(info.param.label);
                         });

#ifdef _WIN32
// The creation date as the walk sees it (0 when it has none).
int32_t CreationDateOf(const std::string& path) {
  os::FileSearch search;
  int year = 0;
  int month = 0;
  int day = 0;
  if (!search.Start(path.c_str()) ||
      !os::FileTimeToDate(search.Current().creationTime, &year, &month, &day))
    return 0;
  return year * 10000 + month * 100 + day;
}

// Copies of the recorded size on both drives: the one of the recorded
// creation date too settles the entry, met first or last. Only where the walk
// reports a time the test can set (Wine gives the modification time): the
// POSIX stand-in reports the birth time, which no call changes.
TEST_F(TwoFixedDrivesTest, TheRecordedCreationDateDecidesBetweenCopiesOfTheRecordedSize) {
  for (char dated : {'d', 'f'}) {
    SCOPED_TRACE(std::string("the dated copy on ") + dated);
    StopMole();
    CloseDatabase();
    const std::string onD = OnFixed("\\RIGHT\\IMG_0002.JPG");
    const std::string onF = "F:\\RIGHT\\IMG_0002.JPG";
    MakeFile(onD, "seven!!");
    MakeFile(onF, "seven!!");
    // Where the file system reports the modification time as the creation
    // time (Wine), an old one gives the copies different dates.
    std::error_code error;
    std::filesystem::last_write_time(testsupport::HostPath(dated == 'd' ? onD : onF),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(24 * 400),
                                     error);
    const int32_t dateD = CreationDateOf(onD);
    const int32_t dateF = CreationDateOf(onF);
    if (dateD == dateF || dateD == 0 || dateF == 0)
      GTEST_SKIP() << "the file system keeps no creation date that can be set";
    history_ = HistoryBuilder();
    FileStatsRecord stats{};
    stats.fileSize = 7;
    stats.creationDate = dated == 'd' ? dateD : dateF;
    int32_t index = history_.Record("IMG_0002", "JPG", 0, stats);
    OpenHistory();
    EXPECT_EQ(RunMoleToEnd(), 0u);
    EXPECT_EQ(DirectoryOf(RecordAt(index).dirOffset), std::string(1, dated) + ":\\RIGHT\\");
  }
}
#endif

#ifndef _WIN32
// A directory string beyond 259 characters is passed over, never cut; what
// lies above it is still found.
TEST_F(DriveScanTest, PathsBeyondTheLimitArePassedOver) {
  std::string deep;
  std::string shallow;
  for (int level = 0; level < 32; ++level) {
    deep += "\\DEEPDIR" + std::to_string(level % 10);
    if (level == 1) shallow = deep;
  }
  ASSERT_GT(fixed_.size() + deep.size(), 259u);
  MakeFile(OnFixed(shallow + "\\shallow.txt"));
  MakeFile(OnFixed(deep + "\\deepfile.txt"));
  int32_t near = history_.Record("SHALLOW", "TXT", 0);
  int32_t far = history_.Record("DEEPFILE", "TXT", 0);
  OpenHistory();
  std::string farBefore = RecordBytes(far);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(DirectoryOf(RecordAt(near).dirOffset), Listed(shallow + "\\"));
  EXPECT_EQ(RecordBytes(far), farBefore);
  for (const std::string& line : DirectoryLines()) EXPECT_LE(line.size(), 259u);
}
#endif

}  // namespace
}  // namespace moletest
