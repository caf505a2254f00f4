// The installer's decisions about paths, kept apart from the Win32 calls so
// that they can be tested anywhere: how a typed home directory is cleaned
// up and checked, and where the locator file lives.
#pragma once

#include <string>
#include <vector>

namespace install {

// The longest file name Kestrova forms in its home directory
// ("\compfile.dat" and its kin); home + name must fit a 259-character path.
constexpr size_t kLongestHomeFileName = 13;
constexpr size_t kMaxPathLength = 259;
constexpr size_t kMaxHomeDirectoryLength = kMaxPathLength - kLongestHomeFileName;

constexpr char kDefaultHomeDirectory[] = "C:\\kestr";
constexpr char kLocatorFileName[] = "KESTROVA.INI";
constexpr char kLocatorSection[] = "Kestrova";
constexpr char kLocatorKey[] = "homedir";

// Every file that install.exe copies from its own folder into the home
// folder, in the order it copies them, and all that uninstalling removes
// there. The program comes last, so a home folder that has kestrova.exe also
// has its help. A file added to the release is one more line here.
constexpr const char* kInstalledFiles[] = {
    "onehelp.hlp",
    "onehelp.html",
    "kfind.exe",
    "kestrova.exe",
};

// The name an installed file is copied to before it replaces the old one.
constexpr char kFreshCopySuffix[] = ".new";

enum class HomeDirectoryProblem {
  kNone,
  kEmpty,
  kNotAbsolute,   // not "X:\..." nor "\\server\share\..."
  kBadCharacter,  // one of < > " | ? * or a control character
  kTooLong,
};

// Trims blanks, turns '/' into '\', folds repeated separators (keeping a
// leading "\\" of a network path) and drops trailing backslashes, so "C:\"
// becomes "C:" and Kestrova's home + "\file" stays a single-backslash path.
std::string NormalizeHomeDirectory(const std::string& typed);

// Checks a normalized home directory.
HomeDirectoryProblem CheckHomeDirectory(const std::string& home);

// The message a user sees for a problem (empty for kNone).
std::string DescribeProblem(HomeDirectoryProblem problem);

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
