// The list pieces that the Search and Delete dialogs share: the query name
// formed from the name field, the entry list filled around a name, the drawing
// of its items with the bitmap of each entry's location class, the status box
// and the bitmaps themselves.
#pragma once

#include <windows.h>

#include <cstdint>

#include "database/database.h"
#include "dialogs/dialogs.h"
#include "platform/os.h"

// The three item bitmaps, indexed by locationClass: DONTBMP, TRIBMP, SPOTBMP.
// Loaded when the Search or the Delete dialog opens and released when it is
// left; only one of the two is open at a time.
struct EntryBitmaps {
  HBITMAP byClass[3] = {};

  void Load();
  void Release();
  // The bitmap for a class; a class the database does not produce draws as
  // "no known location".
  HBITMAP ForClass(uint8_t locationClass) const;
  ~EntryBitmaps() { Release(); }
};

extern EntryBitmaps entryBitmaps;

constexpr COLORREF kStatusBlank = RGB(255, 255, 255);
constexpr COLORREF kStatusGood = RGB(0, 255, 0);
constexpr COLORREF kStatusBad = RGB(255, 0, 0);
constexpr COLORREF kSelectionColour = RGB(50, 0, 255);
// What the status box shows: always 9 characters.
constexpr char kStatusBlankWord[] = "         ";

// The size of the dialogs' working buffers (an EntryBuffer's worth).
constexpr size_t kWorkingBufferSize = 279;
// Room for the text of an entry list item and its NUL.
constexpr int kItemTextSize = kDisplayTextSize + 1;

// Reads the name field (at most 255 characters) into `text`; returns its length.
int ReadNameField(HWND dialog, char text[256]);
// The query name of a field text: upper case, cut before the first "."; an
// empty text gives " ". Clears the rest of `query`.
void FormQueryName(const char* text, EntryBuffer* query);
// ReadNameField then FormQueryName.
void ReadQueryName(HWND dialog, EntryBuffer* query);

// Takes a working buffer of kWorkingBufferSize bytes; when none can be had,
// shows string 34 owned by the main window and returns false.
bool AllocateWorkingBuffer(os::MemoryBlock* block);

// Adds one display text to a list with the bitmap of its location class.
void AddEntryItem(HWND list, const char* displayText, uint8_t locationClass);
// The text of item `index`; false (and "" in `text`) when there is none or
// it does not fit kItemTextSize.
bool GetItemText(HWND list, int index, char text[kItemTextSize]);

// Rebuilds the entry list around the query: the entry it leads to at the top,
// up to 12 later ones and up to 6 earlier ones above it. False when no
// working buffer could be had (the list is then left as it was).
bool FillListAroundName(HWND dialog, EntryBuffer* query);
// The answer to a change of the name field: the list refilled around the
// query name and the status box blanked.
void RefillForNameField(HWND dialog);

// WM_MEASUREITEM: every item is 16 pixels high.
INT_PTR MeasureEntryItem(LPARAM lParam);
// WM_DRAWITEM: the item's bitmap, then its text at `textIndent` pixels, on
// the selection colour when selected. With `followButtons` Info and Display
// are enabled on a selected item and disabled on a deselected one.
INT_PTR DrawEntryItem(const DRAWITEMSTRUCT* item, int textIndent, bool followButtons);

// Paints the status box with `colour` and a 9-character word, straight onto
// the control. `word` must outlive the dialog (the callers pass literals):
// the box paints it again whenever the control repaints itself.
void PaintStatusBox(HWND dialog, COLORREF colour, const char* word);
// Makes the status box keep what PaintStatusBox painted across repaints;
// called once when the Search or Delete dialog opens.
void KeepStatusBoxPainted(HWND dialog);

// Exit of the Search and Delete dialogs: bitmaps released, help closed,
// dialog ended.
void LeaveEntryDialog(HWND dialog);
