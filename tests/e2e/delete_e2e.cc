// The Delete dialog through the real program: deleting a typed name whatever
// its extension, taking an item's name by double-click and deleting it with
// Enter, the refilled list, an empty history, and the Mole stopped after it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr char kDeleteTitle[] = "Delete Item from History";
constexpr char kMoleTitle[] = "Mole Background Task";
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

class DeleteDialogTest : public e2e::KestrovaTest {
 protected:
  void StartOn(const std::vector<e2e::HistoryEntry>& entries) {
    ASSERT_TRUE(e2e::WriteHistory(home(), entries));
    ASSERT_NE(nullptr, StartProgram());
  }

  void OpenDelete(const std::vector<e2e::HistoryEntry>& entries) {
    StartOn(entries);
    OpenDeleteDialog(!entries.empty());
  }

  void OpenDeleteDialog(bool expectItems = true) {
    e2e::PostCommand(mainWindow_, IDM_DELETE);
    dialog_ = e2e::WaitForDialog(kDeleteTitle);
    ASSERT_NE(nullptr, dialog_);
    list_ = GetDlgItem(dialog_, IDC_ENTRY_LIST);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Count() > 0 || !expectItems; }));
  }

  LRESULT Count() const { return SendMessageA(list_, LB_GETCOUNT, 0, 0); }
  std::vector<std::string> Items() const { return e2e::ListItems(list_); }

  COLORREF StatusColour() const {
    RECT box = e2e::ControlScreenRect(dialog_, IDC_STATUS_BOX);
    return e2e::ScreenPixel(box.left + 3, box.bottom - 3);
  }
  // The status is painted when the delete has written every moved record to
  // disk, which on a loaded machine can take seconds: wait as for any window.
  bool WaitForStatus(COLORREF colour) const {
    return e2e::WaitUntil([&] { return StatusColour() == colour; }, e2e::kDefaultTimeoutMs);
  }

  std::vector<std::string> StoredNames() const {
    std::vector<std::string> names;
    for (const e2e::StoredRecord& record : e2e::ReadStoredRecords(home()))
      names.push_back(record.name);
    return names;
  }

  // Leaves the Delete dialog and reads the Mole dialog's status line.
  std::string MoleStatusAfterLeaving() {
    e2e::ClickButton(dialog_, IDC_EXIT_BUTTON);
    if (!e2e::WaitForWindowGone(dialog_)) return "<Delete dialog still open>";
    return MoleStatus();
  }

  // Opens and leaves the Mole dialog; its status line.
  std::string MoleStatus() {
    e2e::PostCommand(mainWindow_, IDM_MOLE);
    HWND mole = e2e::WaitForDialog(kMoleTitle);
    if (!mole) return "<no Mole dialog>";
    std::string status = e2e::ControlText(mole, IDC_MOLE_STATUS);
    e2e::ClickButton(mole, IDC_EXIT_BUTTON);
    e2e::WaitForWindowGone(mole);
    return status;
  }

  // The window with the keyboard focus in the dialog's thread.
  HWND FocusedWindow() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info);
    return info.hwndFocus;
  }

  HWND dialog_ = nullptr;
  HWND list_ = nullptr;
};

std::vector<e2e::HistoryEntry> WithReport() {
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 10);
  entries.push_back(e2e::HistoryEntry{"REPORT", "DOC", "12/20/26", ""});
  for (const e2e::HistoryEntry& entry : e2e::NumberedEntries("S", 20)) entries.push_back(entry);
  return entries;
}

// Ten thousand entries missing from directories of their own keep the Mole
// busy for seconds (about ten times what a test needs): one listing per
// directory to verify, then the same folders walked again in the search for
// the missing files. The Mole lists a missing directory, or one directory
// of thousands of files, in next to no time, so neither would hold it. The
// folders come in groups of 100: Wine looks a new name up by scanning its
// folder, so one folder of 10,000 would take minutes to make.
std::vector<e2e::HistoryEntry> WithReportAndABusyMole() {
  std::vector<e2e::HistoryEntry> entries = WithReport();
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "G%05d", i);
    char group[32];
    std::snprintf(group, sizeof group, "C:\\BUSY\\G%03d", i / 100);
    char directory[32];
    std::snprintf(directory, sizeof directory, "%s\\D%05d\\", group, i);
    if (i == 0) CreateDirectoryA("C:\\BUSY", nullptr);
    if (i % 100 == 0) CreateDirectoryA(group, nullptr);
    CreateDirectoryA(directory, nullptr);
    entries.push_back(e2e::HistoryEntry{name, "TXT", "12/20/26", directory});
  }
  return entries;
}

constexpr char kMoleActive[] = "Status: Mole is active          ";
constexpr char kMoleNotActive[] = "Status: Mole is not active      ";

TEST_F(DeleteDialogTest, ATypedFileNameDeletesTheEntryWhateverItsExtension) {
  const std::vector<e2e::HistoryEntry> entries = WithReportAndABusyMole();
  StartOn(entries);
  ASSERT_EQ(kMoleActive, MoleStatus());
  OpenDeleteDialog();
  e2e::SetControlText(dialog_, IDC_NAME_FIELD, "report.txt");
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kGreen));
  ASSERT_TRUE(e2e::WaitUntil([&] { return StoredNames().size() == entries.size() - 1; }));
  std::vector<std::string> names = StoredNames();
  EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "REPORT"));

  // The refill: at most 16 entries from the one the search probed last.
  std::vector<std::string> items = Items();
  ASSERT_EQ(16u, items.size());
  EXPECT_EQ(0, SendMessageA(list_, LB_GETTOPINDEX, 0, 0));
  EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), "REPORT"));
  EXPECT_EQ(kMoleNotActive, MoleStatusAfterLeaving());
}

TEST_F(DeleteDialogTest, DoubleClickTakesTheNameAndEnterDeletesIt) {
  OpenDelete(e2e::NumberedEntries("N", 30));
  ASSERT_EQ("N05", Items()[5]);
  SendMessageA(list_, LB_SETCURSEL, 5, 0);
  e2e::NotifyDialog(dialog_, IDC_ENTRY_LIST, LBN_DBLCLK);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ControlText(dialog_, IDC_NAME_FIELD) == "N05"; }));
  EXPECT_EQ(LB_ERR, SendMessageA(list_, LB_GETCURSEL, 0, 0));
  EXPECT_TRUE(e2e::WaitUntil([&] {
    return FocusedWindow() == GetDlgItem(dialog_, IDC_DEFAULT_BUTTON);
  })) << "the focus goes to Delete, so that Enter deletes the name taken";

  ASSERT_TRUE(e2e::PressKey(dialog_, VK_RETURN));
  EXPECT_TRUE(WaitForStatus(kGreen));
  ASSERT_TRUE(e2e::WaitUntil([&] { return StoredNames().size() == 29; }));
  // Over N00-N04, N06-N29 the search for N05 probes slots 13, 6, 3, 5, 4, 5:
  // the list restarts at slot 5, N06, with the 15 entries after it.
  std::vector<std::string> items = Items();
  ASSERT_EQ(16u, items.size());
  EXPECT_EQ("N06", items.front());
  EXPECT_EQ("N21", items.back());
}

// An older typed add could record a name with a dot (A.B) beside the name
// before it (A): the item taken by a double-click is the one deleted, and
// the other stays deletable the same way.
TEST_F(DeleteDialogTest, TheItemTakenIsDeletedEvenWhenItsNameHoldsADot) {
  OpenDelete({e2e::HistoryEntry{"A", "TXT", "12/20/26", ""},
              e2e::HistoryEntry{"A.B", "TXT", "12/20/26", ""},
              e2e::HistoryEntry{"C", "TXT", "12/20/26", ""}});
  auto takeAndDelete = [&](const std::string& name, size_t remaining) {
    // An emptied field lists from the start of the name order.
    e2e::SetControlText(dialog_, IDC_NAME_FIELD, "");
    std::vector<std::string> items;
    ASSERT_TRUE(e2e::WaitUntil([&] {
      items = Items();
      return std::find(items.begin(), items.end(), name) != items.end();
    })) << name;
    auto found = std::find(items.begin(), items.end(), name);
    SendMessageA(list_, LB_SETCURSEL, found - items.begin(), 0);
    e2e::NotifyDialog(dialog_, IDC_ENTRY_LIST, LBN_DBLCLK);
    ASSERT_TRUE(e2e::WaitUntil([&] {
      return e2e::ControlText(dialog_, IDC_NAME_FIELD) == name &&
             FocusedWindow() == GetDlgItem(dialog_, IDC_DEFAULT_BUTTON);
    })) << name;
    ASSERT_TRUE(e2e::PressKey(dialog_, VK_RETURN));
    ASSERT_TRUE(e2e::WaitUntil([&] { return StoredNames().size() == remaining; })) << name;
    std::vector<std::string> names = StoredNames();
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), name)) << name;
  };
  takeAndDelete("A.B", 2);
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), StoredNames());
  // Delete again with the field unchanged: that entry is gone, and A stays.
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), StoredNames());
  takeAndDelete("A", 1);
  EXPECT_EQ((std::vector<std::string>{"C"}), StoredNames());
}

// A typed name is still cut at its first dot: A.B typed deletes A.
TEST_F(DeleteDialogTest, ATypedNameWithADotDeletesTheNameBeforeIt) {
  OpenDelete({e2e::HistoryEntry{"A", "TXT", "12/20/26", ""},
              e2e::HistoryEntry{"A.B", "TXT", "12/20/26", ""}});
  e2e::SetControlText(dialog_, IDC_NAME_FIELD, "A.B");
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kGreen));
  ASSERT_TRUE(e2e::WaitUntil([&] { return StoredNames().size() == 1; }));
  EXPECT_EQ((std::vector<std::string>{"A.B"}), StoredNames());
}

TEST_F(DeleteDialogTest, ANameNotInTheHistoryShowsNotFoundAndStillStopsTheMole) {
  const std::vector<e2e::HistoryEntry> entries = WithReportAndABusyMole();
  StartOn(entries);
  ASSERT_EQ(kMoleActive, MoleStatus());
  OpenDeleteDialog();
  e2e::SetControlText(dialog_, IDC_NAME_FIELD, "MISSING");
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ(entries.size(), StoredNames().size());
  EXPECT_EQ(kMoleNotActive, MoleStatusAfterLeaving());
}

TEST_F(DeleteDialogTest, DeletingFromAnEmptyHistoryShowsNotFoundAndAnEmptyList) {
  OpenDelete({});
  EXPECT_EQ(0, Count());
  e2e::SetControlText(dialog_, IDC_NAME_FIELD, "ANYTHING");
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ(0, Count());
}

TEST_F(DeleteDialogTest, AnEmptyFieldDeletesNothingAndPaintsNoStatus) {
  OpenDelete(WithReport());
  e2e::SetControlText(dialog_, IDC_NAME_FIELD, "");
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  // The dialog takes its clicks in turn, and a delete paints its status
  // before it returns: once Help has been called, the click before it has
  // painted all it was going to.
  e2e::ClickButton(dialog_, IDC_HELP_BUTTON);
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  EXPECT_NE(kRed, StatusColour());
  EXPECT_NE(kGreen, StatusColour());
  EXPECT_EQ(31u, StoredNames().size());
}

TEST_F(DeleteDialogTest, HelpAndExitCallTheHelpViewer) {
  OpenDelete(WithReport());
  e2e::ExpectHelpKeyThenQuitOnExit(dialog_, "DELETE");
  EXPECT_EQ(0u, ExitProgram());
}

}  // namespace
