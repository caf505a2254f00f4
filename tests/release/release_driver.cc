// Drives the released programs under test, as a user would:
//
//   release_driver start-kestrova EXE
//     starts kestrova.exe, waits for its main window (class "Kestrova"),
//     fails on any message box it shows at start (such as "... Init has
//     failed - has install.exe been run?"), then closes it and waits for it
//     to end.
//   release_driver install-dialog EXE HOME
//     starts install.exe without arguments, prints the folder its dialog
//     proposes, types HOME, presses Install and confirms the message; the
//     exit code of install.exe is passed on.
//
// Prints PASS or FAIL lines; exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/e2e/window_helpers.h"

namespace {

class ProcessHandles {
 public:
  ProcessHandles() = default;
  ~ProcessHandles() {
    if (info_.hThread) CloseHandle(info_.hThread);
    if (info_.hProcess) CloseHandle(info_.hProcess);
  }
  ProcessHandles(const ProcessHandles&) = delete;
  ProcessHandles& operator=(const ProcessHandles&) = delete;

  bool Start(const std::string& exe) {
    std::string command = "\"" + exe + "\"";
    std::string directory = exe.substr(0, exe.find_last_of('\\'));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                          directory.c_str(), &startup, &info_) != 0;
  }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }
  bool WaitForExit(DWORD ms, DWORD* code) const {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(info_.hProcess, code) != 0;
  }

 private:
  PROCESS_INFORMATION info_ = {};
};

int StartKestrova(const std::string& exe) {
  ProcessHandles child;
  if (!child.Start(exe)) {
    std::printf("FAIL start: CreateProcess %s failed (%lu)\n", exe.c_str(), GetLastError());
    return 1;
  }
  HWND main = nullptr;
  HWND box = nullptr;
  DWORD code = 0;
  bool ended = false;
  e2e::WaitUntil([&] {
    box = e2e::FindDialogOf(child.id(), nullptr);
    if (box) return true;
    HWND candidate = FindWindowA("Kestrova", nullptr);
    if (candidate && e2e::ProcessOf(candidate) == child.id() && IsWindowVisible(candidate))
      main = candidate;
    ended = !main && child.WaitForExit(0, &code);
    return main || ended;
  });
  if (box) {
    std::printf("FAIL start: kestrova.exe shows a message: \"%s\"\n",
                e2e::MessageBoxText(box).c_str());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    child.WaitForExit(10000, &code);
    return 1;
  }
  if (ended) {
    std::printf("FAIL start: kestrova.exe ended with code %ld before showing its window\n",
                static_cast<long>(code));
    return 1;
  }
  if (!main) {
    std::printf("FAIL start: no Kestrova window within 10 s\n");
    TerminateProcess(child.process(), 99);
    return 1;
  }
  // A message box within a second of the window also counts as a failure.
  box = e2e::WaitForDialogOf(child.id(), nullptr, nullptr, 1000);
  if (box) {
    std::printf("FAIL start: kestrova.exe shows a message: \"%s\"\n",
                e2e::MessageBoxText(box).c_str());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  } else {
    std::printf("PASS start: the Kestrova window \"%s\" is open and no message was shown\n",
                e2e::WindowText(main).c_str());
  }
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (!child.WaitForExit(20000, &code)) {
    std::printf("FAIL exit: kestrova.exe did not end within 20 s of WM_CLOSE\n");
    TerminateProcess(child.process(), 99);
    return 1;
  }
  std::printf("%s exit: kestrova.exe ended with code %ld\n", code == 0 ? "PASS" : "FAIL",
              static_cast<long>(code));
  return box || code != 0 ? 1 : 0;
}

int InstallThroughDialog(const std::string& exe, const std::string& home) {
  ProcessHandles child;
  if (!child.Start(exe)) {
    std::printf("FAIL dialog: CreateProcess %s failed (%lu)\n", exe.c_str(), GetLastError());
    return 1;
  }
  HWND dialog = e2e::WaitForDialogOf(child.id(), "Kestrova Setup");
  if (!dialog) {
    std::printf("FAIL dialog: no \"Kestrova Setup\" dialog\n");
    TerminateProcess(child.process(), 99);
    return 1;
  }
  HWND field = GetDlgItem(dialog, 101);
  std::printf("PROPOSED %s\n", e2e::WindowText(field).c_str());
  SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(home.c_str()));
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  // The result message: another "Kestrova Setup" dialog of the process.
  HWND box = e2e::WaitForDialogOf(child.id(), "Kestrova Setup", dialog);
  if (!box) {
    std::printf("FAIL dialog: no message after Install\n");
    TerminateProcess(child.process(), 99);
    return 1;
  }
  std::string message = e2e::MessageBoxText(box);
  std::printf("MESSAGE %s\n", message.c_str());
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  DWORD code = 0;
  if (!child.WaitForExit(5000, &code)) {
    // A refused folder leaves the dialog open for another try: cancel it.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    if (!child.WaitForExit(10000, &code)) {
      TerminateProcess(child.process(), 99);
      code = 99;
    }
  }
  std::printf("EXIT %ld\n", static_cast<long>(code));
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "start-kestrova" && argc == 3) return StartKestrova(argv[2]);
  if (command == "install-dialog" && argc == 4) return InstallThroughDialog(argv[2], argv[3]);
  std::fprintf(stderr, "usage: release_driver start-kestrova EXE | install-dialog EXE HOME\n");
  return 100;
}
