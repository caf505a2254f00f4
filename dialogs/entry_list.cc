// The list pieces that the Search and Delete dialogs share (see entry_list.h).
#include "dialogs/entry_list.h"

#include <cstring>

#include "database/message_ids.h"
#include "database/stored_name.h"
#include "dialogs/add_files_logic.h"
#include "resources/resource.h"
#include "shell/main_window.h"

// Fills and draws an owner-drawn list of history entries and keeps a coloured status box beside
// it. A change in the name field becomes a query, and the entries around the match go into the
// list, each with its bitmap handle as item data. Drawing later reads text and handle back from
// the list, so the bitmaps must be loaded before the first fill and outlive the last drawing. The
// status box keeps its colour and word as window properties, which a replaced window procedure
// paints again after each WM_PAINT.
EntryBitmaps entryBitmaps;

namespace {

constexpr int kItemHeight = 16;
// The highlight starts this far right of the item's left edge in both
// dialogs, leaving the bitmap outside it.
constexpr int kHighlightIndent = 20;
// With the sought entry itself, a fill adds at most 1 + 12 + 6 = 19 items.
constexpr int kForwardSteps = 12;
constexpr int kBackwardSteps = 6;

// A solid brush, deleted when it goes away.
class SolidBrush {
 public:
  explicit SolidBrush(COLORREF colour) : brush_(CreateSolidBrush(colour)) {}
  // A brush still selected into a device context cannot be properly deleted, so users declare the
  // SelectedObject after the brush: destructors run in reverse order and deselect it first.
  ~SolidBrush() {
    if (brush_) DeleteObject(brush_);
  }
  SolidBrush(const SolidBrush&) = delete;
  SolidBrush& operator=(const SolidBrush&) = delete;
  HBRUSH get() const { return brush_; }

 private:
  HBRUSH brush_;
};

// Selects an object into a device context and puts the previous one back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~SelectedObject() {
    // SelectObject returns null when it fails; then nothing was replaced and nothing is put back.
    if (previous_) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  HGDIOBJ previous() const { return previous_; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The device context of a window, released to it when it goes away.
class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory device context compatible with another, deleted when it goes away.
class MemoryDC {
 public:
  explicit MemoryDC(HDC compatible) : dc_(CreateCompatibleDC(compatible)) {}
  ~MemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The part of an item that the highlight covers.
RECT HighlightArea(const DRAWITEMSTRUCT* item) {
  RECT area = item->rcItem;
  area.left += kHighlightIndent;
  return area;
}

void EnableEntryButtons(HWND dialog, bool enable) {
  EnableWindow(GetDlgItem(dialog, IDC_INFO_BUTTON), enable);
  EnableWindow(GetDlgItem(dialog, IDC_DISPLAY_BUTTON), enable);
}

// Paints over a highlight: white inside, the outline framed with the brush
// the context held before (white by default).
void RemoveHighlight(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT area = HighlightArea(item);
  SolidBrush white(RGB(255, 255, 255));
  SelectedObject selection(dc, white.get());
  Rectangle(dc, area.left, area.top, area.right, area.bottom);
  SetBkMode(dc, TRANSPARENT);
  // Rectangle draws its outline with the context's pen; this frame covers that outline.
  FrameRect(dc, &area, static_cast<HBRUSH>(selection.previous()));
}

void PaintHighlight(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT area = HighlightArea(item);
  SolidBrush colour(kSelectionColour);
  SelectedObject selection(dc, colour.get());
  Rectangle(dc, area.left, area.top, area.right, area.bottom);
  // Keeps the text drawn next from filling its own background over the highlight.
  SetBkMode(dc, TRANSPARENT);
}

void DrawItemBitmap(const DRAWITEMSTRUCT* item) {
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(item->itemData);
  if (!bitmap) return;
  BITMAP size;
  // The size comes from the bitmap itself, so the three pictures need not be equally large.
  if (GetObjectA(bitmap, sizeof size, &size) == 0) return;
  MemoryDC memory(item->hDC);
  if (!memory.get()) return;
  // A bitmap can be in only one device context at a time. Declared after the memory context, this
  // releases it before that context goes, ready for the next item that shares it.
  SelectedObject selection(memory.get(), bitmap);
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, size.bmWidth, size.bmHeight, memory.get(),
         0, 0, SRCCOPY);
}

void DrawItem(const DRAWITEMSTRUCT* item, int textIndent, bool followButtons) {
  DrawItemBitmap(item);
  char text[kItemTextSize];
  GetItemText(item->hwndItem, static_cast<int>(item->itemID), text);
  TEXTMETRICA metrics;
  int characterHeight = GetTextMetricsA(item->hDC, &metrics) ? metrics.tmHeight : 0;
  // Centres the text between the item's edges: top 32, bottom 48 and height 13 give 67 / 2 = 33.
  // Without metrics the height is 0 and the text starts at the middle.
  int top = (item->rcItem.top + item->rcItem.bottom - characterHeight) / 2;
  if (item->itemState & ODS_SELECTED) {
    // The highlight has to come before the text, since its filled rectangle would cover it.
    PaintHighlight(item);
    if (followButtons) EnableEntryButtons(GetParent(item->hwndItem), true);
  }
  TextOutA(item->hDC, textIndent, top, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

void EntryBitmaps::Load() {
  // A second Load would otherwise lose the handles of the first.
  Release();
  byClass[0] = LoadBitmapA(appInstance, "dontbmp");
  byClass[1] = LoadBitmapA(appInstance, "tribmp");
  byClass[2] = LoadBitmapA(appInstance, "spotbmp");
}

void EntryBitmaps::Release() {
  for (HBITMAP& bitmap : byClass) {
    if (bitmap) DeleteObject(bitmap);
    // Clearing the handle through the reference lets Release run again, or Load follow, without
    // deleting it twice.
    bitmap = nullptr;
  }
}

HBITMAP EntryBitmaps::ForClass(uint8_t locationClass) const {
  // Classes above kFixedDisk share the bitmap of kNoKnownLocation, which keeps them from indexing
  // past the array.
  return byClass[locationClass <= kFixedDisk ? locationClass : kNoKnownLocation];
}

int ReadNameField(HWND dialog, char text[256]) {
  // Returns the number of characters copied, 0 for an empty field; longer text is cut to 255 and a
  // NUL.
  return GetDlgItemTextA(dialog, IDC_NAME_FIELD, text, 256);
}

void FormQueryName(const char* text, EntryBuffer* query) {
  std::memset(query, 0, sizeof *query);
  QueryNameOf(text, query->name);
}

void ReadQueryName(HWND dialog, EntryBuffer* query) {
  char text[256];
  ReadNameField(dialog, text);
  FormQueryName(text, query);
}

bool AllocateWorkingBuffer(os::MemoryBlock* block) {
  // Failure is reported here, so callers just give up without a message of their own.
  if (block->Allocate(kWorkingBufferSize)) return true;
  ShowStringMessage(mainWindow, kLocalAllocateFailed);
  return false;
}

void AddEntryItem(HWND list, const char* displayText, uint8_t locationClass) {
  LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(displayText));
  if (index == LB_ERR || index == LB_ERRSPACE) return;
  // The index is the one the list returned, because a sorted list may insert the string anywhere.
  SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(entryBitmaps.ForClass(locationClass)));
}

bool GetItemText(HWND list, int index, char text[kItemTextSize]) {
  text[0] = '\0';
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // LB_GETTEXT takes no buffer size, so the length is checked first. It excludes the NUL, hence
  // >=; a refused item leaves text empty.
  if (length == LB_ERR || length >= kItemTextSize) return false;
  return SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(text)) != LB_ERR;
}

bool FillListAroundName(HWND dialog, EntryBuffer* query) {
  os::MemoryBlock buffer;
  // Allocating before the reset means that a failure leaves the old list standing.
  if (!AllocateWorkingBuffer(&buffer)) return false;
  char* displayText = buffer.Data();
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  ListRedrawPause pause(list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  // Finding no entry still counts as success: the list is then rightly empty.
  if (SeekEntry(query, displayText) == 0) return true;

  AddEntryItem(list, displayText, query->locationClass);
  char anchor[kDisplayTextSize];
  // The steps below write each entry's text into the same buffer, so the sought entry's text is
  // saved for the search at the end.
  std::memcpy(anchor, displayText, sizeof anchor);
  anchor[sizeof anchor - 1] = '\0';
  int32_t cursor = query->cursor;
  for (int step = 0; step < kForwardSteps && NextEntry(query, displayText); ++step) {
    AddEntryItem(list, displayText, query->locationClass);
  }
  // The forward steps moved the cursor; without this the backward steps would start from the last
  // entry shown instead of the sought one.
  query->cursor = cursor;
  // These arrive in reverse order, nearest first. LB_ADDSTRING puts them ahead of the sought entry
  // only if the list has a sorting style.
  for (int step = 0; step < kBackwardSteps && PreviousEntry(query, displayText); ++step) {
    AddEntryItem(list, displayText, query->locationClass);
  }
  // Entries added ahead of the sought one shift its index, for example from 0 to 6, so it is
  // looked up again by text, from the top of the list.
  LRESULT top =
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(anchor));
  if (top != LB_ERR) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  return true;
}

void RefillForNameField(HWND dialog) {
  EntryBuffer query;
  ReadQueryName(dialog, &query);
  // The previous outcome is wiped only when the list was refilled.
  if (FillListAroundName(dialog, &query)) PaintStatusBox(dialog, kStatusBlank, kStatusBlankWord);
}

INT_PTR MeasureEntryItem(LPARAM lParam) {
  reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kItemHeight;
  return TRUE;
}

INT_PTR DrawEntryItem(const DRAWITEMSTRUCT* item, int textIndent, bool followButtons) {
  // An item number of -1 means that the list is empty and there is nothing to draw.
  if (item->itemID == static_cast<UINT>(-1)) return FALSE;
  if (item->itemAction & ODA_DRAWENTIRE) {
    DrawItem(item, textIndent, followButtons);
  } else if (item->itemAction & ODA_SELECT) {
    // On deselection the white rectangle also wipes the text, so DrawItem follows in both cases.
    if (!(item->itemState & ODS_SELECTED)) {
      RemoveHighlight(item);
      if (followButtons) EnableEntryButtons(GetParent(item->hwndItem), false);
    }
    DrawItem(item, textIndent, followButtons);
  }
  // No focus rectangle is drawn.
  return TRUE;
}

namespace {

// What the status box shows lives on the control itself, so that a repaint
// of the control (its first paint after the dialog opens, or after it was
// covered) draws it again instead of wiping it.
const char kStatusColourProperty[] = "KestrovaStatusColour";
const char kStatusWordProperty[] = "KestrovaStatusWord";
// Holds the control's own window procedure, and its presence marks the control as already taken
// over.
const char kStatusProcedureProperty[] = "KestrovaStatusProcedure";

void DrawStatus(HWND box, COLORREF colour, const char* word) {
  WindowDC dc(box);
  if (!dc.get()) return;
  RECT area;
  GetClientRect(box, &area);
  SolidBrush brush(colour);
  SelectedObject selection(dc.get(), brush.get());
  Rectangle(dc.get(), area.left, area.top, area.right, area.bottom);
  SetBkMode(dc.get(), TRANSPARENT);
  // Exactly nine characters are drawn, so every word must have at least nine; that is why "deleted
  // " carries two blanks.
  DrawTextA(dc.get(), word, 9, &area, DT_CENTER);
}

LRESULT CALLBACK StatusBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // Fetched before anything else, because the WM_NCDESTROY branch removes the property and still
  // has to call the procedure.
  WNDPROC previous = reinterpret_cast<WNDPROC>(GetPropA(box, kStatusProcedureProperty));
  // The last message a window gets: its own procedure is put back and the properties are removed
  // before the window is gone.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropA(box, kStatusColourProperty);
    RemovePropA(box, kStatusWordProperty);
    RemovePropA(box, kStatusProcedureProperty);
    return CallWindowProcA(previous, box, message, wParam, lParam);
  }
  // The control paints first; drawn earlier, the status would be painted over.
  LRESULT result = CallWindowProcA(previous, box, message, wParam, lParam);
  if (message == WM_PAINT) {
    const char* word = static_cast<const char*>(GetPropA(box, kStatusWordProperty));
    COLORREF colour =
        static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropA(box, kStatusColourProperty)));
    // No word is stored until the first PaintStatusBox. The colour cannot tell, since a missing
    // one reads as 0, which is also black.
    if (word) DrawStatus(box, colour, word);
  }
  return result;
}

}  // namespace

void KeepStatusBoxPainted(HWND dialog) {
  HWND box = GetDlgItem(dialog, IDC_STATUS_BOX);
  // A second takeover would store StatusBoxProc as its own predecessor, and it would then call
  // itself without end.
  if (!box || GetPropA(box, kStatusProcedureProperty)) return;
  LONG_PTR previous = GetWindowLongPtrA(box, GWLP_WNDPROC);
  // Stored before the procedure is switched, because StatusBoxProc needs it from its first message
  // on. If storing fails, the control stays as it was.
  if (!SetPropA(box, kStatusProcedureProperty, reinterpret_cast<HANDLE>(previous))) return;
  SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StatusBoxProc));
}

void PaintStatusBox(HWND dialog, COLORREF colour, const char* word) {
  HWND box = GetDlgItem(dialog, IDC_STATUS_BOX);
  SetPropA(box, kStatusColourProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(colour)));
  // Only the pointer is stored, so the word must outlive the control, as a string literal does.
  SetPropA(box, kStatusWordProperty, const_cast<char*>(word));
  // Shows the new status at once instead of waiting for the next WM_PAINT.
  DrawStatus(box, colour, word);
}

void LeaveEntryDialog(HWND dialog) {
  entryBitmaps.Release();
  CloseHelp();
  EndDialog(dialog, 0);
}
