// The string-table messages: every error and information message the user
// sees, shown as an information box with the caption "Kestrova".
#include <cstring>

#include "platform/os.h"
#include "shell/main_window.h"

namespace {

// The string table's texts are at most 79 characters.
constexpr int kMessageBufferSize = 80;

void ShowCoreMessage(os::WindowHandle owner, int id) {
  ShowStringMessage(static_cast<HWND>(owner), static_cast<UINT>(id & 0xFFFF));
}

bool IsDialogWindow(HWND window) {
  char className[8] = {};
  GetClassNameA(window, className, sizeof className);
  return std::strcmp(className, "#32770") == 0;
}

// Disables, for its own life, the enabled dialogs of this thread that
// mainWindow owns (but the box's own owner, which the box disables itself).
// Afterwards the main window is left as disabled as it was (a box ending
// may enable its owner), the dialogs are enabled again and the one that was
// active gets the activation back: the closing box hands it to its owner,
// which a dialog keeps disabled.
class OwnedDialogsPause {
 public:
  explicit OwnedDialogsPause(HWND boxOwner)
      : boxOwner_(boxOwner),
        active_(GetActiveWindow()),
        mainWindowDisabled_(mainWindow != nullptr && !IsWindowEnabled(mainWindow)) {
    if (mainWindow) {
      EnumThreadWindows(GetCurrentThreadId(), DisableIfOwned, reinterpret_cast<LPARAM>(this));
    }
  }
  ~OwnedDialogsPause() {
    if (mainWindowDisabled_ && IsWindow(mainWindow)) EnableWindow(mainWindow, FALSE);
    for (int i = count_ - 1; i >= 0; --i) {
      if (IsWindow(disabled_[i])) EnableWindow(disabled_[i], TRUE);
    }
    for (int i = 0; i < count_; ++i) {
      if (disabled_[i] == active_ && IsWindow(active_)) Reactivate(active_);
    }
  }
  OwnedDialogsPause(const OwnedDialogsPause&) = delete;
  OwnedDialogsPause& operator=(const OwnedDialogsPause&) = delete;

 private:
  static BOOL CALLBACK DisableIfOwned(HWND window, LPARAM self) {
    return reinterpret_cast<OwnedDialogsPause*>(self)->Consider(window);
  }

  // The user has just answered this program's box, so it may take the
  // foreground back.
  static void Reactivate(HWND window) {
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    if (GetActiveWindow() != window) SetActiveWindow(window);
  }

  BOOL Consider(HWND window) {
    if (count_ == kMostDialogs) return FALSE;
    if (window == boxOwner_ || GetWindow(window, GW_OWNER) != mainWindow ||
        !IsWindowVisible(window) || !IsWindowEnabled(window) || !IsDialogWindow(window)) {
      return TRUE;
    }
    EnableWindow(window, FALSE);
    disabled_[count_++] = window;
    return TRUE;
  }

  // One dialog is open at a time; a message box over it is a dialog too.
  static constexpr int kMostDialogs = 8;
  HWND boxOwner_;
  HWND active_;
  bool mainWindowDisabled_;
  HWND disabled_[kMostDialogs] = {};
  int count_ = 0;
};

}  // namespace

void ShowInformationBox(HWND owner, const char* text) {
  OwnedDialogsPause pause(owner);
  MessageBoxA(owner, text, kMainWindowClass, MB_ICONINFORMATION);
}

void ShowStringMessage(HWND owner, UINT id) {
  char text[kMessageBufferSize] = {};
  LoadStringA(appInstance, id, text, sizeof text);
  ShowInformationBox(owner, text);
}

void InstallStringMessageSink() { os::SetMessageSink(ShowCoreMessage); }

void CloseHelp() { WinHelpA(mainWindow, helpFilePath, HELP_QUIT, 0); }
