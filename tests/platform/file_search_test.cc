// Directory searches as FindFirstFileA makes them: the pattern rules as a
// table over one small folder, then attributes, sizes and the drive root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

// Checks directory searches and the two helpers that interpret their results. NamesFound shows how
// a search is walked: a successful Start already stands on the first match, so Current is read
// before the first Next, and a failed Start means no names. The fixture fills a small folder, and
// the pattern, attribute and restart tests search it. The date and reparse-point tables need no
// files, as they pass made-up values straight to os::FileTimeToDate and os::LeadsElsewhere.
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

// The names mix upper and lower case, some have no dot and one starts with a dot, so that the
// pattern rules have both matches and near misses to work on.
class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeTempHome("search");
    for (const char* name :
         {"alpha.txt", "Beta.TXT", "noext", ".hidden", "X", "Xray.doc", "alpha.txt.bak", "ab"}) {
      // The five bytes of content are the size that ReportsAttributesAndSizes expects of each
      // file.
      ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home_, name), "12345"));
    }
    ASSERT_TRUE(os::MakeDirectory(testsupport::PathIn(home_, "Sub").c_str()));
  }
  std::string home_;
};

struct PatternCase {
  const char* label;
  const char* mask;
  // In any order, since both sides are sorted before they are compared.
  std::vector<std::string> expected;
};

TEST_F(FileSearchTest, PatternRules) {
  // Eleven entries: the eight files, Sub, and the "." and ".." that a search of a folder also
  // reports.
  const std::vector<std::string> everything = {
      ".",        "..", ".hidden",   "Beta.TXT",      "Sub",  "X",
      "Xray.doc", "ab", "alpha.txt", "alpha.txt.bak", "noext"};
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
      // Only the name sets .hidden apart from the other files in SetUp, so the leading dot must be
      // enough to make it hidden.
      EXPECT_EQ(name == ".hidden", isHidden) << name;
      int year = 0, month = 0, day = 0;
      EXPECT_TRUE(os::FileTimeToDate(data.creationTime, &year, &month, &day));
      // The exact creation time is unknown, so a plausible year is all that can be asked; an
      // undecoded zero would give 1601.
      EXPECT_GE(year, 2020) << name;
    }
    ++seen;
  } while (search.Next());
  EXPECT_EQ(11, seen);
  // Next has already returned false once to end the loop, and asking again must give the same
  // answer.
  EXPECT_FALSE(search.Next());
}

TEST_F(FileSearchTest, NoMatchLeavesTheSearchClosed) {
  os::FileSearch search;
  EXPECT_FALSE(search.Start(testsupport::PathIn(home_, "*.none").c_str()));
  EXPECT_FALSE(search.IsOpen());
  // Here the folder itself is missing, while above it exists but holds no match; both must fail
  // and leave nothing open.
  EXPECT_FALSE(search.Start(testsupport::PathIn(home_, "missing\\*.*").c_str()));
  EXPECT_FALSE(search.IsOpen());
}

// Only the system's own answer that nothing matches says so; a search that
// failed says nothing of what is there.
TEST_F(FileSearchTest, NothingMatchedOnlyWhenTheSystemAnsweredSo) {
  struct Case {
    const char* label;
    std::string pattern;
    bool nothingMatched;
  };
  const Case cases[] = {
      {"no such file", testsupport::PathIn(home_, "*.none"), true},
      {"no such folder", testsupport::PathIn(home_, "missing\\*.*"), true},
      {"no such drive", "Q:\\*.*", true},
  };
  for (const Case& c : cases) {
    os::FileSearch search;
    EXPECT_FALSE(search.Start(c.pattern.c_str())) << c.label;
    EXPECT_EQ(c.nothingMatched, search.NothingMatched()) << c.label;
  }
  os::FileSearch search;
  os::fault::Arm(os::fault::Kind::kOpen, 1);
  EXPECT_FALSE(search.Start(testsupport::PathIn(home_, "*.*").c_str()));
  EXPECT_TRUE(os::fault::Triggered());
  EXPECT_FALSE(search.NothingMatched()) << "a failed search";
  os::fault::Reset();
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "*.*").c_str()));
  EXPECT_FALSE(search.NothingMatched());
}

TEST_F(FileSearchTest, RestartingReplacesTheFormerSearch) {
  os::FileSearch search;
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "*.*").c_str()));
  // The first search is neither finished nor closed. Start must drop it, so that Current and Next
  // speak of the new pattern alone: one match, then the end.
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "Beta.txt").c_str()));
  EXPECT_STREQ("Beta.TXT", search.Current().name);
  EXPECT_FALSE(search.Next());
  search.Close();
  EXPECT_FALSE(search.IsOpen());
}

TEST(FileTimeToDate, ConvertsTicksToTheCalendarDay) {
  struct DateCase {
    const char* label;
    // Units of 100 nanoseconds since the start of 1601, so a day is 86400 * 10000000 ticks. The
    // Unix epoch lies 134774 such days in. The leap day is 11016 days later: 10957 to the start of
    // 2000, then 59 more to 29 February.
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
  // One tick more than the last convertible value in the table sets the top bit, and the
  // conversion must refuse it.
  EXPECT_FALSE(os::FileTimeToDate(0x8000000000000000ULL, &year, &month, &day));
}

// Which search results lead elsewhere: the rule the drive scan walks by.
// Links, junctions and mount points do, as does a reparse point without a
// tag (Wine reports its links so); other reparse points do not.
TEST(LeadsElsewhereTest, OnlyLinksJunctionsMountPointsAndUntaggedReparsePoints) {
  struct Case {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    bool leadsElsewhere;
  };
  const uint32_t folder = os::kAttributeDirectory;
  const uint32_t reparse = os::kAttributeDirectory | os::kAttributeReparsePoint;
  // Among the folders with the reparse attribute only the tag decides. The last case turns this
  // round: a link's tag without the attribute must count for nothing.
  const Case cases[] = {
      {"a plain folder", folder, 0, false},
      {"a symbolic link", reparse, os::kReparseTagSymlink, true},
      {"a junction or mount point", reparse, os::kReparseTagMountPoint, true},
      {"a WSL symbolic link", reparse, 0xA000001D, true},
      {"a reparse point without a tag", reparse, 0, true},
      {"a cloud-file placeholder", reparse, 0x9000001A, false},
      {"a deduplicated folder", reparse, 0x80000013, false},
      {"a stale tag without the attribute", folder, os::kReparseTagSymlink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroes the other fields, so the answer can rest only on the two set below.
    os::FindData found{};
    found.attributes = c.attributes;
    found.reparseTag = c.tag;
    EXPECT_EQ(os::LeadsElsewhere(found), c.leadsElsewhere);
  }
}

#ifndef _WIN32
// Under Wine links cannot be made from inside; the drive scan's test of the
// link loop on f: checks the same through Win32.
TEST_F(FileSearchTest, ALinkedFolderLeadsElsewhereAndARealOneDoesNot) {
  // The link is made through std::filesystem, which wants the host's form of the path, while the
  // searches use the form PathIn gives.
  const std::string host = testsupport::HostPath(home_);
  std::filesystem::create_directory_symlink(host + "/Sub", host + "/Linked");
  os::FileSearch search;
  // The pattern is the link's own name, so the result must describe the link and not the folder
  // Sub it points to.
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "Linked").c_str()));
  EXPECT_NE(0u, search.Current().attributes & os::kAttributeReparsePoint);
  EXPECT_EQ(os::kReparseTagSymlink, search.Current().reparseTag);
  EXPECT_TRUE(os::LeadsElsewhere(search.Current()));
  ASSERT_TRUE(search.Start(testsupport::PathIn(home_, "Sub").c_str()));
  // The same search object has just reported a link, so a tag left over from it would show here.
  EXPECT_EQ(0u, search.Current().reparseTag);
  EXPECT_FALSE(os::LeadsElsewhere(search.Current()));
}
#endif

}  // namespace
