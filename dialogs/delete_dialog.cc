// The Delete dialog (DELETBOX): removes entries from the history by a typed
// name or one taken from the list. The Mole is stopped before every delete,
// because deleting moves records without a lock.
#include <windows.h>

#include <cstring>

#include "database/database.h"
#include "dialogs/dialogs.h"
#include "dialogs/entry_list.h"
#include "mole/mole.h"
#include "resources/resource.h"
#include "shell/main_window.h"
#include "shell/settings.h"

namespace {

constexpr int kTextIndent = 30;
constexpr int kRefillSteps = 15;

// The item a double-click took into the name field, while the field still
// holds its text: Delete then removes that very entry, whose full name may
// hold a "." that a typed name would be cut at (an entry A.B written by an
// older typed add beside an entry A). One dialog is open at a time.
struct TakenItem {
  char text[kItemTextSize] = {};
  bool held = false;
};
TakenItem takenItem;

// The list after a delete: up to 16 entries from where the deleted name
// leads, the first of them at the top. The caller has emptied the list.
void FillListFromName(HWND dialog, EntryBuffer* query, char* displayText) {
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  if (SeekEntry(query, displayText) == 0) return;
  AddEntryItem(list, displayText, query->locationClass);
  for (int step = 0; step < kRefillSteps && NextEntry(query, displayText); ++step) {
    AddEntryItem(list, displayText, query->locationClass);
  }
}

void SelectNameField(HWND dialog) { SendDlgItemMessageA(dialog, IDC_NAME_FIELD, EM_SETSEL, 0, -1); }

void FocusControl(HWND dialog, int id) {
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

// Stops the Mole, deletes and shows the outcome; false when the program is
// ending because the database could not be reopened.
bool DeleteQueriedEntry(HWND dialog, EntryBuffer* query) {
  WaitCursor wait;
  StopMole();
  const int32_t result = DeleteEntry(mainWindow, query);
  if (result == kDeleteLeftDatabaseClosed) {
    wait.Restore();
    // The main window's close destroys this dialog too: touch it no more.
    // The next start finishes or undoes the delete that failed part-way.
    EndAfterFailedReopen("Init Failed - the history could not be reopened");
    return false;
  }
  if (result == 0) {
    PaintStatusBox(dialog, kStatusGood, "deleted  ");
  } else {
    PaintStatusBox(dialog, kStatusBad, "not found");
  }
  return true;
}

// Empties the list and refills it from the deleted name; false when no
// working buffer could be had (the list then stays empty).
bool RefillAfterDelete(HWND dialog, EntryBuffer* query) {
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  ListRedrawPause pause(list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  os::MemoryBlock buffer;
  if (!AllocateWorkingBuffer(&buffer)) return false;
  FillListFromName(dialog, query, buffer.Data());
  return true;
}

// The query for the field's text: the taken item's full name while the
// field holds it, else the typed name as every field forms it.
void FormDeleteQuery(const char* text, EntryBuffer* query) {
  if (takenItem.held && std::strcmp(text, takenItem.text) == 0) {
    std::memset(query, 0, sizeof *query);
    std::memcpy(query->name, takenItem.text, sizeof query->name - 1);
    return;
  }
  FormQueryName(text, query);
}

void DeleteNamedEntry(HWND dialog) {
  char text[256];
  if (ReadNameField(dialog, text) == 0) return;
  SelectNameField(dialog);
  EntryBuffer query;
  // The taken item stays held while the field holds its text: Delete again
  // finds it gone, and never deletes the name before its dot instead.
  FormDeleteQuery(text, &query);
  if (!DeleteQueriedEntry(dialog, &query)) return;
  if (!RefillAfterDelete(dialog, &query)) return;
  SelectNameField(dialog);
  FocusControl(dialog, IDC_NAME_FIELD);
}

// A double-click takes the item's name into the field (which refills the
// list around it) and readies Delete for the Enter key.
void TakeItemName(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  char text[kItemTextSize];
  if (!GetItemText(list, static_cast<int>(selected), text)) return;
  SelectNameField(dialog);
  SendDlgItemMessageA(dialog, IDC_NAME_FIELD, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  // After the replacement, whose change notification forgets any earlier item.
  std::memcpy(takenItem.text, text, sizeof takenItem.text);
  takenItem.held = true;
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SelectNameField(dialog);
  FocusControl(dialog, IDC_DEFAULT_BUTTON);
}

void ShowDeleteHelp() {
  WinHelpA(mainWindow, helpFilePath, HELP_KEY, reinterpret_cast<ULONG_PTR>("DELETE"));
}

INT_PTR InitDeleteDialog(HWND dialog) {
  SetWindowTextA(dialog, "Delete Item from History");
  takenItem.held = false;
  entryBitmaps.Load();
  KeepStatusBoxPainted(dialog);
  // Raises the field's change notification, which fills the list from the
  // start of the name order.
  SetDlgItemTextA(dialog, IDC_NAME_FIELD, "");
  return TRUE;
}

void OnDeleteCommand(HWND dialog, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case IDC_ENTRY_LIST:
      if (HIWORD(wParam) == LBN_DBLCLK) TakeItemName(dialog);
      break;
    case IDC_NAME_FIELD:
      if (HIWORD(wParam) == EN_CHANGE) {
        takenItem.held = false;
        RefillForNameField(dialog);
      }
      break;
    case IDC_DEFAULT_BUTTON: DeleteNamedEntry(dialog); break;
    case IDC_EXIT_BUTTON: LeaveEntryDialog(dialog); break;
    case IDC_HELP_BUTTON: ShowDeleteHelp(); break;
  }
}

}  // namespace

INT_PTR CALLBACK DelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return InitDeleteDialog(dialog);
    case WM_MEASUREITEM: return MeasureEntryItem(lParam);
    case WM_DRAWITEM:
      return DrawEntryItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), kTextIndent, false);
    case WM_COMMAND: OnDeleteCommand(dialog, wParam); return FALSE;
  }
  return FALSE;
}
