// The fuzz build's in-process file tree must answer as the kernel does: one
// script of calls runs on both (the kernel in a temporary folder, the tree
// under a folder of its own) and every answer, error number, byte and
// listing must be the same.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix_host.h"

namespace {

namespace host = os::posix_host;

// Plays one fixed script of file calls twice, through Kernel onto the system calls and through
// Memory onto os::posix_host, and compares the two logs. Both structs offer the same static
// members, so RunScript can take either as its Host. RunScript turns each noted answer into a line
// of text, and the test matches the lines by index. Steps depend on the files, folders and
// descriptors that earlier steps leave behind, so moving one changes the answers after it. Failure
// reasons travel through errno on both sides.
struct Kernel {
  static int Open(const char* p, int f) { return ::open(p, f, 0666); }
  static int Close(int fd) { return ::close(fd); }
  static ssize_t Read(int fd, void* b, size_t n) { return ::read(fd, b, n); }
  static ssize_t Write(int fd, const void* b, size_t n) { return ::write(fd, b, n); }
  static ssize_t ReadAt(int fd, void* b, size_t n, off_t o) { return ::pread(fd, b, n, o); }
  static ssize_t WriteAt(int fd, const void* b, size_t n, off_t o) { return ::pwrite(fd, b, n, o); }
  static off_t SeekToEnd(int fd) { return ::lseek(fd, 0, SEEK_END); }
  static int Truncate(int fd, off_t n) { return ::ftruncate(fd, n); }
  // lstat pairs with host::LinkStat: a symbolic link at the end of the path is described itself,
  // not followed.
  static int Stat(const char* p, struct stat* s) { return ::lstat(p, s); }
  static int Unlink(const char* p) { return ::unlink(p); }
  static int Rename(const char* a, const char* b) { return ::rename(a, b); }
  static int MakeDirectory(const char* p) { return ::mkdir(p, 0755); }
  // Appends the names in the order readdir gives them, "." and ".." included, so the tree's reader
  // has to supply those two as well. When opendir fails, its errno is left for the caller to log.
  static bool List(const char* p, std::vector<std::string>* names) {
    DIR* dir = ::opendir(p);
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) names->push_back(entry->d_name);
    ::closedir(dir);
    return true;
  }
};

struct Memory {
  static int Open(const char* p, int f) { return host::Open(p, f, 0666); }
  static int Close(int fd) { return host::Close(fd); }
  static ssize_t Read(int fd, void* b, size_t n) { return host::Read(fd, b, n); }
  static ssize_t Write(int fd, const void* b, size_t n) { return host::Write(fd, b, n); }
  static ssize_t ReadAt(int fd, void* b, size_t n, off_t o) { return host::ReadAt(fd, b, n, o); }
  static ssize_t WriteAt(int fd, const void* b, size_t n, off_t o) {
    return host::WriteAt(fd, b, n, o);
  }
  static off_t SeekToEnd(int fd) { return host::SeekToEnd(fd); }
  static int Truncate(int fd, off_t n) { return host::Truncate(fd, n); }
  static int Stat(const char* p, struct stat* s) { return host::LinkStat(p, s); }
  static int Unlink(const char* p) { return host::Unlink(p); }
  static int Rename(const char* a, const char* b) { return host::Rename(a, b); }
  static int MakeDirectory(const char* p) { return host::MakeDirectory(p, 0755); }
  static bool List(const char* p, std::vector<std::string>* names) {
    host::FolderReader reader;
    if (!reader.Open(p)) return false;
    while (const char* name = reader.Next()) names->push_back(name);
    return true;
  }
};

// Runs the script below `root` and writes down every answer.
template <typename Host>
std::vector<std::string> RunScript(const std::string& root) {
  std::vector<std::string> log;
  // Plain joining with no clean-up, so doubled slashes, dots and trailing slashes in the script
  // reach the host as written.
  auto path = [&root](const char* relative) { return root + relative; };
  // The error number is added only to a negative result, so a stale errno behind a success never
  // reaches the log. The noted call is an argument, so it has finished before errno is read here.
  auto note = [&log](const char* what, long long result) {
    log.push_back(std::string(what) + " = " + std::to_string(result) +
                  (result < 0 ? " errno " + std::to_string(errno) : ""));
  };
  auto noteStat = [&](const char* relative) {
    struct stat info;
    // Cleared so that a failure which sets no errno shows as 0 instead of repeating the number of
    // an earlier failure.
    errno = 0;
    int result = Host::Stat(path(relative).c_str(), &info);
    std::string what = std::string("stat ") + relative;
    if (result == 0) {
      // A folder's st_size depends on the file system, so only other entries log their size, as in
      // "stat /a/f file of 6 = 0".
      what += S_ISDIR(info.st_mode) ? " folder" : " file of " + std::to_string(info.st_size);
      note(what.c_str(), 0);
    } else {
      note(what.c_str(), result);
    }
  };
  auto noteList = [&](const char* relative) {
    std::vector<std::string> names;
    errno = 0;
    bool listed = Host::List(path(relative).c_str(), &names);
    // Neither side promises an order of entries, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::string what = std::string("list ") + relative;
    for (const std::string& name : names) what += " " + name;
    // The bool becomes 0 or -1 because note adds errno only below zero.
    note(what.c_str(), listed ? 0 : -1);
  };
  auto noteRead = [&](int fd, off_t at, size_t size) {
    std::string bytes(size, '?');
    errno = 0;
    ssize_t got = Host::ReadAt(fd, &bytes[0], size, at);
    // Cuts the buffer to the bytes really read. A result of -1 must not be cast to size_t, where
    // it would be a huge length.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // Zero bytes from gaps are shown as the digit 0, which keeps the log readable.
    for (char& c : bytes) c = c == '\0' ? '0' : c;
    note(("read at " + std::to_string(at) + " [" + bytes + "]").c_str(), got);
  };

  note("mkdir a", Host::MakeDirectory(path("/a").c_str()));
  note("mkdir a again", Host::MakeDirectory(path("/a").c_str()));
  note("mkdir in a missing folder", Host::MakeDirectory(path("/none/b").c_str()));
  int fd = Host::Open(path("/a/f").c_str(), O_RDWR | O_CREAT);
  note("create a/f", fd >= 0 ? 0 : -1);
  note("write", Host::Write(fd, "hello", 5));
  // Leaves a gap at offsets 5 to 8 that reads as zeros, so the file shows as "hello0000xy", 11
  // bytes. A positioned write does not move the descriptor's own offset, which stays at 5.
  note("write past the end", Host::WriteAt(fd, "xy", 2, 9));
  noteRead(fd, 0, 32);
  // Offsets 7 and 8 lie in the gap and 9 holds the x, which gives "00x". The next read starts
  // beyond the end and gets 0 bytes, not an error.
  noteRead(fd, 7, 3);
  noteRead(fd, 40, 3);
  // Returns 11 and also moves the offset there, so the "!" that follows lands at 11 and not at 5.
  note("size by seeking", Host::SeekToEnd(fd));
  note("write at the end", Host::Write(fd, "!", 1));
  note("shorten", Host::Truncate(fd, 3));
  // Growing after the cut to 3 must give "hel000": the bytes cut off may not come back.
  note("lengthen", Host::Truncate(fd, 6));
  noteRead(fd, 0, 32);
  noteStat("/a/f");
  noteStat("/a");
  noteStat("/a/");
  // A trailing slash demands a folder, so this fails for the file although the same form succeeds
  // for /a.
  noteStat("/a/f/");
  noteStat("/a/f/x");
  noteStat("/a/missing");
  noteStat("//a/./f");
  noteStat("/a/../a/f");
  // The missing folder has to be looked up before ".." can leave it, so this fails; shortening the
  // path as text would wrongly find /a/f.
  noteStat("/a/missing/../f");

  errno = 0;
  int readOnly = Host::Open(path("/a/f").c_str(), O_RDONLY);
  note("open read-only", readOnly >= 0 ? 0 : -1);
  char byte = 0;
  errno = 0;
  note("write to read-only", Host::Write(readOnly, "z", 1));
  errno = 0;
  // Two reads through the descriptor's own offset get 'h' and then 'e', so the next noted value is
  // 101.
  note("read first byte", Host::Read(readOnly, &byte, 1));
  note("read second byte", Host::Read(readOnly, &byte, 1));
  note("the second byte", byte);
  note("close read-only", Host::Close(readOnly));
  errno = 0;
  // Nothing is opened in between, so the number is still unused and the second close has to fail.
  note("close again", Host::Close(readOnly));

  errno = 0;
  note("open a missing file", Host::Open(path("/a/missing").c_str(), O_RDWR));
  errno = 0;
  note("create in a missing folder", Host::Open(path("/none/f").c_str(), O_RDWR | O_CREAT));
  errno = 0;
  note("open a folder for writing", Host::Open(path("/a").c_str(), O_RDWR));
  errno = 0;
  note("open a file as a folder", Host::Open(path("/a/f/").c_str(), O_RDONLY));
  errno = 0;
  // A folder may be opened read-only; on Linux it is the read from it that fails.
  int folder = Host::Open(path("/a").c_str(), O_RDONLY);
  note("open a folder to read", folder >= 0 ? 0 : -1);
  errno = 0;
  note("read a folder", Host::Read(folder, &byte, 1));
  Host::Close(folder);

  int second = Host::Open(path("/a/g").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  note("write a/g", Host::Write(second, "0123456789", 10));
  Host::Close(second);
  // O_TRUNC empties the ten bytes just written, so the read below gets nothing.
  second = Host::Open(path("/a/g").c_str(), O_RDWR | O_TRUNC);
  noteRead(second, 0, 16);
  Host::Close(second);
  noteList("/a");
  noteList("/a/f");
  noteList("/none");

  // A file unlinked while open keeps its bytes for the descriptor.
  errno = 0;
  note("unlink a folder", Host::Unlink(path("/a").c_str()));
  note("unlink a/f", Host::Unlink(path("/a/f").c_str()));
  // This descriptor has been open since a/f was created; the first four bytes of "hel000" read as
  // "hel0".
  noteRead(fd, 0, 4);
  errno = 0;
  note("unlink a/f again", Host::Unlink(path("/a/f").c_str()));
  Host::Close(fd);

  note("mkdir b", Host::MakeDirectory(path("/b").c_str()));
  note("mkdir b/c", Host::MakeDirectory(path("/b/c").c_str()));
  note("mkdir e", Host::MakeDirectory(path("/e").c_str()));
  // The empty file h makes b/c a full folder, which the rename over it below needs in order to
  // fail.
  fd = Host::Open(path("/b/c/h").c_str(), O_RDWR | O_CREAT);
  Host::Close(fd);
  fd = Host::Open(path("/b/k").c_str(), O_RDWR | O_CREAT);
  note("write b/k", Host::Write(fd, "kk", 2));
  Host::Close(fd);
  errno = 0;
  note("rename a file over a folder", Host::Rename(path("/b/k").c_str(), path("/e").c_str()));
  errno = 0;
  note("rename a folder over a file", Host::Rename(path("/e").c_str(), path("/b/k").c_str()));
  errno = 0;
  note("rename a folder into itself", Host::Rename(path("/b").c_str(), path("/b/c/b").c_str()));
  errno = 0;
  note("rename over a full folder", Host::Rename(path("/e").c_str(), path("/b/c").c_str()));
  // Moves c, with h inside, onto the empty e. From here /b/c is gone and h is found under /e.
  note("rename over an empty folder", Host::Rename(path("/b/c").c_str(), path("/e").c_str()));
  // a/g now holds the two bytes "kk" and b/k no longer exists, which the missing-file rename below
  // relies on.
  note("rename a file over a file", Host::Rename(path("/b/k").c_str(), path("/a/g").c_str()));
  note("rename a file onto itself", Host::Rename(path("/a/g").c_str(), path("/a/g").c_str()));
  errno = 0;
  note("rename a missing file", Host::Rename(path("/b/k").c_str(), path("/a/k").c_str()));
  errno = 0;
  note("rename into a missing folder", Host::Rename(path("/a/g").c_str(), path("/x/g").c_str()));
  note("move a folder", Host::Rename(path("/e").c_str(), path("/a/e").c_str()));
  noteStat("/a/g");
  noteStat("/a/e/h");
  // Here ".." leaves the moved folder by its new parent, so it finds a/g with 2 bytes.
  noteStat("/a/e/../g");
  noteList("/a");
  noteList("/b");
  return log;
}

TEST(PosixHostMemory, AnswersAsTheKernelDoes) {
  ASSERT_TRUE(host::InProcess());
  const char* temp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real folder name.
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/kestrova-host-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
  ASSERT_EQ(0, host::MakeDirectory("/tree", 0755));

  // The log holds only paths relative to the root, so the two different roots do not show up as
  // differences.
  std::vector<std::string> kernel = RunScript<Kernel>(pattern);
  std::vector<std::string> memory = RunScript<Memory>("/tree");
  // Equal lengths are asserted first because the loop indexes both logs with one counter.
  ASSERT_EQ(kernel.size(), memory.size());
  for (size_t i = 0; i < kernel.size(); ++i) EXPECT_EQ(kernel[i], memory[i]) << "call " << i;
  std::string command = "rm -rf '" + pattern + "'";
  EXPECT_EQ(0, std::system(command.c_str()));
}

}  // namespace
