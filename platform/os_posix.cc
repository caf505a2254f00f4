// The POSIX backend of the OS layer: a stand-in for Win32 that lets the core
// run natively. Windows-style paths resolve through a drive map; directory
// searches, drive types, private-profile files and the name order follow
// what the Win32 calls do.
//
// Sections: drive map and path resolution; files; directory searches; drives;
// memory; mutexes and threads; settings files; dates and names.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.h"
#include "platform/name_order.h"
#include "platform/os.h"
#include "platform/posix_drives.h"

namespace os {
namespace {

using fault::Kind;
using fault::ShouldFail;

// ---------------------------------------------------------------------------
// Drive map and path resolution
// ---------------------------------------------------------------------------

struct MappedDrive {
  bool mapped = false;
  std::string root;
  DriveType type = DriveType::kNoRootDir;
};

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

// The on-disk name in `folder` that matches `component` without regard to
// case; an exact match wins, and among several others the lowest name.
bool FindOnDisk(const std::string& folder, const std::string& component, std::string* found) {
  struct stat info;
  if (::lstat((folder + "/" + component).c_str(), &info) == 0) {
    *found = component;
    return true;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!EqualIgnoringCase(name, component)) continue;
    if (!any || name < *found) *found = name;
    any = true;
  }
  ::closedir(dir);
  return any;
}

// A Windows-style path split into its drive and its host form. `depth` is the
// number of components below the drive root.
struct ResolvedPath {
  std::string host;
  int drive = -1;
  int depth = 0;
};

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

  out->host = folderOf();
  out->drive = drive;
  out->depth = static_cast<int>(components.size());
  size_t length = std::strlen(windowsPath);
  if (length > 0 && IsSeparator(windowsPath[length - 1]) && !components.empty()) out->host += "/";
  return true;
}

bool ResolveHost(const char* windowsPath, std::string* host) {
  ResolvedPath resolved;
  if (!Resolve(windowsPath, &resolved)) return false;
  *host = resolved.host;
  return true;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Win32 has no interrupted calls; retry what a signal cut short.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t WriteSome(int fd, const void* buffer, size_t size) {
  ssize_t put;
  do {
    put = ::write(fd, buffer, size);
  } while (put < 0 && errno == EINTR);
  return put;
}

bool OpenWithFlags(const char* path, int flags, File* file) {
  file->Close();
  if (ShouldFail(Kind::kOpen)) return false;
  std::string host;
  if (!ResolveHost(path, &host)) return false;
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  file->Adopt(fd);
  return true;
}

// ---------------------------------------------------------------------------
// Directory searches
// ---------------------------------------------------------------------------

constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t since1601 = seconds + static_cast<int64_t>(kSecondsFrom1601To1970);
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * kTicksPerSecond +
         static_cast<uint64_t>(nanoseconds) / 100;
}

// The birth time when the file system keeps one, else the modification time.
uint64_t CreationTimeOf(const std::string& host, const struct stat& info) {
#ifdef STATX_BTIME
  struct statx extended;
  if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME)) {
    return ToFileTime(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec);
  }
#else
  (void)host;
#endif
  return ToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

// Dot-files are hidden, as Wine shows them; "." and ".." are not.
bool IsHiddenName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name != "..";
}

bool DescribeEntry(const std::string& folder, const std::string& name, FindData* data) {
  std::string host = folder + "/" + name;
  struct stat linkInfo;
  if (::lstat(host.c_str(), &linkInfo) != 0) return false;
  struct stat info = linkInfo;
  bool isLink = S_ISLNK(linkInfo.st_mode);
  if (isLink && ::stat(host.c_str(), &info) != 0) info = linkInfo;  // a dangling link
  if (name.size() >= sizeof data->name) return false;

  std::memset(data, 0, sizeof *data);
  std::memcpy(data->name, name.c_str(), name.size() + 1);
  uint32_t attributes = S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeArchive;
  if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= kAttributeReadOnly;
  if (IsHiddenName(name)) attributes |= kAttributeHidden;
  if (isLink) attributes |= kAttributeReparsePoint;
  data->attributes = attributes;
  if (isLink) data->reparseTag = kReparseTagSymlink;
  if (!S_ISDIR(info.st_mode)) {
    uint64_t size = static_cast<uint64_t>(info.st_size);
    data->sizeLow = static_cast<uint32_t>(size);
    data->sizeHigh = static_cast<uint32_t>(size >> 32);
  }
  data->creationTime = CreationTimeOf(host, info);
  return true;
}

// FindFirstFileA's pattern rules: "*" any run, "?" one character, no regard
// to case; once the name is used up, trailing "." and "*" of the pattern
// match nothing, so "X*.*" also finds "X".
bool MatchFrom(const char* pattern, const char* name) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      for (const char* rest = name; *rest; ++rest) {
        if (MatchFrom(pattern, rest)) return true;
      }
      name += std::strlen(name);
      break;
    }
    if (!*name) break;
    if (*pattern != '?' && FoldCase(static_cast<unsigned char>(*pattern)) !=
                               FoldCase(static_cast<unsigned char>(*name)))
      return false;
    ++pattern;
    ++name;
  }
  if (*name) return false;
  while (*pattern == '.' || *pattern == '*') ++pattern;
  return *pattern == '\0';
}

struct SearchListing {
  std::vector<FindData> matches;
  size_t position = 0;
};

// ---------------------------------------------------------------------------
// Mutexes and threads
// ---------------------------------------------------------------------------

// A recursive mutex that knows its owner, so that a release by a thread that
// does not hold it fails as ReleaseMutex does instead of corrupting it.
struct OwnedMutex {
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
  int references = 0;
  std::string name;
};

struct MutexRegistry {
  std::mutex mutex;
  std::map<std::string, OwnedMutex*> byName;
};

// Never destroyed, for the process-wide mutexes that outlive it otherwise.
MutexRegistry& TheMutexRegistry() {
  static MutexRegistry* registry = new MutexRegistry();
  return *registry;
}

OwnedMutex* AcquireMutex(const char* name) {
  MutexRegistry& registry = TheMutexRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (name && *name) {
    auto found = registry.byName.find(name);
    if (found != registry.byName.end()) {
      ++found->second->references;
      return found->second;
    }
  }
  OwnedMutex* mutex = new OwnedMutex();
  mutex->references = 1;
  if (name && *name) {
    mutex->name = name;
    registry.byName[name] = mutex;
  }
  return mutex;
}

// Like the last CloseHandle of a mutex: the object goes when nobody holds it.
void ReleaseMutexReference(OwnedMutex* mutex) {
  MutexRegistry& registry = TheMutexRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (--mutex->references > 0) return;
  if (!mutex->name.empty()) registry.byName.erase(mutex->name);
  delete mutex;
}

struct ThreadState {
  pthread_t thread;
  ThreadProc proc = nullptr;
  void* argument = nullptr;
  std::atomic<bool> finished{false};
  std::atomic<uint32_t> exitCode{kStillActive};
  bool joined = false;
};

// Only for a thread that has been joined (or never started).
void DeleteThreadState(void** state, intptr_t* handle) {
  delete static_cast<ThreadState*>(*state);
  *state = nullptr;
  *handle = 0;
}

void* RunThread(void* raw) {
  ThreadState* state = static_cast<ThreadState*>(raw);
  uint32_t code = state->proc(state->argument);
  state->exitCode = code;
  state->finished = true;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Settings files
// ---------------------------------------------------------------------------

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The lines of a settings file without their line ends; false when it is missing.
bool ReadLines(const std::string& host, std::vector<std::string>* lines) {
  FILE* file = std::fopen(host.c_str(), "rb");
  if (!file) return false;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
    start = end + 1;
  }
  return true;
}

// The section name of a "[name]" line.
bool SectionOfLine(const std::string& line, std::string* name) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  size_t close = trimmed.find(']');
  *name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key and value of a "key=value" line.
bool EntryOfLine(const std::string& line, std::string* key, std::string* value) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  return true;
}

std::string WithoutQuotes(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

uint32_t CopyCut(const std::string& text, char* out, uint32_t size) {
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
  return count;
}

// Where a section's lines are: its header and the line after its last entry.
struct SectionSpan {
  bool found = false;
  size_t header = 0;
  size_t end = 0;  // one past the last non-blank line of the section
  size_t keyLine = 0;
  bool keyFound = false;
};

SectionSpan FindSection(const std::vector<std::string>& lines, const char* section,
                        const char* key) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOfLine(lines[i], &name)) {
      if (span.found) break;
      if (EqualIgnoringCase(name, section)) {
        span.found = true;
        span.header = i;
        span.end = i + 1;
      }
      continue;
    }
    if (!span.found) continue;
    if (!Trim(lines[i]).empty()) span.end = i + 1;
    std::string lineKey, value;
    if (key && !span.keyFound && EntryOfLine(lines[i], &lineKey, &value) &&
        EqualIgnoringCase(lineKey, key)) {
      span.keyFound = true;
      span.keyLine = i;
    }
  }
  return span;
}

bool WriteWholeFile(const std::string& host, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = WriteSome(fd, text.data() + done, text.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  bool closed = ::close(fd) == 0;
  return closed && done == text.size();
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// Days since 1601-01-01 to a proleptic Gregorian date (H. Hinnant's
// civil_from_days, counted from 0000-03-01 so leap days end each year).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  constexpr int64_t kFrom0000March1To1601 = 584694;
  int64_t z = days + kFrom0000March1To1601;
  int64_t era = z / 146097;
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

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
// File
// ===========================================================================

bool File::IsOpen() const { return handle_ >= 0; }

void File::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool File::Seek(uint32_t offset) {
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool File::Read(void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (ShouldFail(Kind::kRead) || !IsOpen()) return false;
  uint32_t total = 0;
  while (total < size) {
    ssize_t got = ReadSome(static_cast<int>(handle_), static_cast<char*>(buffer) + total,
                           size - total);
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  *done = total;
  return true;
}

bool File::Write(const void* buffer, uint32_t size) {
  const fault::WriteFault injected = fault::CheckWrite();
  if (injected == fault::WriteFault::kFail || !IsOpen()) return false;
  const uint32_t wanted = injected == fault::WriteFault::kTear ? size / 2 : size;
  uint32_t total = 0;
  while (total < wanted) {
    ssize_t put = WriteSome(static_cast<int>(handle_), static_cast<const char*>(buffer) + total,
                            wanted - total);
    if (put <= 0) return false;
    total += static_cast<uint32_t>(put);
  }
  return total == size;
}

bool File::Flush() {
  if (ShouldFail(Kind::kFlush) || !IsOpen()) return false;
  return ::fsync(static_cast<int>(handle_)) == 0;
}

bool File::SeekToEnd(uint32_t* size) {
  *size = 0;
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
  if (end < 0) return false;
  *size = static_cast<uint32_t>(end);
  return true;
}

// Sharing cannot be enforced on POSIX; it is accepted and ignored.
bool OpenFile(const char* path, Share, File* file) { return OpenWithFlags(path, O_CREAT, file); }

bool OpenExistingFile(const char* path, Share, File* file) { return OpenWithFlags(path, 0, file); }

bool OpenTruncatedFile(const char* path, Share, File* file) {
  return OpenWithFlags(path, O_CREAT | O_TRUNC, file);
}

bool RemoveFile(const char* path) {
  if (ShouldFail(Kind::kRemove)) return false;
  std::string host;
  return ResolveHost(path, &host) && ::unlink(host.c_str()) == 0;
}

bool ReplaceFile(const char* from, const char* to) {
  std::string hostFrom, hostTo;
  if (!ResolveHost(from, &hostFrom) || !ResolveHost(to, &hostTo)) return false;
  struct stat info;
  if (::stat(hostTo.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

bool MakeDirectory(const char* path) {
  std::string host;
  return ResolveHost(path, &host) && ::mkdir(host.c_str(), 0777) == 0;
}

bool FileExists(const char* path) {
  std::string host;
  struct stat info;
  return ResolveHost(path, &host) && ::stat(host.c_str(), &info) == 0;
}

// ===========================================================================
// FileSearch
// ===========================================================================

bool FileSearch::IsOpen() const { return state_ != nullptr; }

void FileSearch::Close() {
  delete static_cast<SearchListing*>(state_);
  state_ = nullptr;
  handle_ = -1;
  current_ = FindData{};
}

bool FileSearch::Start(const char* pattern) {
  Close();
  if (ShouldFail(Kind::kOpen) || !pattern) return false;
  size_t length = std::strlen(pattern);
  size_t split = length;
  while (split > 0 && !IsSeparator(pattern[split - 1]) &&
         !(split == 2 && pattern[1] == ':'))
    --split;
  std::string folderPart(pattern, split);
  std::string mask(pattern + split);
  if (mask.empty()) return false;
  if (folderPart.empty()) folderPart = "\\";

  ResolvedPath folder;
  if (!Resolve(folderPart.c_str(), &folder)) return false;
  DIR* dir = ::opendir(folder.host.c_str());
  if (!dir) return false;
  std::unique_ptr<SearchListing> listing(new (std::nothrow) SearchListing());
  if (!listing) {
    ::closedir(dir);
    return false;
  }
  std::string hostFolder = folder.host;
  while (!hostFolder.empty() && hostFolder.size() > 1 && hostFolder.back() == '/')
    hostFolder.pop_back();
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    bool isDots = name == "." || name == "..";
    if (isDots && folder.depth == 0) continue;  // a drive root has neither
    if (!MatchFrom(mask.c_str(), name.c_str())) continue;
    FindData data;
    if (DescribeEntry(hostFolder, name, &data)) listing->matches.push_back(data);
  }
  ::closedir(dir);
  if (listing->matches.empty()) return false;
  std::sort(listing->matches.begin(), listing->matches.end(),
            [](const FindData& a, const FindData& b) {
              int order = CompareIgnoringCase(a.name, b.name);
              return order != 0 ? order < 0 : std::strcmp(a.name, b.name) < 0;
            });
  current_ = listing->matches[0];
  state_ = listing.release();
  handle_ = 1;
  return true;
}

bool FileSearch::Next() {
  SearchListing* listing = static_cast<SearchListing*>(state_);
  if (!listing || listing->position + 1 >= listing->matches.size()) return false;
  current_ = listing->matches[++listing->position];
  return true;
}

bool FileTimeToDate(uint64_t fileTime, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  if (fileTime & 0x8000000000000000ULL) return false;  // FileTimeToSystemTime's limit
  CivilFromDays(static_cast<int64_t>(fileTime / (kTicksPerSecond * 86400)), year, month, day);
  return true;
}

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
// MemoryBlock
// ===========================================================================

bool MemoryBlock::Allocate(size_t size) {
  Free();
  if (ShouldFail(Kind::kAlloc)) return false;
  void* memory = std::calloc(size > 0 ? size : 1, 1);
  if (!memory) return false;
  data_ = static_cast<char*>(memory);
  size_ = size;
  handle_ = reinterpret_cast<intptr_t>(memory);
  return true;
}

bool MemoryBlock::Resize(size_t size) {
  if (!data_) return Allocate(size);
  if (ShouldFail(Kind::kAlloc)) return false;
  void* memory = std::realloc(data_, size > 0 ? size : 1);
  if (!memory) return false;
  data_ = static_cast<char*>(memory);
  if (size > size_) std::memset(data_ + size_, 0, size - size_);
  size_ = size;
  handle_ = reinterpret_cast<intptr_t>(memory);
  return true;
}

void MemoryBlock::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  handle_ = 0;
}

// ===========================================================================
// NamedMutex
// ===========================================================================

NamedMutex::~NamedMutex() {
  if (handle_) ReleaseMutexReference(reinterpret_cast<OwnedMutex*>(handle_));
  handle_ = 0;
}

bool NamedMutex::Create(const char* name) {
  if (handle_) ReleaseMutexReference(reinterpret_cast<OwnedMutex*>(handle_));
  handle_ = reinterpret_cast<intptr_t>(AcquireMutex(name));
  return true;
}

bool NamedMutex::IsValid() const { return handle_ != 0; }

void NamedMutex::Lock() {
  OwnedMutex* mutex = reinterpret_cast<OwnedMutex*>(handle_);
  if (!mutex) return;
  std::unique_lock<std::mutex> lock(mutex->guard);
  std::thread::id self = std::this_thread::get_id();
  if (mutex->depth > 0 && mutex->owner == self) {
    ++mutex->depth;
    return;
  }
  mutex->released.wait(lock, [mutex] { return mutex->depth == 0; });
  mutex->owner = self;
  mutex->depth = 1;
}

void NamedMutex::Unlock() {
  OwnedMutex* mutex = reinterpret_cast<OwnedMutex*>(handle_);
  if (!mutex) return;
  std::lock_guard<std::mutex> lock(mutex->guard);
  if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) return;
  if (--mutex->depth == 0) {
    mutex->owner = std::thread::id();
    mutex->released.notify_one();
  }
}

// ===========================================================================
// Thread
// ===========================================================================

Thread::~Thread() {
  Join();
  DeleteThreadState(&state_, &handle_);
}

bool Thread::Start(ThreadProc proc, void* argument) {
  Join();
  DeleteThreadState(&state_, &handle_);
  std::unique_ptr<ThreadState> state(new (std::nothrow) ThreadState());
  if (!state) return false;
  state->proc = proc;
  state->argument = argument;
  if (::pthread_create(&state->thread, nullptr, RunThread, state.get()) != 0) return false;
  state_ = state.release();
  handle_ = 1;
  return true;
}

bool Thread::IsStarted() const { return state_ != nullptr; }

bool Thread::QueryExitCode(uint32_t* code) {
  ThreadState* state = static_cast<ThreadState*>(state_);
  *code = 0;
  if (!state) return false;
  *code = state->finished ? state->exitCode.load() : kStillActive;
  return true;
}

void Thread::Join() {
  ThreadState* state = static_cast<ThreadState*>(state_);
  if (!state || state->joined) return;
  ::pthread_join(state->thread, nullptr);
  state->joined = true;
}

void LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread named by its id.
  id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, thread, std::min(current + 2, 19));
}

void SleepMilliseconds(uint32_t milliseconds) {
  struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ===========================================================================
// Settings files
// ===========================================================================

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback,
                           char* out, uint32_t size, const char* path) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  // The default loses its trailing blanks, as GetPrivateProfileStringA does.
  std::string fallbackText = fallback ? fallback : "";
  while (!fallbackText.empty() && fallbackText.back() == ' ') fallbackText.pop_back();

  std::string host;
  std::vector<std::string> lines;
  if (!section || !key || !ResolveHost(path, &host) || !ReadLines(host, &lines))
    return CopyCut(fallbackText, out, size);
  SectionSpan span = FindSection(lines, section, key);
  if (!span.keyFound) return CopyCut(fallbackText, out, size);
  std::string lineKey, value;
  EntryOfLine(lines[span.keyLine], &lineKey, &value);
  return CopyCut(WithoutQuotes(value), out, size);
}

bool WriteProfileString(const char* section, const char* key, const char* value,
                        const char* path) {
  if (!section) return false;
  std::string host;
  if (!ResolveHost(path, &host)) return false;
  std::vector<std::string> lines;
  ReadLines(host, &lines);
  SectionSpan span = FindSection(lines, section, key);

  if (!key) {  // removes the whole section
    if (span.found) {
      size_t last = span.header + 1;
      while (last < lines.size()) {
        std::string name;
        if (SectionOfLine(lines[last], &name)) break;
        ++last;
      }
      lines.erase(lines.begin() + static_cast<long>(span.header),
                  lines.begin() + static_cast<long>(last));
    }
    return WriteWholeFile(host, lines);
  }
  if (!value) {  // removes the key
    if (span.keyFound) lines.erase(lines.begin() + static_cast<long>(span.keyLine));
    return WriteWholeFile(host, lines);
  }

  // Leading blanks of a value are not kept.
  const char* kept = value;
  while (*kept == ' ' || *kept == '\t') ++kept;
  if (span.keyFound) {
    std::string lineKey, oldValue;
    EntryOfLine(lines[span.keyLine], &lineKey, &oldValue);
    lines[span.keyLine] = lineKey + "=" + kept;
  } else if (span.found) {
    lines.insert(lines.begin() + static_cast<long>(span.end), std::string(key) + "=" + kept);
  } else {
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(std::string(key) + "=" + kept);
  }
  return WriteWholeFile(host, lines);
}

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

// ===========================================================================
// Dates and names
// ===========================================================================

void FormatLocalDate(char out[9]) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  if (!::localtime_r(&now, &local) || std::strftime(out, 9, "%m/%d/%y", &local) != 8)
    std::memcpy(out, "00/00/00", 9);
}

int CompareNames(const char* a, const char* b) { return CompareNamesWordSort(a, b); }

int CompareNamesIgnoringCase(const char* a, const char* b) {
  return CompareNamesWordSortIgnoringCase(a, b);
}

uint32_t MakeSortKey(const char* name, unsigned char* key, uint32_t capacity) {
  return MakeWordSortKey(name, key, capacity);
}

}  // namespace os
