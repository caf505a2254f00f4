// The entry point: the single-instance rule, the main window with its
// remembered or default geometry, the toolbar and the message loop.
#include <windows.h>

#include "shell/main_window.h"
#include "shell/settings.h"

namespace {

// Brings a running instance's window forward; true when there is one.
bool BringRunningInstanceForward() {
  HWND running = FindWindowA(kMainWindowClass, nullptr);
  if (!running) return false;
  SetForegroundWindow(running);
  return true;
}

// WM_CREATE sets mainWindow; a failed database open destroys the window
// before CreateWindowExA returns.
bool CreateMainWindow() {
  CreateWindowExA(0, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, appInstance,
                  nullptr);
  return mainWindow != nullptr && IsWindow(mainWindow);
}

// The remembered geometry, or the default for this desktop where none is.
void PlaceMainWindow() {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  ApplyDefaultGeometry(&appSettings, desktop.right, desktop.bottom);
  SetWindowPos(mainWindow, nullptr, GeometryFieldValue(appSettings.xpos),
               GeometryFieldValue(appSettings.ypos), GeometryFieldValue(appSettings.right),
               GeometryFieldValue(appSettings.bottom), SWP_NOZORDER);
}

int RunMessageLoop(HACCEL accelerators) {
  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (accelerators && TranslateAcceleratorA(mainWindow, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (BringRunningInstanceForward()) return -1;
  RegisterMainWindowClass(instance);
  appInstance = instance;
  InstallStringMessageSink();
  // After a failed open the window is gone and the quit message is waiting.
  if (!CreateMainWindow()) return RunMessageLoop(nullptr);
  PlaceMainWindow();
  ShowWindow(mainWindow, showCommand);
  UpdateWindow(mainWindow);
  CreateMainToolbar(mainWindow);
  return RunMessageLoop(LoadAcceleratorsA(appInstance, "onemenu"));
}
