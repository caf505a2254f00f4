// The POSIX backend's drive map: which host folder stands for which drive
// letter, how a Windows-style path resolves through it, and what the map
// answers for the drives and the Windows directory.
//
// Sections: drive map and path resolution; posix_drives.h; drives; the
// Windows directory.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/os.h"
#include "platform/posix_backend.h"
#include "platform/posix_drives.h"
#include "platform/posix_host.h"

namespace os {
namespace {

// ---------------------------------------------------------------------------
// Drive map and path resolution
// ---------------------------------------------------------------------------

struct MappedDrive {
  bool mapped = false;
  std::string root;
  DriveType type = DriveType::kNoRootDir;
  VolumeIdentity identity{};
};

// A mapped drive's identity until a test sets one: its serial from the host
// folder it stands for, so that a letter mapped to another folder is
// another disk.
VolumeIdentity IdentityOfFolder(const std::string& root) {
  VolumeIdentity identity{};
  uint32_t hash = 2166136261u;
  for (unsigned char c : root) hash = (hash ^ c) * 16777619u;
  identity.serial = hash;
  return identity;
}

struct DriveMap {
  std::mutex mutex;
  MappedDrive drives[26];
  std::string windowsDirectory = "C:\\WINDOWS";
};

// Never destroyed: process-wide objects of other subsystems may still use
// it while static objects are torn down at exit.
DriveMap& TheDriveMap() {
  static DriveMap* map = new DriveMap();
  return *map;
}

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// The drive a path without a drive letter refers to.
constexpr int kCurrentDrive = 'C' - 'A';

bool DriveRoot(int index, std::string* root, DriveType* type) {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  const MappedDrive& drive = map.drives[index];
  if (!drive.mapped) return false;
  if (root) *root = drive.root;
  if (type) *type = drive.type;
  return true;
}

}  // namespace

namespace posix_detail {

// Case folding of the Windows-1252 code page, which is what file names hold.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = FoldCase(static_cast<unsigned char>(a[i]));
    int y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

namespace {

// The on-disk name in `folder` that matches `component` without regard to
// case; an exact match wins, and among several others the lowest name.
// `missingAsWritten`: the caller already knows there is no exact match.
bool FindOnDisk(const std::string& folder, const std::string& component, std::string* found,
                bool missingAsWritten = false) {
  struct stat info;
  if (!missingAsWritten &&
      posix_host::LinkStat((folder + "/" + component).c_str(), &info) == 0) {
    *found = component;
    return true;
  }
  posix_host::FolderReader dir;
  if (!dir.Open(folder.c_str())) return false;
  bool any = false;
  while (const char* entry = dir.Next()) {
    std::string name = entry;
    if (!EqualIgnoringCase(name, component)) continue;
    if (!any || name < *found) *found = name;
    any = true;
  }
  return any;
}

// Resolves the components of `path` one by one below `root`, looking each
// name up while the folders so far exist; `*depth` receives how many remain.
std::string ResolveOneByOne(const std::string& root, const char* p, int* depth) {
  std::vector<std::string> components;
  std::string current;
  bool exists = true;  // whether the folder built so far exists on disk
  auto folderOf = [&]() {
    std::string folder = root;
    for (const std::string& c : components) folder += "/" + c;
    return folder;
  };
  auto push = [&](const std::string& component) {
    if (component.empty() || component == ".") return;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      return;
    }
    std::string onDisk;
    if (exists && FindOnDisk(folderOf(), component, &onDisk)) {
      components.push_back(onDisk);
    } else {
      exists = false;
      components.push_back(component);
    }
  };
  for (; *p; ++p) {
    if (IsSeparator(*p)) {
      push(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  push(current);
  *depth = static_cast<int>(components.size());
  return folderOf();
}

// Resolves `written` below `root`. Most paths are written in the case they
// have on disk: when the whole path, or its folder, exists as written, so
// does every folder above it and a name-by-name search would keep each name
// as it is, so one lstat answers for all of them.
std::string ResolveWritten(const std::string& root, const std::vector<std::string>& written) {
  auto join = [&](size_t count) {
    std::string folder = root;
    for (size_t i = 0; i < count; ++i) folder += "/" + written[i];
    return folder;
  };
  size_t exact = 0;          // leading components known to exist as written
  bool lastMissing = false;  // whether the last one is known not to
  struct stat info;
  if (!written.empty()) {
    if (posix_host::LinkStat(join(written.size()).c_str(), &info) == 0) {
      exact = written.size();
    } else if (written.size() > 1 &&
               posix_host::LinkStat(join(written.size() - 1).c_str(), &info) == 0) {
      exact = written.size() - 1;
      lastMissing = true;
    }
  }
  std::string folder = join(exact);
  bool exists = true;  // whether the folder built so far exists on disk
  for (size_t i = exact; i < written.size(); ++i) {
    std::string onDisk;
    if (exists && FindOnDisk(folder, written[i], &onDisk, lastMissing)) {
      folder += "/" + onDisk;
    } else {
      exists = false;
      folder += "/" + written[i];
    }
  }
  return folder;
}

}  // namespace

bool Resolve(const char* windowsPath, ResolvedPath* out) {
  if (!windowsPath) return false;
  const char* p = windowsPath;
  int drive = kCurrentDrive;
  if (p[0] && p[1] == ':') {
    drive = DriveIndex(p[0]);
    if (drive < 0) return false;
    p += 2;
  } else if (IsSeparator(p[0]) && IsSeparator(p[1])) {
    return false;  // UNC names have no drive to map
  }
  std::string root;
  if (!DriveRoot(drive, &root, nullptr)) return false;
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  // A ".." can take back a folder that is missing, after which no later name
  // is looked up: such paths keep the one-by-one search from the root.
  std::vector<std::string> written;
  bool climbs = false;
  const char* start = p;
  for (const char* q = p;; ++q) {
    if (*q && !IsSeparator(*q)) continue;
    std::string component(start, q);
    if (component == "..") climbs = true;
    if (!component.empty() && component != "." && component != "..") written.push_back(component);
    if (!*q) break;
    start = q + 1;
  }
  out->drive = drive;
  if (climbs) {
    out->host = ResolveOneByOne(root, p, &out->depth);
  } else {
    out->host = ResolveWritten(root, written);
    out->depth = static_cast<int>(written.size());
  }
  size_t length = std::strlen(windowsPath);
  if (length > 0 && IsSeparator(windowsPath[length - 1]) && out->depth > 0) out->host += "/";
  return true;
}

bool ResolveHost(const char* windowsPath, std::string* host) {
  ResolvedPath resolved;
  if (!Resolve(windowsPath, &resolved)) return false;
  *host = resolved.host;
  return true;
}

}  // namespace posix_detail

using posix_detail::IsSeparator;
using posix_detail::ResolveHost;

// ===========================================================================
// posix_drives.h
// ===========================================================================

namespace posix {

void MapDrive(char letter, const char* root, DriveType type) {
  int index = DriveIndex(letter);
  if (index < 0 || !root) return;
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  map.drives[index].mapped = true;
  map.drives[index].root = root;
  map.drives[index].type = type;
  map.drives[index].identity = IdentityOfFolder(root);
}

void SetDriveIdentity(char letter, uint32_t serial, const char* label) {
  int index = DriveIndex(letter);
  if (index < 0) return;
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  VolumeIdentity& identity = map.drives[index].identity;
  identity = VolumeIdentity{};
  identity.serial = serial;
  std::strncpy(identity.label, label ? label : "", sizeof identity.label - 1);
}

void UnmapDrive(char letter) {
  int index = DriveIndex(letter);
  if (index < 0) return;
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  map.drives[index] = MappedDrive();
}

void ClearDriveMap() {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  for (MappedDrive& drive : map.drives) drive = MappedDrive();
}

void SetWindowsDirectory(const char* path) {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  map.windowsDirectory = path ? path : "";
}

bool ResolvePath(const char* windowsPath, char* hostPath, uint32_t size) {
  if (size > 0) hostPath[0] = '\0';
  std::string host;
  if (!ResolveHost(windowsPath, &host) || host.size() + 1 > size) return false;
  std::memcpy(hostPath, host.c_str(), host.size() + 1);
  return true;
}

}  // namespace posix

// ===========================================================================
// Drives
// ===========================================================================

DriveType DriveTypeOf(const char* root) {
  int index = kCurrentDrive;
  if (root && root[0] && !IsSeparator(root[0])) {
    if (root[1] != ':') return DriveType::kNoRootDir;
    if (root[2] && !(IsSeparator(root[2]) && root[3] == '\0')) return DriveType::kNoRootDir;
    index = DriveIndex(root[0]);
    if (index < 0) return DriveType::kNoRootDir;
  } else if (root && root[0] && root[1]) {
    return DriveType::kNoRootDir;
  }
  DriveType type;
  if (!DriveRoot(index, nullptr, &type)) return DriveType::kNoRootDir;
  return type;
}

namespace {

// The index of the drive whose root is `root` ("D:\\"; "\\" the current
// drive), or -1.
int RootIndex(const char* root) {
  if (root && IsSeparator(root[0]) && root[1] == '\0') return kCurrentDrive;
  if (!root || root[0] == '\0' || root[1] != ':') return -1;
  if (root[2] && !(IsSeparator(root[2]) && root[3] == '\0')) return -1;
  return DriveIndex(root[0]);
}

}  // namespace

bool DriveAnswers(const char* root) {
  if (fault::ShouldFail(fault::Kind::kOpen)) return false;
  const int index = RootIndex(root);
  std::string host;
  if (index < 0 || !DriveRoot(index, &host, nullptr)) return false;
  struct stat info;
  return posix_host::Stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool VolumeIdentityOf(const char* root, VolumeIdentity* identity) {
  std::memset(identity, 0, sizeof *identity);
  if (fault::ShouldFail(fault::Kind::kOpen)) return false;
  const int index = RootIndex(root);
  if (index < 0) return false;
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  if (!map.drives[index].mapped) return false;
  *identity = map.drives[index].identity;
  return true;
}

bool ListDrives(DriveList* drives) {
  std::memset(drives, 0, sizeof *drives);
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  for (int i = 0; i < 26; ++i) {
    if (!map.drives[i].mapped) continue;
    std::snprintf(drives->entries[drives->count++], sizeof drives->entries[0], "[-%c-]",
                  static_cast<char>('a' + i));
  }
  return true;
}

// ===========================================================================
// The Windows directory
// ===========================================================================

uint32_t WindowsDirectory(char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  const std::string& path = map.windowsDirectory;
  if (path.empty() || path.size() + 1 > size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

}  // namespace os
