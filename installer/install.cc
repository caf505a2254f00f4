// install.exe: sets Kestrova up in its home directory. It creates the
// directory, copies kestrova.exe and onehelp.hlp there from its own folder,
// and then writes the locator file KESTROVA.INI in the Windows directory.
// The locator comes last, so a failure never leaves a locator that names a
// directory without the program. Files of an existing history (compfile.*,
// KESTR.INI and the scratch files) are never opened.
//
//   install.exe              the dialog
//   install.exe /S [HOME]    no dialog; exit code 0 when installed
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "install_ids.h"
#include "install_paths.h"

namespace {

constexpr char kCaption[] = "Kestrova Setup";
constexpr const char* kProgramFiles[] = {"onehelp.hlp", "kfind.exe", "kestrova.exe"};  // the program last

// Exit codes of the unattended mode.
enum ExitCode {
  kInstalled = 0,
  kBadHomeDirectory = 1,
  kFilesMissing = 2,
  kCannotCreateDirectory = 3,
  kCannotCopy = 4,
  kCannotWriteLocator = 5,
  kCancelled = 6,
  kBadArguments = 7,
};

struct Outcome {
  ExitCode code;
  std::string message;
};

Outcome Done() { return {kInstalled, ""}; }

std::string SystemErrorText(DWORD error) {
  char buffer[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == '.')) {
    buffer[--length] = '\0';
  }
  return length > 0 ? std::string(buffer) : "system error " + std::to_string(error);
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 2] = {};
  DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return length > 0 && length < sizeof buffer ? std::string(buffer) : path;
}

// The folder that holds install.exe, where the release puts the program.
std::string InstallerDirectory() {
  char buffer[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return ".";
  std::string path(buffer, length);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string LocatorFile() {
  char windows[MAX_PATH + 1] = {};
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length == 0 || length > MAX_PATH) return "";
  return install::LocatorPath(windows);
}

// What the dialog proposes: the directory of an earlier installation, else
// the default one.
std::string ProposedHomeDirectory() {
  std::string locator = LocatorFile();
  char home[MAX_PATH + 1] = {};
  if (!locator.empty()) {
    GetPrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, "", home, sizeof home, locator.c_str());
  }
  return home[0] ? std::string(home) : std::string(install::kDefaultHomeDirectory);
}

Outcome CheckProgramFiles(const std::string& sourceDirectory) {
  for (const char* name : kProgramFiles) {
    if (!IsFile(sourceDirectory + "\\" + name)) {
      return {kFilesMissing, std::string(name) + " was not found beside install.exe (in " + sourceDirectory +
                                 "). Run install.exe from the folder of the unpacked release."};
    }
  }
  return Done();
}

Outcome CreateHomeDirectory(const std::string& home) {
  for (const std::string& directory : install::DirectoriesToCreate(home)) {
    if (IsDirectory(directory)) continue;
    if (!CreateDirectoryA(directory.c_str(), nullptr) && !IsDirectory(directory)) {
      return {kCannotCreateDirectory,
              "The folder " + directory + " could not be created: " + SystemErrorText(GetLastError()) + "."};
    }
  }
  if (!IsDirectory(home)) return {kCannotCreateDirectory, home + " is not a folder."};
  return Done();
}

// Copies to a new name first and then replaces the old file, so that a
// failed copy never leaves a truncated program behind.
Outcome CopyProgramFile(const std::string& from, const std::string& to) {
  if (lstrcmpiA(FullPath(from).c_str(), FullPath(to).c_str()) == 0) return Done();  // installing in place
  const std::string fresh = to + ".new";
  if (!CopyFileA(from.c_str(), fresh.c_str(), FALSE)) {
    DWORD error = GetLastError();
    DeleteFileA(fresh.c_str());
    return {kCannotCopy, "Copying " + from + " to " + to + " failed: " + SystemErrorText(error) + "."};
  }
  if (!MoveFileExA(fresh.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    DWORD error = GetLastError();
    DeleteFileA(fresh.c_str());
    return {kCannotCopy, "Replacing " + to + " failed: " + SystemErrorText(error) +
                             ". If Kestrova is running, close it and run install.exe again."};
  }
  return Done();
}

Outcome WriteLocator(const std::string& home) {
  const std::string locator = LocatorFile();
  if (locator.empty()) return {kCannotWriteLocator, "The Windows folder could not be found."};
  if (!WritePrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, home.c_str(), locator.c_str())) {
    return {kCannotWriteLocator,
            "Writing " + locator + " failed: " + SystemErrorText(GetLastError()) + ". Kestrova is copied to " + home +
                " but will not find it; run install.exe again with the rights to write to the Windows folder."};
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, locator.c_str());  // flush a cached profile
  char stored[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, "", stored, sizeof stored, locator.c_str());
  if (home != stored) return {kCannotWriteLocator, locator + " does not hold the new home folder after writing it."};
  return Done();
}

Outcome Install(const std::string& typed, std::string* home) {
  *home = install::NormalizeHomeDirectory(typed);
  install::HomeDirectoryProblem problem = install::CheckHomeDirectory(*home);
  if (problem != install::HomeDirectoryProblem::kNone) {
    return {kBadHomeDirectory, install::DescribeProblem(problem)};
  }
  const std::string source = InstallerDirectory();
  Outcome outcome = CheckProgramFiles(source);
  if (outcome.code == kInstalled) outcome = CreateHomeDirectory(*home);
  for (const char* name : kProgramFiles) {
    if (outcome.code == kInstalled) outcome = CopyProgramFile(source + "\\" + name, *home + "\\" + name);
  }
  if (outcome.code == kInstalled) outcome = WriteLocator(*home);
  return outcome;
}

std::string SuccessText(const std::string& home) {
  return "Kestrova is installed in " + home + ".\n\nStart it with kestrova.exe in that folder.";
}

// Unattended mode: no window at all; the message goes to the standard error
// handle when the caller gave one.
int InstallQuietly(const std::string& typed) {
  std::string home;
  Outcome outcome = Install(typed, &home);
  std::string text = (outcome.code == kInstalled ? SuccessText(home) : outcome.message) + "\r\n";
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  return outcome.code;
}

void OnInstallPressed(HWND dialog) {
  char typed[1024] = {};
  GetDlgItemTextA(dialog, IDC_HOME_DIRECTORY, typed, sizeof typed);
  std::string home;
  Outcome outcome = Install(typed, &home);
  if (outcome.code != kInstalled) {
    MessageBoxA(dialog, outcome.message.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, IDC_HOME_DIRECTORY));
    return;
  }
  MessageBoxA(dialog, SuccessText(home).c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
  EndDialog(dialog, kInstalled);
}

INT_PTR CALLBACK InstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageA(dialog, IDC_HOME_DIRECTORY, EM_LIMITTEXT, 1000, 0);
      SetDlgItemTextA(dialog, IDC_HOME_DIRECTORY, ProposedHomeDirectory().c_str());
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnInstallPressed(dialog);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, kCancelled);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

bool IsQuietSwitch(const char* argument) {
  return lstrcmpiA(argument, "/S") == 0 || lstrcmpiA(argument, "-S") == 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc >= 2 && IsQuietSwitch(__argv[1])) {
    if (__argc > 3) return kBadArguments;
    return InstallQuietly(__argc == 3 ? __argv[2] : ProposedHomeDirectory());
  }
  if (__argc >= 2) {
    MessageBoxA(nullptr, "Usage: install.exe, or install.exe /S [home folder] to install without questions.",
                kCaption, MB_OK | MB_ICONINFORMATION);
    return kBadArguments;
  }
  return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INSTALL), nullptr, InstallDlgProc, 0));
}
