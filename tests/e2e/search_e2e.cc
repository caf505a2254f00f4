// The Search dialog through the real program: the list filled around a typed
// name, the Search button's status box, the list growing on scrolling, Info,
// Display opening a file through the shell, and the item bitmaps.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/search_fixture.h"

namespace {

constexpr char kOpenLogName[] = "opened.log";
constexpr char kRecordOpenSwitch[] = "--record-open";
using e2e::kGreen;
using e2e::kRed;
using e2e::kSearchTitle;
using e2e::kWhite;
constexpr int kItemHeight = 16;

// Not a colour the status box ever shows.
constexpr COLORREF kCoverColour = RGB(0, 0, 255);

// A top-level window of the test's own, of one solid colour, over a screen
// rectangle; it goes away with the object, uncovering what lay beneath.
class ScreenCover {
 public:
  ScreenCover(const RECT& area, COLORREF colour) : brush_(CreateSolidBrush(colour)) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = brush_;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassA(&windowClass)) return;
    constexpr int kMargin = 4;
    window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName, "",
                              WS_POPUP, area.left - kMargin, area.top - kMargin,
                              area.right - area.left + 2 * kMargin,
                              area.bottom - area.top + 2 * kMargin, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!window_) return;
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
  }
  ~ScreenCover() {
    if (window_) DestroyWindow(window_);
    UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    DeleteObject(brush_);
  }
  ScreenCover(const ScreenCover&) = delete;
  ScreenCover& operator=(const ScreenCover&) = delete;

  bool Shown() const { return window_ && IsWindowVisible(window_); }
  // Waits until `onScreen` holds, handling the cover's own messages meanwhile
  // so that it paints whenever the system asks it to.
  bool WaitUntilDrawn(const std::function<bool()>& onScreen) {
    return e2e::WaitUntil([&] {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      return onScreen();
    }, 3000);
  }

 private:
  static constexpr char kClassName[] = "KestrovaTestScreenCover";
  HBRUSH brush_;
  HWND window_ = nullptr;
};

// Started by the shell for a file of the test's own type, this executable
// only records the path it was asked to open and ends.
struct OpenRecorder {
  OpenRecorder() {
    const std::string commandLine = GetCommandLineA();
    size_t at = commandLine.find(kRecordOpenSwitch);
    if (at == std::string::npos) return;
    std::string path = commandLine.substr(at + sizeof kRecordOpenSwitch);
    testsupport::WriteBytes(e2e::RunFolder() + "\\" + kOpenLogName, path);
    ExitProcess(0);
  }
} openRecorder;

// "REPORT" in the middle of a history with 20 entries on either side.
std::vector<e2e::HistoryEntry> AroundReport() {
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 20);
  entries.push_back(e2e::HistoryEntry{"REPORT", "TXT", "12/20/26", ""});
  for (const e2e::HistoryEntry& entry : e2e::NumberedEntries("S", 20)) entries.push_back(entry);
  return entries;
}

class SearchDialogTest : public e2e::SearchDialogFixture {
 protected:
  std::string TopItem() const {
    std::vector<std::string> items = Items();
    LRESULT top = Top();
    return top >= 0 && top < static_cast<LRESULT>(items.size()) ? items[top] : "<none>";
  }
  int IndexOf(const std::string& text) const {
    std::vector<std::string> items = Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == text) return static_cast<int>(i);
    }
    return -1;
  }

  void SelectItem(const std::string& text) {
    int index = IndexOf(text);
    ASSERT_GE(index, 0) << text;
    SendMessageA(list_, LB_SETCURSEL, index, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] {
      return e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON) &&
             e2e::IsControlEnabled(dialog_, IDC_DISPLAY_BUTTON);
    }));
  }

  // The client point in the middle of a visible item, for mouse messages.
  LPARAM ItemPoint(const std::string& text) const {
    int row = IndexOf(text) - static_cast<int>(Top());
    return MAKELPARAM(40, row * kItemHeight + kItemHeight / 2);
  }

  // The program disables Info and Display one after the other as it paints
  // the item deselected: wait for the whole of that state, then check each part.
  void ExpectSelectionCleared() {
    e2e::WaitUntil([&] {
      return !e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON) &&
             !e2e::IsControlEnabled(dialog_, IDC_DISPLAY_BUTTON) &&
             SendMessageA(list_, LB_GETCURSEL, 0, 0) == LB_ERR;
    });
    EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON));
    EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_DISPLAY_BUTTON));
    EXPECT_EQ(LB_ERR, SendMessageA(list_, LB_GETCURSEL, 0, 0));
  }
};

TEST_F(SearchDialogTest, OpensAtTheStartOfTheNameOrderWithTheButtonsDisabled) {
  OpenSearch(AroundReport());
  EXPECT_EQ("N00", TopItem());
  EXPECT_EQ(13, Count());  // the first entry and 12 after it
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON));
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_DISPLAY_BUTTON));
}

TEST_F(SearchDialogTest, AnEmptyHistoryGivesAnEmptyListAndNotFound) {
  OpenSearch({});
  Search("REPORT");
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ(0, Count());
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_INFO_BUTTON));
}

TEST_F(SearchDialogTest, TypingANameFillsTheListAroundItAndBlanksTheStatus) {
  OpenSearch(AroundReport());
  const WORD keys[] = {'R', 'E', 'P', 'O', 'R', 'T', VK_OEM_PERIOD, 'T', 'X', 'T'};
  for (WORD key : keys) ASSERT_TRUE(e2e::PressKey(dialog_, key));
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return e2e::ControlText(dialog_, IDC_NAME_FIELD) == "REPORT.TXT"; }));
  ASSERT_TRUE(e2e::WaitUntil([&] { return TopItem() == "REPORT"; }));
  std::vector<std::string> items = Items();
  ASSERT_EQ(19u, items.size());  // 6 before, the entry, 12 after
  EXPECT_EQ("N14", items.front());
  EXPECT_EQ("S11", items.back());
  EXPECT_EQ(6, Top());
  EXPECT_TRUE(WaitForStatus(kWhite));
}

TEST_F(SearchDialogTest, SearchForAPresentNameShowsWasFoundWithTheEntryAtTheTop) {
  OpenSearch(AroundReport());
  Search("report");
  EXPECT_TRUE(WaitForStatus(kGreen));
  EXPECT_EQ("REPORT", TopItem());
  EXPECT_EQ(6, Top());  // six earlier entries above, out of view
  DWORD selection =
      static_cast<DWORD>(SendDlgItemMessageA(dialog_, IDC_NAME_FIELD, EM_GETSEL, 0, 0));
  EXPECT_EQ(0u, LOWORD(selection));
  EXPECT_EQ(6u, HIWORD(selection));  // the whole text is selected for the next name

  Enter("REPORT");
  EXPECT_TRUE(WaitForStatus(kWhite)) << "a change of the field blanks the status";
}

TEST_F(SearchDialogTest, TheStatusSurvivesARepaintOfItsBox) {
  OpenSearch(AroundReport());
  Search("report");
  ASSERT_TRUE(WaitForStatus(kGreen));
  {
    // The box repaints while the cover is seen over it, so the green read
    // after the cover is gone cannot be the screen's pixels from before.
    ScreenCover cover(e2e::ControlScreenRect(dialog_, IDC_STATUS_BOX), kCoverColour);
    ASSERT_TRUE(cover.Shown());
    ASSERT_TRUE(cover.WaitUntilDrawn([&] { return StatusColour() == kCoverColour; }));
    // Erased and painted before RedrawWindow returns (RDW_UPDATENOW).
    RedrawWindow(GetDlgItem(dialog_, IDC_STATUS_BOX), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  EXPECT_TRUE(WaitForStatus(kGreen)) << "the repainted box shows its status again";
}

TEST_F(SearchDialogTest, SearchForAnAbsentOrEmptyNameShowsNotFound) {
  OpenSearch(AroundReport());
  Search("REPORTX");
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ("S00", TopItem());  // the last entry its search probed

  Enter("REPORT");
  ASSERT_TRUE(WaitForStatus(kWhite));
  Search("");  // searched as a single blank
  EXPECT_TRUE(WaitForStatus(kRed));
  EXPECT_EQ("N00", TopItem());
  EXPECT_EQ(0, Top());
}

TEST_F(SearchDialogTest, ScrollingUpNearTheTopInsertsEarlierEntriesFirst) {
  OpenSearch(e2e::NumberedEntries("N", 60));
  Enter("N30");
  ASSERT_TRUE(e2e::WaitUntil([&] { return TopItem() == "N30"; }));
  ASSERT_EQ(19, Count());
  ASSERT_EQ(6, Top());

  Scroll(SB_LINEUP);  // top index 6: only scrolls
  EXPECT_EQ(19, Count());
  EXPECT_EQ("N29", TopItem());

  Scroll(SB_LINEUP);  // top index 5: six earlier entries first, then the scroll
  EXPECT_EQ(25, Count());
  EXPECT_EQ("N18", e2e::ListItems(list_).front());
  EXPECT_EQ("N28", TopItem());
}

TEST_F(SearchDialogTest, ScrollingDownNearTheEndAppendsLaterEntries) {
  OpenSearch(e2e::NumberedEntries("N", 60));
  struct Case {
    const char* name;
    WPARAM request;
    LRESULT top;
    LRESULT countAfter;
  };
  const Case cases[] = {
      {"line down short of the reach", SB_LINEDOWN, 11, 19},  // 19 > 11 + 7
      {"line down within the reach", SB_LINEDOWN, 12, 25},    // 19 <= 12 + 7
      {"page down short of the reach", SB_PAGEDOWN, 6, 19},   // 19 > 6 + 12
      {"page down within the reach", SB_PAGEDOWN, 7, 25},     // 19 <= 7 + 12
  };
  for (const Case& c : cases) {
    Enter("N3");  // a different text each time, so the field changes
    Enter("N30");
    ASSERT_TRUE(e2e::WaitUntil([&] { return TopItem() == "N30" && Count() == 19; })) << c.name;
    SendMessageA(list_, LB_SETTOPINDEX, c.top, 0);
    ASSERT_EQ(c.top, Top()) << c.name;
    Scroll(c.request);
    EXPECT_EQ(c.countAfter, Count()) << c.name;
    if (c.countAfter > 19) {
      EXPECT_EQ("N48", e2e::ListItems(list_).back()) << c.name;
    }
  }
}

TEST_F(SearchDialogTest, ScrollingAtTheEndOfTheNameOrderAppendsNothing) {
  OpenSearch(e2e::NumberedEntries("N", 60));
  Enter("N59");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Count() == 7; }));  // six before the last entry
  Scroll(SB_LINEDOWN);
  Scroll(SB_PAGEDOWN);
  EXPECT_EQ(7, Count());
  EXPECT_EQ("N59", e2e::ListItems(list_).back());
}

std::vector<e2e::HistoryEntry> WithHolidayPhoto(const char* ext) {
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 10);
  entries.push_back(e2e::HistoryEntry{"HOLIDAYPHOTO", ext, "12/20/26", "C:\\PICS\\"});
  return entries;
}

TEST_F(SearchDialogTest, InfoShowsTheEntrysPathExtensionAndDateThenClearsTheSelection) {
  // The file exists, so the Mole leaves its location alone.
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\HOLIDAYPHOTO.JPG", "picture"));
  OpenSearch(WithHolidayPhoto("JPG"));
  Enter("HOLIDAY");
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("HOLIDAYPHOTO") >= 0; }));
  const std::string expected = "Name C:\\PICS\\HOLIDAYPHOTO .JPG\n Date 12/20/26";

  SelectItem("HOLIDAYPHOTO");
  EXPECT_TRUE(e2e::IsControlEnabled(dialog_, IDC_DISPLAY_BUTTON));
  e2e::ClickButton(dialog_, IDC_INFO_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(expected, e2e::MessageBoxText(box));
  EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER)) << "owned by the main window";
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  ExpectSelectionCleared();

  // A left double-click on the item does the same.
  SelectItem("HOLIDAYPHOTO");
  PostMessageA(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, ItemPoint("HOLIDAYPHOTO"));
  box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(expected, e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  ExpectSelectionCleared();
}

// Associates the extension KTV with this executable, which records the path.
bool RegisterRecordingProgram() {
  const std::string command =
      "\"" + e2e::RunFolder() + "\\search_e2e.exe\" " + kRecordOpenSwitch + " %1";
  return RegSetValueA(HKEY_CLASSES_ROOT, ".ktv", REG_SZ, "KestrovaTestFile", 0) == ERROR_SUCCESS &&
         RegSetValueA(HKEY_CLASSES_ROOT, "KestrovaTestFile\\shell\\open\\command", REG_SZ,
                      command.c_str(), 0) == ERROR_SUCCESS;
}

std::string WaitForOpenedPath() {
  const std::string log = e2e::RunFolder() + "\\" + kOpenLogName;
  std::string opened;
  e2e::WaitUntil([&] {
    opened = testsupport::ReadBytes(log);
    return !opened.empty();
  });
  DeleteFileA(log.c_str());
  return opened;
}

TEST_F(SearchDialogTest, DisplayAsksTheShellToOpenTheEntrysFile) {
  ASSERT_TRUE(RegisterRecordingProgram());
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\HOLIDAYPHOTO.KTV", "picture"));
  DeleteFileA((e2e::RunFolder() + "\\" + kOpenLogName).c_str());
  OpenSearch(WithHolidayPhoto("KTV"));
  Enter("HOLIDAYPHOTO");
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("HOLIDAYPHOTO") >= 0; }));

  SelectItem("HOLIDAYPHOTO");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  EXPECT_EQ("C:\\PICS\\HOLIDAYPHOTO.KTV", WaitForOpenedPath());
  ExpectSelectionCleared();

  // A right double-click on the item does the same.
  SelectItem("HOLIDAYPHOTO");
  PostMessageA(list_, WM_RBUTTONDBLCLK, 0, ItemPoint("HOLIDAYPHOTO"));
  EXPECT_EQ("C:\\PICS\\HOLIDAYPHOTO.KTV", WaitForOpenedPath());
  ExpectSelectionCleared();
}

// Associates each extension with this executable, which records the path.
bool RegisterRecordingProgramFor(const std::vector<std::string>& extensions) {
  if (!RegisterRecordingProgram()) return false;
  for (const std::string& extension : extensions) {
    if (RegSetValueA(HKEY_CLASSES_ROOT, extension.c_str(), REG_SZ, "KestrovaTestFile", 0) !=
        ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

// The last part of a path.
std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Display opens the one file that maps to the entry, by its full path: of
// tool.exe and tool.exe.txt, which both map to TOOL with the extension EXE,
// the one of the recorded size (the text); photo.jpeg for PHOTO with JPE;
// and for an entry without a directory no file at all, with a message,
// never the bare name that the shell would look for along the search path.
// The files are on a network drive, where the Mole keeps every directory
// (it may move one to the same file's place on C:, which changes no name).
TEST_F(SearchDialogTest, DisplayOpensExactlyTheEntrysOwnFile) {
  ASSERT_TRUE(RegisterRecordingProgramFor({".txt", ".jpeg"}));
  ASSERT_TRUE(e2e::DefineTestDrive('R', "C:\\RDRIVE", DRIVE_REMOTE));
  const std::string text = "the text, not the program";
  ASSERT_TRUE(testsupport::WriteBytes("R:\\tool.exe", std::string(300, 'M')));
  ASSERT_TRUE(testsupport::WriteBytes("R:\\tool.exe.txt", text));
  ASSERT_TRUE(testsupport::WriteBytes("R:\\photo.jpeg", "picture"));
  DeleteFileA((e2e::RunFolder() + "\\" + kOpenLogName).c_str());
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 5);
  entries.push_back(e2e::HistoryEntry{"TOOL", "EXE", "12/20/26", "R:\\",
                                      static_cast<uint32_t>(text.size())});
  entries.push_back(e2e::HistoryEntry{"PHOTO", "JPE", "12/20/26", "R:\\", 7});
  entries.push_back(e2e::HistoryEntry{"NOWHERE", "KTV", "12/20/26", ""});
  OpenSearch(entries);
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("TOOL") >= 0 && IndexOf("PHOTO") >= 0; }));

  SelectItem("TOOL");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  std::string opened = WaitForOpenedPath();
  EXPECT_EQ("tool.exe.txt", FileNameOf(opened)) << opened;
  EXPECT_EQ(text, testsupport::ReadBytes(opened)) << opened;
  ExpectSelectionCleared();

  SelectItem("PHOTO");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  opened = WaitForOpenedPath();
  EXPECT_EQ("photo.jpeg", FileNameOf(opened)) << opened;
  EXPECT_EQ("picture", testsupport::ReadBytes(opened)) << opened;
  ExpectSelectionCleared();

  Enter("NOWHERE");
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("NOWHERE") >= 0; }));
  SelectItem("NOWHERE");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("INF024 the entry has no directory: there is no file to open",
            e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  ExpectSelectionCleared();
  // Nothing was opened meanwhile: the next path recorded is the next Display's.
  Enter("PHOTO");
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("PHOTO") >= 0; }));
  SelectItem("PHOTO");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  EXPECT_EQ("photo.jpeg", FileNameOf(WaitForOpenedPath()));
}

TEST_F(SearchDialogTest, DisplayOfAFileNoLongerThereSaysSoAndOpensNothing) {
  ASSERT_TRUE(RegisterRecordingProgram());
  ASSERT_TRUE(e2e::DefineTestDrive('R', "C:\\RDRIVE", DRIVE_REMOTE));
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 5);
  entries.push_back(e2e::HistoryEntry{"GONE", "KTV", "12/20/26", "R:\\"});
  OpenSearch(entries);
  ASSERT_TRUE(e2e::WaitUntil([&] { return IndexOf("GONE") >= 0; }));
  SelectItem("GONE");
  e2e::ClickButton(dialog_, IDC_DISPLAY_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("INF025 the entry's file is not in its directory", e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  ExpectSelectionCleared();
}

// The pixels of a bitmap resource of the program, read in this process.
class ProgramBitmap {
 public:
  explicit ProgramBitmap(const char* name) {
    module_ = LoadLibraryExA(e2e::ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module_) bitmap_ = LoadBitmapA(module_, name);
    memory_ = CreateCompatibleDC(nullptr);
    if (bitmap_) previous_ = SelectObject(memory_, bitmap_);
  }
  ~ProgramBitmap() {
    if (previous_) SelectObject(memory_, previous_);
    DeleteDC(memory_);
    if (bitmap_) DeleteObject(bitmap_);
    if (module_) FreeLibrary(module_);
  }
  ProgramBitmap(const ProgramBitmap&) = delete;
  ProgramBitmap& operator=(const ProgramBitmap&) = delete;

  bool IsLoaded() const { return bitmap_ != nullptr; }
  COLORREF Pixel(int x, int y) const { return GetPixel(memory_, x, y); }

 private:
  HMODULE module_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HDC memory_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// How many of the bitmap's 14 x 14 pixels differ from the screen at `origin`.
int DifferingPixels(const ProgramBitmap& bitmap, POINT origin) {
  int differing = 0;
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) {
      if (bitmap.Pixel(x, y) != e2e::ScreenPixel(origin.x + x, origin.y + y)) ++differing;
    }
  }
  return differing;
}

TEST_F(SearchDialogTest, EachItemShowsTheBitmapOfItsLocationClass) {
  // A network drive: an existing drive that is not a fixed disk.
  ASSERT_TRUE(e2e::DefineTestDrive('R', "C:\\RDRIVE", DRIVE_REMOTE));
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\CLASSTWO.JPG", "picture"));
  OpenSearch({
      e2e::HistoryEntry{"CLASSZERO", "JPG", "12/20/26", ""},
      e2e::HistoryEntry{"CLASSONE", "JPG", "12/20/26", "R:\\KESTROVA\\"},
      e2e::HistoryEntry{"CLASSTWO", "JPG", "12/20/26", "C:\\PICS\\"},
  });
  ASSERT_EQ((std::vector<std::string>{"CLASSONE", "CLASSTWO", "CLASSZERO"}), e2e::ListItems(list_));
  RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);

  const char* bitmapOfRow[] = {"tribmp", "spotbmp", "dontbmp"};
  auto differing = [&](int row) {
    ProgramBitmap bitmap(bitmapOfRow[row]);
    if (!bitmap.IsLoaded()) return -1;
    POINT origin = {0, row * kItemHeight};
    ClientToScreen(list_, &origin);
    return DifferingPixels(bitmap, origin);
  };
  // The paint reaches the screen a moment after the program has drawn it.
  e2e::WaitUntil([&] { return differing(0) == 0 && differing(1) == 0 && differing(2) == 0; }, 3000);
  e2e::Screenshot(dialog_, "bitmaps");
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(0, differing(row)) << "row " << row << " shows " << bitmapOfRow[row];
  }
}

TEST_F(SearchDialogTest, ExitReleasesTheDialogAndClosesHelp) {
  OpenSearch(AroundReport());
  e2e::ExpectHelpKeyThenQuitOnExit(dialog_, "SEARCH");
  EXPECT_EQ(0u, ExitProgram());
}

}  // namespace
