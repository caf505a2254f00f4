// Path rules of the installer; see install_paths.h.
#include "install_paths.h"

#include <cctype>

namespace install {
namespace {

// Turns typed text into a backslash path, judges it, and derives the names and lists that
// installing and uninstalling work from, by string handling alone without touching the disk.
// CheckHomeDirectory and DirectoriesToCreate split at backslashes and do not look for '/', so
// typed text must go through NormalizeHomeDirectory first. No state is kept between calls.
bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool IsNetworkPath(const std::string& path) {
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

bool IsDriveRoot(const std::string& path) {
  return path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

// Length of the part that must already exist: "C:\" or "\\server\share".
size_t RootLength(const std::string& path) {
  if (IsNetworkPath(path)) {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path.size() : share;
  }
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
  return 0;
}

}  // namespace

std::string NormalizeHomeDirectory(const std::string& typed) {
  size_t begin = 0;
  size_t end = typed.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(typed[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(typed[end - 1]))) --end;
  std::string path;
  for (size_t i = begin; i < end; ++i) {
    char c = typed[i] == '/' ? '\\' : typed[i];
    bool keepsNetworkPrefix = path.size() == 1 && i == begin + 1;
    if (c == '\\' && !path.empty() && path.back() == '\\' && !keepsNetworkPrefix) continue;
    path += c;
  }
  while (path.size() > 2 && path.back() == '\\' && !IsDriveRoot(path)) path.pop_back();
  if (path.size() == 2 && IsDriveLetter(path[0]) && path[1] == ':') path += '\\';
  return path;
}

HomeDirectoryProblem CheckHomeDirectory(const std::string& home) {
  if (home.empty()) return HomeDirectoryProblem::kEmpty;
  bool drivePath = home.size() >= 3 && IsDriveLetter(home[0]) && home[1] == ':' && home[2] == '\\';
  size_t serverEnd = IsNetworkPath(home) ? home.find('\\', 2) : std::string::npos;
  // "\\.\" and "\\?\" name devices and raw paths, not a server.
  bool deviceName = serverEnd == 3 && (home[2] == '.' || home[2] == '?');
  bool networkPath =
      serverEnd != std::string::npos && serverEnd > 2 && serverEnd + 1 < home.size() && !deviceName;
  if (!drivePath && !networkPath) return HomeDirectoryProblem::kNotAbsolute;
  for (size_t i = 0; i < home.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(home[i]);
    if (c < 0x20 || std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos ||
        (c == ':' && i != 1)) {
      return HomeDirectoryProblem::kBadCharacter;
    }
  }
  if (home.size() > kMaxHomeDirectoryLength) return HomeDirectoryProblem::kTooLong;
  return HomeDirectoryProblem::kNone;
}

std::string DescribeProblem(HomeDirectoryProblem problem) {
  switch (problem) {
    case HomeDirectoryProblem::kNone: return "";
    case HomeDirectoryProblem::kEmpty:
      return "Please type the folder for Kestrova, for example C:\\kestr.";
    case HomeDirectoryProblem::kNotAbsolute:
      return "The folder must be a full path that starts with a drive, such as C:\\kestr, or a "
             "network share.";
    case HomeDirectoryProblem::kBadCharacter:
      return "A folder name cannot contain any of these characters:  < > \" | ? * :";
    case HomeDirectoryProblem::kTooLong:
      return "The folder path is too long: Kestrova needs it to be at most " +
             std::to_string(kMaxHomeDirectoryLength) +
             " characters, so that every file it keeps there fits the Windows limit of " +
             std::to_string(kMaxPathLength) + " characters.";
  }
  return "";
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

std::string ParentDirectory(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

std::string LocatorPath(const std::string& windowsDirectory) {
  return JoinPath(windowsDirectory, kLocatorFileName);
}

std::vector<std::string> FilesToUninstall(const std::string& home) {
  std::vector<std::string> files;
  for (const char* name : kInstalledFiles) files.push_back(JoinPath(home, name));
  for (const char* name : kInstalledFiles)
    files.push_back(JoinPath(home, std::string(name) + kFreshCopySuffix));
  return files;
}

std::vector<std::string> DirectoriesToCreate(const std::string& home) {
  std::vector<std::string> directories;
  size_t root = RootLength(home);
  // Starting past the root's separator keeps C: itself out. For C:\a\b the root is 2 and the loop
  // emits at 4 and 6; a bare C: gives an empty list.
  for (size_t i = root + 1; i <= home.size(); ++i) {
    if (i == home.size() || home[i] == '\\') directories.push_back(home.substr(0, i));
  }
  return directories;
}

}  // namespace install
