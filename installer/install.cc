// install.exe: sets Kestrova up in its home directory, or removes it. It
// creates the directory, copies the installed files (kDoneFiles) there
// from its own folder, and then writes the locator file KESTROVA.INI in the
// Windows directory. The locator comes last, so a failure never leaves a
// locator that names a directory without the program. Uninstalling deletes
// those same files and then the locator. Files of an existing history
// (compfile.*, KESTR.INI and the scratch files) are never opened.
//
//   install.exe              the dialog (with Uninstall when installed)
//   install.exe /S [HOME]    no dialog; exit code 0 when installed
//   install.exe /U           asks, then uninstalls
//   install.exe /U /S        uninstalls without asking; exit code 0 when done
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "install_ids.h"
#include "install_paths.h"

namespace {

constexpr char kCaption[] = "Kestrova Setup";

// Exit codes of the unattended mode.
enum ExitCode {
  kDone = 0,
  kBadHomeDirectory = 1,
  kFilesMissing = 2,
  kCannotCreateDirectory = 3,
  kCannotCopy = 4,
  kCannotWriteLocator = 5,
  kCancelled = 6,
  kBadArguments = 7,
  kCannotRemove = 8,
  kNotInstalled = 9,
};

struct Outcome {
  ExitCode code;
  std::string message;
};

Outcome Done() { return {kDone, ""}; }

std::string SystemErrorText(DWORD error) {
  char buffer[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 &&
         (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == '.')) {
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

// The home directory that the locator names, or "" when nothing is installed.
std::string InstalledHomeDirectory() {
  std::string locator = LocatorFile();
  char home[MAX_PATH + 1] = {};
  if (!locator.empty()) {
    GetPrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, "", home, sizeof home,
                             locator.c_str());
  }
  return home;
}

// What the dialog proposes: the directory of an earlier installation, else
// the default one.
std::string ProposedHomeDirectory() {
  std::string home = InstalledHomeDirectory();
  return home.empty() ? std::string(install::kDefaultHomeDirectory) : home;
}

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiA(FullPath(a).c_str(), FullPath(b).c_str()) == 0;
}

// "a, b and c"
std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string InstalledFileNames() {
  return JoinedNames(std::vector<std::string>(std::begin(install::kInstalledFiles),
                                              std::end(install::kInstalledFiles)));
}

Outcome CheckProgramFiles(const std::string& sourceDirectory) {
  for (const char* name : install::kInstalledFiles) {
    if (!IsFile(sourceDirectory + "\\" + name)) {
      return {kFilesMissing, std::string(name) + " was not found beside install.exe (in " +
                                 sourceDirectory +
                                 "). Run install.exe from the folder of the unpacked release."};
    }
  }
  return Done();
}

Outcome CreateHomeDirectory(const std::string& home) {
  for (const std::string& directory : install::DirectoriesToCreate(home)) {
    if (IsDirectory(directory)) continue;
    if (!CreateDirectoryA(directory.c_str(), nullptr) && !IsDirectory(directory)) {
      return {kCannotCreateDirectory, "The folder " + directory + " could not be created: " +
                                          SystemErrorText(GetLastError()) + "."};
    }
  }
  if (!IsDirectory(home)) return {kCannotCreateDirectory, home + " is not a folder."};
  return Done();
}

// Copies to a new name first and then replaces the old file, so that a
// failed copy never leaves a truncated program behind.
Outcome CopyProgramFile(const std::string& from, const std::string& to) {
  if (SamePath(from, to)) return Done();  // installing in place
  const std::string fresh = to + install::kFreshCopySuffix;
  if (!CopyFileA(from.c_str(), fresh.c_str(), FALSE)) {
    DWORD error = GetLastError();
    DeleteFileA(fresh.c_str());
    return {kCannotCopy,
            "Copying " + from + " to " + to + " failed: " + SystemErrorText(error) + "."};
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
  if (!WritePrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, home.c_str(),
                                  locator.c_str())) {
    return {kCannotWriteLocator, "Writing " + locator +
                                     " failed: " + SystemErrorText(GetLastError()) +
                                     ". Kestrova is copied to " + home +
                                     " but will not find it; run install.exe again with the rights "
                                     "to write to the Windows folder."};
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, locator.c_str());  // flush a cached profile
  char stored[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, "", stored,
                           sizeof stored, locator.c_str());
  if (home != stored)
    return {kCannotWriteLocator, locator + " does not hold the new home folder after writing it."};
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
  if (outcome.code == kDone) outcome = CreateHomeDirectory(*home);
  for (const char* name : install::kInstalledFiles) {
    if (outcome.code == kDone) outcome = CopyProgramFile(source + "\\" + name, *home + "\\" + name);
  }
  if (outcome.code == kDone) outcome = WriteLocator(*home);
  return outcome;
}

std::string SuccessText(const std::string& home) {
  return "Kestrova is installed in " + home + ".\n\nStart it with kestrova.exe in that folder.";
}

// Deletes the installed files from the home folder that the locator names,
// and then the locator. A file that cannot be deleted keeps the locator, so
// that the program left behind still finds its history and a second
// uninstall knows where to finish.
Outcome Uninstall() {
  const std::string stored = InstalledHomeDirectory();
  const std::string locator = LocatorFile();
  if (stored.empty()) {
    return {kNotInstalled,
            "Kestrova is not installed: no KESTROVA.INI in the Windows folder names its folder."};
  }
  // A locator edited by hand could name a relative path, which would
  // delete files wherever install.exe happens to run.
  const std::string home = install::NormalizeHomeDirectory(stored);
  if (install::CheckHomeDirectory(home) != install::HomeDirectoryProblem::kNone) {
    return {kBadHomeDirectory, locator + " names \"" + stored +
                                   "\", which is not a usable folder: " +
                                   install::DescribeProblem(install::CheckHomeDirectory(home)) +
                                   " Nothing is removed."};
  }
  std::string kept;
  std::string failures;
  if (SamePath(home, InstallerDirectory())) {
    kept = "\n\nThe files in " + home +
           " stay: install.exe runs from there, so they are the release itself.";
  } else {
    for (const std::string& file : install::FilesToUninstall(home)) {
      if (!IsFile(file) || DeleteFileA(file.c_str())) continue;
      const DWORD error = GetLastError();
      if (IsFile(file)) failures += "\n" + file + ": " + SystemErrorText(error) + ".";
    }
  }
  if (!failures.empty()) {
    return {kCannotRemove,
            "Kestrova is not removed completely. These files could not be removed:\n" + failures +
                "\n\nClose Kestrova and any program that uses them, then uninstall again. Until "
                "then KESTROVA.INI still names " +
                home + ", and your history stays there."};
  }
  if (!DeleteFileA(locator.c_str())) {
    const DWORD error = GetLastError();
    if (IsFile(locator)) {
      return {kCannotRemove, "The program is removed from " + home + ", but " + locator +
                                 " could not be removed: " + SystemErrorText(error) + "."};
    }
  }
  return {kDone, "Kestrova is removed from " + home + "." + kept + "\n\nYour history stays in " +
                     home + ". To use it again, run install.exe and install into that folder."};
}

std::string UninstallQuestion(const std::string& home) {
  return "Remove Kestrova from " + home + "?\n\nSetup deletes " + InstalledFileNames() +
         " there, and KESTROVA.INI in the Windows folder. Your history (the compfile files and "
         "KESTR.INI) stays in " +
         home + ".";
}

// Unattended mode: no window at all; the message goes to the standard error
// handle when the caller gave one.
int Report(const Outcome& outcome, const std::string& success) {
  std::string text =
      (outcome.code == kDone && !success.empty() ? success : outcome.message) + "\r\n";
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  return outcome.code;
}

int InstallQuietly(const std::string& typed) {
  std::string home;
  Outcome outcome = Install(typed, &home);
  return Report(outcome, SuccessText(home));
}

// Asks first (owned by the dialog, or by no window for /U), then removes and
// shows what happened. Returns kCancelled when the user says no.
int UninstallAfterAsking(HWND owner) {
  const std::string home = InstalledHomeDirectory();
  if (home.empty()) {
    Outcome outcome = Uninstall();
    MessageBoxA(owner, outcome.message.c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
    return outcome.code;
  }
  if (MessageBoxA(owner, UninstallQuestion(home).c_str(), kCaption,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return kCancelled;
  }
  Outcome outcome = Uninstall();
  MessageBoxA(owner, outcome.message.c_str(), kCaption,
              MB_OK | (outcome.code == kDone ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
  return outcome.code;
}

void OnInstallPressed(HWND dialog) {
  char typed[1024] = {};
  GetDlgItemTextA(dialog, IDC_HOME_DIRECTORY, typed, sizeof typed);
  std::string home;
  Outcome outcome = Install(typed, &home);
  if (outcome.code != kDone) {
    MessageBoxA(dialog, outcome.message.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, IDC_HOME_DIRECTORY));
    return;
  }
  MessageBoxA(dialog, SuccessText(home).c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
  EndDialog(dialog, kDone);
}

// Uninstall removes what the locator names, whatever the field holds; a
// failure leaves the dialog open for another try.
void OnUninstallPressed(HWND dialog) {
  int result = UninstallAfterAsking(dialog);
  if (result == kDone) EndDialog(dialog, kDone);
}

void OnInitDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_HOME_DIRECTORY, EM_LIMITTEXT, 1000, 0);
  SetDlgItemTextA(dialog, IDC_HOME_DIRECTORY, ProposedHomeDirectory().c_str());
  ShowWindow(GetDlgItem(dialog, IDC_UNINSTALL),
             InstalledHomeDirectory().empty() ? SW_HIDE : SW_SHOW);
}

INT_PTR CALLBACK InstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: OnInstallPressed(dialog); return TRUE;
        case IDC_UNINSTALL: OnUninstallPressed(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, kCancelled); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

bool IsSwitch(const char* argument, char letter) {
  return (argument[0] == '/' || argument[0] == '-') &&
         (argument[1] == letter || argument[1] == letter - 'A' + 'a') && argument[2] == '\0';
}

struct Arguments {
  bool quiet = false;
  bool uninstall = false;
  bool hasHome = false;
  std::string home;
  bool valid = true;
};

// "/S [HOME]", "/U" and "/U /S" in either order; anything else is refused.
Arguments ParseArguments(int count, char** values) {
  Arguments arguments;
  for (int i = 1; i < count; ++i) {
    if (IsSwitch(values[i], 'S') && !arguments.quiet) {
      arguments.quiet = true;
    } else if (IsSwitch(values[i], 'U') && !arguments.uninstall) {
      arguments.uninstall = true;
    } else if (!arguments.hasHome) {
      arguments.hasHome = true;
      arguments.home = values[i];
    } else {
      arguments.valid = false;
    }
  }
  if (arguments.hasHome && (!arguments.quiet || arguments.uninstall)) arguments.valid = false;
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const Arguments arguments = ParseArguments(__argc, __argv);
  if (!arguments.valid) {
    if (arguments.quiet) return kBadArguments;
    MessageBoxA(nullptr,
                "Usage: install.exe, or install.exe /S [home folder] to install without questions, "
                "or install.exe "
                "/U to uninstall (/U /S without questions).",
                kCaption, MB_OK | MB_ICONINFORMATION);
    return kBadArguments;
  }
  if (arguments.uninstall)
    return arguments.quiet ? Report(Uninstall(), "") : UninstallAfterAsking(nullptr);
  if (arguments.quiet)
    return InstallQuietly(arguments.hasHome ? arguments.home : ProposedHomeDirectory());
  return static_cast<int>(
      DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INSTALL), nullptr, InstallDlgProc, 0));
}
