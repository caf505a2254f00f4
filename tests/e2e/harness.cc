// The end-to-end harness: starting the program, finding and driving its
// windows, reading its files, screenshots and the fake help viewer's log.
#include "tests/e2e/harness.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

constexpr char kHelpLogName[] = "winhelp.log";

// Cuts at the last backslash and drops it: "C:\A\B" gives "C:\A", and "C:\A" gives "C:" with no
// root backslash. A path without a backslash gives "", which MakeDirectories takes as having no
// parent to create.
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The carriage return counts as blank because IniValue splits its text at '\n' only, so each line
// of a CRLF file still ends in '\r'.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has. The casts keep characters above 127 from reaching tolower as negative values, which
  // it does not accept.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Low byte first, as BMP files store their numbers whatever the machine's own order.
void PutU16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(std::string* out, unsigned value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// A 24-bit bottom-up BMP file of `width` x `height` pixels from `rows`.
std::string EncodeBmp(int width, int height, const std::vector<unsigned char>& rows) {
  std::string file = "BM";
  // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header, so the
  // file size is 54 plus the pixel bytes.
  PutU32(&file, 54 + static_cast<unsigned>(rows.size()));
  PutU32(&file, 0);
  PutU32(&file, 54);
  PutU32(&file, 40);
  PutU32(&file, width);
  // A positive height declares the bottom row first. It has to agree with the positive biHeight
  // with which Screenshot fetches the rows, or the picture would be upside down.
  PutU32(&file, height);
  PutU16(&file, 1);
  PutU16(&file, 24);
  PutU32(&file, 0);
  PutU32(&file, static_cast<unsigned>(rows.size()));
  PutU32(&file, 2835);
  PutU32(&file, 2835);
  PutU32(&file, 0);
  PutU32(&file, 0);
  file.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  return file;
}

std::string HelpLogPath() { return RunFolder() + "\\" + kHelpLogName; }

// Counts on through all the tests of one executable and is not reset between them, so two pictures
// of the same test and name get different files.
int screenshotSerial = 0;

}  // namespace

// ---- Folders and files ----

std::string RunFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return Folder(path);
}

std::string ProgramPath() { return RunFolder() + "\\kestrova.exe"; }

std::string ArtifactsFolder() {
  std::string folder = RunFolder() + "\\artifacts";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Creates missing parents first by calling itself on the parent, and stops at an existing folder
// or at a bare drive such as "C:". For "C:\A\B" it makes "C:\A", then "C:\A\B". The last check
// accepts a folder that appeared between the first check and the creation.
bool MakeDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return true;
  std::string parent = Folder(path);
  if (!parent.empty() && parent.back() != ':' && !MakeDirectories(parent)) return false;
  return CreateDirectoryA(path.c_str(), nullptr) || DirectoryExists(path);
}

// A path that does not exist counts as removed. Results for the children are not looked at one by
// one: a child that stays behind makes the final RemoveDirectoryA fail, and that is what the
// caller sees.
bool RemoveTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileA refuses read-only files, so the attribute is cleared first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != 0;
  }
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
      RemoveTree(path + "\\" + data.cFileName);
    } while (FindNextFileA(search, &data));
    // The search has to be closed before the folder is removed, since an open search handle can
    // keep the folder in place.
    FindClose(search);
  }
  return RemoveDirectoryA(path.c_str()) != 0;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives the first match for `key` within the [Kestrova] section, ignoring case and blanks around
// key and value. `missing` comes back when the file, the section or the key is absent; a key with
// nothing after '=' gives "" instead.
std::string IniValue(const std::string& path, const char* key, const std::string& missing) {
  if (!FileExists(path)) return missing;
  const std::string text = testsupport::ReadBytes(path);
  bool inSection = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; `start` then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      inSection =
          close != std::string::npos && SameIgnoringCase(line.substr(1, close - 1), "Kestrova");
      continue;
    }
    size_t equals = line.find('=');
    if (inSection && equals != std::string::npos &&
        SameIgnoringCase(Trim(line.substr(0, equals)), key)) {
      return Trim(line.substr(equals + 1));
    }
  }
  return missing;
}

std::string LocatorPath() {
  char directory[MAX_PATH] = {};
  GetWindowsDirectoryA(directory, sizeof directory);
  std::string path = directory;
  // The Windows directory carries a trailing backslash only when it is a drive's root; dropping it
  // avoids a doubled one.
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path + "\\KESTROVA.INI";
}

bool WriteLocator(const std::string& home) {
  return testsupport::WriteBytes(LocatorPath(), "[Kestrova]\r\nhomedir=" + home + "\r\n");
}

void RemoveLocator() { DeleteFileA(LocatorPath().c_str()); }

// ---- The program ----

Program::~Program() {
  // End needs the process handle for its waits, so the handle is closed only afterwards.
  End();
  if (process_) CloseHandle(process_);
}

bool Program::Start() {
  // Lets one Program be started again: the handle of the earlier run is released, and if the new
  // start fails process_ stays null, so IsRunning reports false.
  if (process_) {
    CloseHandle(process_);
    process_ = nullptr;
  }
  std::string commandLine = "\"" + ProgramPath() + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(ProgramPath().c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      RunFolder().c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  return true;
}

bool Program::IsRunning() const {
  // A process handle becomes signalled when the process ends, so a wait of zero milliseconds that
  // times out means it is still running.
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

HWND Program::WaitForMainWindow(int timeoutMs) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : VisibleWindowsOf(processId_)) {
          if (ClassOf(window) == "Kestrova") {
            found = window;
            return true;
          }
        }
        // Also ends the wait when the process has gone, so a program that dies at startup gives
        // null at once and not after the full timeout.
        return !IsRunning();
      },
      timeoutMs);
  return found;
}

// The exit code is preset before anything can fail, so a caller that ignores the result, as
// ExitProgram does, still gets a value that differs from a normal 0 when there is no process or
// the wait times out.
bool Program::WaitForExit(DWORD* exitCode, int timeoutMs) {
  *exitCode = 0xDEADBEEF;
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_, exitCode);
  return true;
}

// Asks first, by WM_CLOSE to each visible window, and terminates with code 99 only if the process
// is still there after 3 seconds. The handle stays open, so the exit code can still be read.
void Program::End() {
  if (!IsRunning()) return;
  for (HWND window : VisibleWindowsOf(processId_)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_, 3000) == WAIT_OBJECT_0) return;
  TerminateProcess(process_, 99);
  // TerminateProcess returns before the process has fully ended; without this wait its files could
  // still be in use when the next test clears its folder.
  WaitForSingleObject(process_, 3000);
}

// Gives -1 when the threads cannot be counted, as distinct from 0 for no thread at that priority.
int Program::ThreadsAtPriority(int priority) const {
  if (!process_) return -1;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system whatever process id it is given, so other
    // processes' threads are skipped here.
    if (entry.th32OwnerProcessID != processId_) continue;
    Handle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    // A thread that ended since the snapshot was taken no longer counts.
    if (!thread.valid()) continue;
    if (GetThreadPriority(thread.get()) == priority) ++count;
  }
  return count;
}

// ---- The screen ----

std::string Screenshot(HWND window, const std::string& name) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return std::string();
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return std::string();

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // Copies from the screen and not from the window itself, so anything lying over the window
  // appears in the picture too.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
  // first.
  SelectObject(memory, previous);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows of a bitmap are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes, and (33 /
  // 4) * 4 gives 32.
  const int rowBytes = ((width * 3 + 3) / 4) * 4;
  std::vector<unsigned char> rows(static_cast<size_t>(rowBytes) * height);
  const int copied = GetDIBits(memory, bitmap, 0, height, rows.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Checked only after the drawing objects are released, so that a failed copy does not leak them.
  if (copied != height) return std::string();

  char serial[16];
  std::snprintf(serial, sizeof serial, "%02d", ++screenshotSerial);
  const std::string path =
      ArtifactsFolder() + "\\" + CurrentTestName() + "-" + serial + "-" + name + ".bmp";
  return testsupport::WriteBytes(path, EncodeBmp(width, height, rows)) ? path : std::string();
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// ---- The fake help viewer ----

std::vector<HelpCall> HelpCalls() {
  std::vector<HelpCall> calls;
  const std::string log = testsupport::ReadBytes(HelpLogPath());
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    size_t first = line.find('\t');
    size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    // A line needs two tabs to count. In "257\tX.HLP\tDELETE" they stand at 3 and 9, giving
    // command 257, file "X.HLP" and key "DELETE".
    if (second == std::string::npos) continue;
    calls.push_back(HelpCall{std::atoi(line.substr(0, first).c_str()),
                             line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return calls;
}

// The viewer appends to its log, so without this a test would find earlier calls at the front of
// HelpCalls, where ExpectHelpKeyThenQuitOnExit looks for its own.
void ClearHelpCalls() { DeleteFileA(HelpLogPath().c_str()); }

// ---- The fixture ----

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  for (char& c : name) {
    // The name becomes part of folder and file names, so a character such as the '/' in a
    // parameterised test's name turns into '_'.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  }
  return name;
}

// The home is emptied here and not in TearDown, so a test's files stay on disk until it runs
// again. The locator is a single file in the Windows directory, so tests sharing that directory
// must not run at the same time.
void KestrovaTest::SetUp() {
  home_ = RunFolder() + "\\homes\\" + CurrentTestName();
  ASSERT_TRUE(RemoveTree(home_)) << home_;
  ASSERT_TRUE(MakeDirectories(home_)) << home_;
  ASSERT_TRUE(WriteLocator(home_));
  ClearHelpCalls();
}

void KestrovaTest::TearDown() {
  if (program_.IsRunning()) {
    // The pictures must be taken before End, which closes the windows.
    for (HWND window : VisibleWindowsOf(program_.ProcessId())) Screenshot(window, "left-running");
  }
  program_.End();
  // A help viewer left running by the test would answer the next test's calls.
  if (HWND viewer = FindWindowA("MS_WINHELP", nullptr)) PostMessageA(viewer, WM_CLOSE, 0, 0);
  RemoveLocator();
}

std::string KestrovaTest::HomeFile(const char* name) const { return home_ + "\\" + name; }

HWND KestrovaTest::StartProgram() {
  if (!program_.Start()) return nullptr;
  mainWindow_ = program_.WaitForMainWindow();
  return mainWindow_;
}

// Gives the program's exit code. If it has not ended within 15 seconds, WaitForExit's preset value
// replaces the 0 above, so a comparison with 0 fails.
DWORD KestrovaTest::ExitProgram() {
  PostCommand(mainWindow_, 4);
  DWORD code = 0;
  program_.WaitForExit(&code, 15000);
  return code;
}

}  // namespace e2e
