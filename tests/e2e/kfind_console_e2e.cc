// kfind.exe writing to a console: this test takes a console of its own
// (AllocConsole, which under Wine needs the display the run gives it), starts
// kfind.exe on it, and reads the console's characters back: the history's
// ANSI bytes must arrive as the characters they stand for, line by line,
// whatever the console's own code page.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

// The console's rows from the top, each without the blanks that fill it.
std::vector<std::wstring> ConsoleRows(HANDLE screen, int rows) {
  std::vector<std::wstring> text;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return text;
  std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
  for (SHORT y = 0; y < rows && y < info.dwSize.Y; ++y) {
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                     COORD{0, y}, &read))
      break;
    std::wstring line(row.data(), read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text.push_back(line);
  }
  return text;
}

std::wstring AnsiToWide(const std::string& bytes) {
  std::wstring wide(bytes.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return wide;
}

// Runs kfind.exe on this process's console; its exit code.
DWORD RunKfindOnConsole(const std::string& args) {
  std::string commandLine = "\"" + e2e::RunFolder() + "\\kfind.exe\" " + args;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 0xFFFF;
  DWORD status = 0xFFFE;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(KfindConsoleTest, ShowsTheHistorysAnsiNamesAsTheirCharactersLineByLine) {
  const std::string home = e2e::RunFolder() + "\\console-home";
  ASSERT_TRUE(e2e::MakeDirectories(home));
  // Letters beyond ASCII in the ANSI code page, in the name and its tail;
  // more lines than a console window shows at once.
  std::vector<e2e::HistoryEntry> entries;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "CAF\xC9 %02d \xC0 LA CR\xC8ME", i);
    entries.push_back(e2e::HistoryEntry{name, "TXT", "12/20/26", "C:\\D\xC9J\xC0\\"});
    expected.push_back(std::string("C:\\D\xC9J\xC0\\") + name + ".TXT");
  }
  entries.push_back(e2e::HistoryEntry{"PLAIN", "TXT", "12/20/26", ""});
  ASSERT_TRUE(e2e::WriteHistory(home, entries));

  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, screen);
  EXPECT_EQ(0u, RunKfindOnConsole("--home \"" + home + "\" \"*CAF*\""));
  const std::vector<std::wstring> rows = ConsoleRows(screen, static_cast<int>(expected.size()) + 2);
  CloseHandle(screen);
  FreeConsole();

  ASSERT_GE(rows.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(rows[i] == AnsiToWide(expected[i]));
  }
  EXPECT_TRUE(rows[expected.size()].empty());
}

}  // namespace
