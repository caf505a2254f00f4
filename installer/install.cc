// install.exe: sets Kestrova up in its home directory, or removes it. It
// creates the directory, copies the installed files (kInstalledFiles) there
// from its own folder, and then writes the locator file KESTROVA.INI in the
// Windows directory. The locator comes last, so a failure never leaves a
// locator that names a directory without the program, and a failed install
// takes back the folders and files it created. Uninstalling deletes those
// same files and then the locator. Files of an existing history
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

// What GetFileAttributesA says of a path. A failed call that is not "not
// found" says nothing about whether it exists: kUnknown, never kMissing.
enum class PathKind { kMissing, kFile, kDirectory, kUnknown };

struct PathState {
  PathKind kind;
  DWORD attributes;  // valid for kFile and kDirectory
  DWORD error;       // valid for kUnknown
};

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

PathState StateOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return {attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::kDirectory : PathKind::kFile,
            attributes, ERROR_SUCCESS};
  }
  const DWORD error = GetLastError();
  return {IsNotFound(error) ? PathKind::kMissing : PathKind::kUnknown, 0, error};
}

// A file handle that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool IsDirectory(const std::string& path) { return StateOf(path).kind == PathKind::kDirectory; }

bool IsFile(const std::string& path) { return StateOf(path).kind == PathKind::kFile; }

// The attributes SetFileAttributesA can set; the others (compressed,
// encrypted, ...) are the file system's to keep.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_TEMPORARY;

bool SetAttributes(const std::string& path, DWORD attributes) {
  attributes &= kSettableAttributes;
  return SetFileAttributesA(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Read-only files cannot be deleted or replaced (DeleteFileA, MoveFileExA)
// and CopyFileA refuses to overwrite them, so the installer clears the
// attribute on its own files, and only on those, before it changes them.
// Returns false when the attribute stays set.
bool ClearReadOnly(const std::string& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  return SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Removes one of the installer's own files; "" when it is gone (or was never
// there), else why not. A file that stays keeps its attributes; a folder of
// that name is not the installer's and stays too.
std::string RemoveOwnFile(const std::string& path) {
  const PathState state = StateOf(path);
  if (state.kind == PathKind::kMissing || state.kind == PathKind::kDirectory) return "";
  if (state.kind == PathKind::kUnknown) return SystemErrorText(state.error);
  if (!ClearReadOnly(path, state.attributes)) {
    const DWORD error = GetLastError();
    return SystemErrorText(error);
  }
  if (DeleteFileA(path.c_str())) return "";
  const DWORD error = GetLastError();
  if (StateOf(path).kind == PathKind::kMissing) return "";
  SetAttributes(path, state.attributes);
  return SystemErrorText(error);
}

// The full path (GetFullPathNameA), or "" when it cannot be formed.
std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 2] = {};
  DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : "";
}

// The folder that holds install.exe, where the release puts the program;
// "" when Windows does not say.
std::string InstallerDirectory() {
  char buffer[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return "";
  return install::ParentDirectory(FullPath(std::string(buffer, length)));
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

// Which folder of which volume a path names (GetFileInformationByHandle), so
// that one folder reached by two paths, as through a drive letter mapped
// onto it, is known to be one. False, with the error, when Windows does not
// say.
bool FolderIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info, DWORD* error) {
  FileHandle folder(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (folder.valid() && GetFileInformationByHandle(folder.get(), info)) return true;
  *error = GetLastError();
  return false;
}

// Whether two folders are one: the same full path, so that neither the
// working directory nor the spelling decides, or the same folder reached
// another way. `known` is false when that cannot be told (a full path that
// cannot be formed, a folder that is there but cannot be looked at); a
// folder that does not exist is no other one.
bool SameFolder(const std::string& a, const std::string& b, bool* known) {
  const std::string fullA = FullPath(a);
  const std::string fullB = FullPath(b);
  *known = !fullA.empty() && !fullB.empty();
  if (!*known) return false;
  if (lstrcmpiA(fullA.c_str(), fullB.c_str()) == 0) return true;
  BY_HANDLE_FILE_INFORMATION infoA = {};
  BY_HANDLE_FILE_INFORMATION infoB = {};
  DWORD errorA = ERROR_SUCCESS;
  DWORD errorB = ERROR_SUCCESS;
  const bool hasA = FolderIdentity(fullA, &infoA, &errorA);
  const bool hasB = FolderIdentity(fullB, &infoB, &errorB);
  if (!hasA || !hasB) {
    *known = (hasA || IsNotFound(errorA)) && (hasB || IsNotFound(errorB));
    return false;
  }
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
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

// What a failed install has to take back so that the machine is as it was:
// the folders it created and the files it wrote that were not there before.
// Files it replaced stay replaced. Unless committed or taken back
// explicitly, the destructor takes everything back.
class InstallRecord {
 public:
  InstallRecord() = default;
  InstallRecord(const InstallRecord&) = delete;
  InstallRecord& operator=(const InstallRecord&) = delete;
  ~InstallRecord() {
    if (!done_) TakeBack();
  }
  void CreatedDirectory(const std::string& path) { directories_.push_back(path); }
  void CreatedFile(const std::string& path) { files_.push_back(path); }
  // A file written under one name now has another (or, for "", replaced one
  // that was there before, and so stays).
  void Renamed(const std::string& from, const std::string& to) {
    for (auto file = files_.begin(); file != files_.end(); ++file) {
      if (*file != from) continue;
      if (to.empty()) {
        files_.erase(file);
      } else {
        *file = to;
      }
      return;
    }
  }
  void Commit() { done_ = true; }
  // Removes what was created, newest first; returns each path that stays,
  // on a line of its own.
  std::string TakeBack() {
    done_ = true;
    std::string stayed;
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
      if (!RemoveOwnFile(*file).empty()) stayed += "\n" + *file;
    }
    for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
      // Only an empty folder goes: whatever else is in it by now stays.
      if (!RemoveDirectoryA(directory->c_str()) && StateOf(*directory).kind != PathKind::kMissing)
        stayed += "\n" + *directory;
    }
    files_.clear();
    directories_.clear();
    return stayed;
  }

 private:
  std::vector<std::string> directories_;
  std::vector<std::string> files_;
  bool done_ = false;
};

Outcome CheckProgramFiles(const std::string& sourceDirectory) {
  if (sourceDirectory.empty())
    return {kFilesMissing, "The folder of install.exe could not be found."};
  for (const char* name : install::kInstalledFiles) {
    if (!IsFile(install::JoinPath(sourceDirectory, name))) {
      return {kFilesMissing, std::string(name) + " was not found beside install.exe (in " +
                                 sourceDirectory +
                                 "). Run install.exe from the folder of the unpacked release."};
    }
  }
  return Done();
}

Outcome CreateHomeDirectory(const std::string& home, InstallRecord* record) {
  for (const std::string& directory : install::DirectoriesToCreate(home)) {
    if (IsDirectory(directory)) continue;
    if (CreateDirectoryA(directory.c_str(), nullptr)) {
      record->CreatedDirectory(directory);
      continue;
    }
    const DWORD error = GetLastError();
    if (!IsDirectory(directory)) {
      return {kCannotCreateDirectory,
              "The folder " + directory + " could not be created: " + SystemErrorText(error) + "."};
    }
  }
  if (!IsDirectory(home)) return {kCannotCreateDirectory, home + " is not a folder."};
  return Done();
}

std::string FreshCopyOf(const std::string& installed) {
  return installed + install::kFreshCopySuffix;
}

// Copies a file of the release beside its installed name, writable and on
// the disk before anything is renamed onto it, so that no failure leaves a
// truncated or read-only program behind.
Outcome CopyFreshFile(const std::string& from, const std::string& to, InstallRecord* record) {
  const std::string fresh = FreshCopyOf(to);
  const std::string leftover = RemoveOwnFile(fresh);
  if (!leftover.empty())
    return {kCannotCopy, "The old copy " + fresh + " could not be removed: " + leftover + "."};
  record->CreatedFile(fresh);  // also a part left by a copy that fails
  const std::string failed = "Copying " + from + " to " + to + " failed: ";
  if (!CopyFileA(from.c_str(), fresh.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    return {kCannotCopy, failed + SystemErrorText(error) + "."};
  }
  const PathState copied = StateOf(fresh);
  if (copied.kind != PathKind::kFile) {
    return {kCannotCopy, failed + SystemErrorText(copied.error) + "."};
  }
  if (!ClearReadOnly(fresh, copied.attributes)) {
    const DWORD error = GetLastError();
    return {kCannotCopy, failed + SystemErrorText(error) + "."};
  }
  // Shared with all, so that a scanner that looks at the new file does not
  // fail the install.
  FileHandle written(CreateFileA(fresh.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!written.valid() || !FlushFileBuffers(written.get())) {
    const DWORD error = GetLastError();
    return {kCannotCopy, failed + SystemErrorText(error) + "."};
  }
  return Done();
}

// Puts the fresh copy in the installed file's place: a rename in one folder,
// never a copy, so the old file stays whole until the new one is complete.
Outcome ReplaceWithFreshFile(const std::string& to, InstallRecord* record) {
  const std::string fresh = FreshCopyOf(to);
  const PathState old = StateOf(to);
  const char* advice = ". If Kestrova is running, close it and run install.exe again.";
  if (old.kind == PathKind::kUnknown)
    return {kCannotCopy, "Replacing " + to + " failed: " + SystemErrorText(old.error) + advice};
  if (old.kind == PathKind::kDirectory)
    return {kCannotCopy, to + " is a folder, so Kestrova cannot be installed there."};
  if (old.kind == PathKind::kMissing) {
    if (!MoveFileExA(fresh.c_str(), to.c_str(), 0)) {
      const DWORD error = GetLastError();
      return {kCannotCopy, "Creating " + to + " failed: " + SystemErrorText(error) + "."};
    }
    record->Renamed(fresh, to);
    return Done();
  }
  if (!ClearReadOnly(to, old.attributes) ||
      !MoveFileExA(fresh.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    if (IsFile(to)) SetAttributes(to, old.attributes);
    return {kCannotCopy, "Replacing " + to + " failed: " + SystemErrorText(error) + advice};
  }
  record->Renamed(fresh, "");
  return Done();
}

// Copies every file first and renames them into place only once all are
// copied: a failed copy (a full disk, an unreadable release) then changes
// nothing that the record cannot take back.
Outcome CopyProgramFiles(const std::string& source, const std::string& home,
                         InstallRecord* record) {
  bool known = false;
  const bool inPlace = SameFolder(source, home, &known);
  if (!known) {
    return {kCannotCopy, "The full path of " + home + " or " + source + " could not be formed."};
  }
  if (inPlace) return Done();  // the release's own files are the installed ones
  for (const char* name : install::kInstalledFiles) {
    Outcome outcome =
        CopyFreshFile(install::JoinPath(source, name), install::JoinPath(home, name), record);
    if (outcome.code != kDone) return outcome;
  }
  for (const char* name : install::kInstalledFiles) {
    Outcome outcome = ReplaceWithFreshFile(install::JoinPath(home, name), record);
    if (outcome.code != kDone) return outcome;
  }
  return Done();
}

// The locator as it was before this install, to be put back if writing it
// fails half-way.
struct LocatorBefore {
  bool existed = false;
  std::string home;
};

void RestoreLocator(const std::string& locator, const LocatorBefore& before) {
  if (!before.existed) {
    RemoveOwnFile(locator);
  } else {
    WritePrivateProfileStringA(install::kLocatorSection, install::kLocatorKey,
                               before.home.empty() ? nullptr : before.home.c_str(),
                               locator.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, locator.c_str());
  }
}

Outcome WriteLocator(const std::string& home) {
  const std::string locator = LocatorFile();
  if (locator.empty()) return {kCannotWriteLocator, "The Windows folder could not be found."};
  const PathState state = StateOf(locator);
  const std::string failed = "Writing " + locator + " failed: ";
  const std::string nothing =
      ". Run install.exe again with the rights to write to the Windows folder.";
  if (state.kind == PathKind::kUnknown)
    return {kCannotWriteLocator, failed + SystemErrorText(state.error) + nothing};
  if (state.kind == PathKind::kDirectory)
    return {kCannotWriteLocator, locator + " is a folder." + nothing.substr(1)};
  const LocatorBefore before = {state.kind == PathKind::kFile, InstalledHomeDirectory()};
  if (before.existed && !ClearReadOnly(locator, state.attributes)) {
    const DWORD error = GetLastError();
    return {kCannotWriteLocator, failed + SystemErrorText(error) + nothing};
  }
  if (!WritePrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, home.c_str(),
                                  locator.c_str())) {
    const DWORD error = GetLastError();
    RestoreLocator(locator, before);
    return {kCannotWriteLocator, failed + SystemErrorText(error) + nothing};
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, locator.c_str());  // flush a cached profile
  char stored[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(install::kLocatorSection, install::kLocatorKey, "", stored,
                           sizeof stored, locator.c_str());
  if (home != stored) {
    RestoreLocator(locator, before);
    return {kCannotWriteLocator,
            locator + " does not hold the new home folder after writing it" + nothing};
  }
  return Done();
}

// The typed folder as the locator will name it: cleaned up, checked, and
// made a full path (no ".." or trailing dots for Kestrova to meet).
Outcome ChooseHomeDirectory(const std::string& typed, std::string* home) {
  *home = install::NormalizeHomeDirectory(typed);
  install::HomeDirectoryProblem problem = install::CheckHomeDirectory(*home);
  if (problem == install::HomeDirectoryProblem::kNone) {
    const std::string full = FullPath(*home);
    if (full.empty()) {
      return {kBadHomeDirectory, "The full path of " + *home + " could not be formed."};
    }
    *home = install::NormalizeHomeDirectory(full);
    problem = install::CheckHomeDirectory(*home);
  }
  if (problem != install::HomeDirectoryProblem::kNone)
    return {kBadHomeDirectory, install::DescribeProblem(problem)};
  return Done();
}

Outcome Install(const std::string& typed, std::string* home) {
  Outcome outcome = ChooseHomeDirectory(typed, home);
  if (outcome.code != kDone) return outcome;
  const std::string source = InstallerDirectory();
  outcome = CheckProgramFiles(source);
  if (outcome.code != kDone) return outcome;
  InstallRecord record;
  outcome = CreateHomeDirectory(*home, &record);
  if (outcome.code == kDone) outcome = CopyProgramFiles(source, *home, &record);
  if (outcome.code == kDone) outcome = WriteLocator(*home);
  if (outcome.code == kDone) {
    record.Commit();
    return outcome;
  }
  const std::string stayed = record.TakeBack();
  if (!stayed.empty())
    outcome.message += "\n\nSetup could not remove what it had created:" + stayed;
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
  bool known = false;
  const bool inPlace = SameFolder(home, InstallerDirectory(), &known);
  if (!known) {
    return {kCannotRemove, "Whether " + home +
                               " is the folder of install.exe could not be told. Nothing is "
                               "removed."};
  }
  std::string kept;
  std::string failures;
  if (inPlace) {
    kept = "\n\nThe files in " + home +
           " stay: install.exe runs from there, so they are the release itself.";
  } else {
    for (const std::string& file : install::FilesToUninstall(home)) {
      const std::string problem = RemoveOwnFile(file);
      if (!problem.empty()) failures += "\n" + file + ": " + problem + ".";
    }
  }
  if (!failures.empty()) {
    return {kCannotRemove,
            "Kestrova is not removed completely. These files could not be removed:\n" + failures +
                "\n\nClose Kestrova and any program that uses them, then uninstall again. Until "
                "then KESTROVA.INI still names " +
                home + ", and your history stays there."};
  }
  const std::string problem = RemoveOwnFile(locator);
  if (!problem.empty()) {
    return {kCannotRemove, "The program is removed from " + home + ", but " + locator +
                               " could not be removed: " + problem + "."};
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
