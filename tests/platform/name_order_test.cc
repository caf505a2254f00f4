// The platform's name order (lstrcmpA word sort): known orders that hold on
// Windows, checked through the OS layer and the portable emulation alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/name_order.h"
#include "platform/os.h"

namespace {

// Checks name comparisons and sort keys against one table of known orders and against each other.
// Sign cuts a comparison's result down to -1, 0 or 1, because only its sign carries meaning. The
// table goes through os::CompareNames, through os::CompareNamesWordSort and through keys from
// os::MakeSortKey compared byte by byte. Generated names then hold CompareNamesWordSort to the
// order of whole MakeWordSortKey keys, and the last tests cover comparison without case and a key
// buffer that is too small.
int Sign(int value) { return (value > 0) - (value < 0); }

struct OrderCase {
  const char* label;
  const char* a;
  const char* b;
  int sign;  // of CompareNames(a, b)
};

// Measured with lstrcmpA under the 1252 code page.
const OrderCase kKnownOrders[] = {
    {"equal names", "PHOTO", "PHOTO", 0},
    {"a prefix comes first", "PHOTO", "PHOTOS", -1},
    {"letters in alphabet order", "APPLE", "BANANA", -1},
    {"digits before letters", "9LIVES", "ALPHA", -1},
    {"lower case before upper case of one letter", "a", "A", -1},
    {"a whole name in lower case first", "photo", "PHOTO", -1},
    {"case counts only after the letters", "a", "B", -1},
    {"case counts only after the letters, upper first", "A", "b", -1},
    {"a hyphen is skipped at first", "CO-OP", "COOK", 1},
    {"the plain name before the hyphenated one", "COOP", "CO-OP", -1},
    {"an apostrophe is skipped at first", "DON'T", "DONE", 1},
    {"a hyphen earlier in the name sorts later", "A-B", "AB-", 1},
    {"an apostrophe before a hyphen at one place", "X'Y", "X-Y", -1},
    {"hyphens after case", "re-sign", "resign", 1},
    {"a blank is not skipped", "A B", "AB", -1},
    {"a blank before a hyphen", "MY FILE", "MY-FILE", -1},
    {"underscore before letters", "A_B", "AB", -1},
    {"punctuation before digits", "_A", "0A", -1},
    {"a parenthesis before an underscore", "FILE(1)", "FILE_1", -1},
    {"a short name before a longer one with a hyphen", "AB", "AB-", -1},
    {"tilde after exclamation mark", "A~", "A!", 1},
    {"an accent after the plain letter", "\xE9", "e", 1},
    {"an accent only counts after the letters", "\xE9", "f", -1},
    {"accented words after plain ones", "RESUME", "R\xC9SUM\xC9", -1},
    {"an accented letter sorts with its letter", "ZZ", "\xE0", 1},
    {"a ligature is its two letters", "\xC6", "AE", 0},
    {"sharp s is two lower-case s", "\xDF", "ss", 0},
    {"sharp s before upper-case SS", "\xDF", "SS", -1},
    {"the soft hyphen is ignored",
     "a\xAD"
     "b",
     "ab", 0},
    {"a digit before its superscript", "1", "\xB9", -1},
};

TEST(NameOrder, KnownOrdersThroughTheOsLayer) {
  for (const OrderCase& c : kKnownOrders) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.a + " / " + c.b);
    EXPECT_EQ(c.sign, Sign(os::CompareNames(c.a, c.b)));
    // Swapping the names must turn the sign round, and leave 0 as it is; a sort relies on that.
    EXPECT_EQ(-c.sign, Sign(os::CompareNames(c.b, c.a)));
  }
}

TEST(NameOrder, KnownOrdersOfTheEmulation) {
  for (const OrderCase& c : kKnownOrders) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.a + " / " + c.b);
    // Calls the emulation by its own name, so it is tested whatever CompareNames uses underneath.
    EXPECT_EQ(c.sign, Sign(os::CompareNamesWordSort(c.a, c.b)));
  }
}

TEST(NameOrder, SortKeysOrderLikeTheComparison) {
  for (const OrderCase& c : kKnownOrders) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.a + " / " + c.b);
    unsigned char keyA[256];
    unsigned char keyB[256];
    uint32_t lengthA = os::MakeSortKey(c.a, keyA, sizeof keyA);
    uint32_t lengthB = os::MakeSortKey(c.b, keyB, sizeof keyB);
    ASSERT_GT(lengthA, 0u);
    ASSERT_GT(lengthB, 0u);
    // The returned length counts the closing zero byte, so the last byte of the key must be that
    // zero.
    EXPECT_EQ(0, keyA[lengthA - 1]);
    int order = std::memcmp(keyA, keyB, std::min(lengthA, lengthB));
    // When the shorter key is a prefix of the other, the shorter sorts first. The casts matter:
    // the lengths are unsigned, and a plain difference would wrap to a large value instead of
    // going below zero.
    if (order == 0) order = static_cast<int>(lengthA) - static_cast<int>(lengthB);
    EXPECT_EQ(c.sign, Sign(order));
  }
}

// The comparison decides most pairs from their leading weights alone; it
// must still agree with the whole keys everywhere: on names that differ only
// in accents, case, hyphens or apostrophes, on prefixes, ligatures, ignored
// bytes, and past the longest key that takes part in the order.
TEST(NameOrder, ComparisonAgreesWithWholeKeysOnGeneratedNames) {
  // Many pieces are alike at the level of letters, such as "\xC6" and "AE" or "\xDF", "ss" and
  // "SS", so random names often tie there and are decided by accents, case or hyphens.
  const std::string pieces[] = {"A", "a", "E", "\xE9", "\xC9", "-", "'", "\xAD", "\xC6", "AE",
                                "\xDF", "ss", "SS", "1", "\xB9", " ", "Z", "\x01", "~", "_"};
  const size_t pieceCount = sizeof pieces / sizeof pieces[0];
  unsigned seed = 12345;
  // A small generator with a fixed seed gives the same names on each run. Unsigned overflow wraps
  // by definition, and the result is 15 bits, 0 to 32767, taken from above the weak low bits.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Room for the longest names. Up to 699 pieces of at most two characters make 1398 for a, and b
  // can add two more pieces for 1402.
  std::vector<unsigned char> keyA(8192), keyB(8192);
  for (int round = 0; round < 4000; ++round) {
    std::string a, b;
    // Often one name grows from the other, so the weights run equal a while.
    size_t length = next() % (round % 50 == 0 ? 700 : 8);
    for (size_t i = 0; i < length; ++i) a += pieces[next() % pieceCount];
    b = a;
    // Half the time b is cut to a random length, possibly to nothing, and then gets up to two new
    // pieces. If neither step changes it, the names are equal and the order must be 0.
    if (next() % 2) b.resize(next() % (b.size() + 1));
    for (size_t i = next() % 3; i > 0; --i) b += pieces[next() % pieceCount];
    SCOPED_TRACE(a + " / " + b);
    uint32_t lengthA = os::MakeWordSortKey(a.c_str(), keyA.data(), keyA.size());
    uint32_t lengthB = os::MakeWordSortKey(b.c_str(), keyB.data(), keyB.size());
    ASSERT_GT(lengthA, 0u);
    // A length of 0 would mean the key did not fit, and the comparison of keys below would say
    // nothing.
    ASSERT_GT(lengthB, 0u);
    int order = std::memcmp(keyA.data(), keyB.data(), std::min(lengthA, lengthB));
    if (order == 0) order = static_cast<int>(lengthA) - static_cast<int>(lengthB);
    ASSERT_EQ(Sign(order), Sign(os::CompareNamesWordSort(a.c_str(), b.c_str())));
    ASSERT_EQ(-Sign(order), Sign(os::CompareNamesWordSort(b.c_str(), a.c_str())));
  }
}

// Only the case level drops out. "photo" and "PHOTO" become equal, but "CO-OP" still follows
// "coop" for its hyphen and "\xE9" still follows "E" for its accent.
TEST(NameOrder, IgnoringCaseMakesCasePairsEqual) {
  const OrderCase cases[] = {
      {"ASCII letters", "photo", "PHOTO", 0},
      {"accented letters", "\xE9t\xE9", "\xC9T\xC9", 0},
      {"sharp s and upper-case SS", "\xDF", "SS", 0},
      {"still ordered by letters", "apple", "BANANA", -1},
      {"hyphens still count last", "CO-OP", "coop", 1},
      {"accents still count", "\xE9", "E", 1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.sign, Sign(os::CompareNamesIgnoringCase(c.a, c.b)));
  }
}

TEST(NameOrder, KeyThatDoesNotFitIsRefused) {
  unsigned char key[4];
  // The result is 0 and not a shortened key, since two different names could share the same
  // beginning of a key.
  EXPECT_EQ(0u, os::MakeSortKey("A LONG NAME", key, sizeof key));
}

}  // namespace
