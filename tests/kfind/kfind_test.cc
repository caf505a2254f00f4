// kfind run in-process on a history built byte by byte: each query, the
// plain and CSV output, exit statuses, bad arguments, a missing home or
// file, and a damaged history read without a byte changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfind/kfind.h"
#include "tests/database/database_fixture.h"

namespace {

using dbtest::DatabaseBuilder;

class StringSink : public kfind::TextSink {
 public:
  void Write(const char* text, size_t length) override { text_.append(text, length); }
  std::string text_;
};

#ifdef _WIN32
const char kEol[] = "\r\n";
#else
const char kEol[] = "\n";
#endif

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kEol;
  return text;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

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

  void Write() { builder_.WriteTo(home_); }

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result result = Run(c.args);
    EXPECT_EQ(result.out, Lines(c.lines));
    EXPECT_EQ(result.status, c.lines.empty() ? 1 : 0);
    EXPECT_EQ(result.err, "");
  }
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
  const std::vector<std::string> cases[] = {
      {},           {"--bogus"},        {"REPORT", "HOLIDAY"}, {"--all", "--missing"},
      {"--prefix"}, {"--all", "--home"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    Result result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("kfind: ", 0), 0u);
  }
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
  EXPECT_FALSE(testsupport::Exists(File("compfile.dat"))) << "kfind created a file";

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
  ASSERT_TRUE(testsupport::WriteBytes(File("compfile.idx"), dbtest::Int32Bytes(99)));
  result = Run({"REPORT"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("compfile.dat: cannot be opened, or holds fewer records"),
            std::string::npos)
      << result.err;

  Write();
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

TEST(KfindCsvTest, QuotesOnlyWhatNeedsQuoting) {
  const std::pair<const char*, const char*> cases[] = {{"plain", "plain"},
                                                       {"", ""},
                                                       {"a,b", "\"a,b\""},
                                                       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                       {"two\r\nlines", "\"two\r\nlines\""},
                                                       {"\"", "\"\"\"\""}};
  for (const auto& c : cases) {
    char out[64];
    size_t length = 0;
    kfind::AppendCsvField(c.first, out, &length, sizeof out);
    EXPECT_EQ(std::string(out, length), c.second);
  }
}

}  // namespace
