// OpenDatabase and CloseDatabase: files created, failures by id, the repairs
// of the load, the DirectoryTable as loaded, and ClassifyLocation.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "database/history_database.h"
#include "tests/database/database_fixture.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

using dbtest::DatabaseBuilder;
using dbtest::Int32Bytes;
using dbtest::MakeRecord;
using dbtest::RecordBytes;
using os::fault::Kind;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

const char* const kFileNames[] = {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir",
                                  "compfile.mis"};

class OpenDatabaseTest : public dbtest::DatabaseTest {};

// The slot of the entry whose record is `recordIndex`.
const NameTableEntry* SlotOfRecord(int32_t recordIndex) {
  for (int32_t i = 0; i < historyDatabase.entryCount; ++i)
    if (historyDatabase.NameTable()[i].recordIndex == recordIndex)
      return &historyDatabase.NameTable()[i];
  return nullptr;
}

std::vector<std::string> LoadedDirectories() {
  std::vector<std::string> strings;
  int32_t offset = 0;
  for (int32_t i = 0; i < historyDatabase.directoryCount; ++i) {
    std::string text = ResolveDirectory(EncodeOffset(offset));
    strings.push_back(text);
    offset += static_cast<int32_t>(text.size()) + 1;
  }
  EXPECT_EQ(offset, historyDatabase.directoryBytes);
  return strings;
}

TEST_F(OpenDatabaseTest, EmptyHomeGetsFiveEmptyFilesAndAnEmptyDatabase) {
  testsupport::MessageRecorder messages;
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  for (const char* name : kFileNames) {
    EXPECT_TRUE(testsupport::Exists(File(name))) << name;
    EXPECT_EQ(ReadBytes(File(name)), "") << name;
  }
  EXPECT_EQ(GetEntryCount(), 0);
  EXPECT_EQ(historyDatabase.tableCapacity, 50);
  EXPECT_GE(historyDatabase.nameTableBlock.Size(), 50 * sizeof(NameTableEntry));
  EXPECT_FALSE(historyDatabase.directoryTableBlock.IsAllocated());
  EXPECT_EQ(historyDatabase.directoryCount, 0);
  EXPECT_TRUE(GetDatabaseMutex()->IsValid());
  EXPECT_TRUE(messages.ids().empty());
}

TEST_F(OpenDatabaseTest, LoadsEntriesInNameOrderWithTheirCounts) {
  DatabaseBuilder builder;
  builder.Add("ZEBRA", "C:\\PICS\\").Add("APPLE").Add("HOLIDAYPHOTO", "C:\\PICS\\").Add("MANGO");
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_EQ(GetEntryCount(), 4);
  EXPECT_EQ(historyDatabase.tableCapacity, 54);
  EXPECT_EQ(historyDatabase.extendFileEnd, 5);  // "PHOTO" and its NUL
  EXPECT_EQ(historyDatabase.directoryCount, 1);
  EXPECT_EQ(dbtest::LoadedFullNames(),
            (std::vector<std::string>{"APPLE", "HOLIDAYPHOTO", "MANGO", "ZEBRA"}));
  EXPECT_EQ(SlotOfRecord(0)->locationClass, 2);
  EXPECT_EQ(SlotOfRecord(1)->locationClass, 0);
}

struct FailureCase {
  const char* what;
  Kind kind;
  int n;
  bool withDirectories;
  int32_t expected;
};
// Test names already say which step fails; keep the printed parameter short.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

class OpenFailureTest : public OpenDatabaseTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// Each failure returns its id, shows nothing, and leaves what it held for
// CloseDatabase to release once, after which a clean open works.
TEST_P(OpenFailureTest, ReturnsTheIdOfTheFailedStep) {
  const FailureCase& c = GetParam();
  DatabaseBuilder builder;
  builder.Add("ONE", c.withDirectories ? "C:\\A\\" : "").Add("TWO").Add("THREE");
  builder.WriteTo(home_);
  testsupport::MessageRecorder messages;
  os::fault::Arm(c.kind, c.n);
  EXPECT_EQ(OpenDatabase(home_.c_str()), c.expected) << c.what;
  EXPECT_TRUE(os::fault::Triggered()) << c.what;
  EXPECT_TRUE(messages.ids().empty());
  CloseDatabase();
  CloseDatabase();
  os::fault::Reset();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(GetEntryCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, OpenFailureTest,
    ::testing::Values(FailureCase{"data file open", Kind::kOpen, 1, false, 5},
                      FailureCase{"index file open", Kind::kOpen, 2, false, 10},
                      FailureCase{"extend file open", Kind::kOpen, 3, false, 4},
                      FailureCase{"mis file open", Kind::kOpen, 4, false, 8},
                      FailureCase{"index read", Kind::kRead, 1, false, 1},
                      FailureCase{"dir file open", Kind::kOpen, 5, false, 7},
                      FailureCase{"dir file read", Kind::kRead, 2, true, 7},
                      FailureCase{"directory table allocation", Kind::kAlloc, 1, true, 15},
                      FailureCase{"name table allocation", Kind::kAlloc, 2, true, 15},
                      FailureCase{"name table allocation, no dir", Kind::kAlloc, 1, false, 15},
                      FailureCase{"record read", Kind::kRead, 2, false, 5}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(OpenDatabaseTest, CloseIsSafeWithoutAnyOpen) {
  CloseDatabase();
  CloseDatabase();
  EXPECT_EQ(GetEntryCount(), 0);
}

TEST_F(OpenDatabaseTest, ReopenBuildsEverythingAfresh) {
  DatabaseBuilder builder;
  builder.Add("ONE", "C:\\A\\").Add("TWO", "C:\\B\\");
  ASSERT_EQ(OpenBuilt(builder), 0);
  os::NamedMutex* mutex = GetDatabaseMutex();
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);  // without a close in between
  CloseDatabase();
  EXPECT_EQ(GetEntryCount(), 0);
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(GetEntryCount(), 2);
  EXPECT_EQ(historyDatabase.directoryCount, 2);
  EXPECT_EQ(historyDatabase.directoryBytes, 12);
  EXPECT_EQ(GetDatabaseMutex(), mutex);
  EXPECT_TRUE(mutex->IsValid());
}

TEST_F(OpenDatabaseTest, CountAboveTheRecordsFailsWithoutFillingMis) {
  DatabaseBuilder builder;
  builder.Add("A").Add("B").Add("C").Add("D");
  builder.WriteTo(home_);
  WriteBytes(File("compfile.idx"), Int32Bytes(5));
  WriteBytes(File("compfile.mis"), "");
  EXPECT_EQ(OpenDatabase(home_.c_str()), 5);
  EXPECT_EQ(ReadBytes(File("compfile.mis")), "");
}

TEST_F(OpenDatabaseTest, DamagedCountsFailWithoutLoadingAnything) {
  struct Case {
    int32_t count;
    int32_t expected;
  } cases[] = {{-1, 1}, {INT32_MIN, 1}, {0x7FFFFFFF, 15}};
  DatabaseBuilder builder;
  builder.Add("A").Add("B");
  for (const Case& c : cases) {
    builder.WriteTo(home_);
    WriteBytes(File("compfile.idx"), Int32Bytes(c.count));
    WriteBytes(File("compfile.mis"), "");
    EXPECT_EQ(OpenDatabase(home_.c_str()), c.expected) << c.count;
    EXPECT_EQ(GetEntryCount(), 0) << c.count;
    EXPECT_EQ(ReadBytes(File("compfile.dat")), builder.dat) << c.count;
    EXPECT_EQ(ReadBytes(File("compfile.mis")), "") << c.count;
    CloseDatabase();
  }
}

TEST_F(OpenDatabaseTest, ShortIndexFileCountsItsBytes) {
  DatabaseBuilder builder;
  builder.Add("A").Add("B").Add("C");
  builder.WriteTo(home_);
  WriteBytes(File("compfile.idx"), std::string("\x02", 1));
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(GetEntryCount(), 2);
}

TEST_F(OpenDatabaseTest, TruncatedLastRecordReadsItsMissingBytesAsZeros) {
  DatabaseBuilder builder;
  builder.Add("FIRST", "C:\\A\\").Add("SECOND", "C:\\A\\");
  builder.dat.resize(30 + 20);  // the second keeps its name, ext and 7 of its date
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_EQ(GetEntryCount(), 2);
  const NameTableEntry* second = SlotOfRecord(1);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name, "SECOND");
  EXPECT_EQ(second->hasTail, 0);
  EXPECT_EQ(second->locationClass, 0);
  EXPECT_EQ(ReadBytes(File("compfile.dat")).size(), 50u);  // nothing to repair
  EntryBuffer entry = dbtest::NamedEntry("SECOND");
  ASSERT_EQ(ReadEntry(&entry), 0);
  EXPECT_STREQ(entry.date, "01/02/0");
  EXPECT_STREQ(entry.name, "SECOND");
}

TEST_F(OpenDatabaseTest, TruncatedLastRecordRepairedIsWrittenWhole) {
  DatabaseBuilder builder;
  builder.AddRecord(MakeRecord("CUT", -1, 0));
  builder.dat.resize(24);  // tailOffset keeps FF FF: 0x0000FFFF, beyond compfile.ext
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_EQ(historyDatabase.NameTable()[0].hasTail, 0);
  EXPECT_EQ(ReadBytes(File("compfile.dat")), RecordBytes(MakeRecord("CUT", 0, 0)));
}

TEST_F(OpenDatabaseTest, AllRecordsAcrossReadBlocksLoad) {
  // More records than one read block, with repairs in the second block.
  DatabaseBuilder builder;
  builder.AddDirectory("C:\\A\\");
  for (int i = 0; i < 2500; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "N%05d", (i * 7919) % 2500);
    builder.AddRecord(MakeRecord(name, 0, i % 500 == 499 ? 1000 : -1));
  }
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_EQ(GetEntryCount(), 2500);
  std::string dat = ReadBytes(File("compfile.dat"));
  ASSERT_EQ(dat.size(), 2500u * 30);
  for (int32_t i = 0; i < 2500; ++i) {
    char expected[9];
    std::snprintf(expected, sizeof expected, "N%05d", i);
    ASSERT_STREQ(historyDatabase.NameTable()[i].name, expected);
    int32_t record = historyDatabase.NameTable()[i].recordIndex;
    HistoryRecord stored;
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(dat.data()) + 30 * record, &stored);
    EXPECT_EQ(stored.dirOffset, record % 500 == 499 ? 0 : -1) << record;
    EXPECT_EQ(historyDatabase.NameTable()[i].locationClass, record % 500 == 499 ? 0 : 2);
  }
}

struct RepairCase {
  const char* what;
  HistoryRecord stored;
  char ninthByte;     // written over byte 8 when not 0
  int32_t tailAfter;  // in the file after the open
  int32_t dirAfter;
  char ninthByteAfter;
  const char* slotName;
  uint8_t hasTail;
  int locationClass;  // -1: not checked
  bool damaged;       // first byte 0x80: the file keeps every byte
};

// compfile.dir holds "C:\PICS\" (directoryBytes 9) and compfile.ext the
// 9 bytes "LONGTAIL\0".
TEST_F(OpenDatabaseTest, RepairsOffsetsBeyondTheirDataAndNothingElse) {
  const RepairCase cases[] = {
      {"dir beyond end", MakeRecord("A1", 0, 10), 0, 0, 0, 0, "A1", 0, 0, false},
      {"dir negative", MakeRecord("A2", 0, -5), 0, 0, 0, 0, "A2", 0, 0, false},
      {"dir equal to end", MakeRecord("A3", 0, 9), 0, 0, 9, 0, "A3", 0, -1, false},
      {"dir first line", MakeRecord("A4", 0, -1), 0, 0, -1, 0, "A4", 0, 2, false},
      {"tail beyond end", MakeRecord("A5", 10, 0), 0, 0, 0, 0, "A5", 0, 0, false},
      {"tail equal to end", MakeRecord("A6", 9, 0), 0, 9, 0, 0, "A6", 1, 0, false},
      {"tail at start", MakeRecord("A7", -1, 0), 0, -1, 0, 0, "A7", 1, 0, false},
      {"tail negative", MakeRecord("A8", -3, 0), 0, 0, 0, 0, "A8", 0, 0, false},
      {"both beyond", MakeRecord("A9", 100, 100), 0, 0, 0, 0, "A9", 0, 0, false},
      {"ninth byte, rewritten", MakeRecord("ABCDEFGH", 0, 99), 'Q', 0, 0, 0, "ABCDEFGH", 0, 0,
       false},
      {"ninth byte, kept", MakeRecord("ABCDEFGI", 0, -1), 'Q', 0, -1, 'Q', "ABCDEFGI", 0, 2, false},
      {"damaged",
       MakeRecord("\x80"
                  "BC",
                  99, 99),
       0, 99, 99, 0, "BADREC", 0, 0, true},
      {"empty name", MakeRecord("", -1, -1), 0, -1, -1, 0, "BADREC", 1, 2, false},
  };
  DatabaseBuilder builder;
  builder.AddDirectory("C:\\PICS\\");
  builder.ext = std::string("LONGTAIL\0", 9);
  for (const RepairCase& c : cases) {
    std::string bytes = RecordBytes(c.stored);
    if (c.ninthByte) bytes[8] = c.ninthByte;
    builder.dat += bytes;
    ++builder.count;
  }
  builder.mis = std::string(16 * builder.count, '\0');
  std::string before = builder.dat;
  ASSERT_EQ(OpenBuilt(builder), 0);
  ASSERT_EQ(GetEntryCount(), builder.count);
  std::string after = ReadBytes(File("compfile.dat"));
  ASSERT_EQ(after.size(), before.size());
  for (int32_t j = 0; j < builder.count; ++j) {
    const RepairCase& c = cases[j];
    std::string expected = before.substr(30 * j, 30);
    if (!c.damaged) {
      HistoryRecord repaired = c.stored;
      repaired.tailOffset = c.tailAfter;
      repaired.dirOffset = c.dirAfter;
      expected = RecordBytes(repaired);
      expected[8] = c.ninthByteAfter;
    }
    EXPECT_EQ(after.substr(30 * j, 30), expected) << c.what;
    const NameTableEntry* slot = SlotOfRecord(j);
    ASSERT_NE(slot, nullptr) << c.what;
    EXPECT_STREQ(slot->name, c.slotName) << c.what;
    EXPECT_EQ(slot->hasTail, c.hasTail) << c.what;
    if (c.locationClass >= 0) {
      EXPECT_EQ(slot->locationClass, c.locationClass) << c.what;
    }
  }
}

TEST_F(OpenDatabaseTest, OffsetsAtTheEndOfTheirDataReadAsEmpty) {
  DatabaseBuilder builder;
  builder.AddDirectory("C:\\PICS\\");
  builder.ext = std::string("TAIL\0", 5);
  builder.AddRecord(MakeRecord("ATEND", 5, 9));
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_STREQ(ResolveDirectory(9), "");
  EntryBuffer entry = dbtest::NamedEntry("ATEND");
  char display[kDisplayTextSize];
  EXPECT_EQ(SeekEntry(&entry, display), -1);  // the long entry sorts after the short name
  EXPECT_STREQ(display, "ATEND");
  char tail[kTailReadSize];
  ReadTail(historyDatabase.NameTable()[0], tail);
  EXPECT_STREQ(tail, "");
}

// A record pointing at the end of the DirectoryTable has it sealed with an
// empty line; the line end is judged as the reader reads the file (a lone CR
// after a line end leaves no line open), and a Ctrl-Z is cut first.
TEST_F(OpenDatabaseTest, DirectoryEndIsSealedAsTheReaderReadsTheFile) {
  struct Case {
    const char* what;
    std::string dir;
    int32_t end;
    std::string dirAfterOpen;
  } cases[] = {
      {"line end", "C:\\A\\\r\n", 6, "C:\\A\\\r\n\r\n"},
      {"line end, lone CR", "C:\\A\\\r\n\r", 6, "C:\\A\\\r\n\r\r\n"},
      {"open line", "C:\\A\\", 6, "C:\\A\\\r\n\r\n"},
      {"Ctrl-Z",
       std::string("C:\\A\\\r\n\x1A"
                   "D:\\X\\\r\n"),
       6, "C:\\A\\\r\n\r\n"},
  };
  for (const Case& c : cases) {
    DatabaseBuilder builder;
    builder.dir = c.dir;
    builder.AddRecord(MakeRecord("ATEND", 0, c.end));
    ASSERT_EQ(OpenBuilt(builder), 0) << c.what;
    EXPECT_EQ(ReadBytes(File("compfile.dir")), c.dirAfterOpen) << c.what;
    EXPECT_EQ(historyDatabase.directoryBytes, c.end + 1) << c.what;
    int32_t next = InternDirectory("C:\\B\\");
    EXPECT_EQ(next, c.end + 1) << c.what;
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0) << c.what;
    EXPECT_STREQ(ResolveDirectory(c.end), "") << c.what;
    EXPECT_STREQ(ResolveDirectory(next), "C:\\B\\") << c.what;
    EXPECT_EQ(historyDatabase.directoryCount, 3) << c.what;
    CloseDatabase();
  }
}

TEST_F(OpenDatabaseTest, EmptyMisIsFilledWithOneZeroRecordPerEntry) {
  struct Case {
    const char* what;
    int entries;
    std::string mis;
    std::string misAfter;
  } cases[] = {
      {"empty, three entries", 3, "", std::string(48, '\0')},
      {"shorter, left alone", 3, std::string(20, 'x'), std::string(20, 'x')},
      {"longer, left alone", 3, std::string(64, 'y'), std::string(64, 'y')},
      {"empty, no entries", 0, "", ""},
  };
  for (const Case& c : cases) {
    DatabaseBuilder builder;
    for (int i = 0; i < c.entries; ++i) builder.Add(std::string(1, static_cast<char>('A' + i)));
    builder.mis = c.mis;
    ASSERT_EQ(OpenBuilt(builder), 0) << c.what;
    EXPECT_EQ(ReadBytes(File("compfile.mis")), c.misAfter) << c.what;
    CloseDatabase();
  }
}

TEST_F(OpenDatabaseTest, DirectoryTableLoadsTheLinesOfTheDirFile) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> strings;
  } cases[] = {
      {"CR LF", "C:\\A\\\r\nD:\\BB\\\r\n", {"C:\\A\\", "D:\\BB\\"}},
      {"bare LF", "C:\\A\\\nD:\\BB\\\n", {"C:\\A\\", "D:\\BB\\"}},
      {"no final line end", "C:\\A\\\r\nD:\\BB\\", {"C:\\A\\", "D:\\BB\\"}},
      {"one line without end", "C:\\A\\", {"C:\\A\\"}},
      {"empty lines", "\r\nC:\\A\\\r\n\r\n", {"", "C:\\A\\", ""}},
      {"Ctrl-Z ends the file",
       std::string("C:\\A\\\r\n\x1A"
                   "D:\\X\\\r\n"),
       {"C:\\A\\"}},
      {"line longer than a path",
       std::string(300, 'X'),
       {std::string(259, 'X'), std::string(41, 'X')}},
  };
  for (const Case& c : cases) {
    DatabaseBuilder builder;
    builder.dir = c.file;
    ASSERT_EQ(OpenBuilt(builder), 0) << c.what;
    EXPECT_EQ(historyDatabase.directoryCount, static_cast<int32_t>(c.strings.size())) << c.what;
    EXPECT_EQ(LoadedDirectories(), c.strings) << c.what;
    EXPECT_TRUE(historyDatabase.directoryTableBlock.IsAllocated()) << c.what;
    CloseDatabase();
  }
}

TEST_F(OpenDatabaseTest, HomeWhosePathsDoNotFitFailsAsTheDataFile) {
  std::string home = home_ + "\\" + std::string(250, 'h');
  EXPECT_EQ(OpenDatabase(home.c_str()), 5);
}

struct DriveCase {
  const char* directory;
  uint8_t locationClass;
};

void ExpectClasses(const std::vector<DriveCase>& cases, const std::string& home) {
  DatabaseBuilder builder;
  for (size_t i = 0; i < cases.size(); ++i)
    builder.Add("F" + std::to_string(i), cases[i].directory);
  builder.WriteTo(home);
  ASSERT_EQ(OpenDatabase(home.c_str()), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const NameTableEntry* slot = SlotOfRecord(static_cast<int32_t>(i));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->locationClass, cases[i].locationClass) << cases[i].directory;
    HistoryRecord record = MakeRecord("X", 0, EncodeOffset(0));
    // Each directory's own offset, asked afresh.
    int32_t offset = 0;
    for (size_t k = 0; k < i; ++k)
      offset += static_cast<int32_t>(std::strlen(cases[k].directory)) + 1;
    record.dirOffset = EncodeOffset(offset);
    EXPECT_EQ(ClassifyLocation(record), cases[i].locationClass) << cases[i].directory;
  }
}

TEST_F(OpenDatabaseTest, LocationClassFollowsTheDriveType) {
  std::vector<DriveCase> cases = {{"C:\\PICS\\", 2}, {"Q:\\GONE\\", 0}, {"c:\\lower\\", 2}};
#ifndef _WIN32
  std::string folder = testsupport::HostPath(home_);
  os::posix::MapDrive('D', folder.c_str(), os::DriveType::kCdrom);
  os::posix::MapDrive('E', folder.c_str(), os::DriveType::kRemote);
  os::posix::MapDrive('F', folder.c_str(), os::DriveType::kRemovable);
  os::posix::MapDrive('G', folder.c_str(), os::DriveType::kRamDisk);
  os::posix::MapDrive('H', folder.c_str(), os::DriveType::kUnknown);
  cases.insert(cases.end(), {{"D:\\CD\\", 1},
                             {"E:\\NET\\", 1},
                             {"F:\\STICK\\", 1},
                             {"G:\\RAM\\", 1},
                             {"H:\\ODD\\", 0},
                             {"D:\\CD\\AGAIN\\", 1}});
#endif
  ExpectClasses(cases, home_);
#ifndef _WIN32
  for (char letter : {'D', 'E', 'F', 'G', 'H'}) os::posix::UnmapDrive(letter);
#endif
}

#ifndef _WIN32
// Only the load may reuse a drive's type; every later call asks again.
TEST_F(OpenDatabaseTest, ClassifyLocationAsksTheDriveAfreshAfterTheLoad) {
  std::string folder = testsupport::HostPath(home_);
  os::posix::MapDrive('D', folder.c_str(), os::DriveType::kCdrom);
  DatabaseBuilder builder;
  builder.Add("DISC", "D:\\MUSIC\\");
  ASSERT_EQ(OpenBuilt(builder), 0);
  EXPECT_EQ(historyDatabase.NameTable()[0].locationClass, 1);
  os::posix::MapDrive('D', folder.c_str(), os::DriveType::kFixed);
  EXPECT_EQ(ClassifyLocation(MakeRecord("DISC", 0, -1)), 2);
  os::posix::UnmapDrive('D');
  EXPECT_EQ(ClassifyLocation(MakeRecord("DISC", 0, -1)), 0);
}
#endif

TEST_F(OpenDatabaseTest, NoDirectoryTableClassifiesAsUnknown) {
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(ClassifyLocation(MakeRecord("X", 0, -1)), 0);
}

}  // namespace
