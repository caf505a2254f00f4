// The portable name order against the real thing: CompareNamesWordSort and
// its ignoring-case twin must give the signs of lstrcmpA and lstrcmpiA, and
// MakeWordSortKey the keys of LCMapStringA, on every pair of single
// characters, on short strings around the tricky characters, and on many
// random names.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/name_order.h"

namespace {

// Runs the portable comparison and sort keys side by side with the Windows calls they imitate.
// RealKey and EmulatedKey fetch the two keys for a text, and Differ compares the signs of both
// sides and keeps count. The tests go from single characters through short strings to random
// names; the fixed seeds make each run use the same sequence of random numbers.
int Sign(int value) { return (value > 0) - (value < 0); }

std::string Hex(const std::string& text) {
  std::string out;
  // Two digits, a blank and the terminator fill the four bytes exactly. The loop takes unsigned
  // characters, so 0xE9 prints as "E9" and is not widened to a negative number.
  char digits[4];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    out += digits;
  }
  return out;
}

std::string RealKey(const std::string& text) {
  unsigned char key[4096];
  // The -1 says that the text ends at its zero byte. The key follows the user's locale, so the
  // expected values come from the machine the test runs on.
  int length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, text.c_str(), -1,
                            reinterpret_cast<LPSTR>(key), sizeof key);
  // Built from the length, so the closing zero of the key stays in the string; a failed call gives
  // an empty one.
  return std::string(reinterpret_cast<char*>(key), length > 0 ? length : 0);
}

std::string EmulatedKey(const std::string& text) {
  unsigned char key[8192];
  uint32_t length = os::MakeWordSortKey(text.c_str(), key, sizeof key);
  return std::string(reinterpret_cast<char*>(key), length);
}

// Counts disagreements and reports the first few of them.
class Differ {
 public:
  // One pair can count as two failures, one with case and one without.
  void Check(const std::string& a, const std::string& b) {
    ++pairs_;
    int real = Sign(lstrcmpA(a.c_str(), b.c_str()));
    int mine = Sign(os::CompareNamesWordSort(a.c_str(), b.c_str()));
    int realIgnoring = Sign(lstrcmpiA(a.c_str(), b.c_str()));
    int mineIgnoring = Sign(os::CompareNamesWordSortIgnoringCase(a.c_str(), b.c_str()));
    if (real != mine) Report("lstrcmpA", a, b, real, mine);
    if (realIgnoring != mineIgnoring) Report("lstrcmpiA", a, b, realIgnoring, mineIgnoring);
  }
  // Leaves pairs_ alone, so the total printed at the end is the number of Check calls.
  void CheckKeys(const std::string& a, const std::string& b) {
    // std::string compares bytes as unsigned values and then by length, which is the order sort
    // keys are made for.
    int real = Sign(RealKey(a).compare(RealKey(b)));
    int mine = Sign(EmulatedKey(a).compare(EmulatedKey(b)));
    if (real != mine) Report("LCMapStringA key order", a, b, real, mine);
  }
  int failures() const { return failures_; }
  long pairs() const { return pairs_; }

 private:
  void Report(const char* what, const std::string& a, const std::string& b, int real, int mine) {
    // Each disagreement is counted, but only the first 20 are printed, so a broad mismatch does
    // not flood the log.
    if (++failures_ <= 20) {
      ADD_FAILURE() << what << " of [" << Hex(a) << "] and [" << Hex(b) << "]: Windows " << real
                    << ", emulation " << mine;
    }
  }
  int failures_ = 0;
  long pairs_ = 0;
};

std::string Char(int c) { return std::string(1, static_cast<char>(c)); }

TEST(NameOrderAgainstWin32, EverySingleCharacterHasTheSameKey) {
  // Starts at 1 because a zero byte would end the string before it began.
  for (int c = 0x01; c <= 0xFF; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Hex(RealKey(Char(c))), Hex(EmulatedKey(Char(c))));
  }
}

TEST(NameOrderAgainstWin32, EveryPairOfSingleCharacters) {
  Differ differ;
  // Both loops cover the full range of 224 values, so each pair is also checked the other way
  // round: 224 * 224 = 50176 pairs.
  for (int a = 0x20; a <= 0xFF; ++a) {
    for (int b = 0x20; b <= 0xFF; ++b) {
      differ.Check(Char(a), Char(b));
      differ.CheckKeys(Char(a), Char(b));
    }
  }
  EXPECT_EQ(0, differ.failures()) << "of " << differ.pairs() << " pairs";
}

// The characters whose weights behave differently from plain letters.
const char kTricky[] =
    "-' aAbBzZ09_.~!(\xAD\xE0\xC0\xE9\xC9\xC6\xE6\xDF\xDE\xFE\xAA\xB2\x8C\x9C\x96\x97\xFF\x9F";

TEST(NameOrderAgainstWin32, TwoAndThreeCharacterStringsAroundTrickyCharacters) {
  std::vector<std::string> strings;
  const size_t n = std::strlen(kTricky);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      strings.push_back(Char(kTricky[i] & 0xFF) + Char(kTricky[j] & 0xFF));
      // Only every third character is tried in the third place, which keeps the list short. With
      // 34 characters that makes 34 * 34 * (1 + 12) = 15028 strings.
      for (size_t k = 0; k < n; k += 3) {
        strings.push_back(Char(kTricky[i] & 0xFF) + Char(kTricky[j] & 0xFF) +
                          Char(kTricky[k] & 0xFF));
      }
    }
  }
  for (const std::string& text : strings) {
    // Stops at the first key that differs, before the comparisons that follow.
    ASSERT_EQ(Hex(RealKey(text)), Hex(EmulatedKey(text))) << "key of [" << Hex(text) << "]";
  }
  Differ differ;
  std::mt19937 random(1234);
  for (size_t i = 0; i < strings.size(); ++i) {
    // Neighbours in the list mostly share their first character, so they test close calls; the
    // remainder pairs the last string with the first. Twenty random partners follow for each
    // string.
    differ.Check(strings[i], strings[(i + 1) % strings.size()]);
    for (int k = 0; k < 20; ++k) differ.Check(strings[i], strings[random() % strings.size()]);
  }
  EXPECT_EQ(0, differ.failures()) << "of " << differ.pairs() << " pairs";
}

// Names of 1 to 20 characters from what file names hold.
std::string RandomName(std::mt19937& random) {
  // Blank, hyphen and apostrophe appear four times each, so they are drawn four times as often as
  // a letter.
  static const std::string alphabet =
      std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") +
      "    ----''''!#$%&()+,.;=@[]^_`{}~" +
      "\xC0\xC1\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD6\xD8\xDC\xDF\xE0\xE1\xE4\xE5\xE6\xE7\xE8\xE9"
      "\xF1\xF6\xF8\xFC\xFF\x8A\x9A\x8C\x9C\xDE\xFE\xAA\xBA\xB2\xB9\xAD\x96\x97";
  // Short names and shared prefixes make ties at the deeper levels likely.
  std::uniform_int_distribution<int> length(1, 20);
  // Both bounds are included, hence the size less one.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  int n = length(random);
  std::string name;
  for (int i = 0; i < n; ++i) name += alphabet[pick(random)];
  return name;
}

TEST(NameOrderAgainstWin32, RandomNames) {
  std::mt19937 random(20261220);
  Differ differ;
  for (int i = 0; i < 200000; ++i) {
    std::string a = RandomName(random);
    std::string b;
    // The four ways of making b take turns, so each is used for 50000 of the pairs.
    switch (i % 4) {
      case 0: b = RandomName(random); break;
      case 1: b = a.substr(0, a.size() / 2) + RandomName(random); break;  // a shared prefix
      case 2: {  // the same letters, cases and marks changed here and there
        b = a;
        for (char& c : b) {
          unsigned char u = static_cast<unsigned char>(c);
          // Flipping the bit 0x20 switches the case of these letters, as from 0xE9 to 0xC9. The
          // four excluded codes have no such partner: 0xDF would become 0xFF, a different letter.
          bool isLetter = ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') ||
                          (u >= 0xC0 && u != 0xD7 && u != 0xF7 && u != 0xDF && u != 0xFF);
          if (isLetter && random() % 3 == 0) c = static_cast<char>(u ^ 0x20);
        }
        break;
      }
      default: {  // one character inserted
        b = a;
        std::string one = RandomName(random).substr(0, 1);
        // The remainder runs from 0 to the length of b, so the character can also land at the very
        // end.
        b.insert(random() % (b.size() + 1), one);
        break;
      }
    }
    differ.Check(a, b);
    // Whole keys are compared for one pair in ten, 20000 in all.
    if (i % 10 == 0) differ.CheckKeys(a, b);
  }
  EXPECT_EQ(0, differ.failures()) << "of " << differ.pairs() << " pairs";
}

}  // namespace
#endif  // _WIN32
