// Finding, reading and driving the windows of another Win32 process: the
// pieces that the end-to-end harness and the release drivers share. No test
// framework here, so that plain driver programs can link it.
//
// Every wait takes a time-out and returns false or nullptr when it passes.
// Functions that find windows look only at visible top-level windows unless
// they say otherwise.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

constexpr int kDefaultTimeoutMs = 10000;

// Owns a kernel handle (nullptr and INVALID_HANDLE_VALUE hold none) and
// closes it when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// ---- Waiting and finding windows ----

// Polls `condition` every 20 ms until it holds; false after the time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kDefaultTimeoutMs);

std::string ClassOf(HWND window);
DWORD ProcessOf(HWND window);

// A visible top-level window by class and title (either may be nullptr).
HWND WaitForWindow(const char* className, const char* title, int timeoutMs = kDefaultTimeoutMs);
// A visible dialog (#32770) by its title.
HWND WaitForDialog(const char* title, int timeoutMs = kDefaultTimeoutMs);
// A visible dialog owned by `owner`, whatever its title (the About box has none).
HWND WaitForOwnedDialog(HWND owner, int timeoutMs = kDefaultTimeoutMs);
// A visible dialog of process `processId` with `title` (nullptr: any title),
// other than `except`; nullptr when there is none now.
HWND FindDialogOf(DWORD processId, const char* title, HWND except = nullptr);
// The same other than any of `except` (the windows a caller has seen already).
HWND FindDialogOf(DWORD processId, const char* title, const std::vector<HWND>& except);
// FindDialogOf, waited for.
HWND WaitForDialogOf(DWORD processId, const char* title, HWND except = nullptr,
                     int timeoutMs = kDefaultTimeoutMs);
HWND WaitForDialogOf(DWORD processId, const char* title, const std::vector<HWND>& except,
                     int timeoutMs = kDefaultTimeoutMs);
// True once `window` is destroyed or hidden.
bool WaitForWindowGone(HWND window, int timeoutMs = kDefaultTimeoutMs);
// Visible top-level windows of a process (any class; 0: every process), in z order.
std::vector<HWND> VisibleWindowsOf(DWORD processId);
// The first child (at any depth) whose class name begins with `classPrefix`,
// ignoring case; nullptr when there is none.
HWND FindChildOfClass(HWND parent, const char* classPrefix);
// The first child (at any depth) whose text is `text`; nullptr when none is.
HWND FindChildWithText(HWND parent, const char* text);

// A message box: a #32770 window with the caption `caption`.
HWND WaitForMessageBox(const char* caption = "Kestrova", int timeoutMs = kDefaultTimeoutMs);
// Its text (control 65535).
std::string MessageBoxText(HWND box);
// Presses its OK button and waits until it is gone.
bool DismissMessageBox(HWND box, int timeoutMs = kDefaultTimeoutMs);

// ---- Controls ----

// WM_GETTEXT across processes; "" when the window does not answer within
// the default time-out.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
// WM_SETTEXT: an edit control raises its EN_CHANGE in the program.
void SetControlText(HWND dialog, int id, const std::string& text);
bool IsControlEnabled(HWND dialog, int id);
bool IsControlVisible(HWND dialog, int id);
// List box and combo box items, read with the W messages (the A ones return
// UTF-16 bytes across processes), converted to ANSI.
std::vector<std::string> ListItems(HWND list);
std::vector<std::string> ComboItems(HWND combo);
// Indices of the selected items of a list box (single or multiple selection).
std::vector<int> ListSelection(HWND list);
// Posts WM_COMMAND with a control's id, notification code and handle to its
// dialog (for example LBN_DBLCLK for a double-click on a list item).
void NotifyDialog(HWND dialog, int id, int code);
// Posts BM_CLICK: right for buttons that open or close a modal window.
void ClickButton(HWND dialog, int id);
// Posts WM_COMMAND `id` (a menu command) to a window.
void PostCommand(HWND window, int id);
// The control's rectangle in screen coordinates.
RECT ControlScreenRect(HWND dialog, int id);

// ---- Keyboard and mouse (SendInput) ----

// True once `window` is the foreground window and its thread has taken the
// activation: it is that thread's active window and the keyboard focus lies
// in it, so that keys sent now reach it.
bool BringToForeground(HWND window, int timeoutMs = kDefaultTimeoutMs);
// Ctrl + a letter key ('A' to 'Z') after bringing `window` to the foreground.
bool PressCtrlKey(HWND window, char letter);
// One key press (virtual key, e.g. VK_RETURN, VK_ESCAPE).
bool PressKey(HWND window, WORD virtualKey);
// Moves the mouse pointer to a screen point.
bool MoveMouse(int x, int y);
// One mouse button event (MOUSEEVENTF_LEFTDOWN, ...) at a screen point. The
// point travels with the event, so it lands there even when the program's
// display driver reports an older pointer position in the meantime (Wine does
// after a window appears or goes under the pointer).
bool MouseButtonAt(int x, int y, DWORD buttonFlag);

}  // namespace e2e
