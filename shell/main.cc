// The entry point: the single-instance rule, the main window with its
// remembered or default geometry, the toolbar and the message loop.
#include <windows.h>

#include "shell/main_window.h"
#include "shell/settings.h"

namespace {

// Held by the running instance for its whole run, taken before anything
// else: two starts at the same moment cannot both find no window and run.
constexpr char kInstanceMutexName[] = "Kestrova single instance";
// How long a second start waits for the first one's window to appear.
constexpr DWORD kFirstWindowWaitMs = 10000;
constexpr DWORD kFirstWindowPollMs = 20;
// The monitors whose work areas a remembered window may lie in.
constexpr int kMostMonitors = 16;

// Brings a running instance's window forward; true when there is one.
bool BringRunningInstanceForward() {
  HWND running = FindWindowA(kMainWindowClass, nullptr);
  if (!running) return false;
  SetForegroundWindow(running);
  return true;
}

// The named mutex that makes this start the only instance, released and
// closed when the run ends.
class InstanceMutex {
 public:
  InstanceMutex() : mutex_(CreateMutexA(nullptr, FALSE, kInstanceMutexName)) {}
  ~InstanceMutex() {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

  // True when this start is the one to run. Otherwise another instance is
  // starting or running: its window has been brought forward once it
  // exists. An instance that ends meanwhile hands the run to this one.
  bool TakeOrBringForward() {
    if (!mutex_) return !BringRunningInstanceForward();
    for (DWORD waited = 0; waited <= kFirstWindowWaitMs; waited += kFirstWindowPollMs) {
      DWORD result = WaitForSingleObject(mutex_, waited == 0 ? 0 : kFirstWindowPollMs);
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        owned_ = true;
        return true;
      }
      if (result == WAIT_FAILED) return !BringRunningInstanceForward();
      if (BringRunningInstanceForward()) return false;
    }
    return false;
  }

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

// WM_CREATE sets mainWindow; a failed database open destroys the window
// before CreateWindowExA returns.
bool CreateMainWindow() {
  CreateWindowExA(0, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, appInstance,
                  nullptr);
  return mainWindow != nullptr && IsWindow(mainWindow);
}

struct WorkAreas {
  ScreenRect areas[kMostMonitors];
  int count = 0;
};

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  WorkAreas* workAreas = reinterpret_cast<WorkAreas*>(list);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) return TRUE;
  workAreas->areas[workAreas->count++] = {info.rcWork.left, info.rcWork.top, info.rcWork.right,
                                          info.rcWork.bottom};
  return workAreas->count < kMostMonitors;
}

// Every monitor's work area; the desktop's when the monitors cannot be read.
WorkAreas ReadWorkAreas(const RECT& desktop) {
  WorkAreas workAreas;
  EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&workAreas));
  if (workAreas.count == 0) {
    workAreas.areas[0] = {desktop.left, desktop.top, desktop.right, desktop.bottom};
    workAreas.count = 1;
  }
  return workAreas;
}

// The remembered geometry, or the default for this desktop where none is
// or where the remembered window would lie out of reach or be too small; a
// replaced geometry is written back at once.
void PlaceMainWindow() {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  ApplyDefaultGeometry(&appSettings, desktop.right, desktop.bottom);
  WorkAreas workAreas = ReadWorkAreas(desktop);
  if (ReplaceUnusableGeometry(&appSettings, desktop.right, desktop.bottom, workAreas.areas,
                              workAreas.count, GetSystemMetrics(SM_CXMINTRACK),
                              GetSystemMetrics(SM_CYMINTRACK))) {
    WriteWindowGeometry(&appSettings, settingsIniPath);
  }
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
  // A drive without a medium answers as a failed call, not with the
  // system's "no disk" box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  InstanceMutex instanceMutex;
  if (!instanceMutex.TakeOrBringForward()) return -1;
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
