// Placeholder until the dialog is built: closes on Exit or Escape.
#include "dialogs/dialogs.h"

INT_PTR CALLBACK ReseqDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == 1 || LOWORD(wParam) == 2)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}
