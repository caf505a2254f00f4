// The POSIX backend's host calls on the kernel (see posix_host.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix_host.h"

namespace os {
namespace posix_host {

// Hands the host calls straight to the kernel, so return values and errno reach the caller as the
// system call left them. Nothing here retries an interrupted call or finishes a short read or
// write; that is left to the caller. A folder reader keeps its directory stream in state_ from
// Open until Close.
bool InProcess() { return false; }

int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Close(int fd) { return ::close(fd); }
ssize_t Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t Write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }

ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

ssize_t WriteAt(int fd, const void* buffer, size_t size, uint64_t offset) {
  return ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
}

int Sync(int fd) { return ::fsync(fd); }
off_t SeekToEnd(int fd) { return ::lseek(fd, 0, SEEK_END); }
int Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int Stat(const char* path, struct stat* info) { return ::stat(path, info); }

// A page of a mapping beyond the file's end would fault when read, so a file
// shorter than the view is not mapped.
const void* MapFile(int fd, size_t size, bool populate) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return nullptr;
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) < size || size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapFile(const void* view, size_t size) { ::munmap(const_cast<void*>(view), size); }

int LinkStat(const char* path, struct stat* info) { return ::lstat(path, info); }

bool BirthTime(const char* path, int64_t* seconds, int64_t* nanoseconds) {
#ifdef STATX_BTIME
  struct statx extended;
  // Success alone is not enough: a file system that keeps no birth time leaves the bit clear in
  // stx_mask. The outputs are then left untouched.
  if (::statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME)) {
    *seconds = extended.stx_btime.tv_sec;
    *nanoseconds = extended.stx_btime.tv_nsec;
    return true;
  }
#else
  (void)path;
  (void)seconds;
  (void)nanoseconds;
#endif
  return false;
}

int Unlink(const char* path) { return ::unlink(path); }
int Rename(const char* from, const char* to) { return ::rename(from, to); }
int MakeDirectory(const char* path, mode_t mode) { return ::mkdir(path, mode); }

bool FolderReader::Open(const char* path) {
  // Opening a reader again must first release the stream it still holds.
  Close();
  DIR* dir = ::opendir(path);
  state_ = dir;
  return dir != nullptr;
}

const char* FolderReader::Next() {
  if (!state_) return nullptr;
  dirent* entry = ::readdir(static_cast<DIR*>(state_));
  // readdir also returns null on an error, so a failed read looks like the end of the folder.
  return entry ? entry->d_name : nullptr;
}

void FolderReader::Close() {
  if (state_) ::closedir(static_cast<DIR*>(state_));
  // The reset makes a second Close, such as the destructor's, do nothing.
  state_ = nullptr;
}

}  // namespace posix_host
}  // namespace os
