// The file an entry stands for: the one file of its directory that maps to
// the entry, chosen by the recorded size when several do.
#include <gtest/gtest.h>

#include <string>

#include "database/database.h"
#include "platform/fault.h"
#include "tests/database/database_fixture.h"
#include "tests/support/test_support.h"

namespace {

using dbtest::DatabaseBuilder;

class EntryFileTest : public dbtest::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    pictures_ = home_ + "\\PICS\\";
    ASSERT_TRUE(os::MakeDirectory((home_ + "\\PICS").c_str()));
  }
  void PutFile(const std::string& name, size_t size) {
    ASSERT_TRUE(testsupport::WriteBytes(pictures_ + name, std::string(size, 'x')));
  }
  // An entry of the pictures directory with the recorded size `size`.
  void AddEntryOfSize(DatabaseBuilder* builder, const std::string& name, const char* ext,
                      uint32_t size) {
    FileStatsRecord stats{};
    stats.fileSize = size;
    builder->AppendEntry(name, ext, "01/02/03", builder->AddDirectory(pictures_), stats);
  }
  std::string Find(const char* name, EntryFileResult* result) {
    char path[os::kMaxPath];
    *result = FindEntryFile(name, path);
    return path;
  }

  std::string pictures_;
};

TEST_F(EntryFileTest, OpensTheOneFileOfTheDirectoryThatMapsToTheEntry) {
  struct Case {
    const char* why;
    const char* entry;
    const char* ext;
    const char* file;  // the one file that maps
  };
  const Case cases[] = {
      {"a four-letter extension", "PHOTO", "JPE", "photo.jpeg"},
      {"a name with two dots", "SCAN", "FIN", "scan.final.tiff"},
      {"a three-letter extension", "PLAIN", "JPG", "PLAIN.JPG"},
      {"no extension", "README", "", "README"},
  };
  DatabaseBuilder builder;
  for (const Case& c : cases) {
    PutFile(c.file, 7);
    AddEntryOfSize(&builder, c.entry, c.ext, 7);
  }
  // Files that begin alike but map elsewhere.
  PutFile("photo.jpg", 7);
  PutFile("photos.jpeg", 7);
  PutFile("README.1", 7);
  PutFile("scan.tiff", 7);
  ASSERT_EQ(0, OpenBuilt(builder));
  for (const Case& c : cases) {
    EntryFileResult result;
    const std::string path = Find(c.entry, &result);
    EXPECT_EQ(EntryFileResult::kFound, result) << c.why;
    EXPECT_EQ(pictures_ + c.file, path) << c.why;
  }
}

TEST_F(EntryFileTest, OfSeveralFilesTheOneOfTheRecordedSizeIsTheEntrys) {
  // tool.exe.txt was added (its size recorded); tool.exe beside it maps to
  // the same entry and must never be the one opened.
  PutFile("tool.exe", 30);
  PutFile("tool.exe.txt", 12);
  DatabaseBuilder builder;
  AddEntryOfSize(&builder, "TOOL", "EXE", 12);
  ASSERT_EQ(0, OpenBuilt(builder));
  EntryFileResult result;
  EXPECT_EQ(pictures_ + "tool.exe.txt", Find("TOOL", &result));
  EXPECT_EQ(EntryFileResult::kFound, result);
}

TEST_F(EntryFileTest, SeveralFilesNoneOrMoreOfTheRecordedSizeOpenNothing) {
  PutFile("tool.exe", 30);
  PutFile("tool.exe.txt", 12);
  PutFile("same.txt", 5);
  PutFile("same.txt.bak", 5);
  DatabaseBuilder builder;
  AddEntryOfSize(&builder, "TOOL", "EXE", 99);
  AddEntryOfSize(&builder, "SAME", "TXT", 5);
  ASSERT_EQ(0, OpenBuilt(builder));
  for (const char* name : {"TOOL", "SAME"}) {
    EntryFileResult result;
    EXPECT_EQ("", Find(name, &result)) << name;
    EXPECT_EQ(EntryFileResult::kSeveral, result) << name;
  }
}

TEST_F(EntryFileTest, WhatNamesNoFileSaysWhy) {
  DatabaseBuilder builder;
  builder.Add("NOTEPAD", "", "EXE");  // no directory: never a bare name
  AddEntryOfSize(&builder, "GONE", "TXT", 3);
  FileStatsRecord stats{};
  builder.AppendEntry("MOVED", "TXT", "01/02/03", builder.AddDirectory(home_ + "\\NOSUCH\\"),
                      stats);
  // A typed name may hold "?" and the extension "*": they are no wildcards.
  PutFile("report.txt", 3);
  AddEntryOfSize(&builder, "REP?RT", "*", 3);
  ASSERT_EQ(0, OpenBuilt(builder));
  struct Case {
    const char* name;
    EntryFileResult result;
  };
  const Case cases[] = {
      {"NOTEPAD", EntryFileResult::kNoDirectory},
      {"GONE", EntryFileResult::kNotThere},
      {"MOVED", EntryFileResult::kNotThere},
      {"REP?RT", EntryFileResult::kNotThere},
      {"ABSENT", EntryFileResult::kNoEntry},
  };
  for (const Case& c : cases) {
    EntryFileResult result;
    EXPECT_EQ("", Find(c.name, &result)) << c.name;
    EXPECT_EQ(c.result, result) << c.name;
  }
}

TEST_F(EntryFileTest, ASearchThatFailsIsNoAnswerThatTheFileIsGone) {
  PutFile("photo.jpeg", 7);
  DatabaseBuilder builder;
  AddEntryOfSize(&builder, "PHOTO", "JPE", 7);
  ASSERT_EQ(0, OpenBuilt(builder));
  os::fault::Arm(os::fault::Kind::kOpen, 1);
  EntryFileResult result;
  EXPECT_EQ("", Find("PHOTO", &result));
  EXPECT_EQ(EntryFileResult::kUnreadable, result);
  EXPECT_TRUE(os::fault::Triggered());
}

TEST_F(EntryFileTest, AnUnreadableSizeStillOpensTheOnlyCandidate) {
  PutFile("photo.jpeg", 7);
  DatabaseBuilder builder;
  AddEntryOfSize(&builder, "PHOTO", "JPE", 7);
  ASSERT_EQ(0, OpenBuilt(builder));
  // The record's read, then the statistics' read fails.
  os::fault::Arm(os::fault::Kind::kRead, 2);
  EntryFileResult result;
  EXPECT_EQ(pictures_ + "photo.jpeg", Find("PHOTO", &result));
  EXPECT_EQ(EntryFileResult::kFound, result);
}

}  // namespace
