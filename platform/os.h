// The operating-system layer: everything the database and the Mole need from
// the platform, behind one small interface that includes no OS header.
//
// Two backends implement it: os_win32.cc (the real Win32 calls) and
// os_posix.cc (a faithful stand-in for native tests). Paths are Windows-style
// everywhere ("C:\kestr\compfile.dat"); the POSIX backend resolves them through
// a drive map (see posix_drives.h).
//
// Every call that can fail returns false (or an error value) and clears its
// out-parameters. Calls that open, read, write, seek or allocate pass through
// the fault-injection choke point of fault.h first.
//
// Thread safety: all free functions may be called from any thread. A File,
// FileSearch, MemoryBlock or Thread object belongs to one thread at a time.
// NamedMutex is the cross-thread lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// An opaque window handle (HWND on Win32); owners of message boxes.
using WindowHandle = void*;

constexpr int kMaxPath = 260;  // including the terminating NUL

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// What other handles on the same file may do while this one is open.
enum class Share { kReadWrite, kRead, kWrite, kNone };

// A file opened for reading and writing; closed when the object goes away.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const;
  void Close();

  // Positions the handle `offset` bytes from the start of the file.
  bool Seek(uint32_t offset);
  // Reads up to `size` bytes at the current position. `*done` receives the
  // number read: 0 at the end of the file, which is not a failure.
  bool Read(void* buffer, uint32_t size, uint32_t* done);
  // Writes all `size` bytes at the current position.
  bool Write(const void* buffer, uint32_t size);
  // Forces what was written so far onto the disk.
  bool Flush();
  // Positions the handle at the end of the file; `*size` receives its length.
  bool SeekToEnd(uint32_t* size);
  // Ends the file after its first `size` bytes.
  bool SetLength(uint32_t size);

  // Backend use only.
  intptr_t handle() const { return handle_; }
  void Adopt(intptr_t handle);

 private:
  intptr_t handle_ = -1;
  // Where the next read or write goes, where the backend keeps it itself
  // (POSIX: one positioned call per record instead of a seek and a read).
  uint64_t position_ = 0;
};

// Opens `path` for reading and writing, creating it empty when missing
// (CreateFileA with OPEN_ALWAYS).
bool OpenFile(const char* path, Share share, File* file);
// Opens an existing file for reading and writing; fails when it is missing.
bool OpenExistingFile(const char* path, Share share, File* file);
// Opens `path` for reading and writing, emptied (created when missing).
bool OpenTruncatedFile(const char* path, Share share, File* file);
// Opens an existing file for reading only, letting other handles read, write
// and replace it meanwhile; writes through it fail. Fails when it is missing.
bool OpenReadOnlyFile(const char* path, File* file);

// A read-only view of the first bytes of an open file, mapped into memory
// (mmap, MapViewOfFile) so that they are read where they lie instead of
// being copied; unmapped when the object goes away. Passes the choke point
// as a read. A view of a file that another handle writes shows the writes.
class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Maps the first `size` bytes of `file`. False, with nothing mapped, when
  // `size` is 0, when the file holds fewer bytes, or when the system cannot
  // map it (the fuzz build's in-process files cannot be mapped): the caller
  // then reads the bytes instead. `readingAll` says that every byte is about
  // to be read, so that the system brings them all in at once.
  bool Map(const File& file, size_t size, bool readingAll);
  void Unmap();
  bool IsMapped() const { return data_ != nullptr; }
  const char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

bool RemoveFile(const char* path);
// Replaces `to` by `from` (MoveFileExA with MOVEFILE_REPLACE_EXISTING).
bool MoveFileOver(const char* from, const char* to);
bool MakeDirectory(const char* path);
bool FileExists(const char* path);

// Text streams as compfile.dir and drill.tmp use them: a line feed is written
// as CR LF; on reading every CR is dropped and a 0x1A byte ends the file.
// Built on File, so both backends share one implementation (text_file.cc).
class TextFile {
 public:
  enum class LineResult { kLine, kEnd, kError };

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Shares reading and writing with other handles.
  bool OpenForReading(const char* path, bool createWhenMissing);
  // An existing file through OpenReadOnlyFile.
  bool OpenReadOnly(const char* path);
  bool OpenForAppending(const char* path);  // created when missing
  bool OpenTruncated(const char* path);     // emptied, created when missing
  bool IsOpen() const { return file_.IsOpen(); }
  void Close();

  // Reads the next line without its line end into `out`: at most
  // capacity - 1 characters, NUL-terminated; the rest of a longer line comes
  // back as the next line. A last line without a line end still counts.
  LineResult ReadLine(char* out, uint32_t capacity, uint32_t* length);
  // Writes `text`, each line feed as CR LF.
  bool Write(const char* text);

 private:
  bool FillBuffer();
  void ConsumeLineEnd();

  File file_;
  unsigned char buffer_[4096];
  uint32_t bufferLength_ = 0;
  uint32_t bufferPosition_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------
// Directory searches (FindFirstFileA rules: "*" and "?", case-insensitive,
// "*.*" also matches names without a dot, "." and ".." are reported)
// ---------------------------------------------------------------------------

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

// Reparse tags (FindFirstFileA's dwReserved0 when kAttributeReparsePoint is
// set). A tag with the name-surrogate bit names another place in the file
// system: symbolic links, junctions and mount points are such tags.
constexpr uint32_t kReparseTagMountPoint = 0xA0000003;  // junctions and mount points
constexpr uint32_t kReparseTagSymlink = 0xA000000C;
constexpr uint32_t kReparseTagNameSurrogateBit = 0x20000000;

// Why a search or a look-up found nothing. Only kNotFound and kPathNotFound
// say that the name is not there; every other value is a failure that says
// nothing about the name (Win32: from GetLastError; POSIX: from errno).
enum class SearchError : uint8_t {
  kNone = 0,          // something was found, or a listing ended after its last name
  kNotFound,          // its folder is there and holds nothing by that name
  kPathNotFound,      // a folder of the path, or its drive letter, is not there
  kNotReady,          // the drive holds no medium or does not answer
  kUnreachable,       // a network path that cannot be reached
  kAccessDenied,      // the folder or the name may not be read
  kSharingViolation,  // another handle holds it
  kIoError,           // the device failed to read
  kOther,             // any other failure
};

// True for the two answers that say the name is not there.
inline bool SaysNotThere(SearchError error) {
  return error == SearchError::kNotFound || error == SearchError::kPathNotFound;
}

struct FindData {
  char name[kMaxPath];
  uint32_t attributes;
  uint32_t sizeLow;
  uint32_t sizeHigh;
  // 100-nanosecond intervals since 1601-01-01, UTC, as the file system reports it.
  uint64_t creationTime;
  // With kAttributeReparsePoint: the reparse tag, 0 when the system gives
  // none (Wine's links). The POSIX backend reports a symbolic link as
  // kReparseTagSymlink.
  uint32_t reparseTag;
  // The 8.3 name the volume keeps beside a long one (cAlternateFileName),
  // empty when it keeps none. A long name the ANSI code page cannot hold
  // comes back with a "?" for each such character; this one opens the file.
  // The POSIX backend keeps no short names.
  char shortName[14];
};

// True for an entry that leads elsewhere: a symbolic link, junction or mount
// point, or a reparse point whose tag is not known. Reparse points of other
// kinds (cloud-file placeholders, deduplicated files) are where they seem.
bool LeadsElsewhere(const FindData& found);

// A scoped directory search; the search is closed when the object goes away.
class FileSearch {
 public:
  FileSearch() = default;
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // Closes any open search, then starts one; true when something matched.
  // When false, Error() says why: kNotFound when the folder holds no match.
  bool Start(const char* pattern);
  // Steps to the next match; false when there are no more, or when the
  // listing failed part-way: then Error() is not kNone.
  // After a Start that returned false: true when the system answered that
  // nothing matches (no such file, directory or drive), false when the
  // search itself failed, which says nothing of what is there.
  bool NothingMatched() const { return SaysNotThere(error_); }
  bool Next();
  SearchError Error() const { return error_; }
  void Close();
  bool IsOpen() const;
  const FindData& Current() const { return current_; }

 private:
  intptr_t handle_ = -1;
  void* state_ = nullptr;  // backend state (the POSIX listing)
  FindData current_{};
  SearchError error_ = SearchError::kNone;
};

// The low 32 bits of the size of `path` from its directory entry; false when
// nothing by that name exists or the search failed (`*error`, when given,
// says which).
bool FindFileSize(const char* path, uint32_t* size, SearchError* error = nullptr);

// What an exact look-up of one path found (LookUpExactPath).
enum class ExactLookup { kFound, kMissing, kUnknown };

// The attributes, size and creation time of the file or directory that
// `path` names, asked of the file system for that one name
// (GetFileAttributesExA): far cheaper than a directory search for it. For a
// path whose last part holds no wildcard and no character that a search
// matches otherwise, the answer is the one FileSearch::Start would give for
// it. kMissing when nothing by that name exists; kUnknown when the system
// could not tell (a refused access, a link, an unusual name): then only a
// search knows. `found->name` stays empty. Passes the choke point as an open.
// `*error`, when given, says why nothing was found: kNotFound or
// kPathNotFound with kMissing; with kUnknown the failure, or kNone when only
// a search can tell (a link, an unusual name).
ExactLookup LookUpExactPath(const char* path, FindData* found, SearchError* error = nullptr);

// True when a search for a path whose last part is `name` can match that
// name alone, up to ASCII case: printable ASCII without wildcards (the DOS
// ones included), stream and path separators, the "~" of generated short
// names, spaces or a trailing dot. LookUpExactPath answers such a path as a
// search would; every other name is left to a search, which knows its rules.
bool NameMatchesOnlyItself(const char* name);
// The same for the part of `path` from `nameAt` on, which must follow a "\"
// to be the path's last part: then LookUpExactPath answers for the path.
bool PathEndsInNameMatchingOnlyItself(const char* path, size_t nameAt);

// Converts a creation time into a calendar date (UTC); false when it cannot.
bool FileTimeToDate(uint64_t fileTime, int* year, int* month, int* day);

// ---------------------------------------------------------------------------
// Drives
// ---------------------------------------------------------------------------

// The values of GetDriveTypeA.
enum class DriveType : uint32_t {
  kUnknown = 0,
  kNoRootDir = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdrom = 5,
  kRamDisk = 6,
};

// The type of the drive whose root is `root` ("C:\"). An empty drive part
// ("\") asks for the current drive.
DriveType DriveTypeOf(const char* root);

// The drive entries as the platform's drive listing shows them, sorted:
// "[-c-]", "[-d-]", ... (the letter between "[-" and "-]").
struct DriveList {
  int count;
  char entries[26][8];
};
bool ListDrives(DriveList* drives);

// True when the drive whose root is `root` ("D:\") answers now: its root
// can be asked for its attributes. Cheap (no drive type, no volume query);
// false as soon as the drive letter is gone or the drive stops answering.
bool DriveAnswers(const char* root);

// Which disk a drive is: its volume serial number and label
// (GetVolumeInformationA). The POSIX stand-in gives each mapped drive one.
struct VolumeIdentity {
  uint32_t serial;
  char label[33];
};
// False (identity cleared) when the drive does not say.
bool VolumeIdentityOf(const char* root, VolumeIdentity* identity);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// A heap block that can fail to allocate and can grow in place (the handle
// stays the same when the memory moves). Freed when the object goes away.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Allocates `size` bytes (zeroed), freeing any previous block first.
  bool Allocate(size_t size);
  // Grows or shrinks to `size` bytes keeping the contents; on failure the
  // block is unchanged.
  bool Resize(size_t size);
  void Free();

  bool IsAllocated() const { return data_ != nullptr; }
  char* Data() { return data_; }
  const char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  intptr_t handle_ = 0;  // backend handle (HGLOBAL on Win32)
};

// ---------------------------------------------------------------------------
// Threads and synchronisation
// ---------------------------------------------------------------------------

// A lock known by name within the process (a critical section per name on
// Win32: only the threads of one process share it). Recursive for the
// owning thread, as Win32 mutexes are.
class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates or obtains the mutex `name`; false when it cannot.
  bool Create(const char* name);
  bool IsValid() const;
  // Waits without a time-out.
  void Lock();
  void Unlock();

 private:
  intptr_t handle_ = 0;
};

// Holds a NamedMutex for its own scope.
class MutexLock {
 public:
  explicit MutexLock(NamedMutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  NamedMutex* mutex_;
};

constexpr uint32_t kStillActive = 259;
using ThreadProc = uint32_t (*)(void* argument);

// A second thread. Its routine's return value is its exit code.
class Thread {
 public:
  Thread() = default;
  // Waits for the thread to end (it is never killed).
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `proc(argument)` at once; false when no thread could be made.
  bool Start(ThreadProc proc, void* argument);
  bool IsStarted() const;
  // kStillActive while the thread runs, then its exit code.
  bool QueryExitCode(uint32_t* code);
  // Waits until the thread has ended.
  void Join();

 private:
  intptr_t handle_ = 0;
  void* state_ = nullptr;  // backend state
};

// Lowers the calling thread's priority below normal.
void LowerCurrentThreadPriority();
void SleepMilliseconds(uint32_t milliseconds);
// Milliseconds of a clock that only moves on (Win32: GetTickCount). It wraps
// after about 49 days: take differences of two readings as uint32_t.
uint32_t TickMilliseconds();

// ---------------------------------------------------------------------------
// Settings files (private-profile INI rules of Get/WritePrivateProfileStringA)
// ---------------------------------------------------------------------------

// Copies the value of `key` in `section` of `path` into `out` (at most
// size - 1 characters), or `fallback` when the file, section or key is
// missing. Returns the number of characters copied.
uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                           uint32_t size, const char* path);
bool StoreProfileString(const char* section, const char* key, const char* value, const char* path);

// The Windows directory (GetWindowsDirectoryA); returns its length, 0 on failure.
uint32_t WindowsDirectory(char* out, uint32_t size);

// ---------------------------------------------------------------------------
// Dates and names
// ---------------------------------------------------------------------------

// Today's local date as "%m/%d/%y" (8 characters and a NUL).
void FormatLocalDate(char out[9]);
// The current local date and time as "YYYY-MM-DD HH:MM:SS" (19 characters
// and a NUL).
void FormatLocalDateTime(char out[20]);

// The platform's name comparison (lstrcmpA): case-sensitive word sort of the
// user's default locale. Below, equal to or above 0.
int CompareNames(const char* a, const char* b);
// The same without regard to case (lstrcmpiA).
int CompareNamesIgnoringCase(const char* a, const char* b);

// The upper case of every byte in the ANSI code page: table[b] is b's upper
// case, or b itself when it has none. The calling thread's code page
// (ThreadCodePage): Win32 as CharUpperBuffA has it; POSIX Windows-1252's
// pairs. A double-byte code page pairs only a to z. Made again when the
// thread's code page changes.
const unsigned char* AnsiUpperCaseTable();

// The sort key of `name` (LCMapStringA with LCMAP_SORTKEY on Win32, by the
// locale and code page that CompareNames uses): comparing two keys bytewise
// gives the sign of CompareNames. Returns the key's length including its
// terminating zero, or 0 when no key could be made or it might not agree
// with CompareNames (then the caller falls back to CompareNames).
uint32_t MakeSortKey(const char* name, unsigned char* key, uint32_t capacity);

// ---------------------------------------------------------------------------
// Text in a code page and in Unicode
// ---------------------------------------------------------------------------

// Code page 0 is the ANSI code page (Win32: the system's; POSIX: Windows-1252).
constexpr uint32_t kAnsiCodePage = 0;

// Appends `length` bytes of code-page text to `out` as UTF-8. False (with
// `out` as it was) when the code page is not known here.
bool CodePageToUtf8(uint32_t codePage, const char* text, size_t length, std::string* out);
// `text` (UTF-8) in the code page, into `out`. False when it is not UTF-8, the
// code page is not known or lacks one of its characters.
bool Utf8ToCodePage(uint32_t codePage, const char* text, std::string* out);

// Whether standard output is a console window (always false on POSIX).
bool StandardOutputIsConsole();
// Writes code-page text to the console as the characters it stands for
// (WriteConsoleW), whatever the console's own code page. False when it fails.
bool WriteToConsole(uint32_t codePage, const char* text, size_t length);

// ---------------------------------------------------------------------------
// Double-byte characters
// ---------------------------------------------------------------------------

// True when `c` is the first byte of a two-byte character in the calling
// thread's ANSI code page (IsDBCSLeadByteEx with CP_THREAD_ACP on Win32): a
// scan of a name for "\", ".", "[" or "]", or an upper-casing, steps over
// the byte after it, which may be any of those. Only bytes 0x81 and above
// lead in any code page.
bool IsLeadByte(unsigned char c);
// The same for a given code page: 932, 936, 949 and 950 have lead bytes,
// every other code page none. The same table on both backends.
bool IsLeadByteOfCodePage(uint32_t codePage, unsigned char c);
// The calling thread's ANSI code page.
uint32_t ThreadCodePage();
// Makes `codePage` the calling thread's ANSI code page for the name rules
// (Win32: the thread locale of a language written in it; POSIX: the stand-in
// keeps it per thread, 1252 until set). False, with nothing changed, for a
// code page it does not know (one of 932, 936, 949, 950, 1252).
bool SetThreadCodePage(uint32_t codePage);

// ---------------------------------------------------------------------------
// Messages to the user
// ---------------------------------------------------------------------------

// Shows the string-table message `id` to the user, owned by `owner`. The
// application installs the routine that shows it; by default the backend
// writes "message <id>" to standard error. Tests install a recorder.
using MessageSink = void (*)(WindowHandle owner, int id);
void SetMessageSink(MessageSink sink);
void ShowMessage(WindowHandle owner, int id);

}  // namespace os
