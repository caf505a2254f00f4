// The main window through the real program: the single-instance rule, the
// geometry it takes and remembers, the failed start, every way out, the
// accelerators, the commands, the toolbar with its tooltips, help and About.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrova_version.h"
#include "tests/e2e/harness.h"

namespace {

// GetDlgItem finds the toolbar by this child window id, so no class name or window title has to be
// matched.
constexpr int kToolbarId = 117;
// Command ids in button order. Toolbar messages differ in what they take: TB_ISBUTTONPRESSED wants
// the command, TB_GETITEMRECT the index, so command 4 (Exit) is at index 2.
constexpr int kToolbarCommands[] = {10, 5, 4, 20};
// Compared as a whole with the message box text, so the double space after "file" counts too.
constexpr char kOpenFailure[] =
    "FCP005 create/open error on data file  Init has failed - has install.exe been run?";

// The four values as text, exactly as the INI file holds them: "0640" differs from "640", and an
// absent key reads "<missing>". Despite their names, right and bottom hold a width and a height: a
// 500 by 300 window at 50,60 is {"500", "300", "50", "60"}.
struct Geometry {
  std::string right, bottom, xpos, ypos;
};

// Memory inside the program's process, for messages whose parameters are
// pointers (toolbar and tooltip queries).
class RemoteBuffer {
 public:
  // The process handle is borrowed: it must stay open as long as the buffer is used, and is not
  // closed here.
  RemoteBuffer(HANDLE process, size_t size) : process_(process) {
    // The pages come zero-filled. On failure the address is null, which the destructor checks for.
    address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    // MEM_RELEASE demands a size of 0 and the address that VirtualAllocEx returned; it frees the
    // whole block.
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  // A copy would free the same remote block a second time.
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  void* address() const { return address_; }
  // The address means something in the program's process alone. It may travel in a message, but
  // must not be dereferenced here.
  LPARAM param() const { return reinterpret_cast<LPARAM>(address_); }
  // The offset is in bytes and is not checked against the allocated size; the caller keeps offset
  // plus size within it.
  bool Write(const void* data, size_t size, size_t offset = 0) {
    return WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
  }
  bool Read(void* data, size_t size, size_t offset = 0) {
    return ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
  }

 private:
  HANDLE process_;
  void* address_ = nullptr;
};

class MainWindowTest : public e2e::KestrovaTest {
 protected:
  // Call it before the program starts. The ASSERT returns from this helper alone, so after a
  // failed write the test body still runs on, marked as failed.
  void WriteHomeIni(const std::string& keys) {
    ASSERT_TRUE(testsupport::WriteBytes(HomeFile("KESTR.INI"), "[Kestrova]\r\n" + keys));
  }

  // Meaningful once the program has ended, since the tests expect the geometry to be written at
  // exit.
  Geometry StoredGeometry() {
    const std::string ini = HomeFile("KESTR.INI");
    return Geometry{e2e::IniValue(ini, "right"), e2e::IniValue(ini, "bottom"),
                    e2e::IniValue(ini, "xpos"), e2e::IniValue(ini, "ypos")};
  }

  // One check per field, so a failure names the value that differs.
  void ExpectStoredGeometry(const Geometry& expected) {
    Geometry stored = StoredGeometry();
    EXPECT_EQ(expected.right, stored.right);
    EXPECT_EQ(expected.bottom, stored.bottom);
    EXPECT_EQ(expected.xpos, stored.xpos);
    EXPECT_EQ(expected.ypos, stored.ypos);
  }

  // Gives screen edges, not sizes: after PlaceWindow(50, 60, 500, 300) the right edge is 50 + 500
  // = 550, the number the tests wait for. If the window is gone the rectangle stays all zero.
  RECT MainRect() {
    RECT rect = {};
    GetWindowRect(mainWindow_, &rect);
    return rect;
  }

  // Moves and sizes the main window as a user dragging its frame would.
  void PlaceWindow(int x, int y, int width, int height, UINT flags = 0) {
    // SWP_NOZORDER makes the call ignore the null insert-after window. Extra flags are added to
    // the fixed ones; with SWP_NOSIZE the width and height are ignored.
    SetWindowPos(mainWindow_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }

  // Looked up anew on each call, so it can be polled while the program is still creating the
  // toolbar; null until then.
  HWND Toolbar() { return GetDlgItem(mainWindow_, kToolbarId); }

  // The program and its toolbar, which comes a moment after the window.
  HWND StartProgram() {
    // Hides the base method of the same name, so tests of this fixture also wait for the toolbar.
    // The base call has to come first, because Toolbar() searches inside mainWindow_.
    if (!KestrovaTest::StartProgram()) return nullptr;
    if (!e2e::WaitUntil([&] { return Toolbar() && IsWindowVisible(Toolbar()); })) return nullptr;
    return mainWindow_;
  }

  RECT ToolbarButtonScreenRect(int index) {
    RECT rect = {};
    // TB_GETITEMRECT fills in a RECT through a pointer that the toolbar follows in its own
    // process, so the result lands in remote memory and is then copied back.
    RemoteBuffer buffer(program_.ProcessHandle(), sizeof rect);
    // When the query fails the rectangle keeps zero width, which ClickToolbarButton catches by
    // comparing right with left.
    if (SendMessageA(Toolbar(), TB_GETITEMRECT, index, buffer.param()))
      buffer.Read(&rect, sizeof rect);
    // The toolbar answers in its client coordinates. A null target window means the screen, and
    // the count of 2 converts both corners.
    MapWindowPoints(Toolbar(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // Where the pointer is, which buttons are down and what is under the pointer.
  std::string PointerAndPressed() {
    // Diagnostic text for a failed press. It stands to the right of an EXPECT, which evaluates its
    // streamed operands on failure alone.
    POINT pointer = {};
    GetCursorPos(&pointer);
    std::string text = "; pointer at " + std::to_string(pointer.x) + "," +
                       std::to_string(pointer.y) + " over " +
                       e2e::ClassOf(WindowFromPoint(pointer)) + "; pressed:";
    for (int command : kToolbarCommands) {
      if (SendMessageA(Toolbar(), TB_ISBUTTONPRESSED, command, 0))
        text += " " + std::to_string(command);
    }
    return text;
  }

  // The window that holds the mouse capture in the program's thread.
  HWND CaptureWindow() {
    // GetCapture would report just the calling thread's capture, so the program's GUI thread is
    // asked instead. The call fails unless cbSize is set, and then the capture reads as null.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(mainWindow_, nullptr), &info);
    return info.hwndCapture;
  }

  // A real click: the button goes down under the pointer before it is let go.
  // Each event carries its own point, and the toolbar taking the capture
  // tells that the press has arrived: the program's display driver may still
  // report an older pointer position (Wine does, for a window that moved,
  // appeared or went away under the pointer), which moves the pointer off
  // the button for a moment and may put it back at the press point with no
  // move the toolbar sees, leaving the button drawn up. So the pointer moves
  // onto the button again and the button is let go once it is drawn pressed.
  void ClickToolbarButton(int index) {
    ASSERT_TRUE(e2e::BringToForeground(mainWindow_));
    RECT button = ToolbarButtonScreenRect(index);
    ASSERT_GT(button.right, button.left);
    const int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
    ASSERT_TRUE(e2e::MouseButtonAt(x, y, MOUSEEVENTF_LEFTDOWN));
    EXPECT_TRUE(e2e::WaitUntil([&] { return CaptureWindow() == Toolbar(); }))
        << "button " << index << " at " << x << "," << y << PointerAndPressed();
    ASSERT_TRUE(e2e::MoveMouse(x + 1, y));
    EXPECT_TRUE(e2e::WaitUntil([&] {
      return SendMessageA(Toolbar(), TB_ISBUTTONPRESSED, kToolbarCommands[index], 0) != 0;
    })) << "button " << index << " not drawn pressed" << PointerAndPressed();
    ASSERT_TRUE(e2e::MouseButtonAt(x + 1, y, MOUSEEVENTF_LEFTUP));
  }

  // The tooltip text the toolbar's tooltip control obtains for a button.
  // TTM_GETTEXTA asks the toolbar, which asks the main window (TTN_NEEDTEXTA).
  std::string TooltipText(int command) {
    // Window handles are valid across processes, unlike pointers, so the returned handle can be
    // used directly.
    HWND tooltip = reinterpret_cast<HWND>(SendMessageA(Toolbar(), TB_GETTOOLTIPS, 0, 0));
    if (!tooltip) return "<no tooltip control>";
    constexpr size_t kTextSize = 1024;
    // One block holds the tool description followed by 1024 bytes for the text. The structure
    // contains handles and pointers, so this test and the program need the same pointer size for
    // its layout to agree.
    RemoteBuffer buffer(program_.ProcessHandle(), sizeof(TTTOOLINFOA) + kTextSize);
    TTTOOLINFOA info = {};
    info.cbSize = sizeof info;
    // The toolbar's window and the command id together name the tool, which is why this method
    // takes a command and not an index.
    info.hwnd = Toolbar();
    info.uId = command;
    // The control writes through this pointer in the program's process, so it must be an address
    // in the remote block, just past the structure, and not that of a local array.
    info.lpszText = static_cast<char*>(buffer.address()) + sizeof info;
    const char empty = '\0';
    buffer.Write(&info, sizeof info);
    // With an empty string in place, a query that writes nothing reads back as "".
    buffer.Write(&empty, 1, sizeof info);
    SendMessageA(tooltip, TTM_GETTEXTA, kTextSize, buffer.param());
    char text[kTextSize] = {};
    // Reading at most 1023 bytes leaves the last byte of the zeroed array alone, so the text is
    // terminated even when the remote buffer is full.
    buffer.Read(text, kTextSize - 1, sizeof info);
    return text;
  }

  // The pixels of a screen rectangle, row by row.
  std::vector<COLORREF> CapturePixels(const RECT& rect) {
    std::vector<COLORREF> pixels;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Copies what the screen shows, so a window covering the rectangle is captured in its place.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // One copy into memory gives a single snapshot; reading the live screen pixel by pixel could
    // mix two states of a repaint.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory, x, y));
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
  }

  // The dialog owned by the main window, once it is visible.
  HWND WaitForOpenDialog() { return e2e::WaitForOwnedDialog(mainWindow_); }

  // Waiting until the dialog is gone keeps a following WaitForOpenDialog from finding this one
  // again.
  void CloseDialog(HWND dialog, int exitId) {
    e2e::ClickButton(dialog, exitId);
    ASSERT_TRUE(e2e::WaitForWindowGone(dialog));
  }
};

// ---- Starting ----

TEST_F(MainWindowTest, ASecondStartBringsTheFirstForwardAndExitsWithMinusOne) {
  WriteHomeIni("right=600\r\nbottom=400\r\nxpos=30\r\nypos=40\r\n");
  // Both files are saved before the first start. The comparison at the end therefore covers the
  // first run's start as well as the whole second run, while the first is still open and has not
  // written its geometry.
  const std::string homeIni = testsupport::ReadBytes(HomeFile("KESTR.INI"));
  const std::string locator = testsupport::ReadBytes(e2e::LocatorPath());
  ASSERT_TRUE(StartProgram());

  // Something else in front first: the second start must bring the first back.
  HWND other = CreateWindowExA(0, "STATIC", "in front", WS_POPUP | WS_VISIBLE, 600, 500, 100, 50,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(e2e::BringToForeground(other));

  e2e::Program second;
  ASSERT_TRUE(second.Start());
  DWORD code = 0;
  ASSERT_TRUE(second.WaitForExit(&code));
  EXPECT_EQ(0xFFFFFFFFu, code);
  // The foreground change may arrive after the second process has ended, so it is polled for up to
  // three seconds.
  EXPECT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == mainWindow_; }, 3000));
  EXPECT_TRUE(program_.IsRunning());
  EXPECT_EQ(homeIni, testsupport::ReadBytes(HomeFile("KESTR.INI")));
  EXPECT_EQ(locator, testsupport::ReadBytes(e2e::LocatorPath()));
  DestroyWindow(other);
  EXPECT_EQ(0u, ExitProgram());
}

struct GeometryCase {
  const char* name;
  // The complete file including its section header, unlike the argument of WriteHomeIni, which
  // adds the header itself.
  const char* homeIni;  // keys of section "Kestrova"
  // Edges, while the file holds sizes: xpos 30 and right=600 give a right edge of 630.
  RECT window;          // expected outer rectangle
  Geometry afterExit;
};
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class StartGeometryTest : public MainWindowTest,
                          public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(StartGeometryTest, TakesTheRememberedOrDefaultGeometryAndWritesItAtExit) {
  const GeometryCase& c = GetParam();
  ASSERT_TRUE(testsupport::WriteBytes(HomeFile("KESTR.INI"), c.homeIni));
  ASSERT_TRUE(StartProgram());
  e2e::Screenshot(mainWindow_, "started");
  RECT rect = MainRect();
  EXPECT_EQ(c.window.left, rect.left);
  EXPECT_EQ(c.window.top, rect.top);
  EXPECT_EQ(c.window.right, rect.right);
  EXPECT_EQ(c.window.bottom, rect.bottom);
  EXPECT_EQ(0u, ExitProgram());
  ExpectStoredGeometry(c.afterExit);
}

INSTANTIATE_TEST_SUITE_P(
    HomeFiles, StartGeometryTest,
    ::testing::Values(
        GeometryCase{"EmptyHomeFile", "", {0, 0, 568, 384}, {"568", "384", "0", "0"}},
        GeometryCase{"RightOf0640MeansNoneRemembered",
                     "[Kestrova]\r\nright=0640\r\nbottom=300\r\nxpos=10\r\nypos=20\r\n",
                     {10, 20, 578, 320},
                     {"568", "300", "10", "20"}},
        GeometryCase{"RememberedGeometry",
                     "[Kestrova]\r\nright=600\r\nbottom=400\r\nxpos=30\r\nypos=40\r\n",
                     {30, 40, 630, 440},
                     {"600", "400", "30", "40"}},
        GeometryCase{"PartlyOffTheRightEdgeIsKept",
                     "[Kestrova]\r\nright=600\r\nbottom=400\r\nxpos=700\r\nypos=40\r\n",
                     {700, 40, 1300, 440},
                     {"600", "400", "700", "40"}},
        // A window out of reach or too small to use takes the default.
        GeometryCase{"BeyondTheDesktop",
                     "[Kestrova]\r\nright=600\r\nbottom=400\r\nxpos=5000\r\nypos=5000\r\n",
                     {0, 0, 568, 384},
                     {"568", "384", "0", "0"}},
        GeometryCase{"AboveAndLeftOfTheDesktop",
                     "[Kestrova]\r\nright=600\r\nbottom=400\r\nxpos=-999\r\nypos=-999\r\n",
                     {0, 0, 568, 384},
                     {"568", "384", "0", "0"}},
        GeometryCase{"EmptyWidth",
                     "[Kestrova]\r\nright=\r\nbottom=400\r\nxpos=30\r\nypos=40\r\n",
                     {0, 0, 568, 384},
                     {"568", "384", "0", "0"}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

TEST_F(MainWindowTest, AReplacedGeometryIsWrittenBackAtStart) {
  WriteHomeIni("right=600\r\nbottom=400\r\nxpos=5000\r\nypos=5000\r\n");
  ASSERT_TRUE(StartProgram());
  ExpectStoredGeometry(Geometry{"568", "384", "0", "0"});
  EXPECT_EQ(0u, ExitProgram());
}

// Both starts look for a running window before either has made one.
TEST_F(MainWindowTest, TwoQuickStartsRunOneInstanceAndTheOtherBringsItForward) {
  e2e::Program second;
  ASSERT_TRUE(program_.Start());
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(e2e::WaitUntil([&] { return !program_.IsRunning() || !second.IsRunning(); }, 20000))
      << "neither start ended; a message box of either: "
      << e2e::MessageBoxText(e2e::FindDialogOf(program_.ProcessId(), "Kestrova")) << " / "
      << e2e::MessageBoxText(e2e::FindDialogOf(second.ProcessId(), "Kestrova"));
  e2e::Program& ended = program_.IsRunning() ? second : program_;
  e2e::Program& running = program_.IsRunning() ? program_ : second;
  DWORD code = 0;
  ASSERT_TRUE(ended.WaitForExit(&code));
  EXPECT_EQ(0xFFFFFFFFu, code);
  HWND window = running.WaitForMainWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(nullptr, e2e::FindDialogOf(running.ProcessId(), "Kestrova")) << "no message";
  e2e::PostCommand(window, 4);
  ASSERT_TRUE(running.WaitForExit(&code, 15000));
  EXPECT_EQ(0u, code);
}

TEST_F(MainWindowTest, TheEndOfTheSessionRunsTheShutdownSteps) {
  ASSERT_TRUE(StartProgram());
  PlaceWindow(50, 60, 500, 300);
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right == 550; }));
  e2e::PostCommand(mainWindow_, 20);  // the help viewer, for the session's end to close
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutA(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_NORMAL, 5000, &answer));
  EXPECT_TRUE(answer) << "the session may end";
  ASSERT_TRUE(SendMessageTimeoutA(mainWindow_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  15000, &answer));

  ExpectStoredGeometry(Geometry{"500", "300", "50", "60"});
  EXPECT_EQ(0, program_.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL)) << "no Mole";
  ASSERT_TRUE(e2e::WaitUntil([] { return e2e::HelpCalls().size() >= 2; }));
  EXPECT_EQ(HELP_QUIT, e2e::HelpCalls().back().command);
  // Closed: nothing holds the data file open any more.
  HANDLE data = CreateFileA(HomeFile("compfile.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, data) << "error " << GetLastError();
  if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
  // The system would end the process now; closing it is as good.
  program_.End();
}

TEST_F(MainWindowTest, TheTitleAndClassAreKestrovas) {
  ASSERT_TRUE(StartProgram());
  EXPECT_EQ("Kestrova Picture History", e2e::WindowText(mainWindow_));
  char className[64] = {};
  GetClassNameA(mainWindow_, className, sizeof className);
  EXPECT_STREQ("Kestrova", className);
  EXPECT_EQ(0u, ExitProgram());
}

// ---- A start that cannot open the database ----

TEST_F(MainWindowTest, ADataFileThatCannotBeOpenedEndsTheStartWithItsMessage) {
  // A folder occupying the data file's name makes opening it as a file fail, while the home
  // directory itself stays usable.
  ASSERT_TRUE(CreateDirectoryA(HomeFile("compfile.dat").c_str(), nullptr));
  ASSERT_TRUE(program_.Start());
  HWND box = e2e::WaitForMessageBox();
  ASSERT_TRUE(box);
  e2e::Screenshot(box, "open-failure");
  EXPECT_EQ(kOpenFailure, e2e::MessageBoxText(box));
  EXPECT_EQ("Kestrova", e2e::WindowText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  DWORD code = 0;
  ASSERT_TRUE(program_.WaitForExit(&code));
  // A failed start ends with code 0, unlike a second instance, which ends with -1.
  EXPECT_EQ(0u, code);
  // The keys are present with the value "0"; had the program written nothing, they would read
  // "<missing>".
  ExpectStoredGeometry(Geometry{"0", "0", "0", "0"});
}

TEST_F(MainWindowTest, AMissingHomeDirectoryEndsTheStartAndCreatesNothing) {
  const std::string missing = home() + "\\missing";
  // Replaces the locator file that SetUp wrote, so it must come before the start.
  ASSERT_TRUE(e2e::WriteLocator(missing));
  ASSERT_TRUE(program_.Start());
  HWND box = e2e::WaitForMessageBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(kOpenFailure, e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  DWORD code = 0;
  ASSERT_TRUE(program_.WaitForExit(&code));
  EXPECT_EQ(0u, code);
  EXPECT_FALSE(e2e::DirectoryExists(missing));
}

// ---- Every way out ----

enum class ExitPath { kMenu, kCtrlX, kToolbar, kSystemMenuClose };

struct ExitCase {
  const char* name;
  ExitPath path;
};

class ExitTest : public MainWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, ShutsDownAndWritesTheLastGeometry) {
  ASSERT_TRUE(StartProgram());
  PlaceWindow(50, 60, 500, 300);
  // Exiting before the new size has been applied could store the old geometry, so the test waits
  // for the right edge 50 + 500.
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right == 550; }));
  // The menu and system menu cases post their message, so the test is not held up while the
  // program shuts down. Toolbar index 2 is the button with command 4, the same command the menu
  // case posts.
  switch (GetParam().path) {
    case ExitPath::kMenu: e2e::PostCommand(mainWindow_, 4); break;
    case ExitPath::kCtrlX: ASSERT_TRUE(e2e::PressCtrlKey(mainWindow_, 'X')); break;
    case ExitPath::kToolbar: ClickToolbarButton(2); break;
    case ExitPath::kSystemMenuClose: PostMessageA(mainWindow_, WM_SYSCOMMAND, SC_CLOSE, 0); break;
  }
  DWORD code = 0;
  ASSERT_TRUE(program_.WaitForExit(&code, 15000));
  EXPECT_EQ(0u, code);
  ExpectStoredGeometry(Geometry{"500", "300", "50", "60"});
  // The database was closed, not left half-written: it opens again.
  ASSERT_TRUE(StartProgram());
  EXPECT_EQ(0u, ExitProgram());
}

INSTANTIATE_TEST_SUITE_P(Paths, ExitTest,
                         ::testing::Values(ExitCase{"Menu", ExitPath::kMenu},
                                           ExitCase{"CtrlX", ExitPath::kCtrlX},
                                           ExitCase{"Toolbar", ExitPath::kToolbar},
                                           ExitCase{"SystemMenuClose", ExitPath::kSystemMenuClose}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                           return info.param.name;
                         });

TEST_F(MainWindowTest, AMoveWithoutResizeIsNotRemembered) {
  ASSERT_TRUE(StartProgram());
  PlaceWindow(50, 60, 500, 300);
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right == 550; }));
  // SWP_NOSIZE makes this a pure move; the two zeros are ignored.
  PlaceWindow(200, 210, 0, 0, SWP_NOSIZE);
  // Makes sure the move has happened before the exit, otherwise the old position in the file would
  // prove nothing.
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().left == 200; }));
  EXPECT_EQ(0u, ExitProgram());
  ExpectStoredGeometry(Geometry{"500", "300", "50", "60"});
}

TEST_F(MainWindowTest, AMinimizedWindowKeepsTheGeometryFromBeforeIt) {
  ASSERT_TRUE(StartProgram());
  PlaceWindow(40, 30, 520, 310);
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right == 560; }));
  PostMessageA(mainWindow_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // The window must really be minimized before the exit, so that the test shows its minimized
  // rectangle did not replace 520 by 310 at 40,30.
  ASSERT_TRUE(e2e::WaitUntil([&] { return IsIconic(mainWindow_) != FALSE; }));
  EXPECT_EQ(0u, ExitProgram());
  ExpectStoredGeometry(Geometry{"520", "310", "40", "30"});
}

// However far a resize goes, what is remembered is the rectangle the system
// applied, in fields of at most four characters.
TEST_F(MainWindowTest, AnOversizedResizeRecordsWhatTheSystemApplied) {
  ASSERT_TRUE(StartProgram());
  PlaceWindow(40, 30, 520, 310);
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right == 560; }));
  PlaceWindow(0, 0, 12000, 310);
  // The system may cut the requested 12000 down, so the test waits for any width other than 520
  // and takes what it finds as the applied size.
  ASSERT_TRUE(e2e::WaitUntil([&] { return MainRect().right - MainRect().left != 520; }));
  const RECT applied = MainRect();
  EXPECT_EQ(0u, ExitProgram());
  const long width = applied.right - applied.left;
  // 9999 is the largest width that fits four characters. If the system did apply 12000, five
  // characters, the geometry from the earlier resize has to remain.
  if (width <= 9999) {
    ExpectStoredGeometry(Geometry{std::to_string(width), "310", std::to_string(applied.left),
                                  std::to_string(applied.top)});
  } else {
    ExpectStoredGeometry(Geometry{"520", "310", "40", "30"});
  }
}

// ---- Commands and accelerators ----

struct DialogCase {
  const char* name;
  int command;
  char accelerator;  // 0: none
  int markerId;      // a control that tells which dialog opened
  const char* markerText;
  // The button CloseDialog clicks: 2 in these cases except About, whose Exit button is 1.
  int exitId;
};

class DialogCommandTest : public MainWindowTest,
                          public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogCommandTest, TheMenuCommandOpensItsDialogOwnedByTheMainWindow) {
  const DialogCase& c = GetParam();
  ASSERT_TRUE(StartProgram());
  e2e::PostCommand(mainWindow_, c.command);
  HWND dialog = WaitForOpenDialog();
  ASSERT_TRUE(dialog);
  e2e::Screenshot(dialog, "dialog");
  EXPECT_EQ(c.markerText, e2e::ControlText(dialog, c.markerId));
  CloseDialog(dialog, c.exitId);
  EXPECT_EQ(0u, ExitProgram());
}

// A suite of its own, so it can be instantiated with just those cases that have an accelerator;
// the tests of DialogCommandTest are not run again for it.
class AcceleratorTest : public DialogCommandTest {};

TEST_P(AcceleratorTest, OpensItsDialogAndDoesNothingWhileOneIsOpen) {
  const DialogCase& c = GetParam();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(e2e::PressCtrlKey(mainWindow_, c.accelerator));
  HWND dialog = WaitForOpenDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(c.markerText, e2e::ControlText(dialog, c.markerId));

  // Inside the dialog the main window's accelerators are not translated.
  // Escape, pressed after them, leaves the dialog: once the dialog is gone,
  // the program has handled the two keys before it (a dialog they opened
  // would have taken the Escape instead).
  ASSERT_TRUE(e2e::PressCtrlKey(dialog, 'X'));
  // The second key belongs to a dialog other than the open one: Ctrl+D when Search is open, Ctrl+S
  // for Add and Delete.
  ASSERT_TRUE(e2e::PressCtrlKey(dialog, c.accelerator == 'S' ? 'D' : 'S'));
  ASSERT_TRUE(e2e::PressKey(dialog, VK_ESCAPE));
  EXPECT_TRUE(e2e::WaitForWindowGone(dialog));
  EXPECT_TRUE(program_.IsRunning());
  std::vector<HWND> dialogs;
  for (HWND window : e2e::VisibleWindowsOf(program_.ProcessId())) {
    if (GetWindow(window, GW_OWNER) == mainWindow_) dialogs.push_back(window);
  }
  // Comparing with an empty list makes a failure print the windows that were left over.
  EXPECT_EQ(std::vector<HWND>{}, dialogs);
  EXPECT_EQ(0u, ExitProgram());
}

const DialogCase kSearch{"Search", 10, 'S', 1, "Search", 2};
const DialogCase kAdd{"Add", 5, 'A', 116, "Add", 2};
const DialogCase kDelete{"Delete", 2, 'D', 1, "Delete", 2};

// GoogleTest puts these names into the test names, so they must be unique within a suite and
// consist of letters, digits and underscores.
auto DialogCaseName = [](const ::testing::TestParamInfo<DialogCase>& info) {
  return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Commands, DialogCommandTest,
                         ::testing::Values(kSearch, kAdd, kDelete,
                                           DialogCase{"Resequence", 6, 0, 1, "Proceed", 2},
                                           DialogCase{"Mole", 8, 0, 120, "Kill Mole", 2},
                                           DialogCase{"About", 21, 0, 1, "Exit", 1}),
                         DialogCaseName);

INSTANTIATE_TEST_SUITE_P(Keys, AcceleratorTest, ::testing::Values(kSearch, kAdd, kDelete),
                         DialogCaseName);

TEST_F(MainWindowTest, TheAboutBoxShowsTheProductAndClosesOnEnterOrEscape) {
  ASSERT_TRUE(StartProgram());
  for (WORD key : {VK_RETURN, VK_ESCAPE}) {
    e2e::PostCommand(mainWindow_, 21);
    HWND about = WaitForOpenDialog();
    ASSERT_TRUE(about);
    e2e::Screenshot(about, "about");
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Comparing the masked style with
    // the full value lets a box with one of them pass; a plain non-zero test would not.
    EXPECT_NE(WS_CAPTION, GetWindowLongA(about, GWL_STYLE) & WS_CAPTION) << "no caption";
    std::vector<std::string> texts;
    // The siblings are walked in Z order, so the checks on texts[0] to texts[3] depend on the
    // order of the controls as well as on their texts.
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      texts.push_back(e2e::WindowText(child));
    }
    // An ASSERT, because the lines below index four elements.
    ASSERT_EQ(4u, texts.size());
    EXPECT_EQ("Kestrova", texts[0]);
    EXPECT_EQ("History Archive Manager", texts[1]);
    EXPECT_EQ(KESTROVA_VERSION_LINE, texts[2]) << "the line of installer/VERSION";
    EXPECT_EQ("Exit", texts[3]);
    ASSERT_TRUE(e2e::PressKey(about, key));
    EXPECT_TRUE(e2e::WaitForWindowGone(about));
  }
  EXPECT_EQ(0u, ExitProgram());
}

// ---- Help ----

TEST_F(MainWindowTest, HelpOpensTheContentsOfTheHomeHelpFileAndExitClosesIt) {
  ASSERT_TRUE(StartProgram());
  e2e::PostCommand(mainWindow_, 20);
  // Help has to be opened before the exit is requested, or the order of the two logged calls would
  // not be certain.
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  EXPECT_EQ(0u, ExitProgram());
  const std::string helpFile = HomeFile("onehelp.hlp");
  // Read after the exit, since the HELP_QUIT call is expected during shutdown.
  std::vector<e2e::HelpCall> calls = e2e::HelpCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(HELP_CONTENTS, calls[0].command);
  EXPECT_EQ(helpFile, calls[0].file);
  EXPECT_EQ(HELP_QUIT, calls[1].command);
  EXPECT_EQ(helpFile, calls[1].file);
}

// ---- The toolbar ----

TEST_F(MainWindowTest, TheToolbarHasFourButtonsForSearchAddExitAndHelp) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(Toolbar());
  e2e::Screenshot(Toolbar(), "toolbar");
  ASSERT_EQ(4, SendMessageA(Toolbar(), TB_BUTTONCOUNT, 0, 0));
  const int commands[] = {10, 5, 4, 20};
  // One remote block serves all four queries; each answer is copied out before the next overwrites
  // it.
  RemoteBuffer buffer(program_.ProcessHandle(), sizeof(TBBUTTON));
  for (int i = 0; i < 4; ++i) {
    TBBUTTON button = {};
    ASSERT_TRUE(SendMessageA(Toolbar(), TB_GETBUTTON, i, buffer.param()));
    buffer.Read(&button, sizeof button);
    EXPECT_EQ(commands[i], button.idCommand) << "button " << i;
    // Button i uses picture i of the bitmap, which the colour test below also relies on.
    EXPECT_EQ(i, button.iBitmap) << "button " << i;
  }
  EXPECT_EQ(0u, ExitProgram());
}

// Each picture of bitmap 118 shows up on its own button: a colour that only
// that picture uses (lens, plus, door, question mark).
TEST_F(MainWindowTest, EachToolbarButtonShowsItsPicture) {
  ASSERT_TRUE(StartProgram());
  // Indexed by picture number. The match is exact, so the display must reproduce these colours
  // without rounding.
  const COLORREF marks[] = {RGB(200, 228, 255), RGB(0, 170, 0), RGB(196, 140, 80), RGB(0, 64, 192)};
  auto shows = [&](int button, int picture) {
    std::vector<COLORREF> pixels = CapturePixels(ToolbarButtonScreenRect(button));
    return std::find(pixels.begin(), pixels.end(), marks[picture]) != pixels.end();
  };
  // The toolbar paints shortly after the window appears.
  ASSERT_TRUE(e2e::WaitUntil([&] { return shows(3, 3); }, 3000));
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Sixteen checks: a colour must appear on its own button and be absent from the other three,
      // so swapped or overlapping pictures fail as well.
      EXPECT_EQ(i == j, shows(i, j)) << "button " << i << ", colour of picture " << j;
    }
  }
  EXPECT_EQ(0u, ExitProgram());
}

// The index locates the button for the mouse; the command identifies it to the tooltip control.
struct TooltipCase {
  int index;
  int command;
  const char* text;
};

const TooltipCase kTooltips[] = {{0, 10, "Search for a match"},
                                 {1, 5, "Add names to database"},
                                 {2, 4, "Exit the progam"},
                                 {3, 20, "Help for Kestrova"}};

TEST_F(MainWindowTest, TheToolbarAsksTheMainWindowForEachTooltip) {
  ASSERT_TRUE(StartProgram());
  // Asks for the texts directly, without the mouse, so this test does not depend on hover timing.
  for (const TooltipCase& c : kTooltips) EXPECT_EQ(c.text, TooltipText(c.command));
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(MainWindowTest, HoveringOverAButtonShowsItsTooltip) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(e2e::BringToForeground(mainWindow_));
  HWND tooltip = reinterpret_cast<HWND>(SendMessageA(Toolbar(), TB_GETTOOLTIPS, 0, 0));
  ASSERT_TRUE(tooltip);
  for (const TooltipCase& c : kTooltips) {
    RECT button = ToolbarButtonScreenRect(c.index);
    const int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
    // A small movement within the button starts the tooltip's timer.
    ASSERT_TRUE(e2e::MoveMouse(x - 2, y - 2));
    // A short pause separates the two movements.
    Sleep(50);
    ASSERT_TRUE(e2e::MoveMouse(x, y));
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(tooltip) != FALSE; }, 5000)) << c.text;
    e2e::Screenshot(tooltip, std::string("tooltip-") + std::to_string(c.index));
    EXPECT_EQ(c.text, TooltipText(c.command));
    // Away from the toolbar the tooltip goes.
    ASSERT_TRUE(e2e::MoveMouse(300, 300));
    // The same tooltip control serves all four buttons, so it gets time to hide; still visible, it
    // could satisfy the next button's wait too early.
    e2e::WaitUntil([&] { return !IsWindowVisible(tooltip); }, 3000);
  }
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(MainWindowTest, TheToolbarButtonsRunTheirCommands) {
  ASSERT_TRUE(StartProgram());
  ClickToolbarButton(0);
  HWND search = WaitForOpenDialog();
  ASSERT_TRUE(search);
  EXPECT_EQ("Search", e2e::ControlText(search, 1));
  CloseDialog(search, 2);

  ClickToolbarButton(1);
  HWND add = WaitForOpenDialog();
  ASSERT_TRUE(add);
  EXPECT_EQ("Add", e2e::ControlText(add, 116));
  CloseDialog(add, 2);

  // Index 2, the Exit button, is left out because it would end the program; ExitTest clicks it.
  ClickToolbarButton(3);
  // The log must have an entry before its first element is read below.
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  EXPECT_EQ(HELP_CONTENTS, e2e::HelpCalls()[0].command);
  EXPECT_EQ(0u, ExitProgram());
}

}  // namespace
