// The Win32 backend of the OS layer: each call of os.h is the documented
// Win32 call that the core expects, behind the fault-injection choke point.
//
// Sections: files; directory searches; drives; memory; mutexes and threads;
// settings files; dates and names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "platform/ascii_case.h"
#include "platform/fault.h"
#include "platform/os.h"

namespace os {
namespace {

using fault::Kind;
using fault::ShouldFail;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// The one place where a Win32 result becomes a success or a failure. The
// error code stays in GetLastError() for whoever wants to look.
bool Succeeded(BOOL result) { return result != FALSE; }
bool ValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
bool PointerMoved(DWORD low) {
  return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

DWORD ShareFlags(Share share) {
  switch (share) {
    case Share::kReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case Share::kRead: return FILE_SHARE_READ;
    case Share::kWrite: return FILE_SHARE_WRITE;
    case Share::kNone: return 0;
  }
  return 0;
}

bool OpenWithDisposition(const char* path, Share share, DWORD disposition, File* file) {
  file->Close();
  if (ShouldFail(Kind::kOpen)) return false;
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, ShareFlags(share), nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!ValidHandle(handle)) return false;
  file->Adopt(FromHandle(handle));
  if (fault::Recorder* recorder = fault::ActiveRecorder()) {
    recorder->Opened(path, FromHandle(handle), disposition == CREATE_ALWAYS);
  }
  return true;
}

void CopyFindData(const WIN32_FIND_DATAA& found, FindData* data) {
  std::memset(data, 0, sizeof *data);
  std::memcpy(data->name, found.cFileName, sizeof data->name);
  data->name[sizeof data->name - 1] = '\0';
  data->attributes = found.dwFileAttributes;
  data->sizeLow = found.nFileSizeLow;
  data->sizeHigh = found.nFileSizeHigh;
  data->creationTime = (static_cast<uint64_t>(found.ftCreationTime.dwHighDateTime) << 32) |
                       found.ftCreationTime.dwLowDateTime;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) data->reparseTag = found.dwReserved0;
  static_assert(sizeof data->shortName == sizeof found.cAlternateFileName, "8.3 name field");
  std::memcpy(data->shortName, found.cAlternateFileName, sizeof data->shortName);
  data->shortName[sizeof data->shortName - 1] = '\0';
}

// What a failed search or look-up's error code says of the name.
SearchError SearchErrorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES: return SearchError::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return SearchError::kPathNotFound;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNRECOGNIZED_VOLUME: return SearchError::kNotReady;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE: return SearchError::kUnreachable;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: return SearchError::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return SearchError::kSharingViolation;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_READ_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK: return SearchError::kIoError;
    default: return SearchError::kOther;
  }
}

// The routine and argument of a thread, alive as long as its Thread object.
struct ThreadStart {
  ThreadProc proc;
  void* argument;
};

DWORD WINAPI RunThread(LPVOID raw) {
  ThreadStart* start = static_cast<ThreadStart*>(raw);
  return start->proc(start->argument);
}

// user32 is loaded at the first call that needs it, not at the start: a
// console program such as kfind.exe needs it only for some questions, and
// under Wine loading it costs a process tens of milliseconds. Once loaded it
// stays for the process's life, as an import would.
template <typename Function>
Function User32Function(const char* name) {
  static const HMODULE module = LoadLibraryA("user32.dll");
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using CreateWindowExAFunction = HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int,
                                               HWND, HMENU, HINSTANCE, LPVOID);
using DestroyWindowFunction = BOOL(WINAPI*)(HWND);
using SendMessageAFunction = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using CharUpperBuffAFunction = DWORD(WINAPI*)(LPSTR, DWORD);

// Windows 8 and later (and Wine) have CharUpperBuffA in kernelbase, which
// every process has loaded; taking it from there spares a console program
// the load of user32 for case folding. Older systems have it in user32 only.
CharUpperBuffAFunction CharUpperBuffAOfTheSystem() {
  if (HMODULE kernelBase = GetModuleHandleA("kernelbase.dll")) {
    if (FARPROC found = GetProcAddress(kernelBase, "CharUpperBuffA"))
      return reinterpret_cast<CharUpperBuffAFunction>(reinterpret_cast<void*>(found));
  }
  return User32Function<CharUpperBuffAFunction>("CharUpperBuffA");
}

// A hidden list box that lists the drives. It has no parent and is never
// shown, so making and destroying it sends nothing to another thread's
// windows: the caller may be a worker while the interface thread waits for it.
class DriveListBox {
 public:
  DriveListBox()
      : destroy_(User32Function<DestroyWindowFunction>("DestroyWindow")),
        send_(User32Function<SendMessageAFunction>("SendMessageA")) {
    const auto create = User32Function<CreateWindowExAFunction>("CreateWindowExA");
    if (!create || !destroy_ || !send_) return;
    window_ = create(0, "LISTBOX", "", WS_POPUP | LBS_SORT | LBS_HASSTRINGS, 0, 0, 0, 0, nullptr,
                     nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~DriveListBox() {
    if (window_) destroy_(window_);
  }
  DriveListBox(const DriveListBox&) = delete;
  DriveListBox& operator=(const DriveListBox&) = delete;

  bool IsValid() const { return window_ != nullptr; }
  LRESULT Send(UINT message, WPARAM w, LPARAM l) { return send_(window_, message, w, l); }

 private:
  DestroyWindowFunction destroy_;
  SendMessageAFunction send_;
  HWND window_ = nullptr;
};

// The drive entries as LB_DIR shows them ("[-c-]"), from GetLogicalDrives.
bool ListLogicalDrives(DriveList* drives) {
  DWORD mask = GetLogicalDrives();
  if (mask == 0) return false;
  for (int i = 0; i < 26; ++i) {
    if (!((mask >> i) & 1)) continue;
    std::snprintf(drives->entries[drives->count++], sizeof drives->entries[0], "[-%c-]",
                  static_cast<char>('a' + i));
  }
  return true;
}

}  // namespace

// ===========================================================================
// File
// ===========================================================================

bool File::IsOpen() const { return ValidHandle(AsHandle(handle_)); }

void File::Close() {
  if (IsOpen()) {
    if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Closed(handle_);
    CloseHandle(AsHandle(handle_));
  }
  handle_ = -1;
}

bool File::Seek(uint32_t offset) {
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  LONG high = 0;  // makes the low part unsigned: offsets up to 4 GB
  DWORD low = SetFilePointer(AsHandle(handle_), static_cast<LONG>(offset), &high, FILE_BEGIN);
  return PointerMoved(low);
}

bool File::Read(void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (ShouldFail(Kind::kRead) || !IsOpen()) return false;
  DWORD got = 0;
  if (!Succeeded(ReadFile(AsHandle(handle_), buffer, size, &got, nullptr))) return false;
  *done = got;
  return true;
}

bool File::Write(const void* buffer, uint32_t size) {
  const fault::WriteFault injected = fault::CheckWrite();
  if (injected == fault::WriteFault::kFail || !IsOpen()) return false;
  const DWORD wanted = injected == fault::WriteFault::kTear ? size / 2 : size;
  fault::Recorder* recorder = fault::ActiveRecorder();
  uint64_t start = 0;
  if (recorder) {
    LONG high = 0;
    DWORD low = SetFilePointer(AsHandle(handle_), 0, &high, FILE_CURRENT);
    start = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  }
  DWORD put = 0;
  bool written = Succeeded(WriteFile(AsHandle(handle_), buffer, wanted, &put, nullptr));
  if (recorder && put > 0) recorder->Wrote(handle_, start, buffer, put);
  return written && put == size;
}

bool File::Flush() {
  if (ShouldFail(Kind::kFlush) || !IsOpen()) return false;
  if (!Succeeded(FlushFileBuffers(AsHandle(handle_)))) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Flushed(handle_);
  return true;
}

bool File::SeekToEnd(uint32_t* size) {
  *size = 0;
  if (ShouldFail(Kind::kSeek) || !IsOpen()) return false;
  LONG high = 0;
  DWORD low = SetFilePointer(AsHandle(handle_), 0, &high, FILE_END);
  if (!PointerMoved(low)) return false;
  *size = low;
  return true;
}

bool File::SetLength(uint32_t size) {
  if (ShouldFail(Kind::kWrite) || !IsOpen()) return false;
  LONG high = 0;
  DWORD low = SetFilePointer(AsHandle(handle_), static_cast<LONG>(size), &high, FILE_BEGIN);
  if (!PointerMoved(low) || !Succeeded(SetEndOfFile(AsHandle(handle_)))) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->LengthSet(handle_, size);
  return true;
}

bool OpenFile(const char* path, Share share, File* file) {
  return OpenWithDisposition(path, share, OPEN_ALWAYS, file);
}

bool OpenExistingFile(const char* path, Share share, File* file) {
  return OpenWithDisposition(path, share, OPEN_EXISTING, file);
}

bool OpenTruncatedFile(const char* path, Share share, File* file) {
  return OpenWithDisposition(path, share, CREATE_ALWAYS, file);
}

bool OpenReadOnlyFile(const char* path, File* file) {
  file->Close();
  if (ShouldFail(Kind::kOpen)) return false;
  HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!ValidHandle(handle)) return false;
  file->Adopt(FromHandle(handle));
  return true;
}

bool RemoveFile(const char* path) {
  if (ShouldFail(Kind::kRemove)) return false;
  if (!Succeeded(DeleteFileA(path))) return false;
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Removed(path);
  return true;
}

bool MoveFileOver(const char* from, const char* to) {
  if (!Succeeded(MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))) {
    return false;
  }
  if (fault::Recorder* recorder = fault::ActiveRecorder()) recorder->Moved(from, to);
  return true;
}

bool MakeDirectory(const char* path) { return Succeeded(CreateDirectoryA(path, nullptr)); }

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// ===========================================================================
// FileSearch
// ===========================================================================

bool FileSearch::IsOpen() const { return ValidHandle(AsHandle(handle_)); }

void FileSearch::Close() {
  if (IsOpen()) FindClose(AsHandle(handle_));
  handle_ = -1;
  current_ = FindData{};
}

bool FileSearch::Start(const char* pattern) {
  Close();
  error_ = SearchError::kNone;
  if (ShouldFail(Kind::kOpen)) {
    error_ = fault::InjectedError(Kind::kOpen);
    return false;
  }
  // Zeroed, so that a system which leaves dwReserved0 unset (Wine does)
  // reports a reparse point without a tag rather than whatever lay there.
  WIN32_FIND_DATAA found{};
  HANDLE handle = FindFirstFileA(pattern, &found);
  if (!ValidHandle(handle)) {
    error_ = SearchErrorOf(GetLastError());
    return false;
  }
  handle_ = FromHandle(handle);
  CopyFindData(found, &current_);
  return true;
}

bool FileSearch::Next() {
  if (!IsOpen()) return false;
  WIN32_FIND_DATAA found{};
  if (!Succeeded(FindNextFileA(AsHandle(handle_), &found))) {
    const DWORD code = GetLastError();
    error_ = code == ERROR_NO_MORE_FILES ? SearchError::kNone : SearchErrorOf(code);
    return false;
  }
  CopyFindData(found, &current_);
  return true;
}

ExactLookup LookUpExactPath(const char* path, FindData* found, SearchError* error) {
  std::memset(found, 0, sizeof *found);
  SearchError ignored;
  if (!error) error = &ignored;
  *error = SearchError::kNone;
  if (ShouldFail(Kind::kOpen)) {
    *error = fault::InjectedError(Kind::kOpen);
    return SaysNotThere(*error) ? ExactLookup::kMissing : ExactLookup::kUnknown;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Succeeded(GetFileAttributesExA(path, GetFileExInfoStandard, &data))) {
    *error = SearchErrorOf(GetLastError());
    return SaysNotThere(*error) ? ExactLookup::kMissing : ExactLookup::kUnknown;
  }
  // A search reports a link's own directory entry; its reparse tag only
  // comes from a search.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ExactLookup::kUnknown;
  found->attributes = data.dwFileAttributes;
  found->sizeLow = data.nFileSizeLow;
  found->sizeHigh = data.nFileSizeHigh;
  found->creationTime = (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                        data.ftCreationTime.dwLowDateTime;
  return ExactLookup::kFound;
}

bool FileTimeToDate(uint64_t fileTime, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME calendar;
  if (!Succeeded(FileTimeToSystemTime(&time, &calendar))) return false;
  *year = calendar.wYear;
  *month = calendar.wMonth;
  *day = calendar.wDay;
  return true;
}

// ===========================================================================
// Drives
// ===========================================================================

DriveType DriveTypeOf(const char* root) {
  // An empty name asks for the current drive, as "\" does.
  const char* asked = (root && root[0]) ? root : nullptr;
  return static_cast<DriveType>(GetDriveTypeA(asked));
}

bool DriveAnswers(const char* root) {
  if (ShouldFail(Kind::kOpen)) return false;
  return GetFileAttributesA(root) != INVALID_FILE_ATTRIBUTES;
}

bool VolumeIdentityOf(const char* root, VolumeIdentity* identity) {
  std::memset(identity, 0, sizeof *identity);
  if (ShouldFail(Kind::kOpen)) return false;
  char label[MAX_PATH + 1] = "";
  DWORD serial = 0;
  if (!Succeeded(GetVolumeInformationA(root, label, sizeof label, &serial, nullptr, nullptr,
                                       nullptr, 0)))
    return false;
  identity->serial = serial;
  // A volume label has at most 32 characters; the field was zeroed above.
  std::memcpy(identity->label, label, std::min(std::strlen(label), sizeof identity->label - 1));
  return true;
}

bool ListDrives(DriveList* drives) {
  std::memset(drives, 0, sizeof *drives);
  DriveListBox list;
  // Without a window station (a service, a headless run) no list box can be
  // made; the same entries then come from the drive bit mask.
  if (!list.IsValid()) return ListLogicalDrives(drives);
  char pattern[] = "*";
  if (list.Send(LB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(pattern)) == LB_ERR)
    return false;
  LRESULT count = list.Send(LB_GETCOUNT, 0, 0);
  if (count == LB_ERR) return false;
  for (LRESULT i = 0; i < count && drives->count < 26; ++i) {
    LRESULT length = list.Send(LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length == LB_ERR || length >= static_cast<LRESULT>(sizeof drives->entries[0])) continue;
    char* entry = drives->entries[drives->count];
    if (list.Send(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry)) == LB_ERR)
      continue;
    ++drives->count;
  }
  return true;
}

// ===========================================================================
// FileView
// ===========================================================================

// The view keeps the section alive, so its handle is closed at once. A file
// shorter than the view is not mapped: the system would lengthen it.
bool FileView::Map(const File& file, size_t size, bool) {
  Unmap();
  if (ShouldFail(Kind::kRead) || !file.IsOpen() || size == 0) return false;
  HANDLE handle = AsHandle(file.handle());
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  if (high == 0 && low < size) return false;
  HANDLE section = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) return false;
  void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
  CloseHandle(section);
  if (view == nullptr) return false;
  data_ = static_cast<const char*>(view);
  size_ = size;
  return true;
}

void FileView::Unmap() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

// ===========================================================================
// MemoryBlock
// ===========================================================================

bool MemoryBlock::Allocate(size_t size) {
  Free();
  if (ShouldFail(Kind::kAlloc)) return false;
  // A zero-sized movable block would come back discarded; keep one byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size > 0 ? size : 1);
  if (!block) return false;
  void* memory = GlobalLock(block);
  if (!memory) {
    GlobalFree(block);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(block);
  data_ = static_cast<char*>(memory);
  size_ = size;
  return true;
}

bool MemoryBlock::Resize(size_t size) {
  if (!handle_) return Allocate(size);
  if (ShouldFail(Kind::kAlloc)) return false;
  HGLOBAL block = reinterpret_cast<HGLOBAL>(handle_);
  GlobalUnlock(block);  // unlocked, the block may move
  HGLOBAL grown = GlobalReAlloc(block, size > 0 ? size : 1, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!grown) {
    data_ = static_cast<char*>(GlobalLock(block));
    return false;
  }
  void* memory = GlobalLock(grown);
  handle_ = reinterpret_cast<intptr_t>(grown);
  if (!memory) {
    Free();
    return false;
  }
  data_ = static_cast<char*>(memory);
  size_ = size;
  return true;
}

void MemoryBlock::Free() {
  if (handle_) {
    HGLOBAL block = reinterpret_cast<HGLOBAL>(handle_);
    if (data_) GlobalUnlock(block);
    GlobalFree(block);
  }
  data_ = nullptr;
  size_ = 0;
  handle_ = 0;
}

// ===========================================================================
// NamedMutex
// ===========================================================================

namespace {

// A critical section per name, shared by every NamedMutex of that name in
// this process. Only the threads of one process ever take these locks (the
// single-instance rule keeps a second process away), and a kernel mutex
// would cost a round trip to the system per take.
struct ProcessLock {
  CRITICAL_SECTION section;
  std::atomic<DWORD> owner{0};
  int depth = 0;       // written by the owner only
  int references = 0;  // under the registry's lock
  char name[kMaxPath] = {};
  ProcessLock* next = nullptr;
};

struct LockRegistry {
  LockRegistry() { InitializeCriticalSection(&guard); }
  CRITICAL_SECTION guard;
  ProcessLock* first = nullptr;
};

// Never destroyed, for the process-wide locks that outlive it otherwise.
LockRegistry& TheLockRegistry() {
  static LockRegistry* registry = new LockRegistry();
  return *registry;
}

ProcessLock* AcquireProcessLock(const char* name) {
  LockRegistry& registry = TheLockRegistry();
  EnterCriticalSection(&registry.guard);
  bool named = name && *name && std::strlen(name) < static_cast<size_t>(kMaxPath);
  ProcessLock* lock = registry.first;
  while (named && lock && std::strcmp(lock->name, name) != 0) lock = lock->next;
  if (!named || !lock) {
    lock = new (std::nothrow) ProcessLock();
    if (lock) {
      InitializeCriticalSection(&lock->section);
      if (named) {
        std::strcpy(lock->name, name);
        lock->next = registry.first;
        registry.first = lock;
      }
    }
  }
  if (lock) ++lock->references;
  LeaveCriticalSection(&registry.guard);
  return lock;
}

// Like the last CloseHandle of a mutex: the lock goes when nobody refers to it.
void ReleaseProcessLock(ProcessLock* lock) {
  LockRegistry& registry = TheLockRegistry();
  EnterCriticalSection(&registry.guard);
  if (--lock->references == 0) {
    for (ProcessLock** link = &registry.first; *link; link = &(*link)->next) {
      if (*link == lock) {
        *link = lock->next;
        break;
      }
    }
    DeleteCriticalSection(&lock->section);
    delete lock;
  }
  LeaveCriticalSection(&registry.guard);
}

ProcessLock* AsLock(intptr_t handle) { return reinterpret_cast<ProcessLock*>(handle); }

}  // namespace

NamedMutex::~NamedMutex() {
  if (handle_) ReleaseProcessLock(AsLock(handle_));
  handle_ = 0;
}

bool NamedMutex::Create(const char* name) {
  if (handle_) ReleaseProcessLock(AsLock(handle_));
  handle_ = reinterpret_cast<intptr_t>(AcquireProcessLock(name));
  return handle_ != 0;
}

bool NamedMutex::IsValid() const { return handle_ != 0; }

void NamedMutex::Lock() {
  ProcessLock* lock = AsLock(handle_);
  if (!lock) return;
  EnterCriticalSection(&lock->section);
  lock->owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  ++lock->depth;
}

// A thread that does not hold the lock releases nothing, as ReleaseMutex.
void NamedMutex::Unlock() {
  ProcessLock* lock = AsLock(handle_);
  if (!lock || lock->owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
  if (--lock->depth == 0) lock->owner.store(0, std::memory_order_relaxed);
  LeaveCriticalSection(&lock->section);
}

// ===========================================================================
// Thread
// ===========================================================================

Thread::~Thread() {
  Join();
  if (handle_) CloseHandle(AsHandle(handle_));
  delete static_cast<ThreadStart*>(state_);
}

bool Thread::Start(ThreadProc proc, void* argument) {
  Join();
  if (handle_) CloseHandle(AsHandle(handle_));
  delete static_cast<ThreadStart*>(state_);
  state_ = nullptr;  // a failed allocation below must not leave it to be deleted again
  handle_ = 0;
  ThreadStart* start = new (std::nothrow) ThreadStart{proc, argument};
  if (!start) return false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, &id);
  if (!thread) {
    delete start;
    state_ = nullptr;
    return false;
  }
  handle_ = FromHandle(thread);
  state_ = start;
  return true;
}

bool Thread::IsStarted() const { return handle_ != 0; }

bool Thread::QueryExitCode(uint32_t* code) {
  *code = 0;
  DWORD exitCode = 0;
  if (!handle_ || !Succeeded(GetExitCodeThread(AsHandle(handle_), &exitCode))) return false;
  *code = exitCode;
  return true;
}

void Thread::Join() {
  if (handle_) WaitForSingleObject(AsHandle(handle_), INFINITE);
}

void LowerCurrentThreadPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t TickMilliseconds() { return GetTickCount(); }

// ===========================================================================
// Settings files
// ===========================================================================

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                           uint32_t size, const char* path) {
  if (!out || size == 0) return 0;
  return GetPrivateProfileStringA(section, key, fallback ? fallback : "", out, size, path);
}

bool StoreProfileString(const char* section, const char* key, const char* value, const char* path) {
  return Succeeded(WritePrivateProfileStringA(section, key, value, path));
}

uint32_t WindowsDirectory(char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  UINT length = GetWindowsDirectoryA(out, size);
  if (length == 0 || length >= size) {  // too small: the call gives the size it needs
    out[0] = '\0';
    return 0;
  }
  return length;
}

// ===========================================================================
// Dates and names
// ===========================================================================

void FormatLocalDate(char out[9]) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::snprintf(out, 9, "%02u/%02u/%02u", static_cast<unsigned>(now.wMonth % 100),
                static_cast<unsigned>(now.wDay % 100), static_cast<unsigned>(now.wYear % 100));
}

void FormatLocalDateTime(char out[20]) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::snprintf(out, 20, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(now.wYear % 10000),
                static_cast<unsigned>(now.wMonth % 100), static_cast<unsigned>(now.wDay % 100),
                static_cast<unsigned>(now.wHour % 100), static_cast<unsigned>(now.wMinute % 100),
                static_cast<unsigned>(now.wSecond % 100));
}

int CompareNames(const char* a, const char* b) { return lstrcmpA(a, b); }

int CompareNamesIgnoringCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

// ===========================================================================
// Double-byte characters
// ===========================================================================

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByteEx(CP_THREAD_ACP, c) != 0; }

uint32_t ThreadCodePage() {
  DWORD codePage = 0;
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPSTR>(&codePage), sizeof codePage / sizeof(char)) == 0) {
    return GetACP();
  }
  return codePage;
}

bool SetThreadCodePage(uint32_t codePage) {
  LANGID language = 0;
  switch (codePage) {
    case 932: language = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN); break;
    case 936: language = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED); break;
    case 949: language = MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN); break;
    case 950: language = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL); break;
    case 1252: language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); break;
    default: return false;
  }
  return SetThreadLocale(MAKELCID(language, SORT_DEFAULT)) != 0;
}

namespace {

UINT WindowsCodePage(uint32_t codePage) { return codePage == kAnsiCodePage ? CP_ACP : codePage; }

// `length` bytes of code-page text as UTF-16; false when it cannot be converted.
bool ToWide(UINT codePage, DWORD flags, const char* text, size_t length, std::wstring* wide) {
  wide->clear();
  if (length == 0) return true;
  if (length > 0x7FFFFFFF) return false;
  int needed = MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return false;
  wide->resize(static_cast<size_t>(needed));
  return MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), &(*wide)[0],
                             needed) == needed;
}

}  // namespace

bool CodePageToUtf8(uint32_t codePage, const char* text, size_t length, std::string* out) {
  std::wstring wide;
  if (!ToWide(WindowsCodePage(codePage), 0, text, length, &wide)) return false;
  if (wide.empty()) return true;
  int wideLength = static_cast<int>(wide.size());
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(needed));
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &(*out)[at], needed, nullptr,
                          nullptr) != needed) {
    out->resize(at);
    return false;
  }
  return true;
}

bool Utf8ToCodePage(uint32_t codePage, const char* text, std::string* out) {
  out->clear();
  std::wstring wide;
  if (!ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text, std::strlen(text), &wide)) return false;
  if (wide.empty()) return true;
  const UINT target = WindowsCodePage(codePage);
  int wideLength = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  int needed = WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr,
                                   0, nullptr, &usedDefault);
  if (needed <= 0 || usedDefault) return false;
  out->resize(static_cast<size_t>(needed));
  if (WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &(*out)[0], needed,
                          nullptr, &usedDefault) != needed ||
      usedDefault) {
    out->clear();
    return false;
  }
  return true;
}

bool StandardOutputIsConsole() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != INVALID_HANDLE_VALUE && output != nullptr &&
         GetFileType(output) == FILE_TYPE_CHAR && GetConsoleMode(output, &mode) != 0;
}

bool WriteToConsole(uint32_t codePage, const char* text, size_t length) {
  std::wstring wide;
  if (!ToWide(WindowsCodePage(codePage), 0, text, length, &wide)) return false;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  size_t at = 0;
  while (at < wide.size()) {
    DWORD piece = static_cast<DWORD>(wide.size() - at < 8192 ? wide.size() - at : 8192);
    DWORD written = 0;
    if (!WriteConsoleW(output, wide.data() + at, piece, &written, nullptr) || written == 0)
      return false;
    at += written;
  }
  return true;
}

const unsigned char* AnsiUpperCaseTable() {
  // A double-byte code page's bytes above 0x7F are parts of characters:
  // only a to z are paired there.
  thread_local uint32_t tableCodePage = 0;
  thread_local unsigned char upper[256];
  if (tableCodePage != ThreadCodePage()) {
    tableCodePage = ThreadCodePage();
    bool doubleByte = IsLeadByteOfCodePage(tableCodePage, 0x81) ||
                      IsLeadByteOfCodePage(tableCodePage, 0xA1);
    const auto charUpper = CharUpperBuffAOfTheSystem();
    for (int b = 0; b < 256; ++b) {
      char c[2] = {static_cast<char>(b), '\0'};
      if (b != 0 && (!doubleByte || b < 0x80)) {
        // Where the system has no CharUpperBuffA to be had, only a to z pair.
        if (charUpper) {
          charUpper(c, 1);
        } else {
          c[0] = static_cast<char>(UpperAscii(static_cast<unsigned char>(b)));
        }
      }
      upper[b] = static_cast<unsigned char>(c[0]);
    }
  }
  return upper;
}


namespace {

bool IsPlainAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

// True when the locale's own ANSI code page is the system's, so that every
// way of reading the bytes gives the same characters.
bool ReadsBytesAsTheSystemDoes(LCID locale) {
  char codePage[8] = {};
  if (GetLocaleInfoA(locale, LOCALE_IDEFAULTANSICODEPAGE, codePage, sizeof codePage) == 0) {
    return false;
  }
  return static_cast<UINT>(std::strtoul(codePage, nullptr, 10)) == GetACP();
}

}  // namespace

// lstrcmpA compares by the calling thread's locale (which need not be the
// user's default) and takes the bytes as characters of the system's ANSI
// code page, so the key is made by the same locale through the same code
// page. Should that locale's own code page differ from the system's, a byte
// of 0x80 or above could mean another character to one reading than to the
// other: such a name gets no key and is compared by lstrcmpA itself.
uint32_t MakeSortKey(const char* name, unsigned char* key, uint32_t capacity) {
  if (!key || capacity == 0) return 0;
  const LCID locale = GetThreadLocale();
  if (!IsPlainAscii(name) && !ReadsBytesAsTheSystemDoes(locale)) return 0;
  int length = LCMapStringA(locale, LCMAP_SORTKEY | LOCALE_USE_CP_ACP, name, -1,
                            reinterpret_cast<LPSTR>(key), static_cast<int>(capacity));
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

}  // namespace os
