// The Search dialog with a wildcard pattern in the name field, through the
// real program: only the matches listed, from the first and in name order,
// the scroll extensions through the matches only, no match, the Search
// button's status, Info on a matched entry, and the way back to a name.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/search_fixture.h"

namespace {

using e2e::kGreen;
using e2e::kRed;
using e2e::kWhite;

std::string Numbered(const char* prefix, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d", prefix, number);
  return name;
}

// 30 pictures IMG_0000.JPG ... IMG_0029.JPG, each followed in name order by
// an entry the pattern IMG_00??.JPG must skip (IMG_00nnX.JPG, IMG_00nn.NEF
// would share its name), 20 other names before them and a long name with
// HOLIDAY in its middle.
std::vector<e2e::HistoryEntry> Pictures() {
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("A", 20);
  for (int i = 0; i < 30; ++i) {
    entries.push_back(e2e::HistoryEntry{Numbered("IMG_", i), "JPG", "12/20/26", ""});
    entries.push_back(e2e::HistoryEntry{Numbered("IMG_", i) + "X", "JPG", "12/20/26", ""});
  }
  entries.push_back(e2e::HistoryEntry{"2019 HOLIDAY BEACH", "JPG", "12/20/26", "C:\\PICS\\"});
  entries.push_back(e2e::HistoryEntry{"DSC_0001", "NEF", "12/19/26", ""});
  return entries;
}

std::vector<std::string> ExpectedMatches(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(Numbered("IMG_", i));
  return names;
}

using SearchPatternTest = e2e::SearchDialogFixture;

TEST_F(SearchPatternTest, APatternListsItsMatchesFromTheFirstInNameOrder) {
  OpenSearch(Pictures());
  Enter("img_00??.jpg");  // as a program sets it: lower case, matched all the same
  ASSERT_TRUE(e2e::WaitUntil([&] { return !Items().empty() && Items().front() == "IMG_0000"; }));
  EXPECT_EQ(ExpectedMatches(0, 12), Items());  // the first match and 12 after it
  EXPECT_EQ(0, Top());
  EXPECT_TRUE(WaitForStatus(kWhite));

  Enter("*HOLIDAY*");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"2019 HOLIDAY BEACH"}, Items());

  Enter("*.NEF");  // the part after the dot against the extension
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"DSC_0001"}, Items());
}

// An add keeps three characters of an extension (photo.jpeg is PHOTO.JPE), so
// the extension the user sees in Explorer is cut the same way before it is
// matched; a pattern that is only an extension means any name.
TEST_F(SearchPatternTest, AnExtensionIsMatchedAsAnAddStoresIt) {
  std::vector<e2e::HistoryEntry> entries = Pictures();
  entries.push_back(e2e::HistoryEntry{"PHOTO", "JPE", "12/20/26", ""});
  entries.push_back(e2e::HistoryEntry{"BACKUP", "TAR", "12/20/26", ""});
  OpenSearch(entries);
  const struct {
    const char* typed;
    std::vector<std::string> items;
  } cases[] = {
      {"*.JPEG", {"PHOTO"}},
      {"*.tar.gz", {"BACKUP"}},
      {".J?E", {"PHOTO"}},
      {"PH*.JP*", {"PHOTO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Enter("*HOLIDAY*");
    ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 1 && Items().front() != "PHOTO"; }));
    Enter(c.typed);
    EXPECT_TRUE(e2e::WaitUntil([&] { return Items() == c.items; })) << Items().size();
  }
}

TEST_F(SearchPatternTest, ScrollingGrowsTheListThroughTheMatchesOnly) {
  OpenSearch(Pictures());
  Enter("IMG_00??.JPG");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 13; }));

  // Down: near the end each request appends up to 6 further matches.
  SendMessageA(list_, LB_SETTOPINDEX, 6, 0);
  Scroll(SB_LINEDOWN);  // 13 <= 6 + 7
  EXPECT_EQ(ExpectedMatches(0, 18), Items());
  for (int request = 0; request < 20; ++request) {
    SendMessageA(list_, LB_SETTOPINDEX, Count() - 1, 0);
    Scroll(SB_PAGEDOWN);
  }
  EXPECT_EQ(ExpectedMatches(0, 29), Items()) << "every match once, nothing else";

  // Up: at the first match there is nothing earlier to insert.
  for (int request = 0; request < 20; ++request) {
    SendMessageA(list_, LB_SETTOPINDEX, 0, 0);
    Scroll(SB_LINEUP);
    Scroll(SB_PAGEUP);
  }
  EXPECT_EQ(ExpectedMatches(0, 29), Items());
  EXPECT_EQ(0, Top());
}

TEST_F(SearchPatternTest, APatternThatMatchesNothingEmptiesTheListAndSearchSaysNotFound) {
  OpenSearch(Pictures());
  Enter("*.XYZ");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 0; }));
  Scroll(SB_LINEDOWN);
  EXPECT_EQ(0, Count());
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ(0, Count());
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON));
}

TEST_F(SearchPatternTest, SearchSaysFoundWhenSomethingMatchesAndListsTheMatches) {
  OpenSearch(Pictures());
  Search("*0007*");
  EXPECT_TRUE(WaitForStatus(kGreen));
  EXPECT_EQ((std::vector<std::string>{"IMG_0007", "IMG_0007X"}), Items());
  DWORD selection =
      static_cast<DWORD>(SendDlgItemMessageA(dialog_, IDC_NAME_FIELD, EM_GETSEL, 0, 0));
  EXPECT_EQ(0u, LOWORD(selection));
  EXPECT_EQ(6u, HIWORD(selection));

  Enter("*0007");
  EXPECT_TRUE(WaitForStatus(kWhite)) << "a change of the field blanks the status";
  EXPECT_EQ(std::vector<std::string>{"IMG_0007"}, Items());
}

TEST_F(SearchPatternTest, InfoShowsAMatchedEntry) {
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\2019 HOLIDAY BEACH.JPG", "picture"));
  OpenSearch(Pictures());
  Enter("*holiday*");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 1; }));
  SendMessageA(list_, LB_SETCURSEL, 0, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON); }));
  e2e::ClickButton(dialog_, IDC_INFO_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Name C:\\PICS\\2019 HOLIDAY BEACH .JPG\n Date 12/20/26", e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON); }));
}

TEST_F(SearchPatternTest, ANameAfterAPatternListsItsNeighbourhoodAgain) {
  OpenSearch(Pictures());
  Enter("*HOLIDAY*");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 1; }));
  Enter("A10");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 19; }));
  EXPECT_EQ("A04", Items().front());  // six before it, as for any name
  SendMessageA(list_, LB_SETTOPINDEX, 12, 0);
  Scroll(SB_LINEDOWN);  // the usual extension: the next names, matching or not
  EXPECT_EQ(25, Count());
  Search("A10");
  EXPECT_TRUE(WaitForStatus(kGreen));
}

}  // namespace
