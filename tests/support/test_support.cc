// Test helpers; the backend-specific part is only where a fresh folder comes from.
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

}  // namespace

std::string MakeTempHome(const char* name) {
  int serial = homeCounter++;
#ifdef _WIN32
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return std::string();
  std::string base = temp;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // Wine reuses process ids between runs: take the first folder that is new.
  std::string path;
  for (unsigned attempt = 0;; ++attempt) {
    path = base + "\\kestrova-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount()) + "-" + std::to_string(serial) + "-" +
           std::to_string(attempt);
    if (CreateDirectoryA(path.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 1000) return std::string();
  }
  path += std::string("\\") + name;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
#else
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/kestrova-test-XXXXXX";
  const char* folder = mkdtemp(&pattern[0]);
  if (!folder) return std::string();
  os::posix::MapDrive('C', folder, os::DriveType::kFixed);
  std::filesystem::create_directories(std::string(folder) + "/" + name);
  (void)serial;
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
