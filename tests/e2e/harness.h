// The end-to-end test harness: drives the real kestrova.exe as a user would,
// from a second Win32 program (the test executable) under Wine.
//
// Layout (run_e2e.sh prepares it in the prefix's drive C:): the test
// executable, kestrova.exe and the fake winhlp32.exe sit side by side in the
// run folder; artifacts (screenshots) go to <run folder>\artifacts, which the
// script copies out; each test gets its own home directory under
// <run folder>\homes, named after the test.
//
// Every wait has a time-out, so a test fails instead of hanging.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/window_helpers.h"
#include "tests/support/test_support.h"

namespace e2e {

// ---- Folders and files ----

// The folder of the test executable, without a trailing backslash.
std::string RunFolder();
std::string ProgramPath();      // RunFolder() + "\kestrova.exe"
std::string ArtifactsFolder();  // RunFolder() + "\artifacts", created on demand

bool MakeDirectories(const std::string& path);
// Removes a folder and everything in it; true when it is gone.
bool RemoveTree(const std::string& path);
bool FileExists(const std::string& path);  // a file, not a folder
bool DirectoryExists(const std::string& path);
// Whole files are read and written with testsupport::ReadBytes and WriteBytes.

// A key of section "Kestrova" of an INI file, parsed from the file itself (no
// cache between reads); `missing` when the file, section or key is absent.
std::string IniValue(const std::string& path, const char* key,
                     const std::string& missing = "<missing>");

// The locator file: Windows directory + "\KESTROVA.INI".
std::string LocatorPath();
// Writes the locator file with section "Kestrova", key homedir = `home`.
bool WriteLocator(const std::string& home);
void RemoveLocator();

// ---- The program ----

// One run of kestrova.exe. The destructor ends a run still going (WM_CLOSE,
// then termination), so a failed test never leaves it behind.
class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts kestrova.exe from the run folder; false when it cannot start.
  bool Start();
  bool IsRunning() const;
  DWORD ProcessId() const { return processId_; }
  // The main window once it is visible, or nullptr after the time-out.
  HWND WaitForMainWindow(int timeoutMs = kDefaultTimeoutMs) const;
  // Waits for the process to end; false on time-out. `exitCode` receives its
  // code (-1 reads as 0xFFFFFFFF).
  bool WaitForExit(DWORD* exitCode, int timeoutMs = kDefaultTimeoutMs);
  // Ends the process if it still runs: WM_CLOSE to its windows, then
  // TerminateProcess after a short wait.
  void End();
  HANDLE ProcessHandle() const { return process_; }
  // How many of the process's threads run at `priority` (THREAD_PRIORITY_*);
  // -1 when the threads cannot be read.
  int ThreadsAtPriority(int priority) const;

 private:
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

// Waiting, finding windows, controls, keyboard and mouse: window_helpers.h.

// ---- The screen ----

// Saves the screen rectangle of `window` as artifacts\<test>-<name>.bmp;
// returns the file's path, empty when nothing was saved.
std::string Screenshot(HWND window, const std::string& name);
// A pixel of the screen (GetDC(NULL) + GetPixel), CLR_INVALID when unreadable.
COLORREF ScreenPixel(int x, int y);

// ---- The fake help viewer ----

// One call that reached the help viewer (WinHelpA): the command (HELP_*), the
// help file and, for HELP_KEY, the keyword.
struct HelpCall {
  int command;
  std::string file;
  std::string key;
};
// The calls logged since the last ClearHelpCalls, in order.
std::vector<HelpCall> HelpCalls();
void ClearHelpCalls();

// ---- The fixture ----

// Each test: a fresh home directory named after it (created), the locator
// file naming it, no help calls logged. TearDown ends the program if the test
// left it running and removes the locator file.
class KestrovaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& home() const { return home_; }
  // home() + "\" + name
  std::string HomeFile(const char* name) const;
  // Starts the program and waits for its visible main window; nullptr on failure.
  HWND StartProgram();
  // Chooses Exit (command 4) and waits for the end; the exit code, or
  // 0xDEADBEEF when the program did not end in time.
  DWORD ExitProgram();

  Program program_;
  HWND mainWindow_ = nullptr;

 private:
  std::string home_;
};

// The current test's name, "Suite.Test" made safe for a file name.
std::string CurrentTestName();

}  // namespace e2e
