// Opens a help file through WinHelpA the way Kestrova does (by contents, by
// keyword, then HELP_QUIT) and checks that the help viewer shows the expected
// topic: the first line of the viewer's text must be the topic's heading,
// and a screenshot of the viewer window must not be blank. Screenshots are
// written as BMP files for the test's artifacts.
//
// A viewer that ignores HELP_KEY (Wine 8's winhlp32 does) is asked through
// its own keyword index instead: the Index button, the keyword chosen in its
// list, OK. Either way the topic comes from the file's keyword B+ tree.
//
//   help_viewer_driver HELPFILE SHOTDIR CASE...
//   CASE = NAME|contents|HEADING   or   NAME|key=KEYWORD|HEADING
//
// Prints one PASS or FAIL line per case; the exit code is the failure count.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/window_helpers.h"

namespace {

struct Case {
  std::string name;
  bool byKeyword = false;
  std::string keyword;
  std::string heading;
};

bool ParseCase(const char* text, Case* c) {
  std::string s(text);
  size_t first = s.find('|');
  size_t second = first == std::string::npos ? first : s.find('|', first + 1);
  if (second == std::string::npos) return false;
  c->name = s.substr(0, first);
  std::string how = s.substr(first + 1, second - first - 1);
  c->heading = s.substr(second + 1);
  if (how == "contents") return true;
  if (how.compare(0, 4, "key=") != 0) return false;
  c->byKeyword = true;
  c->keyword = how.substr(4);
  return true;
}

HWND ViewerWindow() {
  HWND viewer = FindWindowA("MS_WINHELP", nullptr);
  return viewer && IsWindowVisible(viewer) ? viewer : nullptr;
}

// The topic text, read from the viewer's rich edit control across processes.
std::string ViewerText(HWND viewer) {
  HWND richEdit = e2e::FindChildOfClass(viewer, "RichEdit");
  if (!richEdit) return "";
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(richEdit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return "";
  std::vector<char> text(length + 1, 0);
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(richEdit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  return std::string(text.data());
}

std::string FirstLine(const std::string& text) {
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Waits until the viewer's first line is the heading; returns the last text.
bool WaitForHeading(const std::string& heading, std::string* last, int timeoutMs) {
  return e2e::WaitUntil(
      [&] {
        HWND viewer = ViewerWindow();
        if (!viewer) return false;
        *last = ViewerText(viewer);
        return FirstLine(*last) == heading;
      },
      timeoutMs);
}

class ScreenDC {
 public:
  ScreenDC() : dc_(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class MemoryBitmap {
 public:
  MemoryBitmap(HDC screen, int width, int height) : dc_(CreateCompatibleDC(screen)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_),
                               nullptr, 0);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~MemoryBitmap() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;
  bool ok() const { return dc_ && bitmap_ && pixels_; }
  HDC dc() const { return dc_; }
  const DWORD* pixels() const { return pixels_; }

 private:
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD* pixels_ = nullptr;
};

// A 24-bit bottom-up BMP: the form every image tool reads the same way.
bool WriteBmp(const std::string& path, const DWORD* pixels, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + rowBytes * height;
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  bool ok =
      std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1;
  std::vector<unsigned char> row(rowBytes, 0);
  for (int y = height - 1; ok && y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      DWORD p = pixels[y * width + x];
      row[x * 3] = static_cast<unsigned char>(p);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p >> 16);
    }
    ok = std::fwrite(row.data(), rowBytes, 1, f) == 1;
  }
  return std::fclose(f) == 0 && ok;
}

// Takes the viewer window from the screen; the share of pixels that differ
// from the background (the top-left client pixel) tells blank from drawn.
bool Screenshot(HWND viewer, const std::string& path, double* inkShare) {
  RECT r;
  if (!GetWindowRect(viewer, &r)) return false;
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  ScreenDC screen;
  MemoryBitmap shot(screen.get(), width, height);
  if (!screen.get() || !shot.ok()) return false;
  if (!BitBlt(shot.dc(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY)) return false;
  GdiFlush();
  // Near the bottom middle lies the page background, below a short topic.
  DWORD background = shot.pixels()[(height - 10) * width + width / 2] & 0xFFFFFF;
  long ink = 0;
  long counted = 0;
  for (int y = height / 8; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ++counted;
      if ((shot.pixels()[y * width + x] & 0xFFFFFF) != background) ++ink;
    }
  }
  *inkShare = counted ? static_cast<double>(ink) / counted : 0.0;
  return WriteBmp(path, shot.pixels(), width, height);
}

// The viewer's keyword dialog: a top-level dialog of the viewer's process
// with a list box somewhere inside it.
HWND WaitForIndexList(HWND* dialog) {
  const DWORD viewerProcess = e2e::ProcessOf(ViewerWindow());
  HWND list = nullptr;
  e2e::WaitUntil(
      [&] {
        for (HWND d : e2e::VisibleWindowsOf(viewerProcess)) {
          if (e2e::ClassOf(d) != "#32770") continue;
          list = e2e::FindChildOfClass(d, "ListBox");
          if (list) {
            *dialog = d;
            return true;
          }
        }
        return false;
      },
      5000);
  return list;
}

int FindListItem(HWND list, const std::string& text) {
  std::vector<std::string> items = e2e::ListItems(list);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool ChooseInViewerIndex(const std::string& keyword, std::string* why) {
  HWND indexButton = e2e::FindChildWithText(ViewerWindow(), "&Index");
  if (!indexButton) {
    *why = "the viewer has no Index button";
    return false;
  }
  PostMessageA(indexButton, BM_CLICK, 0, 0);
  HWND dialog = nullptr;
  HWND list = WaitForIndexList(&dialog);
  if (!list) {
    *why = "the viewer's keyword index did not open";
    return false;
  }
  int item = FindListItem(list, keyword);
  if (item < 0) {
    *why = "the keyword is not in the viewer's index";
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return false;
  }
  SendMessageW(list, LB_SETCURSEL, item, 0);
  HWND ok = GetDlgItem(dialog, IDOK);
  PostMessageA(ok ? ok : dialog, ok ? BM_CLICK : WM_COMMAND, ok ? 0 : IDOK, 0);
  return true;
}

bool RunCase(HWND owner, const char* helpFile, const std::string& shotDir, const Case& c) {
  BOOL called = c.byKeyword ? WinHelpA(owner, helpFile, HELP_KEY,
                                       reinterpret_cast<ULONG_PTR>(c.keyword.c_str()))
                            : WinHelpA(owner, helpFile, HELP_CONTENTS, 0);
  if (!called) {
    std::printf("FAIL %s: WinHelpA returned FALSE\n", c.name.c_str());
    return false;
  }
  std::string text;
  const char* route = c.byKeyword ? "HELP_KEY" : "HELP_CONTENTS";
  bool shown = WaitForHeading(c.heading, &text, c.byKeyword ? 1500 : 10000);
  if (!shown && c.byKeyword) {
    std::string why;
    route = "the viewer's keyword index";
    // A viewer that ignored HELP_KEY may not even have opened its window.
    if (!ViewerWindow()) WinHelpA(owner, helpFile, HELP_CONTENTS, 0);
    e2e::WaitUntil([] { return ViewerWindow() != nullptr; });
    if (!ChooseInViewerIndex(c.keyword, &why)) {
      std::printf("FAIL %s: HELP_KEY showed \"%s\"; %s\n", c.name.c_str(), FirstLine(text).c_str(),
                  why.c_str());
      return false;
    }
    shown = WaitForHeading(c.heading, &text, 10000);
  }
  if (!shown) {
    std::printf("FAIL %s: expected heading \"%s\", viewer shows \"%s\"\n", c.name.c_str(),
                c.heading.c_str(), FirstLine(text).c_str());
    return false;
  }
  // The viewer paints a moment after its text is set: wait for the ink.
  double ink = 0;
  std::string shot = shotDir + "\\help-" + c.name + ".bmp";
  bool taken = false;
  e2e::WaitUntil(
      [&] {
        taken = Screenshot(ViewerWindow(), shot, &ink);
        return taken && ink >= 0.01;
      },
      5000);
  if (!taken) {
    std::printf("FAIL %s: no screenshot\n", c.name.c_str());
    return false;
  }
  if (ink < 0.01) {
    std::printf("FAIL %s: the viewer window looks blank (%.4f drawn)\n", c.name.c_str(), ink);
    return false;
  }
  std::printf("PASS %s: \"%s\" through %s, %zu characters, %.3f drawn\n", c.name.c_str(),
              c.heading.c_str(), route, text.size(), ink);
  return true;
}

bool WaitForViewerToClose() {
  return e2e::WaitUntil([] { return FindWindowA("MS_WINHELP", nullptr) == nullptr; }, 5000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: help_viewer_driver HELPFILE SHOTDIR CASE...\n");
    return 100;
  }
  std::vector<Case> cases;
  for (int i = 3; i < argc; ++i) {
    Case c;
    if (!ParseCase(argv[i], &c)) {
      std::fprintf(stderr, "bad case: %s\n", argv[i]);
      return 100;
    }
    cases.push_back(c);
  }
  // WinHelp tracks its callers by window, as Kestrova's main window is.
  HWND owner = CreateWindowA("STATIC", "help test owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  int failures = 0;
  for (const Case& c : cases) {
    if (!RunCase(owner, argv[1], argv[2], c)) ++failures;
    std::fflush(stdout);
  }
  WinHelpA(owner, argv[1], HELP_QUIT, 0);
  if (!WaitForViewerToClose()) {
    std::printf("FAIL quit: the viewer is still open after HELP_QUIT\n");
    ++failures;
  } else {
    std::printf("PASS quit: the viewer closed\n");
  }
  DestroyWindow(owner);
  return failures;
}
