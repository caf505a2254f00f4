// The POSIX backend of the OS layer: a stand-in for Win32 that lets the core
// run natively. Windows-style paths resolve through a drive map
// (posix_drive_map.cc); directory searches, drive types, private-profile
// files (posix_settings_files.cc) and the name order follow what the Win32
// calls do.
//
// Sections: files; directory searches; memory; mutexes and threads; dates
// and names.
#include <fcntl.h>
#include <iconv.h>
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
#include "platform/posix_backend.h"
#include "platform/posix_host.h"

namespace os {
namespace posix_detail {

// Win32 has no interrupted calls; retry what a signal cut short.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  ssize_t got;
  // A signal that arrives before any byte has moved gives -1 with EINTR. A transfer cut short
  // later comes back as a smaller count, which is left to the caller's own loop.
  do {
    got = posix_host::Read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t WriteSome(int fd, const void* buffer, size_t size) {
  ssize_t put;
  do {
    put = posix_host::Write(fd, buffer, size);
  } while (put < 0 && errno == EINTR);
  return put;
}

// The same at a given offset, leaving the descriptor's own position alone.
ssize_t ReadSomeAt(int fd, void* buffer, size_t size, uint64_t offset) {
  ssize_t got;
  do {
    got = posix_host::ReadAt(fd, buffer, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t WriteSomeAt(int fd, const void* buffer, size_t size, uint64_t offset) {
  ssize_t put;
  do {
    put = posix_host::WriteAt(fd, buffer, size, offset);
  } while (put < 0 && errno == EINTR);
  return put;
}

}  // namespace posix_detail

namespace {

using fault::Kind;
using fault::ShouldFail;
using posix_detail::CompareIgnoringCase;
using posix_detail::FoldCase;
using posix_detail::IsSeparator;
using posix_detail::ReadSome;
using posix_detail::ReadSomeAt;
using posix_detail::Resolve;
using posix_detail::ResolvedPath;
using posix_detail::ResolveHost;
using posix_detail::WriteSome;
using posix_detail::WriteSomeAt;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool OpenWithFlags(const char* path, int flags, File* file, int access = O_RDWR) {
  file->Close();
  if (ShouldFail(Kind::kOpen)) return false;
  std::string host;
  if (!ResolveHost(path, &host)) return false;
  int fd;
  do {
    fd = posix_host::Open(host.c_str(), flags | access | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  file->Adopt(fd);
  if (fault::Recorder* recorder = fault::ActiveRecorder()) {
    recorder->Opened(path, fd, (flags & O_TRUNC) != 0);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Directory searches
// ---------------------------------------------------------------------------

constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint64_t kTicksPerSecond = 10000000;
// 134774 days of 86400 seconds lie between the two dates.
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

// Converts Unix time into 100-nanosecond ticks since 1601: 0 seconds gives 116444736000000000.
// Times before 1601 become 0, because the unsigned result cannot hold them; nanoseconds below a
// full tick are dropped.
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t since1601 = seconds + static_cast<int64_t>(kSecondsFrom1601To1970);
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * kTicksPerSecond +
         static_cast<uint64_t>(nanoseconds) / 100;
}

// The birth time when the file system keeps one, else the modification time.
uint64_t CreationTimeOf(const std::string& host, const struct stat& info) {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  if (posix_host::BirthTime(host.c_str(), &seconds, &nanoseconds))
    return ToFileTime(seconds, nanoseconds);
  return ToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

// Dot-files are hidden, as Wine shows them; "." and ".." are not.
bool IsHiddenName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name != "..";
}

// Fills `data` as a directory search would report the entry. False means the entry is to be left
// out: it vanished after the folder was read, or its name does not fit.
bool DescribeEntry(const std::string& folder, const std::string& name, FindData* data) {
  std::string host = folder + "/" + name;
  struct stat linkInfo;
  if (posix_host::LinkStat(host.c_str(), &linkInfo) != 0) return false;
  // For a link, `info` describes the target, so type, size and write bits are the target's, while
  // isLink remembers that the entry itself is a link.
  struct stat info = linkInfo;
  bool isLink = S_ISLNK(linkInfo.st_mode);
  if (isLink && posix_host::Stat(host.c_str(), &info) != 0) info = linkInfo;  // a dangling link
  // At most 259 bytes pass, which leaves room for the NUL that the copy below includes.
  if (name.size() >= sizeof data->name) return false;

  std::memset(data, 0, sizeof *data);
  std::memcpy(data->name, name.c_str(), name.size() + 1);
  uint32_t attributes = S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeArchive;
  // Read-only means that nobody may write: mode 0444 gets the attribute, mode 0644 does not.
  if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= kAttributeReadOnly;
  if (IsHiddenName(name)) attributes |= kAttributeHidden;
  if (isLink) attributes |= kAttributeReparsePoint;
  data->attributes = attributes;
  if (isLink) data->reparseTag = kReparseTagSymlink;
  // A directory keeps the size 0 set by memset. A file of 5 GiB gives sizeLow 0x40000000 and
  // sizeHigh 1.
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
      // A star at the end of the pattern takes the whole rest of the name, even an empty one.
      if (!*pattern) return true;
      // Tries the rest of the pattern at each remaining position: for "*.dat" and "a.b.dat" the
      // tail ".b.dat" fails and ".dat" then matches.
      for (const char* rest = name; *rest; ++rest) {
        if (MatchFrom(pattern, rest)) return true;
      }
      // No tail matched, so the star takes the whole name. The checks after the loop then accept
      // only dots and stars in what is left of the pattern.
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
  // The pattern ended before the name did: "X" does not match "XY".
  if (*name) return false;
  while (*pattern == '.' || *pattern == '*') ++pattern;
  return *pattern == '\0';
}

// All matches of one search, collected by FileSearch::Start. Next only steps through this copy, so
// files created or removed meanwhile do not change the result.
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
  // Protects owner and depth, and is held only while these change, not for as long as the mutex is
  // owned. The reference count is under the registry's lock instead.
  std::mutex guard;
  std::condition_variable released;
  // Meaningful only while depth is above 0.
  std::thread::id owner;
  int depth = 0;
  int references = 0;
  std::string name;
};

// One lock covers both the map and the reference count of each OwnedMutex. The map holds plain
// pointers; an entry is erased just before its object is deleted.
struct MutexRegistry {
  std::mutex mutex;
  std::map<std::string, OwnedMutex*> byName;
};

// Never destroyed, for the process-wide mutexes that outlive it otherwise.
MutexRegistry& TheMutexRegistry() {
  static MutexRegistry* registry = new MutexRegistry();
  return *registry;
}

// Returns the object registered under `name` with one more reference, or a new one. A null or
// empty name gives a private object that is not registered, so no other handle can find it.
OwnedMutex* AcquireMutex(const char* name) {
  MutexRegistry& registry = TheMutexRegistry();
  // Held from the look-up to the insertion; otherwise two threads could each create a mutex for
  // the same name and then not exclude each other.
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
  // Counting down under the registry's lock keeps AcquireMutex from handing out an object that is
  // about to be deleted.
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (--mutex->references > 0) return;
  if (!mutex->name.empty()) registry.byName.erase(mutex->name);
  delete mutex;
}

// Shared by the Thread object and the running thread. The Thread owns it and may free it only
// after the join, since RunThread writes to it up to its end.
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
  // The code is stored before `finished` is set, so that QueryExitCode, once it sees the flag,
  // reads the routine's own result.
  state->exitCode = code;
  state->finished = true;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// Days since 1601-01-01 to a proleptic Gregorian date (H. Hinnant's
// civil_from_days, counted from 0000-03-01 so leap days end each year).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  // Moves the origin to 0000-03-01. Day 134774 after 1601-01-01 becomes 719468, which the steps
  // below turn into 1970-01-01.
  constexpr int64_t kFrom0000March1To1601 = 584694;
  int64_t z = days + kFrom0000March1To1601;
  // 400 Gregorian years have 146097 days. Plain division is enough because the caller passes no
  // negative day count. 719468 gives era 4 and day 135080 within it.
  int64_t era = z / 146097;
  int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year: one per 1460 days, put back
  // once per century of 36524 days. The last term keeps day 146096, the era's closing leap day, in
  // year 399. Day 135080 gives year 369.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Counted from March, five months in a row have 153 days (31, 30, 31, 30, 31), which this
  // formula uses instead of a table. Day 306 gives index 10, January, which belongs to the next
  // calendar year.
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

// ===========================================================================
// File
// ===========================================================================

bool File::IsOpen() const { return handle_ >= 0; }

void File::Close() {
  if (handle_ >= 0) {
    if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Closed(handle_);
    posix_host::Close(static_cast<int>(handle_));
  }
  handle_ = -1;
  position_ = 0;
}

// The position is kept here and every read and write names it, so that a
// record costs one call rather than a seek and a read.
bool File::Seek(uint32_t offset) {
  // ShouldFail stands first, so that a call on a closed file is counted too.
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  position_ = offset;
  return true;
}

bool File::Read(void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (ShouldFail(Kind::kRead) || !IsOpen()) return false;
  uint32_t total = 0;
  // One call may deliver fewer bytes than asked for, so the loop goes on until the buffer is full
  // or the file ends.
  while (total < size) {
    ssize_t got = ReadSomeAt(static_cast<int>(handle_), static_cast<char*>(buffer) + total,
                             size - total, position_);
    if (got < 0) return false;
    // The end of the file is a success: asking for 100 bytes with 30 left gives 30 and true.
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
    position_ += static_cast<uint64_t>(got);
  }
  *done = total;
  return true;
}

bool File::Write(const void* buffer, uint32_t size) {
  const fault::WriteFault injected = fault::CheckWrite();
  if (injected == fault::WriteFault::kFail || !IsOpen()) return false;
  const uint32_t wanted = injected == fault::WriteFault::kTear ? size / 2 : size;
  const uint64_t start = position_;
  uint32_t total = 0;
  bool failed = false;
  while (total < wanted) {
    ssize_t put = WriteSomeAt(static_cast<int>(handle_), static_cast<const char*>(buffer) + total,
                              wanted - total, position_);
    if (put <= 0) {
      failed = true;
      break;
    }
    total += static_cast<uint32_t>(put);
    position_ += static_cast<uint64_t>(put);
  }
  fault::Recorder* recorder = fault::ActiveRecorder();
  if (recorder && total > 0) recorder->Wrote(handle_, start, buffer, total);
  return !failed && total == size;
}

bool File::Flush() {
  if (ShouldFail(Kind::kFlush) || !IsOpen()) return false;
  if (posix_host::Sync(static_cast<int>(handle_)) != 0) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Flushed(handle_);
  return true;
}

bool File::SeekToEnd(uint32_t* size) {
  *size = 0;
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  off_t end = posix_host::SeekToEnd(static_cast<int>(handle_));
  if (end < 0) return false;
  // Read and Write go by position_, so the end must be recorded here for a following write to
  // append.
  position_ = static_cast<uint64_t>(end);
  *size = static_cast<uint32_t>(end);
  return true;
}

bool File::SetLength(uint32_t size) {
  if (ShouldFail(Kind::kWrite) || !IsOpen()) return false;
  if (posix_host::Truncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->LengthSet(handle_, size);
  return true;
}

// Sharing cannot be enforced on POSIX; it is accepted and ignored.
bool OpenFile(const char* path, Share, File* file) { return OpenWithFlags(path, O_CREAT, file); }

bool OpenExistingFile(const char* path, Share, File* file) { return OpenWithFlags(path, 0, file); }

bool OpenTruncatedFile(const char* path, Share, File* file) {
  return OpenWithFlags(path, O_CREAT | O_TRUNC, file);
}

bool OpenReadOnlyFile(const char* path, File* file) {
  return OpenWithFlags(path, 0, file, O_RDONLY);
}

bool RemoveFile(const char* path) {
  if (ShouldFail(Kind::kRemove)) return false;
  std::string host;
  if (!ResolveHost(path, &host) || posix_host::Unlink(host.c_str()) != 0) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Removed(path);
  return true;
}

bool MoveFileOver(const char* from, const char* to) {
  std::string hostFrom, hostTo;
  if (!ResolveHost(from, &hostFrom) || !ResolveHost(to, &hostTo)) return false;
  struct stat info;
  if (posix_host::Stat(hostTo.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  if (posix_host::Rename(hostFrom.c_str(), hostTo.c_str()) != 0) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Moved(from, to);
  return true;
}

bool MakeDirectory(const char* path) {
  std::string host;
  return ResolveHost(path, &host) && posix_host::MakeDirectory(host.c_str(), 0777) == 0;
}

bool FileExists(const char* path) {
  std::string host;
  struct stat info;
  return ResolveHost(path, &host) && posix_host::Stat(host.c_str(), &info) == 0;
}

// ===========================================================================
// FileSearch
// ===========================================================================

bool FileSearch::IsOpen() const { return state_ != nullptr; }

// Also brings a search that was never started into the same state, as deleting a null pointer does
// nothing.
void FileSearch::Close() {
  delete static_cast<SearchListing*>(state_);
  state_ = nullptr;
  handle_ = -1;
  current_ = FindData{};
}

namespace {

// What a failed host call's errno says of the name it looked for.
SearchError SearchErrorOfErrno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR: return SearchError::kPathNotFound;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return SearchError::kNotReady;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ESTALE: return SearchError::kUnreachable;
    case EACCES:
    case EPERM: return SearchError::kAccessDenied;
    case EBUSY:
    case ETXTBSY: return SearchError::kSharingViolation;
    case EIO: return SearchError::kIoError;
    default: return SearchError::kOther;
  }
}

}  // namespace

bool FileSearch::Start(const char* pattern) {
  Close();
  error_ = SearchError::kNone;
  if (ShouldFail(Kind::kOpen)) {
    error_ = fault::InjectedError(Kind::kOpen);
    return false;
  }
  error_ = SearchError::kOther;
  if (!pattern) return false;
  size_t length = std::strlen(pattern);
  size_t split = length;
  while (split > 0 && !IsSeparator(pattern[split - 1]) && !(split == 2 && pattern[1] == ':'))
    --split;
  std::string folderPart(pattern, split);
  std::string mask(pattern + split);
  if (mask.empty()) return false;
  if (folderPart.empty()) folderPart = "\\";

  ResolvedPath folder;
  // A drive letter that names no drive: what Win32 reports for one.
  error_ = SearchError::kPathNotFound;
  if (!Resolve(folderPart.c_str(), &folder)) return false;
  posix_host::FolderReader dir;
  errno = 0;
  if (!dir.Open(folder.host.c_str())) {
    error_ = SearchErrorOfErrno(errno);
    return false;
  }
  error_ = SearchError::kOther;
  std::unique_ptr<SearchListing> listing(new (std::nothrow) SearchListing());
  if (!listing) return false;
  std::string hostFolder = folder.host;
  while (!hostFolder.empty() && hostFolder.size() > 1 && hostFolder.back() == '/')
    hostFolder.pop_back();
  while (const char* entry = dir.Next()) {
    std::string name = entry;
    bool isDots = name == "." || name == "..";
    if (isDots && folder.depth == 0) continue;  // a drive root has neither
    if (!MatchFrom(mask.c_str(), name.c_str())) continue;
    FindData data;
    if (DescribeEntry(hostFolder, name, &data)) listing->matches.push_back(data);
  }
  dir.Close();
  if (listing->matches.empty()) {
    error_ = SearchError::kNotFound;
    return false;
  }
  error_ = SearchError::kNone;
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
  // With 3 matches, two calls succeed and the third returns false. The search then stays open with
  // Current() still on the last match.
  if (!listing || listing->position + 1 >= listing->matches.size()) return false;
  current_ = listing->matches[++listing->position];
  return true;
}

namespace {

// The file `path` names, when its folder resolves and its last name is on
// the disk exactly as written: what Wine answers for a name without
// wildcards before it ever lists the folder, and what the drive map takes
// for a folder. Listing the folder instead costs a pass over every one of
// its names per look-up, which a batch from a large folder pays per add.
bool DescribeAsWritten(const char* path, FindData* found) {
  size_t length = std::strlen(path);
  size_t split = length;
  while (split > 0 && !IsSeparator(path[split - 1]) && !(split == 2 && path[1] == ':')) --split;
  const std::string name(path + split);
  // Names a pattern rule could stretch or that a folder has of itself go by
  // the listing.
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ' ||
      name.find_first_of("*?") != std::string::npos) {
    return false;
  }
  std::string folderPart(path, split);
  if (folderPart.empty()) folderPart = "\\";
  ResolvedPath folder;
  if (!Resolve(folderPart.c_str(), &folder)) return false;
  std::string hostFolder = folder.host;
  while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
  return DescribeEntry(hostFolder, name, found);
}

}  // namespace

// The drive map resolves names by their case as a search does: an exact
// match first, then the search's own order.
ExactLookup LookUpExactPath(const char* path, FindData* found, SearchError* error) {
  std::memset(found, 0, sizeof *found);
  if (path != nullptr && DescribeAsWritten(path, found)) {
    // Counted as the search it stands for.
    if (ShouldFail(Kind::kOpen)) {
      std::memset(found, 0, sizeof *found);
      const SearchError injected = fault::InjectedError(Kind::kOpen);
      if (error) *error = injected;
      return SaysNotThere(injected) ? ExactLookup::kMissing : ExactLookup::kUnknown;
    }
    if (error) *error = SearchError::kNone;
    found->name[0] = '\0';
    found->shortName[0] = '\0';
    return ExactLookup::kFound;
  }
  FileSearch search;
  if (!search.Start(path)) {
    if (error) *error = search.Error();
    return SaysNotThere(search.Error()) ? ExactLookup::kMissing : ExactLookup::kUnknown;
  }
  if (error) *error = SearchError::kNone;
  *found = search.Current();
  found->name[0] = '\0';
  found->shortName[0] = '\0';
  return ExactLookup::kFound;
}

bool FileTimeToDate(uint64_t fileTime, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  if (fileTime & 0x8000000000000000ULL) return false;  // FileTimeToSystemTime's limit
  // A day has 864000000000 ticks, and the time of day is dropped. With the top bit excluded above,
  // the cast to a signed number cannot overflow.
  CivilFromDays(static_cast<int64_t>(fileTime / (kTicksPerSecond * 86400)), year, month, day);
  return true;
}

// ===========================================================================
// FileView
// ===========================================================================

bool FileView::Map(const File& file, size_t size, bool readingAll) {
  Unmap();
  if (ShouldFail(Kind::kRead) || !file.IsOpen() || size == 0) return false;
  const void* view = posix_host::MapFile(static_cast<int>(file.handle()), size, readingAll);
  if (view == nullptr) return false;
  data_ = static_cast<const char*>(view);
  size_ = size;
  return true;
}

void FileView::Unmap() {
  if (data_ != nullptr) posix_host::UnmapFile(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// ===========================================================================
// MemoryBlock
// ===========================================================================

bool MemoryBlock::Allocate(size_t size) {
  // The old block goes before the attempt, so a failure leaves the object empty, unlike Resize.
  Free();
  if (ShouldFail(Kind::kAlloc)) return false;
  // Asks for at least one byte: calloc may return null for size 0, which would look like a failure
  // and make IsAllocated false.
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
  // The result goes into a local first, because on failure realloc returns null and leaves the old
  // block valid. On success the block may have moved, so pointers taken from Data() earlier must
  // not be used again.
  void* memory = std::realloc(data_, size > 0 ? size : 1);
  if (!memory) return false;
  data_ = static_cast<char*>(memory);
  // realloc leaves added bytes undefined. Growing from 10 to 16 clears bytes 10 to 15, in keeping
  // with Allocate's zeroed memory.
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
  // Drops the object's earlier reference first, so that creating again does not leak it.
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
  // The owner may lock again without waiting; each such Lock needs its own Unlock before other
  // threads get in.
  if (mutex->depth > 0 && mutex->owner == self) {
    ++mutex->depth;
    return;
  }
  // Waiting gives up guard, without which the owner could not enter Unlock. The condition is
  // tested again after each wake-up, because another thread may have taken the mutex first or the
  // wake-up may be spurious.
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
    // Waking one waiter is enough, as only one can become the next owner.
    mutex->released.notify_one();
  }
}

// ===========================================================================
// Thread
// ===========================================================================

Thread::~Thread() {
  // The state must outlive the running thread, so the join comes before the deletion.
  Join();
  DeleteThreadState(&state_, &handle_);
}

bool Thread::Start(ThreadProc proc, void* argument) {
  // Starting again waits for the previous thread to end, however long it runs, before its state is
  // freed.
  Join();
  DeleteThreadState(&state_, &handle_);
  std::unique_ptr<ThreadState> state(new (std::nothrow) ThreadState());
  if (!state) return false;
  state->proc = proc;
  state->argument = argument;
  if (::pthread_create(&state->thread, nullptr, RunThread, state.get()) != 0) return false;
  // Ownership passes on only once the thread exists; when pthread_create fails, the unique_ptr
  // frees the state and the object stays unstarted.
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
  // Joining a pthread twice is undefined, hence the flag. The state is kept after the join so that
  // QueryExitCode still gives the exit code.
  if (!state || state->joined) return;
  ::pthread_join(state->thread, nullptr);
  state->joined = true;
}

void LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread named by its id.
  id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  // A higher nice value means a lower priority: 0 becomes 2, and 18 stops at the limit of 19.
  int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, thread, std::min(current + 2, 19));
}

uint32_t TickMilliseconds() {
  struct timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SleepMilliseconds(uint32_t milliseconds) {
  // 1500 milliseconds become 1 second and 500000000 nanoseconds; the nanosecond part must stay
  // below one second.
  struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left back into `wait`, so the next round sleeps only
  // for the remainder.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ===========================================================================
// Dates and names
// ===========================================================================

void FormatLocalDate(char out[9]) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  // strftime returns the length without the NUL, here 8. On failure the buffer's contents are
  // unspecified, so a fixed text of the same length replaces them.
  if (!::localtime_r(&now, &local) || std::strftime(out, 9, "%m/%d/%y", &local) != 8)
    std::memcpy(out, "00/00/00", 9);
}

void FormatLocalDateTime(char out[20]) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  if (!::localtime_r(&now, &local) || std::strftime(out, 20, "%Y-%m-%d %H:%M:%S", &local) != 19)
    std::memcpy(out, "0000-00-00 00:00:00", 20);
}

// Must follow the same order as MakeSortKey below, because callers may compare keys in place of
// names.
int CompareNames(const char* a, const char* b) { return CompareNamesWordSort(a, b); }

int CompareNamesIgnoringCase(const char* a, const char* b) {
  return CompareNamesWordSortIgnoringCase(a, b);
}

namespace {

// Windows-1252's characters 80 to 9F; the five it leaves undefined map to the
// control characters of the same number, as MultiByteToWideChar maps them.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t Windows1252ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

bool UnicodeToWindows1252(uint32_t codePoint, unsigned char* byte) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    *byte = static_cast<unsigned char>(codePoint);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] == codePoint) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

void AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// The next character of UTF-8 `text` at `*at`; false for a malformed one.
bool NextUtf8(const unsigned char* text, size_t* at, uint32_t* codePoint) {
  unsigned char lead = text[*at];
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
            : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return false;
  uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    unsigned char next = text[*at + i];
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *at += static_cast<size_t>(extra) + 1;
  *codePoint = value;
  return true;
}

bool IsWindows1252(uint32_t codePage) { return codePage == kAnsiCodePage || codePage == 1252; }

// Another code page through iconv; `from` and `to` name both sides.
bool ConvertWithIconv(const char* to, const char* from, const char* text, size_t length,
                      std::string* out) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(length * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* into = &result[0];
  size_t intoLeft = result.size();
  size_t done = iconv(converter, &in, &inLeft, &into, &intoLeft);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return false;
  result.resize(result.size() - intoLeft);
  out->append(result);
  return true;
}

std::string IconvName(uint32_t codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

bool CodePageToUtf8(uint32_t codePage, const char* text, size_t length, std::string* out) {
  if (!IsWindows1252(codePage))
    return ConvertWithIconv("UTF-8", IconvName(codePage).c_str(), text, length, out);
  for (size_t i = 0; i < length; ++i)
    AppendUtf8(Windows1252ToUnicode(static_cast<unsigned char>(text[i])), out);
  return true;
}

bool Utf8ToCodePage(uint32_t codePage, const char* text, std::string* out) {
  out->clear();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  for (size_t at = 0; at < length;) {
    uint32_t codePoint = 0;
    if (!NextUtf8(bytes, &at, &codePoint)) return false;
  }
  if (!IsWindows1252(codePage))
    return ConvertWithIconv(IconvName(codePage).c_str(), "UTF-8", text, length, out);
  for (size_t at = 0; at < length;) {
    uint32_t codePoint = 0;
    unsigned char byte = 0;
    if (!NextUtf8(bytes, &at, &codePoint) || !UnicodeToWindows1252(codePoint, &byte)) {
      out->clear();
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

bool StandardOutputIsConsole() { return false; }

bool WriteToConsole(uint32_t, const char*, size_t) { return false; }

// ===========================================================================
// Double-byte characters: the stand-in's code page is kept per thread, as a
// Win32 thread's follows its locale.
// ===========================================================================

namespace {
thread_local uint32_t threadCodePage = 1252;
}  // namespace

bool IsLeadByte(unsigned char c) { return IsLeadByteOfCodePage(threadCodePage, c); }

uint32_t ThreadCodePage() { return threadCodePage; }

bool SetThreadCodePage(uint32_t codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1252: threadCodePage = codePage; return true;
    default: return false;
  }
}

const unsigned char* AnsiUpperCaseTable() {
  // Windows-1252: a to z, the accented letters E0 to FE (but not the
  // division sign F7), and the four letters of the 80 to 9F block. The
  // double-byte code pages pair only a to z: their bytes above 0x7F are
  // parts of characters or letters without case.
  thread_local uint32_t tableCodePage = 0;
  thread_local unsigned char upper[256];
  if (tableCodePage != ThreadCodePage()) {
    tableCodePage = ThreadCodePage();
    for (int b = 0; b < 256; ++b) upper[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) upper[b] = static_cast<unsigned char>(b - 0x20);
    if (tableCodePage == 1252) {
      for (int b = 0xE0; b <= 0xFE; ++b) {
        if (b != 0xF7) upper[b] = static_cast<unsigned char>(b - 0x20);
      }
      upper[0x9A] = 0x8A;
      upper[0x9C] = 0x8C;
      upper[0x9E] = 0x8E;
      upper[0xFF] = 0x9F;
    }
  }
  return upper;
}

uint32_t MakeSortKey(const char* name, unsigned char* key, uint32_t capacity) {
  return MakeWordSortKey(name, key, capacity);
}

}  // namespace os
