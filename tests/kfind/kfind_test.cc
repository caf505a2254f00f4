// kfind run in-process on a history built byte by byte: each query, the
// plain and CSV output, exit statuses, bad arguments, a missing home or
// file, and a damaged history read without a byte changed.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "database/delete_journal.h"
#include "kfind/kfind.h"
#include "mole/move_log.h"
#include "platform/fault.h"
#include "tests/database/database_fixture.h"

namespace {

using dbtest::DatabaseBuilder;

class StringSink : public kfind::TextSink {
 public:
  bool Write(const char* text, size_t length) override {
    text_.append(text, length);
    return true;
  }
  std::string text_;
};

#ifdef _WIN32
// Plain output uses the platform's line end, while the CSV expectations below spell out CR LF on
// every platform.
const char kEol[] = "\r\n";
#else
const char kEol[] = "\n";
#endif

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kEol;
  return text;
}

// Takes the first `room` writes, then fails every write (a full disk), or
// fails only the final flush.
class FailingSink : public kfind::TextSink {
 public:
  explicit FailingSink(int room, bool failFlush = false) : room_(room), failFlush_(failFlush) {}
  bool Write(const char* text, size_t length) override {
    if (room_-- <= 0) return false;
    text_.append(text, length);
    return true;
  }
  bool Flush() override { return !failFlush_; }
  const char* FailureReason() const override { return "No space left on device"; }
  std::string text_;

 private:
  int room_;
  bool failFlush_;
};

// The tests expect status 0 when something matched or help was printed, 1 when nothing matched,
// and 2 for bad arguments or unusable files.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// The six records cover the cases the queries need: drives Q: and M: that are expected to be
// absent, an entry without a directory, and two names that share their first eight characters.
// They take record slots 0 to 5, so a record added by a test starts at slot 6.
class KfindTest : public dbtest::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    builder_.Add("REPORT", "Q:\\DOCS\\", "DOC", "03/04/25")
        .Add("2019 HOLIDAY BEACH", "C:\\PICS\\", "JPG", "12/20/26")
        .Add("HOLIDAY", "", "TXT")
        .Add("ABCDEFGH", "C:\\PICS\\", "TXT")
        .Add("ABCDEFGHX", "M:\\GONE\\", "TXT")
        .Add("DSC_0001", "C:\\PICS\\", "NEF");
  }

  // Can be called again within a test to put back history files that the test has removed or
  // overwritten.
  void Write() { builder_.WriteTo(home_); }

  // The argument array only points into args and home_, both of which outlive the call. Without
  // withHome, kfind gets no --home at all.
  Result Run(std::vector<std::string> args, bool withHome = true) {
    std::vector<const char*> argv = {"kfind"};
    if (withHome) {
      argv.push_back("--home");
      argv.push_back(home_.c_str());
    }
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    StringSink out;
    StringSink err;
    int status = kfind::Run(static_cast<int>(argv.size()), argv.data(), &out, &err);
    return Result{status, out.text_, err.text_};
  }

  DatabaseBuilder builder_;
};

TEST_F(KfindTest, EachQueryPrintsFullPathsInNameOrder) {
  Write();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const std::string all[] = {"C:\\PICS\\2019 HOLIDAY BEACH.JPG",
                             "C:\\PICS\\ABCDEFGH.TXT",
                             "M:\\GONE\\ABCDEFGHX.TXT",
                             "C:\\PICS\\DSC_0001.NEF",
                             "HOLIDAY.TXT",
                             "Q:\\DOCS\\REPORT.DOC"};
  const Case cases[] = {
      {{"report"}, {all[5]}},
      {{"report.xyz"}, {all[5]}},  // cut at the dot, as the Search button does
      {{"ABCDEFGH"}, {all[1]}},    // the short name, not the long one after it
      {{"ABCDEFGHX"}, {all[2]}},
      {{"REPOR"}, {}},
      {{"2019 HOLIDAY BEACH"}, {all[0]}},
      {{"*HOLIDAY*"}, {all[0], all[4]}},
      {{"*holiday"}, {all[4]}},
      {{"*.nef"}, {all[3]}},
      {{"ABCDEFGH?"}, {all[2]}},
      {{"*.XYZ"}, {}},
      {{"--prefix", "abcdefgh"}, {all[1], all[2]}},
      {{"--prefix", "Z"}, {}},
      {{"--missing"}, {all[2], all[4], all[5]}},  // no directory, or a drive that is not there
      {{"--all"}, {all[0], all[1], all[2], all[3], all[4], all[5]}},
      {{"--", "--all"}, {}},  // after "--" a name, however it looks
      {{"*.NEFF"}, {all[3]}},      // cut to the three characters an add keeps
      {{".NE?"}, {all[3]}},        // no name part: any name
      {{"*.TXT.GZ"}, {all[1], all[2], all[4]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result result = Run(c.args);
    EXPECT_EQ(result.out, Lines(c.lines));
    EXPECT_EQ(result.status, c.lines.empty() ? 1 : 0);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(KfindTest, LettersBeyondAsciiMatchInEitherCase) {
  builder_.Add("CAF\xC9", "C:\\BAR\\", "TXT");
  Write();
  for (const char* arg : {"*\xE9*", "*\xC9*", "caf\xe9.txt*"}) {
    SCOPED_TRACE(arg);
    Result result = Run({"--raw", arg});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, Lines({"C:\\BAR\\CAF\xC9.TXT"}));
  }
  Result result = Run({"--raw", "--prefix", "caf\xe9"});
  EXPECT_EQ(result.out, Lines({"C:\\BAR\\CAF\xC9.TXT"}));
}

// Natively the user types and reads UTF-8; on Windows the arguments come in
// the ANSI code page and a file or pipe gets it too, unless --utf8 is given.
TEST_F(KfindTest, TextIsTheUsersOwnUnlessRawIsAsked) {
  builder_.Add("CAF\xC9", "C:\\BAR\\", "TXT");
  Write();
#ifdef _WIN32
  const std::string typed = "*\xE9*";
  const std::string shown = "C:\\BAR\\CAF\xC9.TXT";
#else
  const std::string typed = "*\xC3\xA9*";  // "*é*"
  const std::string shown = "C:\\BAR\\CAF\xC3\x89.TXT";
#endif
  const std::string utf8 = "C:\\BAR\\CAF\xC3\x89.TXT";
  EXPECT_EQ(Run({typed}).out, Lines({shown}));
  EXPECT_EQ(Run({"--prefix", typed.substr(1, typed.size() - 2)}).out, Lines({}));
  EXPECT_EQ(Run({"--utf8", typed}).out, Lines({utf8}));
  EXPECT_EQ(Run({"--raw", "*\xE9*"}).out, Lines({"C:\\BAR\\CAF\xC9.TXT"}));
  Result csv = Run({"--utf8", "--csv", typed});
  EXPECT_EQ(csv.out.substr(0, 9), "\xEF\xBB\xBFname,e");
  EXPECT_NE(csv.out.find("CAF\xC3\x89,TXT,"), std::string::npos);
  EXPECT_EQ(Run({"--csv", typed}).out.substr(0, 4), "name");
#ifndef _WIN32
  Result cyrillic = Run({"--codepage", "1251", "--raw", "*\xC9*"});
  EXPECT_EQ(cyrillic.out, Lines({"C:\\BAR\\CAF\xC9.TXT"}));
  cyrillic = Run({"--codepage", "1251", "*"});  // the same byte read as Cyrillic
  EXPECT_NE(cyrillic.out.find("CAF\xD0\x99.TXT"), std::string::npos) << cyrillic.out;
  Result invalid = Run({"*\xE9*"});  // not UTF-8
  EXPECT_EQ(invalid.status, 2);
  EXPECT_NE(invalid.err.find("is not UTF-8"), std::string::npos);
#endif
}

// An entry the Mole cleared shows the last directory its log saw it in: the
// new one of a relocation, the old one of a clear, whichever came last.
TEST_F(KfindTest, MissingShowsWhereTheMoleLastSawAnEntry) {
  builder_.Add("LOST", "", "JPG").Add("NOEXT", "", "");
  Write();
  {
    MoveLog log;
    ASSERT_TRUE(log.SetHome(home_.c_str()));
    ASSERT_TRUE(log.Record("LOST", "JPG", "C:\\OLD\\", nullptr));
    ASSERT_TRUE(log.Record("LOST", "JPG", nullptr, "D:\\NEW\\"));
    ASSERT_TRUE(log.Record("LOST", "JPG", "D:\\NEW\\", nullptr));
    ASSERT_TRUE(log.Record("HOLIDAY", "TXT", nullptr, "C:\\MOVED\\"));
    ASSERT_TRUE(log.Record("NOEXT", "", "E:\\BARE\\", nullptr));
    // Another entry of the same name but not of the same extension.
    ASSERT_TRUE(log.Record("LOST", "PNG", "F:\\ELSEWHERE\\", nullptr));
  }
  Result result = Run({"--missing"});
  EXPECT_EQ(result.out, Lines({"M:\\GONE\\ABCDEFGHX.TXT", "HOLIDAY.TXT  (last seen in C:\\MOVED\\)",
                               "LOST.JPG  (last seen in D:\\NEW\\)",
                               "NOEXT.  (last seen in E:\\BARE\\)", "Q:\\DOCS\\REPORT.DOC"}));
  EXPECT_EQ(result.err, "");
  // The other queries print paths alone.
  EXPECT_EQ(Run({"LOST"}).out, Lines({"LOST.JPG"}));
}

TEST_F(KfindTest, CsvQuotesCommasAndQuotesAndNamesTheLocation) {
  builder_.Add("SMITH, JOHN", "C:\\LETTERS, OLD\\", "DOC").Add("SAY \"HI\"", "", "TXT");
  builder_.mis.replace(6 * kFileStatsRecordSize, 4, dbtest::Int32Bytes(1234));
  builder_.mis.replace(6 * kFileStatsRecordSize + 12, 4, dbtest::Int32Bytes(20240229));
  Write();
  // The drives file names the disks of C: and of Q:, which is not there now.
  ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home_, "compfile.vol"),
                                      "C 1234ABCD SYSTEM\r\nQ 0BADF00D HOLIDAYS, 2024\r\n"));
  Result result = Run({"--csv", "--all"});
  EXPECT_EQ(result.status, 0);
  const std::string expected =
      "name,extension,directory,date recorded,size,creation date,location,volume label\r\n"
      "2019 HOLIDAY BEACH,JPG,C:\\PICS\\,12/20/26,0,,fixed disk,SYSTEM\r\n"
      "ABCDEFGH,TXT,C:\\PICS\\,01/02/03,0,,fixed disk,SYSTEM\r\n"
      "ABCDEFGHX,TXT,M:\\GONE\\,01/02/03,0,,no known location,\r\n"
      "DSC_0001,NEF,C:\\PICS\\,01/02/03,0,,fixed disk,SYSTEM\r\n"
      "HOLIDAY,TXT,,01/02/03,0,,no known location,\r\n"
      "REPORT,DOC,Q:\\DOCS\\,03/04/25,0,,no known location,\"HOLIDAYS, 2024\"\r\n"
      "\"SAY \"\"HI\"\"\",TXT,,01/02/03,0,,no known location,\r\n"
      "\"SMITH, JOHN\",DOC,\"C:\\LETTERS, OLD\\\",01/02/03,1234,2024-02-29,fixed disk,SYSTEM\r\n";
  EXPECT_EQ(result.out, expected);

  result = Run({"--csv", "*.XYZ"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "name,extension,directory,date recorded,size,creation date,location,volume label\r\n");
}

// A damaged history can hold quotes anywhere; doubled, the longest name and
// directory still come out whole, not cut at some line length.
TEST_F(KfindTest, CsvKeepsTheLongestQuotedFieldsWhole) {
  const std::string name(255, '"');
  const std::string directory = "M:\\" + std::string(250, '"') + "\\";
  builder_.Add(name, directory, "TXT");
  Write();
  Result result = Run({"--csv", "--prefix", "\""});
  EXPECT_EQ(result.status, 0);
  auto quoted = [](const std::string& field) {
    std::string text = "\"";
    for (char c : field) text += c == '"' ? "\"\"" : std::string(1, c);
    return text + "\"";
  };
  EXPECT_EQ(result.out, "name,extension,directory,date recorded,size,creation date,location,volume label\r\n" +
                            quoted(name) + ",TXT," + quoted(directory) +
                            ",01/02/03,0,,no known location,\r\n");
}

TEST_F(KfindTest, BadArgumentsAreUsageErrorsOnOneLine) {
  Write();
  // Run puts --home and the path in front of these, so the empty case means a home without a
  // query. The last case ends in a --home that lacks its value.
  const std::vector<std::string> cases[] = {
      {},           {"--bogus"},        {"REPORT", "HOLIDAY"}, {"--all", "--missing"},
      {"--prefix"}, {"--all", "--home"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    Result result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    ASSERT_FALSE(result.err.empty());
    // The first line feed being the last character proves that the message is exactly one line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("kfind: ", 0), 0u);
  }
  // Help has to work without a home directory.
  Result help = Run({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kfind"), std::string::npos);
  EXPECT_NE(help.out.find("--csv"), std::string::npos);
}

TEST_F(KfindTest, AMissingHomeOrFileIsNamedOnStandardError) {
  Result result = Run({"--all"});  // nothing written into the home yet
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(home_ + "\\compfile.dat: no such file"), std::string::npos)
      << result.err;
  // Looking for a missing file must not create it as a side effect.
  EXPECT_FALSE(testsupport::Exists(File("compfile.dat"))) << "kfind created a file";

  // Built by hand because Run would put the fixture's existing home in front.
  std::vector<const char*> argv = {"kfind", "--home", "C:\\no\\such\\home", "--all"};
  StringSink out;
  StringSink err;
  EXPECT_EQ(kfind::Run(static_cast<int>(argv.size()), argv.data(), &out, &err), 2);
  EXPECT_EQ(err.text_, "kfind: C:\\no\\such\\home: no such home directory\n");

  Write();
  ASSERT_TRUE(os::RemoveFile(File("compfile.mis").c_str()));
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "kfind: " + home_ + "\\compfile.mis: no such file\n");

  Write();
  // The index file now holds nothing but the number 99, while compfile.dat still has six records.
  // The message therefore names compfile.dat as the file that falls short.
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.idx"), dbtest::Int32Bytes(99)));
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("compfile.dat: cannot be opened, or holds fewer records"),
            std::string::npos)
      << result.err;

  Write();
  // Write has restored the index, so the history itself is whole here; the presence of
  // compfile.rsq alone must stop the query.
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.rsq"), dbtest::Int32Bytes(6)));
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("compfile.rsq: a resequencing was interrupted"), std::string::npos);
}

TEST_F(KfindTest, ADamagedHistoryIsReadAsTheLoaderReadsItWithoutAByteChanged) {
  HistoryRecord strayTail = dbtest::MakeRecord("STRAYTAI", 100000, 0, "BIN");
  HistoryRecord strayDir = dbtest::MakeRecord("STRAYDIR", 0, 100000, "BIN");
  HistoryRecord damaged = dbtest::MakeRecord("DAMAGED");
  damaged.name[0] = static_cast<char>(0xE9);
  builder_.AddRecord(strayTail).AddRecord(strayDir).AddRecord(damaged);
  builder_.dir.erase(builder_.dir.size() - 2);  // no line end after the last line
  builder_.mis.clear();                         // an older history without statistics
  Write();
  const char* names[] = {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir",
                         "compfile.mis"};
  std::vector<std::string> before;
  for (const char* name : names) before.push_back(testsupport::ReadBytes(File(name)));

  Result result = Run({"--all"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            Lines({"C:\\PICS\\2019 HOLIDAY BEACH.JPG", "C:\\PICS\\ABCDEFGH.TXT",
                   "M:\\GONE\\ABCDEFGHX.TXT", "BADREC.XXX", "C:\\PICS\\DSC_0001.NEF", "HOLIDAY.TXT",
                   "Q:\\DOCS\\REPORT.DOC", "STRAYDIR.BIN", "STRAYTAI.BIN"}));
  const std::string header =
      "name,extension,directory,date recorded,size,creation date,location,volume label\r\n";
  EXPECT_EQ(Run({"--csv", "STRAYTAI"}).out.substr(header.size()),
            "STRAYTAI,BIN,,01/02/03,0,,no known location,\r\n");
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(testsupport::ReadBytes(File(names[i])), before[i]) << names[i] << " changed";
  }
  // What the loader makes of the same files, repairs and all.
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  EXPECT_EQ(dbtest::LoadedFullNames().size(), 9u);
}

// Output that is lost is a failure, at whichever write or at the flush it is
// lost, for a listing, CSV and the help text alike.
TEST_F(KfindTest, LostOutputEndsWithStatusTwoAndOneLine) {
  Write();
  struct Case {
    std::vector<std::string> args;
    int room;
    bool failFlush;
  };
  const Case cases[] = {
      {{"--all"}, 0, false},          {{"--all"}, 3, false},
      {{"--all"}, 100, true},         {{"--csv", "--all"}, 0, false},
      {{"--csv", "--all"}, 5, false}, {{"REPORT"}, 0, false},
      {{"REPORT"}, 100, true},        {{"--help"}, 0, false},
      {{"--help"}, 100, true},        {{"--csv", "*.XYZ"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " room " + std::to_string(c.room));
    std::vector<const char*> argv = {"kfind", "--home", home_.c_str()};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    FailingSink out(c.room, c.failFlush);
    StringSink err;
    EXPECT_EQ(kfind::Run(static_cast<int>(argv.size()), argv.data(), &out, &err), 2);
    EXPECT_EQ(err.text_, "kfind: the output could not be written: No space left on device\n");
  }
}

// The open reads a journal without a whole block, or one of another count,
// as no interrupted deletion; kfind reads it the same way and only refuses a
// journal the open would finish.
TEST_F(KfindTest, OnlyADeletionTheOpenWouldFinishStopsKfind) {
  Write();
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.del"), ""));
  Result result = Run({"REPORT"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines({"Q:\\DOCS\\REPORT.DOC"}));

  // A journal only counts where the files bear it out: its block is the
  // history's records 2 and 3, as a move down over record 1 reads them.
  const std::string dat = testsupport::ReadBytes(File("compfile.dat"));
  const std::string mis = testsupport::ReadBytes(File("compfile.mis"));
  std::vector<unsigned char> data(dat.begin() + 2 * kHistoryRecordSize,
                                  dat.begin() + 4 * kHistoryRecordSize);
  std::vector<unsigned char> stats(mis.begin() + 2 * kFileStatsRecordSize,
                                   mis.begin() + 4 * kFileStatsRecordSize);
  auto writeJournal = [&](int32_t count) {
    ASSERT_TRUE(os::RemoveFile(File("compfile.del").c_str()));
    DeleteJournal journal;
    ASSERT_TRUE(journal.Create(File("compfile.del").c_str()));
    DeleteJournalBlock block;
    block.sequence = 1;
    block.count = count;
    block.source = 2;
    block.records = 2;
    block.data = data.data();
    block.stats = stats.data();
    ASSERT_TRUE(journal.Record(block));
  };
  writeJournal(5);  // the history counts 6: stale
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 0) << result.err;

  // The history's count, but bytes that are not its records: another
  // history's journal, which the open drops.
  const std::vector<unsigned char> ownData = data;
  std::fill(data.begin(), data.end(), 'A');
  writeJournal(6);
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 0) << result.err;

  data = ownData;
  writeJournal(6);
  const std::string before = testsupport::ReadBytes(File("compfile.del"));
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "kfind: " + home_ +
                            "\\compfile.del: a deletion was interrupted; start kestrova.exe to "
                            "finish it\n");
  EXPECT_EQ(testsupport::ReadBytes(File("compfile.del")), before);
}

// Six entries with sizes, creation dates and recording dates of their own,
// for the filters and the orders.
class KfindFilterTest : public KfindTest {
 protected:
  void SetUp() override {
    KfindTest::SetUp();
    // Entry i of the fixture (in the order added) gets size and creation date.
    const std::pair<int32_t, int32_t> stats[] = {{500, 20240229},     // REPORT
                                                 {2048, 20231231},    // 2019 HOLIDAY BEACH
                                                 {0, 0},              // HOLIDAY
                                                 {5 * 1024 * 1024, 20240101},  // ABCDEFGH
                                                 {1024, 20250601},    // ABCDEFGHX
                                                 {3000000000u, 19991231}};  // DSC_0001
    for (size_t i = 0; i < 6; ++i) {
      builder_.mis.replace(i * kFileStatsRecordSize, 4, dbtest::Int32Bytes(stats[i].first));
      builder_.mis.replace(i * kFileStatsRecordSize + 12, 4, dbtest::Int32Bytes(stats[i].second));
    }
    Write();
  }
};

TEST_F(KfindFilterTest, FiltersAndOrdersCombineWithEveryQuery) {
  const std::string beach = "C:\\PICS\\2019 HOLIDAY BEACH.JPG";
  const std::string abc = "C:\\PICS\\ABCDEFGH.TXT";
  const std::string abcx = "M:\\GONE\\ABCDEFGHX.TXT";
  const std::string dsc = "C:\\PICS\\DSC_0001.NEF";
  const std::string holiday = "HOLIDAY.TXT";
  const std::string report = "Q:\\DOCS\\REPORT.DOC";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"--larger", "1K", "--all"}, {beach, abc, dsc}},  // more than 1024 bytes
      {{"--larger", "2G", "--all"}, {dsc}},
      {{"--smaller", "1k", "--all"}, {holiday, report}},
      {{"--larger", "500", "--smaller", "2049", "*"}, {beach, abcx}},
      {{"--larger", "1M", "*.TXT"}, {abc}},
      {{"--created-after", "2024-01-01", "--all"}, {abc, abcx, report}},
      {{"--created-before", "2024-01-01", "--all"}, {beach, dsc}},  // none for HOLIDAY
      {{"--created-after", "2024-01-01", "--created-before", "2024-02-29", "--all"}, {abc}},
      {{"--recorded-after", "2025-01-01", "--all"}, {beach, report}},  // 12/20/26, 03/04/25
      {{"--recorded-before", "2003-01-02", "--all"}, {}},
      {{"--recorded-before", "2003-01-03", "--prefix", "ABC"}, {abc, abcx}},
      {{"--drive", "c", "--all"}, {beach, abc, dsc}},
      {{"--drive", "M:", "--missing"}, {abcx}},
      {{"--drive", "C", "REPORT"}, {}},
      {{"--drive", "Q", "REPORT"}, {report}},
      {{"--sort", "size", "--all"}, {holiday, report, abcx, beach, abc, dsc}},
      {{"--sort", "size", "--reverse", "--limit", "2", "--all"}, {dsc, abc}},
      {{"--sort", "created", "--all"}, {holiday, dsc, beach, abc, report, abcx}},
      {{"--sort", "recorded", "--all"}, {abc, abcx, dsc, holiday, report, beach}},
      {{"--sort", "directory", "--all"}, {holiday, beach, abc, dsc, abcx, report}},
      {{"--reverse", "*HOLIDAY*"}, {holiday, beach}},
      {{"--limit", "0", "--all"}, {}},
      {{"--limit", "1", "--missing"}, {abcx}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    Result result = Run(c.args);
    EXPECT_EQ(result.out, Lines(c.lines));
    EXPECT_EQ(result.err, "");
    // --limit 0 prints nothing of what was selected, but it was selected.
    bool selected = !c.lines.empty() || c.args[1] == "0";
    EXPECT_EQ(result.status, selected ? 0 : 1);
  }
}

TEST_F(KfindFilterTest, CountPrintsOnlyTheNumberSelected) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--count", "--all"}, "6"},
      {{"--count", "--csv", "--larger", "1K", "*"}, "3"},
      {{"--count", "--limit", "1", "--missing"}, "3"},
      {{"--count", "*.XYZ"}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    Result result = Run(c.first);
    EXPECT_EQ(result.out, Lines({c.second}));
    EXPECT_EQ(result.status, c.second == "0" ? 1 : 0);
  }
}

TEST_F(KfindFilterTest, ABadFilterValueIsAUsageError) {
  const std::vector<std::string> cases[] = {
      {"--larger", "ten", "--all"},         {"--larger", "5X", "--all"},
      {"--larger", "5KB", "--all"},         {"--smaller", "-1", "--all"},
      {"--created-after", "2024-02-30", "--all"}, {"--created-after", "2023-02-29", "--all"},
      {"--created-before", "24-01-01", "--all"},  {"--recorded-after", "2024/01/01", "--all"},
      {"--drive", "CD", "--all"},           {"--drive", "1", "--all"},
      {"--sort", "colour", "--all"},        {"--limit", "-3", "--all"},
      {"--limit", "x", "--all"},            {"--all", "--sort"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Result result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

// A failed read is no answer: whichever read, open, seek or allocation of a
// run fails, kfind either gives the whole answer all the same (the open of a
// journal that is not there) or ends with status 2 and says why; never a
// part or "nothing matched".
TEST_F(KfindFilterTest, EveryFailedCallOfARunEndsItWithStatusTwo) {
  const std::vector<std::string> queries[] = {
      {"--csv", "--all"}, {"REPORT"}, {"--larger", "1K", "*"}, {"--missing"}};
  for (const std::vector<std::string>& args : queries) {
    for (os::fault::Kind kind : {os::fault::Kind::kOpen, os::fault::Kind::kRead,
                                 os::fault::Kind::kSeek, os::fault::Kind::kAlloc}) {
      os::fault::Reset();
      const Result clean = Run(args);
      ASSERT_EQ(clean.status, 0);
      const int calls = os::fault::CallCount(kind);
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(args.back() + " call " + std::to_string(n) + " of kind " +
                     std::to_string(static_cast<int>(kind)));
        os::fault::Reset();
        os::fault::Arm(kind, n);
        const Result result = Run(args);
        const bool triggered = os::fault::Triggered();
        os::fault::Reset();
        if (!triggered) continue;
        if (result.status != 2) {
          EXPECT_EQ(result.status, clean.status);
          EXPECT_EQ(result.out, clean.out);
          continue;
        }
        EXPECT_EQ(result.err.rfind("kfind: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      }
    }
  }
}

TEST(KfindCsvTest, QuotesOnlyWhatNeedsQuotingAndGuardsFormulas) {
  struct Case {
    const char* field;
    const char* spreadsheet;
    const char* raw;
  };
  const Case cases[] = {{"plain", "plain", "plain"},
                        {"", "", ""},
                        {"a,b", "\"a,b\"", "\"a,b\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
                        {"two\r\nlines", "\"two\r\nlines\"", "\"two\r\nlines\""},
                        {"\"", "\"\"\"\"", "\"\"\"\""},
                        {"=HYPERLINK(1)", "'=HYPERLINK(1)", "=HYPERLINK(1)"},
                        {"+1", "'+1", "+1"},
                        {"-2+3", "'-2+3", "-2+3"},
                        {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
                        {"\tTAB", "'\tTAB", "\tTAB"},
                        {"\rCR", "\"'\rCR\"", "\"\rCR\""},
                        {"=A1,B1", "\"'=A1,B1\"", "\"=A1,B1\""},
                        {"A=B", "A=B", "A=B"},
                        {"'QUOTED", "'QUOTED", "'QUOTED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    char out[64];
    size_t length = 0;
    kfind::AppendCsvField(c.field, kfind::CsvStyle::kSpreadsheet, out, &length, sizeof out);
    EXPECT_EQ(std::string(out, length), c.spreadsheet);
    length = 0;
    kfind::AppendCsvField(c.field, kfind::CsvStyle::kRaw, out, &length, sizeof out);
    EXPECT_EQ(std::string(out, length), c.raw);
  }
}

TEST_F(KfindTest, CsvGuardsANameThatASpreadsheetWouldRunAndCsvRawKeepsIt) {
  builder_.Add("=CMD", "", "TXT");
  Write();
  const std::string header =
      "name,extension,directory,date recorded,size,creation date,location,volume label\r\n";
  EXPECT_EQ(Run({"--csv", "=CMD"}).out, header + "'=CMD,TXT,,01/02/03,0,,no known location,\r\n");
  EXPECT_EQ(Run({"--csv-raw", "=CMD"}).out,
            header + "=CMD,TXT,,01/02/03,0,,no known location,\r\n");
}

}  // namespace
