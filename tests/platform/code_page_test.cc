// Double-byte characters: which bytes lead in which code page, and the
// calling thread's code page that the name rules follow; the code page's case
// pairs and its conversions to and from UTF-8 (on Win32 under a 1252 system
// code page, as Wine's English setting has it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ascii_case.h"
#include "platform/os.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

TEST(CodePage, EveryLetterOfWindows1252HasItsUpperCase) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  const std::pair<unsigned, unsigned> pairs[] = {
      {'a', 'A'}, {'z', 'Z'}, {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFE, 0xDE},
      {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(upper[pair.first], pair.second) << std::hex << pair.first;
    EXPECT_EQ(upper[pair.second], pair.second) << std::hex << pair.second;
  }
  // No case pair: the division sign, sharp s, digits and signs.
  for (unsigned byte : {0xF7u, 0xD7u, 0xDFu, '1' + 0u, '*' + 0u, '.' + 0u, 0u}) {
    EXPECT_EQ(upper[byte], byte) << std::hex << byte;
  }
}

#ifdef _WIN32
// The table may be made with kernelbase's CharUpperBuffA: it must fold every
// byte as user32's does.
TEST(CodePage, TheTableFoldsAsUser32Does) {
  HMODULE user32 = LoadLibraryA("user32.dll");
  ASSERT_NE(user32, nullptr);
  using CharUpperBuffAFunction = DWORD(WINAPI*)(LPSTR, DWORD);
  const auto charUpper = reinterpret_cast<CharUpperBuffAFunction>(
      reinterpret_cast<void*>(GetProcAddress(user32, "CharUpperBuffA")));
  ASSERT_NE(charUpper, nullptr);
  const unsigned char* upper = os::AnsiUpperCaseTable();
  for (int byte = 1; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    charUpper(&c, 1);
    EXPECT_EQ(upper[byte], static_cast<unsigned char>(c)) << std::hex << byte;
  }
  FreeLibrary(user32);
}
#endif

TEST(CodePage, EveryByteGoesToUtf8AndBack) {
  for (unsigned byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char text[2] = {static_cast<char>(byte), '\0'};
    std::string utf8;
    ASSERT_TRUE(os::CodePageToUtf8(os::kAnsiCodePage, text, 1, &utf8));
    std::string back;
    ASSERT_TRUE(os::Utf8ToCodePage(os::kAnsiCodePage, utf8.c_str(), &back));
    EXPECT_EQ(back, text);
  }
  std::string utf8;
  ASSERT_TRUE(os::CodePageToUtf8(os::kAnsiCodePage, "CAF\xC9 \x80", 6, &utf8));
  EXPECT_EQ(utf8, "CAF\xC3\x89 \xE2\x82\xAC");  // É and the euro sign
}

TEST(CodePage, TextTheCodePageCannotHoldIsRefused) {
  std::string out = "left";
  const char* const refused[] = {
      "\xD0\x99",      // a Cyrillic letter: not in 1252
      "\xE9",          // not UTF-8
      "\xC3",          // cut short
      "\xC0\x80",      // an overlong NUL
      "\xED\xA0\x80",  // a surrogate
  };
  for (const char* text : refused) {
    EXPECT_FALSE(os::Utf8ToCodePage(os::kAnsiCodePage, text, &out)) << text;
  }
  EXPECT_TRUE(os::Utf8ToCodePage(os::kAnsiCodePage, "", &out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(os::Utf8ToCodePage(1251, "\xD0\x99", &out));
  EXPECT_EQ(out, "\xC9");
}

TEST_F(ThreadCodePage, ADoubleByteCodePagePairsOnlyAsciiLetters) {
  ASSERT_TRUE(os::SetThreadCodePage(932));
  const unsigned char* upper = os::AnsiUpperCaseTable();
  EXPECT_EQ(upper['a'], 'A');
  EXPECT_EQ(upper[0xE9], 0xE9);  // a lead byte of 932, no letter
  ASSERT_TRUE(os::SetThreadCodePage(1252));
  EXPECT_EQ(os::AnsiUpperCaseTable()[0xE9], 0xC9);
}

}  // namespace
