// What only the Win32 backend has: sharing modes that the system enforces,
// the drive list from a hidden list box, drive types of real drives.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {

const char* ShareName(os::Share share) {
  switch (share) {
    case os::Share::kReadWrite: return "read-write";
    case os::Share::kRead: return "read";
    case os::Share::kWrite: return "write";
    case os::Share::kNone: return "none";
  }
  return "?";
}

TEST(Win32Backend, SharingDecidesWhetherASecondHandleOpens) {
  std::string home = testsupport::MakeTempHome("share");
  std::string path = testsupport::PathIn(home, "shared.dat");
  const os::Share shares[] = {os::Share::kReadWrite, os::Share::kRead, os::Share::kWrite,
                              os::Share::kNone};
  // Both handles read and write, so only sharing both ways lets both open.
  for (os::Share first : shares) {
    for (os::Share second : shares) {
      SCOPED_TRACE(std::string(ShareName(first)) + " then " + ShareName(second));
      os::File a;
      os::File b;
      ASSERT_TRUE(os::OpenFile(path.c_str(), first, &a));
      bool bothShare = first == os::Share::kReadWrite && second == os::Share::kReadWrite;
      EXPECT_EQ(bothShare, os::OpenFile(path.c_str(), second, &b));
    }
  }
}

bool IsDriveEntry(const char* entry) {
  return std::strlen(entry) == 5 && std::strncmp(entry, "[-", 2) == 0 && entry[2] >= 'a' &&
         entry[2] <= 'z' && std::strcmp(entry + 3, "-]") == 0;
}

TEST(Win32Backend, DriveListHasEveryLogicalDriveSortedInLowerCase) {
  os::DriveList drives;
  ASSERT_TRUE(os::ListDrives(&drives));
  DWORD mask = GetLogicalDrives();
  int expected = 0;
  for (int i = 0; i < 26; ++i) expected += (mask >> i) & 1;
  ASSERT_EQ(expected, drives.count);
  for (int i = 0; i < drives.count; ++i) {
    SCOPED_TRACE(drives.entries[i]);
    ASSERT_TRUE(IsDriveEntry(drives.entries[i]));
    EXPECT_TRUE((mask >> (drives.entries[i][2] - 'a')) & 1);
    if (i > 0) {
      EXPECT_LT(std::strcmp(drives.entries[i - 1], drives.entries[i]), 0);
    }
  }
}

uint32_t ListDrivesOnWorker(void* argument) {
  os::DriveList* drives = static_cast<os::DriveList*>(argument);
  return os::ListDrives(drives) ? 1 : 0;
}

// The Mole lists drives on its own thread while the interface thread may be
// blocked waiting for it, not pumping messages: the listing must not need it.
TEST(Win32Backend, DriveListOnAWorkerDoesNotNeedTheWindowThread) {
  HWND window = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) GTEST_SKIP() << "no display to make windows on";
  os::DriveList drives;
  os::Thread worker;
  ASSERT_TRUE(worker.Start(ListDrivesOnWorker, &drives));
  uint32_t code = os::kStillActive;
  for (int waited = 0; waited < 20000 && code == os::kStillActive; waited += 10) {
    os::SleepMilliseconds(10);  // deliberately no message loop here
    ASSERT_TRUE(worker.QueryExitCode(&code));
  }
  EXPECT_EQ(1u, code);
  worker.Join();
  EXPECT_GT(drives.count, 0);
  DestroyWindow(window);
}

TEST(Win32Backend, DriveTypesOfRealDrives) {
  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 2u);
  char root[4] = {windows[0], ':', '\\', '\0'};
  EXPECT_EQ(os::DriveType::kFixed, os::DriveTypeOf(root));
  EXPECT_EQ(static_cast<os::DriveType>(GetDriveTypeA(nullptr)), os::DriveTypeOf("\\"));
  EXPECT_EQ(static_cast<os::DriveType>(GetDriveTypeA(nullptr)), os::DriveTypeOf(""));
  DWORD mask = GetLogicalDrives();
  for (int i = 25; i >= 0; --i) {
    if ((mask >> i) & 1) continue;
    char missing[4] = {static_cast<char>('A' + i), ':', '\\', '\0'};
    EXPECT_EQ(os::DriveType::kNoRootDir, os::DriveTypeOf(missing)) << missing;
    break;
  }
}

TEST(Win32Backend, WindowsDirectoryMatchesTheSystem) {
  char expected[MAX_PATH];
  char got[MAX_PATH];
  UINT length = GetWindowsDirectoryA(expected, sizeof expected);
  EXPECT_EQ(length, os::WindowsDirectory(got, sizeof got));
  EXPECT_STREQ(expected, got);
  // Too small: no half path and no size passed off as a length.
  EXPECT_EQ(0u, os::WindowsDirectory(got, length));
  EXPECT_STREQ("", got);
}

TEST(Win32Backend, LocalDateHasTheDateFormat) {
  char date[9];
  os::FormatLocalDate(date);
  SYSTEMTIME now;
  GetLocalTime(&now);
  char expected[9];
  std::snprintf(expected, sizeof expected, "%02u/%02u/%02u", now.wMonth, now.wDay, now.wYear % 100);
  EXPECT_STREQ(expected, date);
}

// The name sort's keys and lstrcmpA must order every pair alike, whatever
// the thread's locale (a user's formats may be of one language on a system
// set up for another), or the binary search misses entries and lets
// duplicates in. Where a key cannot be trusted to agree, none is made.
TEST(Win32Backend, SortKeysOrderAsCompareNamesInEveryThreadLocale) {
  const LCID original = GetThreadLocale();
  const LCID locales[] = {original,
                          0x041D /* Swedish */,
                          0x0405 /* Czech, code page 1250 */,
                          0x0419 /* Russian, 1251 */,
                          0x0407 /* German */,
                          0x0411 /* Japanese, 932 */};
  const std::string names[] = {"AB",
                               "ZB",
                               "\xC4"
                               "B",
                               "\xC5"
                               "B",
                               "\xD6"
                               "B",
                               "\xDC"
                               "B",
                               "CH",
                               "CI",
                               "HA",
                               "CZ",
                               "\xC0"
                               "A",
                               "A\xE0",
                               "A-B",
                               "AB'",
                               "A\xAD"
                               "B",
                               "IJ",
                               "\x8A"
                               "A",
                               "S\xDF",
                               "SS",
                               "\xD8"
                               "Y",
                               "OE",
                               "\x8C",
                               "Y",
                               "\xDD"};
  for (LCID locale : locales) {
    SCOPED_TRACE(std::to_string(locale));
    if (!SetThreadLocale(locale)) continue;
    int keyed = 0;
    for (const std::string& a : names) {
      unsigned char keyA[256];
      uint32_t lengthA = os::MakeSortKey(a.c_str(), keyA, sizeof keyA);
      for (const std::string& b : names) {
        unsigned char keyB[256];
        uint32_t lengthB = os::MakeSortKey(b.c_str(), keyB, sizeof keyB);
        if (lengthA == 0 || lengthB == 0) continue;
        ++keyed;
        int byKeys = std::memcmp(keyA, keyB, lengthA < lengthB ? lengthA : lengthB);
        if (byKeys == 0) byKeys = static_cast<int>(lengthA) - static_cast<int>(lengthB);
        const int compared = os::CompareNames(a.c_str(), b.c_str());
        EXPECT_EQ((byKeys > 0) - (byKeys < 0), (compared > 0) - (compared < 0))
            << "[" << a << "] and [" << b << "]";
      }
    }
    EXPECT_GT(keyed, 0);  // plain ASCII names always get keys
  }
  SetThreadLocale(original);
}

// The portable table of lead bytes is the system's own for every code page
// it knows.
TEST(Win32Backend, TheLeadByteTableIsTheSystems) {
  for (UINT codePage : {932u, 936u, 949u, 950u, 1252u}) {
    for (int byte = 0; byte < 256; ++byte) {
      EXPECT_EQ(IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) != 0,
                os::IsLeadByteOfCodePage(codePage, static_cast<unsigned char>(byte)))
          << "code page " << codePage << " byte " << byte;
    }
  }
}

// A file name the ANSI code page cannot hold comes back with "?" in its
// long name; the 8.3 name beside it opens the same file.
TEST(Win32Backend, ASearchReportsTheShortNameBesideTheLongOne) {
  if (GetACP() == 932) GTEST_SKIP() << "the code page holds the name";
  std::string home = testsupport::MakeTempHome("shortname");
  ASSERT_FALSE(home.empty());
  const std::wstring wideHome(home.begin(), home.end());
  const std::wstring wide = wideHome + L"\\\u65e5\u672c.txt";  // 日本.txt
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  os::FileSearch search;
  ASSERT_TRUE(search.Start((home + "\\*.txt").c_str()));
  const os::FindData& found = search.Current();
  EXPECT_STREQ("??.txt", found.name);
  ASSERT_NE('\0', found.shortName[0]);
  EXPECT_TRUE(os::FileExists((home + "\\" + found.shortName).c_str())) << found.shortName;
  search.Close();
  DeleteFileW(wide.c_str());
}

}  // namespace
#endif  // _WIN32
