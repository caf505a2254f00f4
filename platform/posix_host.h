// The host file system calls of the POSIX backend, in one place. Normally
// they are the kernel's (posix_host_kernel.cc). The loader fuzzer's build
// serves them from a file tree held in the process (posix_host_memory.cc),
// since the kernel's calls were most of an input's time there; the backend's
// own logic above them (case-blind paths, searches, profiles) is the same.
// Each call answers as its POSIX namesake: -1 and errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace os {
namespace posix_host {

// Whether the calls are served in the process rather than by the kernel.
bool InProcess();

int Open(const char* path, int flags, mode_t mode);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
ssize_t WriteAt(int fd, const void* buffer, size_t size, uint64_t offset);
int Sync(int fd);
// The file's size, which becomes the descriptor's position (lseek SEEK_END).
off_t SeekToEnd(int fd);
int Truncate(int fd, off_t size);

// A shared read-only mapping of the first `size` bytes of `fd`; null (and
// errno) when the file holds fewer or cannot be mapped. `populate`: its pages
// are all brought in before the call returns.
const void* MapFile(int fd, size_t size, bool populate);
void UnmapFile(const void* view, size_t size);

int Stat(const char* path, struct stat* info);
int LinkStat(const char* path, struct stat* info);
// The birth time, where the file system keeps one.
bool BirthTime(const char* path, int64_t* seconds, int64_t* nanoseconds);

int Unlink(const char* path);
int Rename(const char* from, const char* to);
int MakeDirectory(const char* path, mode_t mode);

// The names in a folder, "." and ".." included, in no particular order.
class FolderReader {
 public:
  FolderReader() = default;
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  ~FolderReader() { Close(); }

  bool Open(const char* path);
  // The next name, or null at the end; valid until the next call.
  const char* Next();
  void Close();

 private:
  void* state_ = nullptr;
};

}  // namespace posix_host
}  // namespace os
