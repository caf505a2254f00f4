// The ANSI code page's case pairs and its conversions to and from UTF-8, on
// both backends (the Win32 one under a 1252 system code page, as Wine's
// English setting has it).
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace {

TEST(CodePageTest, EveryLetterOfWindows1252HasItsUpperCase) {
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

TEST(CodePageTest, EveryByteGoesToUtf8AndBack) {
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

TEST(CodePageTest, TextTheCodePageCannotHoldIsRefused) {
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

}  // namespace
