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

}  // namespace

void ShowStringMessage(HWND owner, UINT id) {
  char text[kMessageBufferSize] = {};
  LoadStringA(appInstance, id, text, sizeof text);
  MessageBoxA(owner, text, kMainWindowClass, MB_ICONINFORMATION);
}

void InstallStringMessageSink() { os::SetMessageSink(ShowCoreMessage); }

void CloseHelp() { WinHelpA(mainWindow, helpFilePath, HELP_QUIT, 0); }
