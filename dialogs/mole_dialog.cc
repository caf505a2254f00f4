// The Mole dialog (MOLEBOX): shows the Mole's state when it opens and stops
// the Mole on "Kill Mole".
#include <windows.h>

#include <cstring>

#include "dialogs/dialogs.h"
#include "mole/mole.h"
#include "resources/resource.h"
#include "shell/main_window.h"

namespace {

constexpr char kStatusPrefix[] = "Status: ";
constexpr char kStoppedText[] = "Mole has been stopped    ";

// Each text is 24 characters, padded with blanks.
const char* StateText(uint32_t state) {
  switch (state) {
    case kMoleActive: return "Mole is active          ";
    case kMoleShuttingDown: return "Mole is Shutting Down   ";
    default: return "Mole is not active      ";
  }
}

// The buffer holds 9 + 26 = 35 bytes, since each sizeof counts a NUL. After the 8-character
// prefix, `text` may therefore have at most 26 characters; the longest one passed, kStoppedText,
// has 25.
void ShowStatus(HWND dialog, const char* text) {
  char line[sizeof kStatusPrefix + sizeof kStoppedText];
  std::strcpy(line, kStatusPrefix);
  std::strcat(line, text);
  SetDlgItemTextA(dialog, IDC_MOLE_STATUS, line);
}

BOOL OnInitDialog(HWND dialog) {
  SetWindowTextA(dialog, "Mole Background Task");
  // Read once, so that the status text and the button are decided from the same state.
  uint32_t state = GetMoleState();
  ShowStatus(dialog, StateText(state));
  // The button stays enabled while the Mole is shutting down, because only kMoleNotActive disables
  // it.
  EnableWindow(GetDlgItem(dialog, IDC_KILL_MOLE_BUTTON), state != kMoleNotActive);
  return TRUE;
}

void OnKillMole(HWND dialog) {
  // The state is read again because the Mole may have ended since the dialog opened. StopMole is
  // then skipped, but the stopped text still appears and the button is disabled.
  if (GetMoleState() != kMoleNotActive) StopMole();
  ShowStatus(dialog, kStoppedText);
  EnableWindow(GetDlgItem(dialog, IDC_KILL_MOLE_BUTTON), FALSE);
}

INT_PTR OnCommand(HWND dialog, WORD id) {
  switch (id) {
    case IDC_DEFAULT_BUTTON:
    case IDC_EXIT_BUTTON: EndDialog(dialog, 0); return TRUE;
    case IDC_HELP_BUTTON:
      WinHelpA(mainWindow, helpFilePath, HELP_KEY, reinterpret_cast<ULONG_PTR>("mole task"));
      return FALSE;
    case IDC_KILL_MOLE_BUTTON: OnKillMole(dialog); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK MoleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    default: return FALSE;
  }
}
