// The Search dialog (FINDBOX): finds entries by name as the user types, tells
// whether a name is in the history, shows an entry's location and date, and
// opens its file. The entry list grows as the user scrolls near either end.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "database/database.h"
#include "dialogs/dialogs.h"
#include "dialogs/entry_list.h"
#include "dialogs/pattern_list.h"
#include "resources/resource.h"
#include "shell/main_window.h"

namespace {

constexpr int kTextIndent = 20;
constexpr int kExtensionSteps = 6;
// How close to either end of the list a scroll request grows it.
constexpr LRESULT kLineUpReach = 5;
constexpr LRESULT kLineDownReach = 7;
constexpr LRESULT kPageDownReach = 12;

WNDPROC PreviousListProc(HWND list) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(list, GWLP_USERDATA));
}

void InstallScrollProc(HWND list) {
  LONG_PTR previous =
      SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScrollProc));
  SetWindowLongPtrA(list, GWLP_USERDATA, previous);
}

// Reads the selected item's entry; false when nothing is selected or the
// entry is no longer in the history.
bool ReadSelectedEntry(HWND list, EntryBuffer* entry) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return false;
  std::memset(entry, 0, sizeof *entry);
  char text[kItemTextSize];
  if (!GetItemText(list, static_cast<int>(selected), text)) return false;
  std::memcpy(entry->name, text, sizeof entry->name - 1);
  if (ReadEntry(entry) != 0) return false;
  entry->ext[sizeof entry->ext - 1] = '\0';
  entry->date[sizeof entry->date - 1] = '\0';
  return true;
}

void ClearSelection(HWND list) { SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0); }

// Seeks the entry of item `index` into `query`; false when the list has no
// such item or the database is empty.
bool SeekItem(HWND list, int index, EntryBuffer* query, char* displayText) {
  char text[kItemTextSize];
  if (!GetItemText(list, index, text)) return false;
  std::memset(query, 0, sizeof *query);
  std::memcpy(query->name, text, sizeof query->name - 1);
  return SeekEntry(query, displayText) != 0;
}

// The dialog's pattern list when the list shows a pattern's matches.
PatternList* ActivePatternList(HWND list) {
  PatternList* patterns = PatternListOf(GetParent(list));
  return patterns && patterns->IsActive() ? patterns : nullptr;
}

// Inserts up to 6 entries before the first item, keeping the visible top
// item in place until the scroll request is applied.
void ExtendListBackward(HWND list) {
  if (PatternList* patterns = ActivePatternList(list)) {
    patterns->ExtendBackward(list, kExtensionSteps);
    return;
  }
  char keptTop[kItemTextSize];
  LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  if (!GetItemText(list, static_cast<int>(top), keptTop)) return;
  EntryBuffer query;
  char displayText[kDisplayTextSize];
  if (!SeekItem(list, 0, &query, displayText)) return;
  ListRedrawPause pause(list);
  for (int step = 0; step < kExtensionSteps && PreviousEntry(&query, displayText); ++step) {
    AddEntryItem(list, displayText, query.locationClass);
  }
  LRESULT kept =
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(keptTop));
  if (kept != LB_ERR) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(kept), 0);
}

// Appends up to 6 entries after the last item.
void ExtendListForward(HWND list) {
  if (PatternList* patterns = ActivePatternList(list)) {
    patterns->ExtendForward(list, kExtensionSteps);
    return;
  }
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (count <= 0) return;
  EntryBuffer query;
  char displayText[kDisplayTextSize];
  if (!SeekItem(list, static_cast<int>(count - 1), &query, displayText)) return;
  ListRedrawPause pause(list);
  for (int step = 0; step < kExtensionSteps && NextEntry(&query, displayText); ++step) {
    AddEntryItem(list, displayText, query.locationClass);
  }
}

// Info: the selected entry's path, extension and date, then the selection
// cleared. An entry the history no longer holds shows nothing.
void ShowEntryInfo(HWND list) {
  EntryBuffer entry;
  if (ReadSelectedEntry(list, &entry)) {
    char text[sizeof entry.name + sizeof entry.ext + sizeof entry.date + 32];
    std::snprintf(text, sizeof text, "Name %s .%s\n Date %s", entry.name, entry.ext, entry.date);
    ShowInformationBox(mainWindow, text);
  }
  ClearSelection(list);
}

// Tells why an entry's file cannot be opened; an entry the history no longer
// holds shows nothing.
void ShowWhyNotOpened(EntryFileResult result) {
  switch (result) {
    case EntryFileResult::kNoDirectory: ShowStringMessage(mainWindow, kEntryWithoutDirectory); break;
    case EntryFileResult::kNotThere: ShowStringMessage(mainWindow, kEntryFileMissing); break;
    case EntryFileResult::kSeveral: ShowStringMessage(mainWindow, kEntryFileAmbiguous); break;
    case EntryFileResult::kUnreadable:
      ShowStringMessage(mainWindow, kEntryDirectoryUnreadable);
      break;
    case EntryFileResult::kFound:
    case EntryFileResult::kNoEntry: break;
  }
}

// Display: the shell opens the selected entry's own file, by its full path,
// with the program of its type. A bare name is never given to the shell: it
// would start whatever program the search path holds by that name.
void OpenEntryFile(HWND list) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  char text[kItemTextSize];
  if (selected != LB_ERR && GetItemText(list, static_cast<int>(selected), text)) {
    char path[os::kMaxPath];
    const EntryFileResult result = FindEntryFile(text, path);
    if (result == EntryFileResult::kFound) {
      ShellExecuteA(mainWindow, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
    } else {
      ShowWhyNotOpened(result);
    }
  }
  ClearSelection(list);
}

void OnVerticalScroll(HWND list, WPARAM request) {
  if (request > SB_PAGEDOWN) return;
  LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  switch (request) {
    case SB_LINEUP:
    case SB_PAGEUP:
      if (top <= kLineUpReach) ExtendListBackward(list);
      break;
    case SB_LINEDOWN:
      if (count <= top + kLineDownReach) ExtendListForward(list);
      break;
    case SB_PAGEDOWN:
      if (count <= top + kPageDownReach) ExtendListForward(list);
      break;
  }
}

// The focus leaves a disabled button for the name field, so that the
// keyboard keeps working after Info or Display.
void FocusNameField(HWND dialog) {
  HWND field = GetDlgItem(dialog, IDC_NAME_FIELD);
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
}

void ShowInfoFromButton(HWND dialog) {
  ShowEntryInfo(GetDlgItem(dialog, IDC_ENTRY_LIST));
  FocusNameField(dialog);
}

void DisplayFromButton(HWND dialog) {
  OpenEntryFile(GetDlgItem(dialog, IDC_ENTRY_LIST));
  FocusNameField(dialog);
}

// A field holding "*" or "?" cannot be a recorded name: it lists the
// entries that match it instead. Any other text keeps its usual meaning.
bool FillWithPattern(HWND dialog, const char* text) {
  PatternList* patterns = PatternListOf(dialog);
  if (!patterns) {
    ShowStringMessage(mainWindow, 34);
    return false;
  }
  return patterns->Fill(dialog, text);
}

void OnNameFieldChange(HWND dialog) {
  char text[256];
  ReadNameField(dialog, text);
  if (!IsNamePattern(text)) {
    if (PatternList* patterns = PatternListOf(dialog)) patterns->Deactivate();
    RefillForNameField(dialog);
    return;
  }
  if (FillWithPattern(dialog, text)) PaintStatusBox(dialog, kStatusBlank, kStatusBlankWord);
}

void RunPatternSearch(HWND dialog, const char* text) {
  SendDlgItemMessageA(dialog, IDC_ENTRY_LIST, LB_RESETCONTENT, 0, 0);
  if (!FillWithPattern(dialog, text)) return;
  if (PatternListOf(dialog)->MatchCount() > 0) {
    PaintStatusBox(dialog, kStatusGood, "  FOUND  ");
  } else {
    PaintStatusBox(dialog, kStatusBad, "NOT FOUND");
  }
}

void RunSearch(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_NAME_FIELD, EM_SETSEL, 0, -1);
  char text[256];
  ReadNameField(dialog, text);
  if (IsNamePattern(text)) {
    RunPatternSearch(dialog, text);
    return;
  }
  if (PatternList* patterns = PatternListOf(dialog)) patterns->Deactivate();
  EntryBuffer query;
  ReadQueryName(dialog, &query);
  if (GetRecordIndex(&query) == 0) {
    PaintStatusBox(dialog, kStatusGood, "was found");
  } else {
    PaintStatusBox(dialog, kStatusBad, "not found");
  }
  SendDlgItemMessageA(dialog, IDC_ENTRY_LIST, LB_RESETCONTENT, 0, 0);
  FillListAroundName(dialog, &query);
}

void ShowSearchHelp() {
  WinHelpA(mainWindow, helpFilePath, HELP_KEY, reinterpret_cast<ULONG_PTR>("SEARCH"));
}

INT_PTR InitFindDialog(HWND dialog) {
  SetWindowTextA(dialog, "Search For a Match");
  InstallScrollProc(GetDlgItem(dialog, IDC_ENTRY_LIST));
  entryBitmaps.Load();
  KeepStatusBoxPainted(dialog);
  AttachPatternList(dialog);  // without it a pattern shows string 34
  // Raises the field's change notification, which fills the list from the
  // start of the name order.
  SetDlgItemTextA(dialog, IDC_NAME_FIELD, "");
  return TRUE;
}

void OnFindCommand(HWND dialog, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case IDC_INFO_BUTTON: ShowInfoFromButton(dialog); break;
    case IDC_DISPLAY_BUTTON: DisplayFromButton(dialog); break;
    case IDC_NAME_FIELD:
      if (HIWORD(wParam) == EN_CHANGE) OnNameFieldChange(dialog);
      break;
    case IDC_DEFAULT_BUTTON: RunSearch(dialog); break;
    case IDC_EXIT_BUTTON: LeaveEntryDialog(dialog); break;
    case IDC_HELP_BUTTON: ShowSearchHelp(); break;
  }
}

}  // namespace

LRESULT CALLBACK ScrollProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_VSCROLL: OnVerticalScroll(list, wParam); break;
    case WM_LBUTTONDBLCLK: ShowEntryInfo(list); break;
    case WM_RBUTTONDBLCLK: OpenEntryFile(list); break;
  }
  return CallWindowProcA(PreviousListProc(list), list, message, wParam, lParam);
}

INT_PTR CALLBACK FindDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return InitFindDialog(dialog);
    case WM_MEASUREITEM: return MeasureEntryItem(lParam);
    case WM_DRAWITEM:
      return DrawEntryItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), kTextIndent, true);
    case WM_COMMAND: OnFindCommand(dialog, wParam); return FALSE;
    case WM_DESTROY: DetachPatternList(dialog); return FALSE;
  }
  return FALSE;
}
