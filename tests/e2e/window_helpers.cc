// Finding, reading and driving the windows of another process (see
// window_helpers.h).
#include "tests/e2e/window_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwchar>

namespace e2e {
namespace {

// Drives another process's windows from outside, through window messages and synthesized input.
// The waiting functions pass a condition to WaitUntil, which polls it; most searches filter the
// snapshot of top-level windows that VisibleWindowsOf takes, while FindChild walks the children of
// one window. Reads of controls are sent and wait for an answer, whereas clicks and commands are
// posted, so a modal window they open cannot block the caller. Key presses first go through
// BringToForeground; mouse events go to whatever lies at the point.
constexpr int kPollMs = 20;

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // The length -1 makes the size count the terminator: "AB" gives 3, and the resize below cuts it
  // back to 2. A failed conversion gives 0 and ends as an empty string.
  int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size : 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Reads item `index` with the W message (`lengthMessage`, `textMessage`).
std::string ReadItemText(HWND control, UINT lengthMessage, UINT textMessage, int index) {
  LRESULT length = SendMessageW(control, lengthMessage, index, 0);
  // The list answers a negative value for an index it no longer has, so an item removed since the
  // count reads as empty and the later ones keep their positions.
  if (length < 0) return std::string();
  // The program may change the item between the two messages; no text it
  // shows comes near this floor, so a longer item cannot overrun the buffer.
  const size_t kFloor = 4096;
  // The reported length leaves out the terminator, hence the + 1: a length of 8 gives the floor of
  // 4096, a length of 5000 gives 5001.
  std::wstring text(std::max(static_cast<size_t>(length) + 1, kFloor), L'\0');
  LRESULT copied = SendMessageW(control, textMessage, index, reinterpret_cast<LPARAM>(&text[0]));
  if (copied < 0 || static_cast<size_t>(copied) >= text.size()) return std::string();
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Narrow(text);
}

// Travels through EnumWindows as its LPARAM. It can live on the caller's stack because the
// enumeration finishes before EnumWindows returns.
struct WindowSearch {
  DWORD processId;  // 0: any process
  std::vector<HWND> found;
};

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM parameter) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
  // TRUE means "go on", so a window that is filtered out must return it too; FALSE would end the
  // enumeration early.
  if (!IsWindowVisible(window)) return TRUE;
  if (search->processId != 0 && ProcessOf(window) != search->processId) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

HWND FindVisibleWindow(const std::function<bool(HWND)>& matches) {
  for (HWND window : VisibleWindowsOf(0)) {
    if (matches(window)) return window;
  }
  return nullptr;
}

HWND WaitForMatch(const std::function<bool(HWND)>& matches, int timeoutMs) {
  HWND found = nullptr;
  // The assignment inside the condition keeps the handle of the last poll, so a time-out leaves
  // nullptr here.
  WaitUntil([&] { return (found = FindVisibleWindow(matches)) != nullptr; }, timeoutMs);
  return found;
}

struct ChildSearch {
  std::function<bool(HWND)> matches;
  HWND found;
};

BOOL CALLBACK FindMatchingChild(HWND child, LPARAM parameter) {
  ChildSearch* search = reinterpret_cast<ChildSearch*>(parameter);
  if (!search->matches(child)) return TRUE;
  search->found = child;
  // FALSE stops the enumeration, which makes the first match the result; without a match `found`
  // keeps its nullptr.
  return FALSE;
}

HWND FindChild(HWND parent, const std::function<bool(HWND)>& matches) {
  ChildSearch search{matches, nullptr};
  EnumChildWindows(parent, FindMatchingChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool SendInputs(INPUT* inputs, UINT count) {
  // SendInput returns how many events it inserted, so a partly accepted sequence counts as
  // failure.
  return SendInput(count, inputs, sizeof(INPUT)) == count;
}

INPUT KeyInput(WORD virtualKey, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// A mouse event at an absolute screen point; false when the screen size is unknown.
bool MouseInputAt(int x, int y, DWORD flags, INPUT* input) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  // Also keeps the divisions by width - 1 and height - 1 below from dividing by zero.
  if (width <= 1 || height <= 1) return false;
  *input = INPUT{};
  input->type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the primary screen; adding half the divisor
  // rounds to the nearest. With a width of 1920, x = 960 gives 32785 and x = 1919 gives 65535.
  input->mi.dx = (x * 65535 + (width - 1) / 2) / (width - 1);
  input->mi.dy = (y * 65535 + (height - 1) / 2) / (height - 1);
  input->mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  return true;
}

// A top-level window's title as the system keeps it: no message to a
// program that may be busy.
std::string TitleOf(HWND window) {
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  return title;
}

// The keyboard goes to `window`: the foreground, and active with the focus
// inside it in its own thread.
bool HasKeyboard(HWND window) {
  if (GetForegroundWindow() != window) return false;
  GUITHREADINFO info = {};
  // GetGUIThreadInfo fails unless the size is set first.
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return false;
  return info.hwndActive == window && info.hwndFocus &&
         (info.hwndFocus == window || IsChild(window, info.hwndFocus));
}

}  // namespace

// ---- Waiting and finding windows ----

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. As the condition is tested first, it runs at least once even with a time-out of 0.
    if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

HWND WaitForWindow(const char* className, const char* title, int timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowA(className, title);
        return found && IsWindowVisible(found);
      },
      timeoutMs);
  // After a time-out `found` may still hold a window that exists but is hidden, so visibility is
  // tested again.
  return found && IsWindowVisible(found) ? found : nullptr;
}

HWND WaitForDialog(const char* title, int timeoutMs) {
  return WaitForWindow("#32770", title, timeoutMs);
}

HWND WaitForOwnedDialog(HWND owner, int timeoutMs) {
  return WaitForMatch(
      [owner](HWND window) {
        return ClassOf(window) == "#32770" && GetWindow(window, GW_OWNER) == owner;
      },
      timeoutMs);
}

HWND FindDialogOf(DWORD processId, const char* title, HWND except) {
  // A null `except` becomes a list holding one null handle, which equals no enumerated window and
  // so excludes nothing.
  return FindDialogOf(processId, title, std::vector<HWND>{except});
}

HWND FindDialogOf(DWORD processId, const char* title, const std::vector<HWND>& except) {
  for (HWND window : VisibleWindowsOf(processId)) {
    // The null test on `title` must come before the comparison, which needs a real string.
    if (std::find(except.begin(), except.end(), window) == except.end() &&
        ClassOf(window) == "#32770" && (!title || TitleOf(window) == title)) {
      return window;
    }
  }
  return nullptr;
}

HWND WaitForDialogOf(DWORD processId, const char* title, HWND except, int timeoutMs) {
  return WaitForDialogOf(processId, title, std::vector<HWND>{except}, timeoutMs);
}

HWND WaitForDialogOf(DWORD processId, const char* title, const std::vector<HWND>& except,
                     int timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialogOf(processId, title, except)) != nullptr; }, timeoutMs);
  return found;
}

bool WaitForWindowGone(HWND window, int timeoutMs) {
  return WaitUntil([window] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
  WindowSearch search{processId, {}};
  EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindChildOfClass(HWND parent, const char* classPrefix) {
  const size_t length = std::strlen(classPrefix);
  return FindChild(parent, [&](HWND child) {
    return _strnicmp(ClassOf(child).c_str(), classPrefix, length) == 0;
  });
}

HWND FindChildWithText(HWND parent, const char* text) {
  return FindChild(parent, [&](HWND child) {
    char buffer[128] = {};
    // This reads the caption the system keeps, not the contents of an edit control in another
    // process. At most 127 characters are read, so a longer `text` never matches.
    GetWindowTextA(child, buffer, sizeof buffer);
    return std::strcmp(buffer, text) == 0;
  });
}

HWND WaitForMessageBox(const char* caption, int timeoutMs) {
  // Looks at the windows of every process. Unlike the title in FindDialogOf, `caption` must not be
  // null.
  return WaitForMatch(
      [caption](HWND window) { return ClassOf(window) == "#32770" && TitleOf(window) == caption; },
      timeoutMs);
}

std::string MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

bool DismissMessageBox(HWND box, int timeoutMs) {
  HWND ok = GetDlgItem(box, IDOK);
  if (ok) {
    PostMessageA(ok, BM_CLICK, 0, 0);
  } else {
    // With no child of id IDOK, the box gets the command such a button would send.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  return WaitForWindowGone(box, timeoutMs);
}

// ---- Controls ----

std::string WindowText(HWND window) {
  char text[1024] = {};
  DWORD_PTR copied = 0;
  // The zeroed buffer turns a time-out into an empty string; longer texts are cut to 1023
  // characters.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                      kDefaultTimeoutMs, &copied);
  text[sizeof text - 1] = '\0';
  return text;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : std::string();
}

void SetControlText(HWND dialog, int id, const std::string& text) {
  // Sent, not posted: the program has handled the text, and any notification the control sends for
  // it, when this returns.
  SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool IsControlEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

bool IsControlVisible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // Tests the control's own style bit; IsWindowVisible would also require its parents to be
  // visible.
  return control && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);
}

std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) items.push_back(ReadItemText(list, LB_GETTEXTLEN, LB_GETTEXT, i));
  return items;
}

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    items.push_back(ReadItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i));
  }
  return items;
}

std::vector<int> ListSelection(HWND list) {
  std::vector<int> selected;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    // LB_GETSEL gives a negative value on error, so only a positive answer counts as selected.
    if (SendMessageW(list, LB_GETSEL, i, 0) > 0) selected.push_back(i);
  }
  return selected;
}

void NotifyDialog(HWND dialog, int id, int code) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ClickButton(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PostCommand(HWND window, int id) { PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

RECT ControlScreenRect(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  return rect;
}

// ---- Keyboard and mouse ----

bool BringToForeground(HWND window, int timeoutMs) {
  return WaitUntil(
      [window] {
        // Repeated on each poll, because the system may refuse the request and the target thread
        // takes the activation in its own time.
        if (GetForegroundWindow() != window) SetForegroundWindow(window);
        return HasKeyboard(window);
      },
      timeoutMs);
}

bool PressCtrlKey(HWND window, char letter) {
  if (!BringToForeground(window)) return false;
  // Virtual key codes of letters equal their upper-case ASCII codes, so 's' becomes 'S', 0x53.
  const WORD key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(letter)));
  // Ctrl goes down first and up last, so the letter arrives as a shortcut and Ctrl does not stay
  // pressed.
  INPUT inputs[] = {KeyInput(VK_CONTROL, false), KeyInput(key, false), KeyInput(key, true),
                    KeyInput(VK_CONTROL, true)};
  return SendInputs(inputs, 4);
}

bool PressKey(HWND window, WORD virtualKey) {
  if (!BringToForeground(window)) return false;
  INPUT inputs[] = {KeyInput(virtualKey, false), KeyInput(virtualKey, true)};
  return SendInputs(inputs, 2);
}

bool MoveMouse(int x, int y) {
  INPUT input;
  return MouseInputAt(x, y, 0, &input) && SendInputs(&input, 1);
}

// Sends a single event: a click takes a second call with the matching up flag, or the button stays
// down.
bool MouseButtonAt(int x, int y, DWORD buttonFlag) {
  INPUT input;
  return MouseInputAt(x, y, buttonFlag, &input) && SendInputs(&input, 1);
}

}  // namespace e2e
