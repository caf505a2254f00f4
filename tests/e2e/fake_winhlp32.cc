// A stand-in for the help viewer, placed beside kestrova.exe as winhlp32.exe
// so that WinHelpA starts it instead of Wine's viewer (which blocks on a
// missing help file). It records every call it receives to winhelp.log in
// its own folder, one line each: command, tab, help file, tab, keyword.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr ULONG_PTR kWinHelpCopyDataTag = 0x0A1DE505;

// The block WinHelpA sends: a 16-byte header, then the file name and data.
#pragma pack(push, 1)
struct WinHelpHeader {
  WORD size;
  WORD command;
  LONG data;
  LONG reserved;
  WORD fileOffset;
  WORD dataOffset;
};
#pragma pack(pop)

std::string LogPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  char* slash = std::strrchr(path, '\\');
  if (slash) slash[1] = '\0';
  return std::string(path) + "winhelp.log";
}

// A text at `offset` of the block, bounded by the block's end.
std::string TextAt(const char* block, DWORD size, WORD offset) {
  if (offset == 0 || offset >= size) return std::string();
  return std::string(block + offset, strnlen(block + offset, size - offset));
}

void RecordCall(const COPYDATASTRUCT* copy) {
  if (copy->dwData != kWinHelpCopyDataTag || copy->cbData < sizeof(WinHelpHeader)) return;
  const char* block = static_cast<const char*>(copy->lpData);
  WinHelpHeader header;
  std::memcpy(&header, block, sizeof header);
  const std::string file = TextAt(block, copy->cbData, header.fileOffset);
  const std::string key = TextAt(block, copy->cbData, header.dataOffset);
  FILE* log = std::fopen(LogPath().c_str(), "ab");
  if (!log) return;
  std::fprintf(log, "%u\t%s\t%s\n", header.command, file.c_str(), key.c_str());
  std::fclose(log);
}

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      RecordCall(copy);
      WinHelpHeader header = {};
      if (copy->cbData >= sizeof header) std::memcpy(&header, copy->lpData, sizeof header);
      if (header.command == HELP_QUIT) PostMessageA(window, WM_CLOSE, 0, 0);
      return TRUE;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ViewerProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "MS_WINHELP";
  if (!RegisterClassA(&windowClass)) return 1;
  if (!CreateWindowExA(0, "MS_WINHELP", "Fake help viewer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                       nullptr, instance, nullptr)) {
    return 1;
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
