// Double-byte characters: which bytes lead in which code page, and the
// calling thread's code page that the name rules follow.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ascii_case.h"
#include "platform/os.h"

namespace {

TEST(CodePage, LeadBytesAreThoseOfEachDoubleByteCodePage) {
  struct Case {
    uint32_t codePage;
    unsigned char byte;
    bool leads;
  };
  const Case cases[] = {
      {932, 0x80, false},  {932, 0x81, true},   {932, 0x9F, true},  {932, 0xA0, false},
      {932, 0xB1, false},  // half-width katakana stand alone
      {932, 0xDF, false},  {932, 0xE0, true},   {932, 0xFC, true},  {932, 0xFD, false},
      {936, 0x80, false},  {936, 0x81, true},   {936, 0xFE, true},  {936, 0xFF, false},
      {949, 0x81, true},   {949, 0xFE, true},   {950, 0x81, true},  {950, 0xFE, true},
      {1252, 0x81, false}, {1252, 0xE9, false}, {932, 0x5C, false}, {932, 'a', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.leads, os::IsLeadByteOfCodePage(c.codePage, c.byte))
        << c.codePage << " byte " << static_cast<int>(c.byte);
  }
}

// Restores the thread's code page when the test ends.
class ThreadCodePage : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = os::ThreadCodePage(); }
  void TearDown() override { os::SetThreadCodePage(previous_); }

 private:
  uint32_t previous_ = 1252;
};

TEST_F(ThreadCodePage, TheNameRulesFollowTheThreadsCodePage) {
  ASSERT_TRUE(os::SetThreadCodePage(932));
  EXPECT_EQ(932u, os::ThreadCodePage());
  EXPECT_TRUE(os::IsLeadByte(0x95));
  const char table[] = "\x95\x5C\\";  // 表 and a backslash
  EXPECT_EQ(table + 2, os::NextChar(table));
  const char lone[] = "\x95";  // a lead byte at the end stands alone
  EXPECT_EQ(lone + 1, os::NextChar(lone));

  ASSERT_TRUE(os::SetThreadCodePage(1252));
  EXPECT_EQ(1252u, os::ThreadCodePage());
  EXPECT_FALSE(os::IsLeadByte(0x95));
  EXPECT_EQ(table + 1, os::NextChar(table));
}

TEST_F(ThreadCodePage, AnUnknownCodePageChangesNothing) {
  ASSERT_TRUE(os::SetThreadCodePage(932));
  EXPECT_FALSE(os::SetThreadCodePage(12345));
  EXPECT_EQ(932u, os::ThreadCodePage());
}

}  // namespace
