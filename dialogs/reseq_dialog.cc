// The Resequence dialog (RESEQBOX): rewrites the data files in name order
// with the Mole stopped, then closes and reopens the database so that the
// name table matches the rewritten files. A failed reopen ends the program.
#include <windows.h>

#include "database/database.h"
#include "dialogs/dialogs.h"
#include "mole/mole.h"
#include "resources/resource.h"
#include "shell/main_window.h"
#include "shell/settings.h"

void EndAfterFailedReopen(const char* message) {
  ShowInformationBox(mainWindow, message);
  CloseHelp();
  CloseDatabase();
  WriteWindowGeometry(&appSettings, settingsIniPath);
  SendMessageA(mainWindow, WM_CLOSE, 0, 0);
}

namespace {

void ProceedWithResequence() {
  StopMole();
  WaitCursor wait;
  ResequenceDatabase(mainWindow, homeDirectory);
  CloseDatabase();
  if (ReadSettings(&appSettings, homeDirectory, settingsIniPath) != 0) {
    wait.Restore();
    // The main window's close destroys this dialog too: touch it no more.
    EndAfterFailedReopen("Init Failed - review the help Resequence topic");
  }
}

INT_PTR InitReseqDialog(HWND dialog) {
  SetWindowTextA(dialog, "Resquence Database");
  return TRUE;
}

INT_PTR OnReseqCommand(HWND dialog, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case IDC_DEFAULT_BUTTON: ProceedWithResequence(); return TRUE;
    case IDC_EXIT_BUTTON: EndDialog(dialog, 0); return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK ReseqDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return InitReseqDialog(dialog);
    case WM_COMMAND: return OnReseqCommand(dialog, wParam);
  }
  return FALSE;
}
