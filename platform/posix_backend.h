// What the POSIX backend's files share: case folding and path resolution
// (posix_drive_map.cc) and the calls that retry what a signal cut short
// (os_posix.cc). Not part of the OS interface: only the backend includes it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace os {
namespace posix_detail {

// Case folding of the Windows-1252 code page, which is what file names hold.
unsigned char FoldCase(unsigned char c);
bool EqualIgnoringCase(const std::string& a, const std::string& b);
int CompareIgnoringCase(const std::string& a, const std::string& b);
bool IsSeparator(char c);

// A Windows-style path split into its drive and its host form. `depth` is the
// number of components below the drive root.
struct ResolvedPath {
  std::string host;
  int drive = -1;
  int depth = 0;
};

// A Windows-style path through the drive map; false when its drive is not
// mapped. Components that exist are matched without regard to case.
bool Resolve(const char* windowsPath, ResolvedPath* out);
bool ResolveHost(const char* windowsPath, std::string* host);

ssize_t ReadSome(int fd, void* buffer, size_t size);
ssize_t WriteSome(int fd, const void* buffer, size_t size);
ssize_t ReadSomeAt(int fd, void* buffer, size_t size, uint64_t offset);
ssize_t WriteSomeAt(int fd, const void* buffer, size_t size, uint64_t offset);

}  // namespace posix_detail
}  // namespace os
