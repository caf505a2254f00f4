// The main window: its class, the toolbar, the command dispatch to the modal
// dialogs, the tooltip texts, the geometry record and the shutdown.
#include "shell/main_window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "database/database.h"
#include "dialogs/dialogs.h"
#include "mole/mole.h"
#include "resources/resource.h"
#include "shell/settings.h"

// Turns window messages into application actions. Creation reads the settings, opens the database
// and starts the Mole; commands from the menu, accelerators and toolbar meet in one switch that
// runs modal dialogs, help or exit. Sizing updates the geometry in appSettings, which is written
// to the INI file only at shutdown. The class must be registered before the window is created, and
// appInstance set before then, because resources are loaded through it.
HWND mainWindow = nullptr;
HINSTANCE appInstance = nullptr;
char helpFilePath[MAX_PATH] = {};

// TBBUTTON has pointer-sized members, so this holds for 32-bit builds and stops a 64-bit one.
static_assert(sizeof(TBBUTTON) == 20, "the toolbar takes 20-byte button records");

namespace {

constexpr char kInitFailedSuffix[] = "  Init has failed - has install.exe been run?";
constexpr char kHelpFileName[] = "onehelp.hlp";
constexpr int kToolbarImageSize = 32;
constexpr int kToolbarButtonCount = 4;

struct ToolbarButton {
  int command;
  const char* tooltip;
};

// In toolbar order; the image index is the position.
constexpr ToolbarButton kToolbarButtons[kToolbarButtonCount] = {
    {IDM_SEARCH, "Search for a match"},
    {IDM_ADD, "Add names to database"},
    {IDM_EXIT, "Exit the progam"},
    {IDM_HELP, "Help for Kestrova"},
};

// Returns null for an id that is not a toolbar button, and OnNotify then leaves the request
// untouched.
const char* TooltipTextFor(UINT_PTR command) {
  for (const ToolbarButton& button : kToolbarButtons) {
    if (static_cast<UINT_PTR>(button.command) == command) return button.tooltip;
  }
  return nullptr;
}

// The string-table text of a failed open, then the advice; the buffer holds
// the longest text (79 characters) with the advice after it.
void ShowOpenFailure(HWND window, int32_t messageId) {
  // The 80 bytes include LoadStringA's terminator, which the suffix overwrites; sizeof the suffix
  // counts its own. If the string is not found, the zeroed buffer leaves just the advice.
  char text[80 + sizeof(kInitFailedSuffix)] = {};
  LoadStringA(appInstance, static_cast<UINT>(messageId), text, 80);
  std::strcat(text, kInitFailedSuffix);
  MessageBoxA(window, text, kMainWindowClass, MB_ICONINFORMATION);
}

// Needs homeDirectory, so it runs after ReadSettings. A home of C:\kestr gives
// C:\kestr\onehelp.hlp; a longer result is cut to fit.
void FormHelpFilePath() {
  std::snprintf(helpFilePath, sizeof helpFilePath, "%s\\%s", homeDirectory, kHelpFileName);
}

// Help closed, Mole stopped and waited for, database closed, geometry
// written. Harmless when run a second time.
void RunShutdownSteps(HWND window) {
  WinHelpA(window, helpFilePath, HELP_QUIT, 0);
  StopMole();
  CloseDatabase();
  WriteWindowGeometry(&appSettings, settingsIniPath);
}

void RunDialog(const char* templateName, DLGPROC procedure) {
  DialogBoxParamA(appInstance, templateName, mainWindow, procedure, 0);
}

LRESULT OnCreate(HWND window) {
  // Set before anything else because CreateWindowExA has not returned yet, and code called from
  // here may need the owner window.
  mainWindow = window;
  const int32_t result = ReadSettings(&appSettings, homeDirectory, settingsIniPath);
  if (result != 0) {
    ShowOpenFailure(window, result);
    // The default handling of WM_CLOSE destroys the window at once, so OnDestroy has already
    // posted the quit message when this returns. mainWindow keeps the dead handle, which is why
    // the caller tests it with IsWindow.
    SendMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  FormHelpFilePath();
  StartMole(homeDirectory);
  return 0;
}

LRESULT OnDestroy(HWND window) {
  RunShutdownSteps(window);
  // Ends the message loop; both the close box and the Exit command arrive here.
  PostQuitMessage(0);
  return 0;
}

// A minimized window is not recorded: its rectangle is an icon's, not the
// size to come back to.
void OnSize(HWND window, WPARAM sizeType) {
  if (sizeType == SIZE_MINIMIZED) return;
  RECT rect;
  if (!GetWindowRect(window, &rect)) return;
  // Stores width and height, not the right and bottom edges: a rectangle of 100, 50, 900, 650 is
  // kept as 800 by 600 at 100, 50. If one number does not fit its four-character field, all four
  // old values stay.
  StoreWindowGeometry(&appSettings, rect.left, rect.top, rect.right, rect.bottom);
}

void OnNotify(LPARAM lParam) {
  NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->code != TTN_NEEDTEXTA) return;
  const char* text = TooltipTextFor(header->idFrom);
  // The cast is valid because TOOLTIPTEXTA begins with an NMHDR. The text is a literal, so the
  // pointer stays good after this returns.
  if (text) reinterpret_cast<TOOLTIPTEXTA*>(header)->lpszText = const_cast<char*>(text);
}

// The session ends once every window has answered: nothing runs after it,
// so the shutdown steps run now.
LRESULT OnEndSession(HWND window, WPARAM ending) {
  if (ending) RunShutdownSteps(window);
  return 0;
}

LRESULT OnExit(HWND window) {
  // The steps run here while the window still exists, then again from OnDestroy when WM_CLOSE
  // destroys it.
  RunShutdownSteps(window);
  SendMessageA(window, WM_CLOSE, 0, 0);
  return 0;
}

LRESULT OnShowHelp(HWND window) {
  WinHelpA(window, helpFilePath, HELP_CONTENTS, 0);
  return 0;
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  // The low word carries the command id whether it came from the menu, an accelerator or a toolbar
  // button.
  switch (LOWORD(wParam)) {
    case IDM_DELETE: RunDialog("DeletBox", DelDlgProc); return 0;
    case IDM_EXIT: return OnExit(window);
    case IDM_ADD: RunDialog("SelectBox", SelectDlgProc); return 0;
    case IDM_RESEQUENCE: RunDialog("ReseqBox", ReseqDlgProc); return 0;
    case IDM_MOLE: RunDialog("MoleBox", MoleDlgProc); return 0;
    case IDM_SEARCH: RunDialog("FindBox", FindDlgProc); return 0;
    case IDM_HELP: return OnShowHelp(window);
    case IDM_ABOUT: RunDialog("AboutBox", AboutDlgProc); return 0;
  }
  return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK Wndproc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_ENDSESSION: return OnEndSession(window, wParam);
    case WM_SIZE: OnSize(window, wParam); break;
    case WM_NOTIFY: OnNotify(lParam); break;
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = Wndproc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_KESTROVA));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = "onemenu";
  windowClass.lpszClassName = kMainWindowClass;
  RegisterClassA(&windowClass);
}

void CreateMainToolbar(HWND window) {
  TBBUTTON buttons[kToolbarButtonCount] = {};
  for (int i = 0; i < kToolbarButtonCount; ++i) {
    // Image and command share the index, so reordering kToolbarButtons means reordering the
    // bitmap's images too.
    buttons[i].iBitmap = i;
    buttons[i].idCommand = kToolbarButtons[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = TBSTYLE_BUTTON;
  }
  InitCommonControls();
  // TBSTYLE_TOOLTIPS makes the toolbar ask for its texts through WM_NOTIFY, which OnNotify
  // answers.
  CreateToolbarEx(window, WS_CHILD | WS_VISIBLE | WS_BORDER | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE,
                  IDC_TOOLBAR, kToolbarButtonCount, appInstance, IDB_TOOLBAR, buttons,
                  kToolbarButtonCount, 0, 0, kToolbarImageSize, kToolbarImageSize,
                  sizeof(TBBUTTON));
}
