// The About box: product name, subtitle, version line and an Exit button.
#include "dialogs/dialogs.h"

namespace {

INT_PTR OnAboutCommand(HWND dialog, WORD command) {
  if (command != IDOK && command != IDCANCEL) return FALSE;
  EndDialog(dialog, 0);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: return OnAboutCommand(dialog, LOWORD(wParam));
  }
  return FALSE;
}
