// Commands under a message box, through the real program: while a dialog's
// command shows a box, the dialog takes no input, so no second command can
// run inside the first. Each test puts the box aside, clicks into the dialog
// with the mouse as a user would, then answers the box with the mouse: the
// clicks reach the program in that order, so once the box is gone the
// clicks before it have been handled.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr char kAddTitle[] = "Add File(s) To History";
constexpr char kSearchTitle[] = "Search For a Match";
// The desktop the harness gives the program.
constexpr int kDesktopWidth = 1024, kDesktopHeight = 768;

POINT CentreOf(const RECT& rect) {
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void ClickAt(POINT point) {
  ASSERT_TRUE(e2e::MouseButtonAt(point.x, point.y, MOUSEEVENTF_LEFTDOWN));
  ASSERT_TRUE(e2e::MouseButtonAt(point.x, point.y, MOUSEEVENTF_LEFTUP));
}

void ClickControl(HWND dialog, int id) { ClickAt(CentreOf(e2e::ControlScreenRect(dialog, id))); }

// The screen point in the middle of a visible list item.
POINT ListItemPoint(HWND list, int index) {
  const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  POINT point = {20, static_cast<LONG>((index - top) * height + height / 2)};
  ClientToScreen(list, &point);
  return point;
}

class MessageBoxTest : public e2e::KestrovaTest {
 protected:
  void SetUp() override {
    e2e::KestrovaTest::SetUp();
    driveFolder_ = "C:\\TDRIVE-" + e2e::CurrentTestName();
    ASSERT_TRUE(e2e::RemoveTree(driveFolder_));
    ASSERT_TRUE(e2e::DefineTestDrive('T', driveFolder_, DRIVE_FIXED));
  }

  void MakeFiles(const std::string& folder, const std::vector<std::string>& names) {
    ASSERT_TRUE(e2e::MakeDirectories(folder));
    for (const std::string& name : names) {
      ASSERT_TRUE(testsupport::WriteBytes(folder + "\\" + name, "content of " + name)) << name;
    }
  }

  void OpenAddFiles(const std::string& dir, const std::vector<e2e::HistoryEntry>& entries) {
    ASSERT_TRUE(testsupport::WriteBytes(HomeFile("KESTR.INI"),
                                        "[Kestrova]\r\ndrive=T:\r\ndir=" + dir + "\r\n"));
    ASSERT_TRUE(e2e::WriteHistory(home(), entries));
    ASSERT_NE(nullptr, StartProgram());
    e2e::PostCommand(mainWindow_, IDM_ADD);
    dialog_ = e2e::WaitForDialog(kAddTitle);
    ASSERT_NE(nullptr, dialog_);
  }

  // Select All, then Add, up to the message box the batch meets; the box is
  // moved clear of the dialog.
  HWND AddAllUpToTheBox(const std::string& selected) {
    e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
    if (!WaitForText(IDC_SELECTED_COUNTER, selected)) return nullptr;
    e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
    HWND box = e2e::WaitForMessageBox();
    return box ? MoveAside(box) : nullptr;
  }

  // Moves a box to the desktop's lower right corner, away from the dialogs.
  HWND MoveAside(HWND box) {
    RECT rect;
    GetWindowRect(box, &rect);
    const int x = kDesktopWidth - (rect.right - rect.left) - 4;
    const int y = kDesktopHeight - (rect.bottom - rect.top) - 4;
    SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    bool moved = e2e::WaitUntil([&] {
      RECT now;
      return GetWindowRect(box, &now) && now.left == x && now.top == y;
    });
    return moved ? box : nullptr;
  }

  // Answers the box with a click on its OK button; true once it is gone.
  // After the press Wine's display driver in the program may report the
  // pointer back at the earlier click into the dialog, which draws the button
  // up, and then at the press point again with no move the button sees; a
  // release there ends no click. So the click waits for the press to arrive
  // (the button holds the capture), moves onto the button and waits for it
  // to be drawn pushed, and only then lets go, as a user sees it go down.
  bool ClickOk(HWND box) {
    HWND ok = e2e::FindChildWithText(box, "OK");
    if (!ok) return false;
    RECT rect;
    GetWindowRect(ok, &rect);
    const POINT press = CentreOf(rect);
    if (!e2e::MouseButtonAt(press.x, press.y, MOUSEEVENTF_LEFTDOWN)) return false;
    const bool pressed = e2e::WaitUntil([&] {
      GUITHREADINFO info = {};
      info.cbSize = sizeof info;
      return GetGUIThreadInfo(GetWindowThreadProcessId(ok, nullptr), &info) &&
             info.hwndCapture == ok;
    });
    EXPECT_TRUE(pressed) << "the OK button did not take the press";
    if (!e2e::MoveMouse(press.x + 1, press.y)) return false;
    const bool down = e2e::WaitUntil(
        [&] { return (SendMessageA(ok, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; });
    EXPECT_TRUE(down) << "the OK button is not drawn pushed under the pointer";
    if (!e2e::MouseButtonAt(press.x + 1, press.y, MOUSEEVENTF_LEFTUP)) return false;
    return pressed && down && e2e::WaitForWindowGone(box);
  }

  std::string Text(int id) const { return e2e::ControlText(dialog_, id); }
  bool WaitForText(int id, const std::string& text) const {
    return e2e::WaitUntil([&] { return Text(id) == text; }, 5000);
  }
  bool IsStored(const std::string& name) const {
    for (const e2e::StoredRecord& record : e2e::ReadStoredRecords(home())) {
      if (record.name == name) return true;
    }
    return false;
  }

  std::string driveFolder_;
  HWND dialog_ = nullptr;
};

// A second Add under the box of the first would run a batch of its own
// inside it, on the first one's counters.
TEST_F(MessageBoxTest, AnAddClickedUnderABatchsMessageIsNotRun) {
  MakeFiles("T:\\B", {"a1.txt", "b1.txt", "c1.txt", "\xE9t\xE9.txt"});
  OpenAddFiles("\\B\\", {e2e::HistoryEntry{"A1", "TXT", "01/01/25", "T:\\B\\"},
                         e2e::HistoryEntry{"B1", "TXT", "01/01/25", "T:\\B\\"},
                         e2e::HistoryEntry{"C1", "TXT", "01/01/25", "T:\\B\\"}});
  HWND files = GetDlgItem(dialog_, IDC_FILE_LIST);
  ASSERT_EQ(4u, e2e::ListItems(files).size());
  ASSERT_EQ("\xE9t\xE9.txt", e2e::ListItems(files)[3]) << "the name the box comes from is last";

  HWND box = AddAllUpToTheBox("Selected: 4");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("INF022 a name cannot begin with a non-ASCII character", e2e::MessageBoxText(box));
  EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER));
  EXPECT_FALSE(IsWindowEnabled(dialog_)) << "the dialog takes no input under the box";
  ClickAt(ListItemPoint(files, 0));
  ClickControl(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(ClickOk(box));

  ASSERT_TRUE(WaitForText(IDC_DUPLICATE_COUNTER, "Duplicates: 3")) << Text(IDC_DUPLICATE_COUNTER);
  EXPECT_EQ("Selected: 4", Text(IDC_SELECTED_COUNTER));
  EXPECT_EQ("Added: 0", Text(IDC_ADDED_COUNTER));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), e2e::ListSelection(files));
  EXPECT_TRUE(IsWindowEnabled(dialog_));
  EXPECT_TRUE(program_.IsRunning());
  EXPECT_EQ(3u, e2e::ReadStoredRecords(home()).size());
  EXPECT_EQ(0u, ExitProgram());
}

// Another directory chosen under the box would give the rest of the batch
// the new list's names, recorded in the old directory.
TEST_F(MessageBoxTest, ABatchAddsWhatWasSelectedInTheDirectoryShownWhenAddWasPressed) {
  MakeFiles("T:\\ONE", {".x", "b.txt", "c.txt"});
  MakeFiles("T:\\ONE\\SUB", {"q.txt", "r.txt"});
  OpenAddFiles("\\ONE\\", {});
  HWND directories = GetDlgItem(dialog_, IDC_DIRECTORY_LIST);
  std::vector<std::string> items = e2e::ListItems(directories);
  auto sub = std::find(items.begin(), items.end(), "---- SUB ");
  ASSERT_NE(items.end(), sub);

  HWND box = AddAllUpToTheBox("Selected: 3");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("INF023 a name cannot be empty", e2e::MessageBoxText(box));
  ClickAt(ListItemPoint(directories, static_cast<int>(sub - items.begin())));
  ASSERT_TRUE(ClickOk(box));

  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 2"));
  EXPECT_EQ("Path: T:\\ONE\\*.*", Text(IDC_PATH_LINE));
  EXPECT_TRUE(IsStored("B"));
  EXPECT_TRUE(IsStored("C"));
  EXPECT_FALSE(IsStored("Q"));
  EXPECT_FALSE(IsStored("R"));
  EXPECT_EQ("T:\\ONE\\\r\n", testsupport::ReadBytes(HomeFile("compfile.dir")));
  EXPECT_EQ(0u, ExitProgram());
}

// Exit under the Info box would end the dialog and free the main window
// while the box is still up.
TEST_F(MessageBoxTest, ExitClickedUnderTheInfoBoxLeavesTheSearchDialogOpen) {
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\HOLIDAY.JPG", "picture"));
  ASSERT_TRUE(
      e2e::WriteHistory(home(), {e2e::HistoryEntry{"HOLIDAY", "JPG", "12/20/26", "C:\\PICS\\"}}));
  ASSERT_NE(nullptr, StartProgram());
  e2e::PostCommand(mainWindow_, IDM_SEARCH);
  HWND search = e2e::WaitForDialog(kSearchTitle);
  ASSERT_NE(nullptr, search);
  HWND list = GetDlgItem(search, IDC_ENTRY_LIST);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ListItems(list).size() == 1; }));
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(search, IDC_INFO_BUTTON); }));
  e2e::ClickButton(search, IDC_INFO_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  ASSERT_NE(nullptr, MoveAside(box));
  EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER));

  ClickControl(search, IDC_EXIT_BUTTON);
  ASSERT_TRUE(ClickOk(box));
  // The dialog takes input again once the box has gone.
  ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(search) != FALSE; }));
  EXPECT_TRUE(IsWindowVisible(search)) << "the Search dialog is still open";
  EXPECT_FALSE(IsWindowEnabled(mainWindow_)) << "the main window waits for the dialog";

  // The dialog goes on as before: Escape leaves it.
  ASSERT_TRUE(e2e::PressKey(search, VK_ESCAPE));
  EXPECT_TRUE(e2e::WaitForWindowGone(search));
  EXPECT_EQ(0u, ExitProgram());
}

}  // namespace
