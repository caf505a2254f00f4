// Test helpers; the backend-specific part is only where a fresh folder comes from.
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <unistd.h>

#include "platform/posix_drives.h"
#endif

namespace testsupport {
namespace {

std::mutex recorderMutex;
std::vector<int>* recordedIds = nullptr;

void RecordMessage(os::WindowHandle, int id) {
  std::lock_guard<std::mutex> lock(recorderMutex);
  if (recordedIds) recordedIds->push_back(id);
}

std::atomic<int> homeCounter{0};

// Every home of a test process lies in one folder of its own, removed when
// the process ends. A child the process starts (a death test runs the
// executable again) finds the folder in this variable and makes its homes
// there too, leaving the removal to the process that made it.
constexpr char kRootVariable[] = "KESTROVA_TEST_ROOT";
// Set to 1, it keeps the folder of a process that had a failing test.
constexpr char kKeepVariable[] = "KESTROVA_KEEP_TEST_FILES";

#ifdef _WIN32
unsigned long CurrentProcess() { return GetCurrentProcessId(); }

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Read-only files and folders (as the read-only tests leave them) go too.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(folder.c_str());
}

// A new folder `prefix` + a number in `parent`; empty when none can be made.
// Wine reuses process ids between runs: the first name that is new is taken.
std::string MakeNewFolder(const std::string& parent, const std::string& prefix) {
  for (unsigned attempt = 0; attempt <= 1000; ++attempt) {
    std::string path = parent + "\\" + prefix + std::to_string(attempt);
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

std::string MakeRootFolder() {
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return std::string();
  std::string base = temp;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  return MakeNewFolder(base, "kestrova-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount()) + "-");
}

std::string MakeHomeFolder(const std::string& root, int serial) {
  return MakeNewFolder(root,
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial) + "-");
}
#else
unsigned long CurrentProcess() { return static_cast<unsigned long>(getpid()); }

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Folders a test made unwritable are opened up first, so that what they
// hold can go.
void RemoveTree(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(folder, error);
}

std::string MakeFolderFrom(std::string pattern) {
  const char* folder = mkdtemp(&pattern[0]);
  return folder ? std::string(folder) : std::string();
}

std::string MakeRootFolder() {
  const char* temp = std::getenv("TMPDIR");
  return MakeFolderFrom(std::string(temp && *temp ? temp : "/tmp") + "/kestrova-test-XXXXXX");
}

std::string MakeHomeFolder(const std::string& root, int) {
  return MakeFolderFrom(root + "/home-XXXXXX");
}
#endif

struct TestRoot {
  std::mutex mutex;
  std::string path;
  unsigned long owner = 0;  // the process that removes it; 0 when a parent does
};

TestRoot& Root() {
  static TestRoot* root = new TestRoot();  // lives until the removal at exit
  return *root;
}

void RemoveRootAtExit() {
  TestRoot& root = Root();
  std::lock_guard<std::mutex> lock(root.mutex);
  // A forked child that ends through exit() leaves its parent's folder be.
  if (root.path.empty() || root.owner != CurrentProcess()) return;
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  if (GetVariable(kKeepVariable) == "1" && unit->Failed()) {
    std::fprintf(stderr, "test files kept in %s\n", root.path.c_str());
    return;
  }
  RemoveTree(root.path);
}

// The folder this process makes its homes in; empty when none can be made.
std::string RootFolder() {
  TestRoot& root = Root();
  std::lock_guard<std::mutex> lock(root.mutex);
  if (!root.path.empty()) return root.path;
  std::string inherited = GetVariable(kRootVariable);
  if (!inherited.empty() && IsFolder(inherited)) {
    root.path = inherited;
    return root.path;
  }
  root.path = MakeRootFolder();
  if (root.path.empty()) return root.path;
  root.owner = CurrentProcess();
  SetVariable(kRootVariable, root.path);
  std::atexit(RemoveRootAtExit);
  return root.path;
}

}  // namespace

std::string MakeTempHome(const char* name) {
  int serial = homeCounter++;
  std::string root = RootFolder();
  if (root.empty()) return std::string();
  std::string folder = MakeHomeFolder(root, serial);
  if (folder.empty()) return std::string();
#ifdef _WIN32
  std::string path = folder + "\\" + name;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
#else
  os::posix::MapDrive('C', folder.c_str(), os::DriveType::kFixed);
  std::filesystem::create_directories(folder + "/" + name);
  return std::string("C:\\") + name;
#endif
}

std::string PathIn(const std::string& home, const char* file) { return home + "\\" + file; }

std::string HostPath(const std::string& windowsPath) {
#ifdef _WIN32
  return windowsPath;
#else
  char host[4096];
  if (!os::posix::ResolvePath(windowsPath.c_str(), host, sizeof host)) return std::string();
  return host;
#endif
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  FILE* file = std::fopen(host.c_str(), "wb");
  if (!file) return false;
  size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0 && written == bytes.size();
}

std::string ReadBytes(const std::string& path) {
  std::string host = HostPath(path);
  std::string bytes;
  FILE* file = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
  if (!file) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

bool Exists(const std::string& path) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  FILE* file = std::fopen(host.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

std::string GetVariable(const char* name) {
#ifdef _WIN32
  char value[1024];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? value : "";
#endif
}

MessageRecorder::MessageRecorder() {
  std::lock_guard<std::mutex> lock(recorderMutex);
  recordedIds = new std::vector<int>();
  os::SetMessageSink(RecordMessage);
}

MessageRecorder::~MessageRecorder() {
  os::SetMessageSink(nullptr);
  std::lock_guard<std::mutex> lock(recorderMutex);
  delete recordedIds;
  recordedIds = nullptr;
}

const std::vector<int>& MessageRecorder::ids() const { return *recordedIds; }

void MessageRecorder::Clear() {
  std::lock_guard<std::mutex> lock(recorderMutex);
  recordedIds->clear();
}

const char* KindName(os::fault::Kind kind) {
  using os::fault::Kind;
  switch (kind) {
    case Kind::kOpen: return "open";
    case Kind::kRead: return "read";
    case Kind::kWrite: return "write";
    case Kind::kSeek: return "seek";
    case Kind::kAlloc: return "alloc";
    case Kind::kFlush: return "flush";
    case Kind::kRemove: return "remove";
  }
  return "?";
}

}  // namespace testsupport
