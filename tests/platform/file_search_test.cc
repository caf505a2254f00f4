// Directory searches as FindFirstFileA makes them: the pattern rules as a
// table over one small folder, then attributes, sizes and the drive root.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> NamesFound(const std::string& pattern) {
  std::vector<std::string> names;
  os::FileSearch search;
  if (!search.Start(pattern.c_str())) return names;
  do {
    names.push_back(search.Current().name);
  } while (search.Next());
  return names;
}

// Without regard to order: backends sort slightly differently.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeTempHome("search");
    for (const char* name : {"alpha.txt", "Beta.TXT", "noext", ".hidden", "X", "Xray.doc",
                             "alpha.txt.bak", "ab"}) {
      ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home_, name), "12345"));
    }
    ASSERT_TRUE(os::MakeDirectory(testsupport::PathIn(home_, "Sub").c_str()));
  }
  std::string home_;
};

struct PatternCase {
  const char* label;
  const char* mask;
  std::vector<std::string> expected;
};

TEST_F(FileSearchTest, PatternRules) {
  const std::vector<std::string> everything = {".",       "..",       ".hidden", "Beta.TXT",
                                               "Sub",     "X",        "Xray.doc", "ab",
                                               "alpha.txt", "alpha.txt.bak", "noext"};
  const PatternCase cases[] = {
      {"star matches everything with dots and dot-files", "*", everything},
      {"star-dot-star matches names without a dot too", "*.*", everything},
      {"extension without regard to case", "*.txt", {"Beta.TXT", "alpha.txt"}},
      {"question mark is exactly one character", "?eta.txt", {"Beta.TXT"}},
      {"question marks do not match fewer characters", "a???", {}},
      {"an exact name in the wrong case gives the on-disk case", "ALPHA.TXT", {"alpha.txt"}},
      {"trailing dot-star also matches the bare name", "X*.*", {"X", "Xray.doc"}},
      {"prefix star", "al*", {"alpha.txt", "alpha.txt.bak"}},
      {"star in the middle", "a*.bak", {"alpha.txt.bak"}},
      {"star then a last letter", "a*b", {"ab"}},
      {"a directory by name", "sub", {"Sub"}},
      {"nothing matches", "*.zip", {}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Sorted(c.expected), Sorted(NamesFound(testsupport::PathIn(home_, c.mask))));
  }
}

TEST_F(FileSearchTest, ReportsAttributesAndSizes) {
  os::FileSearch search;
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "*.*").c_str()));
  int seen = 0;
  do {
    const os::FindData& data = search.Current();
    std::string name = data.name;
    bool isDirectory = (data.attributes & os::kAttributeDirectory) != 0;
    bool isHidden = (data.attributes & os::kAttributeHidden) != 0;
    if (name == "Sub" || name == "." || name == "..") {
      EXPECT_TRUE(isDirectory) << name;
      EXPECT_FALSE(isHidden) << name;
    } else {
      EXPECT_FALSE(isDirectory) << name;
      EXPECT_EQ(5u, data.sizeLow) << name;
      EXPECT_EQ(0u, data.sizeHigh) << name;
      EXPECT_EQ(name == ".hidden", isHidden) << name;
      int year = 0, month = 0, day = 0;
      EXPECT_TRUE(os::FileTimeToDate(data.creationTime, &year, &month, &day));
      EXPECT_GE(year, 2020) << name;
    }
    ++seen;
  } while (search.Next());
  EXPECT_EQ(11, seen);
  EXPECT_FALSE(search.Next());
}

TEST_F(FileSearchTest, NoMatchLeavesTheSearchClosed) {
  os::FileSearch search;
  EXPECT_FALSE(search.Start(testsupport::PathIn(home_, "*.none").c_str()));
  EXPECT_FALSE(search.IsOpen());
  EXPECT_FALSE(search.Start(testsupport::PathIn(home_, "missing\\*.*").c_str()));
  EXPECT_FALSE(search.IsOpen());
}

TEST_F(FileSearchTest, RestartingReplacesTheFormerSearch) {
  os::FileSearch search;
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "*.*").c_str()));
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "Beta.txt").c_str()));
  EXPECT_STREQ("Beta.TXT", search.Current().name);
  EXPECT_FALSE(search.Next());
  search.Close();
  EXPECT_FALSE(search.IsOpen());
}

TEST(FileTimeToDate, ConvertsTicksToTheCalendarDay) {
  struct DateCase {
    const char* label;
    uint64_t ticks;
    int year, month, day;
  } cases[] = {
      {"the epoch of file times", 0, 1601, 1, 1},
      {"the Unix epoch", 116444736000000000ULL, 1970, 1, 1},
      {"a leap day", 116444736000000000ULL + 11016ULL * 86400 * 10000000, 2000, 2, 29},
      {"last tick of a day", 116444736000000000ULL + 86400ULL * 10000000 - 1, 1970, 1, 1},
      {"the last convertible value", 0x7FFFFFFFFFFFFFFFULL, 30828, 9, 14},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.label);
    int year = 0, month = 0, day = 0;
    ASSERT_TRUE(os::FileTimeToDate(c.ticks, &year, &month, &day));
    EXPECT_EQ(c.year, year);
    EXPECT_EQ(c.month, month);
    EXPECT_EQ(c.day, day);
  }
  int year = 1, month = 1, day = 1;
  EXPECT_FALSE(os::FileTimeToDate(0x8000000000000000ULL, &year, &month, &day));
}

}  // namespace
