// Text streams as compfile.dir and drill.tmp use them: CR LF on writing;
// CR dropped, 0x1A the end, long lines split, on reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

// Checks os::TextFile by comparing raw bytes on disk with the lines it reads or writes. Reading
// tests put bytes into the file and collect lines until the stream reports its end; writing tests
// close the stream and then look at the bytes. Each test has a folder of its own and uses the one
// file that Path names. ReadLine's capacity counts the terminator, so it decides where long lines
// are split.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = testsupport::MakeTempHome("text"); }
  std::string Path() const { return testsupport::PathIn(home_, "lines.txt"); }

  // Every line the stream gives back with a buffer of `capacity` bytes.
  std::vector<std::string> ReadAll(const std::string& bytes, uint32_t capacity) {
    EXPECT_TRUE(testsupport::WriteBytes(Path(), bytes));
    os::TextFile text;
    // EXPECT is used in this helper because a failing ASSERT returns without a value, which a
    // function that returns a vector cannot do.
    EXPECT_TRUE(text.OpenForReading(Path().c_str(), false));
    std::vector<std::string> lines;
    std::vector<char> buffer(capacity);
    uint32_t length = 0;
    // The bound stops a stream that never reports its end from hanging the test; every table case
    // needs far fewer lines.
    for (int guard = 0; guard < 1000; ++guard) {
      os::TextFile::LineResult result = text.ReadLine(buffer.data(), capacity, &length);
      if (result != os::TextFile::LineResult::kLine) {
        EXPECT_EQ(os::TextFile::LineResult::kEnd, result);
        break;
      }
      // The reported length must match the terminated text, so neither the line end nor the
      // terminator is counted.
      EXPECT_EQ(std::string(buffer.data()).size(), length);
      lines.push_back(buffer.data());
    }
    return lines;
  }
  std::string home_;
};

struct ReadCase {
  const char* label;
  std::string bytes;
  // Room for the text and its terminator: a capacity of 4 gives at most three characters per line.
  uint32_t capacity;
  std::vector<std::string> lines;
};

TEST_F(TextFileTest, ReadingRules) {
  // With capacity 4, "abcdefgh" comes back as "abc", "def" and "gh". "abc" fills the buffer
  // exactly, and its line end is still taken with it, so no empty line appears before "z".
  const ReadCase cases[] = {
      {"CR LF line ends", "C:\\A\\\r\nD:\\B\\\r\n", 260, {"C:\\A\\", "D:\\B\\"}},
      {"bare line feeds", "one\ntwo\n", 260, {"one", "two"}},
      {"a last line without its end", "one\r\ntwo", 260, {"one", "two"}},
      {"every CR is dropped", "o\rne\r\r\n", 260, {"one"}},
      {"empty lines count", "\r\n\r\nx\r\n", 260, {"", "", "x"}},
      {"0x1A ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", 260, {"one", "tw"}},
      {"0x1A at the start of a line", "one\r\n\x1Atwo\r\n", 260, {"one"}},
      {"an empty file", "", 260, {}},
      {"a long line continues as the next line", "abcdefgh\r\nz\r\n", 4, {"abc", "def", "gh", "z"}},
      {"a line exactly at capacity keeps its line end", "abc\r\nz\r\n", 4, {"abc", "z"}},
      {"a line at capacity with a bare line feed", "abc\nz", 4, {"abc", "z"}},
      {"a line at capacity at the very end", "abc", 4, {"abc"}},
      {"a line longer than the read buffer",
       std::string(5000, 'k') + "\r\nend\r\n",
       6000,
       {std::string(5000, 'k'), "end"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.lines, ReadAll(c.bytes, c.capacity));
  }
}

TEST_F(TextFileTest, WritingTurnsLineFeedsIntoCrLf) {
  os::TextFile text;
  ASSERT_TRUE(text.OpenTruncated(Path().c_str()));
  ASSERT_TRUE(text.Write("C:\\PICS\\\n"));
  // Only line feeds are translated; text without one gets no line end of its own.
  ASSERT_TRUE(text.Write("no end"));
  // Closed before the bytes are compared, so the check sees the finished file.
  text.Close();
  EXPECT_EQ("C:\\PICS\\\r\nno end", testsupport::ReadBytes(Path()));
}

TEST_F(TextFileTest, LongWritesCrossTheChunkBoundary) {
  std::string line(700, 'w');
  os::TextFile text;
  ASSERT_TRUE(text.OpenTruncated(Path().c_str()));
  // One call passes 1402 bytes and 1404 must arrive, since each of the two line feeds gains a CR
  // however far into the text it stands.
  ASSERT_TRUE(text.Write((line + "\n" + line + "\n").c_str()));
  text.Close();
  EXPECT_EQ(line + "\r\n" + line + "\r\n", testsupport::ReadBytes(Path()));
}

TEST_F(TextFileTest, AppendingAddsAtTheEnd) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "first\r\n"));
  os::TextFile text;
  ASSERT_TRUE(text.OpenForAppending(Path().c_str()));
  ASSERT_TRUE(text.Write("second\n"));
  text.Close();
  // The bytes already there stay, and the new line follows straight after them.
  EXPECT_EQ("first\r\nsecond\r\n", testsupport::ReadBytes(Path()));
}

TEST_F(TextFileTest, AppendingCreatesAMissingFile) {
  os::TextFile text;
  ASSERT_TRUE(text.OpenForAppending(Path().c_str()));
  ASSERT_TRUE(text.Write("only\n"));
  text.Close();
  EXPECT_EQ("only\r\n", testsupport::ReadBytes(Path()));
}

TEST_F(TextFileTest, OpenForReadingCreatesOnlyWhenAsked) {
  os::TextFile text;
  EXPECT_FALSE(text.OpenForReading(Path().c_str(), false));
  // The failed open must not leave an empty file behind. The same object is then opened again, so
  // a failure does not use it up.
  EXPECT_FALSE(testsupport::Exists(Path()));
  ASSERT_TRUE(text.OpenForReading(Path().c_str(), true));
  char line[8];
  // Preset to a wrong value, so the 0 checked below must have been written by ReadLine at the end
  // of the file.
  uint32_t length = 9;
  EXPECT_EQ(os::TextFile::LineResult::kEnd, text.ReadLine(line, sizeof line, &length));
  EXPECT_EQ(0u, length);
  EXPECT_TRUE(testsupport::Exists(Path()));
}

TEST_F(TextFileTest, ReopeningStartsAfresh) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "a\r\nb\r\n"));
  os::TextFile text;
  char line[8];
  uint32_t length = 0;
  ASSERT_TRUE(text.OpenForReading(Path().c_str(), false));
  ASSERT_EQ(os::TextFile::LineResult::kLine, text.ReadLine(line, sizeof line, &length));
  // Opened again without Close and with "b\r\n" still unread. If anything of the first pass were
  // kept, the next line would be "b" and not "a".
  ASSERT_TRUE(text.OpenForReading(Path().c_str(), false));
  ASSERT_EQ(os::TextFile::LineResult::kLine, text.ReadLine(line, sizeof line, &length));
  EXPECT_STREQ("a", line);
}

}  // namespace

namespace {

TEST_F(TextFileTest, BuffersTooSmallForACharacterAreRefused) {
  ASSERT_TRUE(testsupport::WriteBytes(Path(), "abc\r\n"));
  os::TextFile text;
  ASSERT_TRUE(text.OpenForReading(Path().c_str(), false));
  char line[2] = {'#', '#'};
  uint32_t length = 5;
  EXPECT_EQ(os::TextFile::LineResult::kError, text.ReadLine(line, 0, &length));
  EXPECT_EQ('#', line[0]);  // nothing written into a buffer of no bytes
  // One byte holds only the terminator, so no character could ever be handed over and a caller's
  // loop would not advance.
  EXPECT_EQ(os::TextFile::LineResult::kError, text.ReadLine(line, 1, &length));
  EXPECT_EQ(0u, length);
  // Two bytes are the smallest useful buffer. Getting "a" also shows that the refused calls took
  // nothing from the input.
  ASSERT_EQ(os::TextFile::LineResult::kLine, text.ReadLine(line, 2, &length));
  EXPECT_STREQ("a", line);
}

}  // namespace
