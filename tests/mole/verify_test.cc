// The verification pass: which stored locations survive, which are cleared,
// which entries change class, and what the pass does when compfile.dir
// cannot be trusted.
#include <cstring>

#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/support/test_support.h"

namespace moletest {
namespace {

using testsupport::PathIn;

class VerifyTest : public MoleTest {};

// What the pass leaves of one record.
enum class Outcome {
  kUnchanged,       // bytes as they were, class as loaded
  kCleared,         // dirOffset 0, class 0
  kKeptAsNotFixed,  // bytes as they were, class 1
};

struct VerifyCase {
  const char* label;
  const char* fullName;
  const char* ext;
  const char* directory;  // a line of compfile.dir, "%F" for the fixed drive
  const char* create;     // what to create at the file's place: "file", "folder" or ""
  Outcome outcome;
};

// Every case has a name of its own, so that one history holds them all and
// one Mole run checks them; none of them exists elsewhere on the fixed drive.
const VerifyCase kVerifyCases[] = {
    {"file present on the fixed drive", "HERE", "TXT", "%F\\DOCS\\", "file", Outcome::kUnchanged},
    {"file missing from the fixed drive", "VANISHED", "TXT", "%F\\DOCS\\", "", Outcome::kCleared},
    {"a folder stands where the file was", "REPORT", "TXT", "%F\\DOCS\\", "folder",
     Outcome::kUnchanged},
    {"long name present with its tail", "QUARTERLYBUDGET", "XLS", "%F\\DOCS\\", "file",
     Outcome::kUnchanged},
    {"long name missing (a file with its first 8 characters exists)", "ANNUALREPORT2", "DOC",
     "%F\\DOCS\\", "", Outcome::kCleared},
    {"missing from a drive that is not fixed", "ONDISC", "TXT", "%E\\MUSIC\\", "",
     Outcome::kKeptAsNotFixed},
    {"missing from a drive letter that does not exist", "NOWHERE", "TXT", "%M\\OLD\\", "",
     Outcome::kKeptAsNotFixed},
    {"no extension, present", "README", "", "%F\\DOCS\\", "file", Outcome::kUnchanged},
};

std::string Expand(const std::string& text, const std::string& fixed, const std::string& other,
                   const std::string& missing) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      char key = text[++i];
      out += key == 'F' ? fixed : key == 'E' ? other : missing;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST_F(VerifyTest, EachStoredLocationIsJudgedByItsDrive) {
  MakeFile(fixed_ + "\\DOCS\\ANNUALRE.DOC");  // only the first 8 characters of a long name
  struct Row {
    const VerifyCase* c;
    int32_t index;
    uint8_t loadedClass;
    std::string bytes;
  };
  std::vector<Row> rows;
  for (const VerifyCase& c : kVerifyCases) {
    std::string directory = Expand(c.directory, fixed_, notFixed_, missing_);
    std::string path = directory + c.fullName + (c.ext[0] ? std::string(".") + c.ext : ".");
    if (std::strcmp(c.create, "file") == 0) MakeFile(path);
    if (std::strcmp(c.create, "folder") == 0) MakeFolder(path);
    int32_t offset = history_.Directory(directory);
    rows.push_back({&c, history_.Record(c.fullName, c.ext, offset), 0, ""});
  }
  OpenHistory();
  for (Row& row : rows) {
    row.loadedClass = ClassOf(row.c->fullName);
    row.bytes = RecordBytes(row.index);
  }
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c->label);
    switch (row.c->outcome) {
      case Outcome::kUnchanged:
        EXPECT_EQ(RecordBytes(row.index), row.bytes);
        EXPECT_EQ(ClassOf(row.c->fullName), row.loadedClass);
        break;
      case Outcome::kCleared: {
        HistoryRecord before{};
        DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(row.bytes.data()), &before);
        HistoryRecord after = RecordAt(row.index);
        EXPECT_EQ(after.dirOffset, 0);
        EXPECT_EQ(after.tailOffset, before.tailOffset);
        EXPECT_STREQ(after.name, before.name);
        EXPECT_STREQ(after.ext, before.ext);
        EXPECT_EQ(ClassOf(row.c->fullName), 0);
        break;
      }
      case Outcome::kKeptAsNotFixed:
        EXPECT_EQ(RecordBytes(row.index), row.bytes);
        EXPECT_EQ(ClassOf(row.c->fullName), 1);
        break;
    }
  }
}

TEST_F(VerifyTest, FirstLineIsDesignatedByMinusOne) {
  int32_t first = history_.Directory(fixed_ + "\\FIRST\\");
  ASSERT_EQ(first, -1);
  int32_t present = history_.Record("ATFIRST", "TXT", first);
  int32_t absent = history_.Record("NOTFIRST", "TXT", first);
  MakeFile(fixed_ + "\\FIRST\\ATFIRST.TXT");
  OpenHistory();
  std::string presentBytes = RecordBytes(present);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(present), presentBytes);
  EXPECT_EQ(RecordAt(absent).dirOffset, 0);
}

TEST_F(VerifyTest, EmptyDirectoryFileClearsStoredOffsetsWithoutSearching) {
  // Only -1 survives the load of an empty compfile.dir.
  int32_t index = history_.Record("ORPHAN", "TXT", -1);
  OpenHistory();
  ASSERT_EQ(RecordAt(index).dirOffset, -1);
  uint8_t loaded = ClassOf("ORPHAN");
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordAt(index).dirOffset, 0);
  EXPECT_EQ(ClassOf("ORPHAN"), loaded);
}

TEST_F(VerifyTest, DamagedRecordIsNeverTouched) {
  int32_t gone = history_.Directory(fixed_ + "\\GONE\\");
  HistoryRecord record{};
  std::strcpy(record.name, "DAMAGED");
  std::strcpy(record.ext, "TXT");
  record.dirOffset = gone;
  unsigned char bytes[kHistoryRecordSize];
  EncodeHistoryRecord(record, bytes);
  bytes[0] = 0xC4;
  int32_t index = history_.RawRecord(bytes);
  int32_t sound = history_.Record("SOUND", "TXT", gone);
  OpenHistory();
  std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
  EXPECT_EQ(RecordAt(sound).dirOffset, 0) << "the pass went on past the damaged record";
}

TEST_F(VerifyTest, LastDirectoryLineWithoutLineEndIsRead) {
  // Two lines, the second without its line end: the Mole's copy needs one
  // byte more than the file holds.
  history_.DirectoryText(fixed_ + "\\A\\\r\n" + fixed_ + "\\LAST\\");
  int32_t second = EncodeOffset(static_cast<int32_t>(fixed_.size()) + 3 + 1);
  int32_t present = history_.Record("ATLAST", "TXT", second);
  int32_t absent = history_.Record("NOTLAST", "TXT", second);
  MakeFile(fixed_ + "\\LAST\\ATLAST.TXT");
  OpenHistory();
  ASSERT_EQ(DirectoryOf(second), fixed_ + "\\LAST\\");
  std::string presentBytes = RecordBytes(present);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(present), presentBytes);
  EXPECT_EQ(RecordAt(absent).dirOffset, 0);
}

TEST_F(VerifyTest, OverlongDirectoryLinesSplitAsTheLoadSplitsThem) {
  // A 300-character line loads as a 259-character string and the rest; a
  // record pointing after both must see the same string the database sees.
  std::string longLine = fixed_ + "\\" + std::string(300, 'L');
  history_.DirectoryText(longLine + "\r\n");
  int32_t after = EncodeOffset(259 + 1 + static_cast<int32_t>(longLine.size()) - 259 + 1);
  history_.Directory(fixed_ + "\\SHORT\\");
  int32_t present = history_.Record("SPLIT", "TXT", after);
  MakeFile(fixed_ + "\\SHORT\\SPLIT.TXT");
  OpenHistory();
  ASSERT_EQ(DirectoryOf(after), fixed_ + "\\SHORT\\");
  std::string before = RecordBytes(present);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(present), before);
}

TEST_F(VerifyTest, UnreadableDirectoryFileEndsTheScan) {
  int32_t gone = history_.Directory(fixed_ + "\\GONE\\");
  int32_t index = history_.Record("STAYS", "TXT", gone);
  MakeFile(fixed_ + "\\ELSEWHERE\\STAYS.TXT");
  OpenHistory();
  std::string before = RecordBytes(index);
  // The Mole's first read is that of compfile.dir; the test thread reads
  // nothing while the Mole runs.
  os::fault::Arm(os::fault::Kind::kRead, 1, os::fault::Mode::kFromThenOn);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_TRUE(os::fault::Triggered());
  os::fault::Reset();
  EXPECT_EQ(RecordBytes(index), before) << "a directory was judged without the text";
  EXPECT_FALSE(testsupport::Exists(PathIn(home_, "drill.tmp")));
}

TEST_F(VerifyTest, FailedAllocationEndsQuietly) {
  int32_t gone = history_.Directory(fixed_ + "\\GONE\\");
  int32_t index = history_.Record("QUIET", "TXT", gone);
  OpenHistory();
  std::string before = RecordBytes(index);
  testsupport::MessageRecorder messages;
  os::fault::Arm(os::fault::Kind::kAlloc, 1, os::fault::Mode::kFromThenOn);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  os::fault::Reset();
  EXPECT_EQ(GetMoleState(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
  EXPECT_TRUE(messages.ids().empty());
}

TEST_F(VerifyTest, PathBeyondTheLimitIsPassedOver) {
  // Directory (250 characters), name and tail: more than 264 bytes together.
  std::string directory = fixed_ + "\\" + std::string(246, 'P') + "\\";
  int32_t offset = history_.Directory(directory);
  int32_t index = history_.Record("TOOLONGFORTHEPATHBUFFER", "TXT", offset);
  OpenHistory();
  std::string before = RecordBytes(index);
  EXPECT_EQ(RunMoleToEnd(), 0u);
  EXPECT_EQ(RecordBytes(index), before);
}

// A record alone in its folder is never listed: it is judged by a look-up of
// its own path, which must find what a search for that path finds.
TEST_F(VerifyTest, ARecordAloneInItsFolderIsFoundAsASearchFindsIt) {
  struct Row {
    const char* folder;
    const char* onDisk;  // created in the folder: a file, or a folder when it ends in "\\"
    const char* fullName;
    const char* ext;
    bool found;
  } rows[] = {
      {"LONE", "lone.txt", "LONE", "TXT", true},      {"WILD", "photo1.jpg", "PHOTO?", "JPG", true},
      {"STAR", "summer.jpg", "SUM*", "JPG", true},    {"NOEXT", "noext", "NOEXT", "", true},
      {"ALBUM", "album.old\\", "ALBUM", "OLD", true}, {"EMPTY", "", "GONE", "TXT", false},
      {"OTHER", "other.txt", "OTHERS", "TXT", false},
  };
  std::vector<int32_t> offsets, indexes;
  for (const Row& row : rows) {
    const std::string folder = fixed_ + "\\" + row.folder + "\\";
    MakeFolder(folder.substr(0, folder.size() - 1));
    const std::string onDisk = row.onDisk;
    if (!onDisk.empty() && onDisk.back() == '\\') {
      MakeFolder(folder + onDisk.substr(0, onDisk.size() - 1));
    } else if (!onDisk.empty()) {
      MakeFile(folder + onDisk);
    }
    offsets.push_back(history_.Directory(folder));
    indexes.push_back(history_.Record(row.fullName, row.ext, offsets.back()));
  }
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE(rows[i].folder);
    EXPECT_EQ(RecordAt(indexes[i]).dirOffset, rows[i].found ? offsets[i] : 0);
  }
}

}  // namespace
}  // namespace moletest

namespace moletest {
namespace {

// Records that follow each other in one directory are judged from one
// listing of it: each one must still come out as its own search would
// judge it (names in another case, a folder, a long name, a name without
// an extension, files gone).
TEST_F(VerifyTest, RecordsSharingADirectoryAreJudgedOneByOne) {
  const std::string folder = fixed_ + "\\SHARED\\";
  MakeFile(folder + "photo.jpg");
  MakeFile(folder + "ANNUALREPORT.DOC");
  MakeFolder(folder + "ALBUM.OLD");
  MakeFile(folder + "NOEXT");
  struct Row {
    const char* fullName;
    const char* ext;
    bool found;
  } rows[] = {{"PHOTO", "JPG", true}, {"GONE", "TXT", false}, {"ANNUALREPORT", "DOC", true},
              {"ALBUM", "OLD", true}, {"NOEXT", "", true},    {"PHOTO2", "JPG", false}};
  const int32_t offset = history_.Directory(folder);
  std::vector<int32_t> indexes;
  for (const Row& row : rows) indexes.push_back(history_.Record(row.fullName, row.ext, offset));
  OpenHistory();
  EXPECT_EQ(RunMoleToEnd(), 0u);
  for (size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE(rows[i].fullName);
    EXPECT_EQ(RecordAt(indexes[i]).dirOffset, rows[i].found ? offset : 0);
    if (!rows[i].found) {
      EXPECT_EQ(ClassOf(rows[i].fullName), 0);
    }
  }
}

}  // namespace
}  // namespace moletest
