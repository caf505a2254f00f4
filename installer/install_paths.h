// The installer's decisions about paths, kept apart from the Win32 calls so
// that they can be tested anywhere: how a typed home directory is cleaned
// up and checked, and where the locator file lives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace install {

constexpr char kDefaultHomeDirectory[] = "C:\\kestr";
constexpr char kLocatorFileName[] = "KESTROVA.INI";
constexpr char kLocatorSection[] = "Kestrova";
constexpr char kLocatorKey[] = "homedir";

// Every file that install.exe copies from its own folder into the home
// folder, in the order it replaces them, and all that uninstalling removes
// there. The programs come first: they are what a running Kestrova or kfind
// holds, so an upgrade refused for a file in use is refused before any other
// file has changed. A file added to the release is one more line here.
constexpr const char* kInstalledFiles[] = {
    "kestrova.exe",
    "kfind.exe",
    "onehelp.hlp",
    "onehelp.html",
};

// The name an installed file is copied to before it replaces the old one.
constexpr char kFreshCopySuffix[] = ".new";

// Windows paths hold at most 259 characters and the terminating NUL.
constexpr size_t kMaxPathLength = 259;

// The longest name Kestrova itself forms in its home directory
// ("\compfile.dat" and its kin).
constexpr size_t kLongestProgramFileName = 13;

// The longest name the installer writes there: "\" + an installed file's
// name + the fresh copy's suffix.
constexpr size_t LongestInstalledFileName() {
  size_t longest = kLongestProgramFileName;
  for (const char* name : kInstalledFiles) {
    size_t length = 1 + std::char_traits<char>::length(name) + sizeof kFreshCopySuffix - 1;
    if (length > longest) longest = length;
  }
  return longest;
}

// Home + every name that Kestrova or the installer forms in it must fit.
constexpr size_t kMaxHomeDirectoryLength = kMaxPathLength - LongestInstalledFileName();

enum class HomeDirectoryProblem {
  kNone,
  kEmpty,
  kNotAbsolute,   // not "X:\..." nor "\\server\share\..."
  kBadCharacter,  // one of < > " | ? * or a control character
  kTooLong,       // longer than kMaxHomeDirectoryLength
};

// Trims blanks, turns '/' into '\', folds repeated separators (keeping a
// leading "\\" of a network path) and drops trailing backslashes, but a
// drive root stays a root: "C:\" (and "C:", which Kestrova would read as
// the root too) gives "C:\", never "C:", which names the current directory
// of drive C.
std::string NormalizeHomeDirectory(const std::string& typed);

// Checks a normalized home directory.
HomeDirectoryProblem CheckHomeDirectory(const std::string& home);

// The message a user sees for a problem (empty for kNone).
std::string DescribeProblem(HomeDirectoryProblem problem);

// directory + "\" + name, with one backslash also when the directory is a
// drive root ("C:\").
std::string JoinPath(const std::string& directory, const std::string& name);

// The folder that holds `path`: "C:\release\install.exe" gives
// "C:\release", "C:\install.exe" gives the root "C:\"; "" when `path` names
// no folder.
std::string ParentDirectory(const std::string& path);

// Windows directory + "\KESTROVA.INI", with one backslash also when the
// Windows directory is a drive root ("C:\").
std::string LocatorPath(const std::string& windowsDirectory);

// What uninstalling removes from `home`, in this order: each installed file
// and then the fresh copy that an interrupted install may have left beside
// it. Nothing else: the history (compfile.*, KESTR.INI, the scratch files)
// and every file of the user's stay.
std::vector<std::string> FilesToUninstall(const std::string& home);

// Every directory from the top down that must exist for `home` to exist:
// "C:\a\b" gives "C:\a" and "C:\a\b"; a network path starts below its share.
std::vector<std::string> DirectoriesToCreate(const std::string& home);

}  // namespace install
