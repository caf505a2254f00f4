// The dialog procedures that the main window runs.
#pragma once

#include <windows.h>

INT_PTR CALLBACK FindDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SelectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReseqDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MoleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure installed on the Search dialog's entry list.
LRESULT CALLBACK ScrollProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

// After the database could not be reopened nothing can go on: shows
// `message`, then shuts the program down the way the main window does (help
// closed, database closed, geometry written, main window closed). The main
// window's close destroys the calling dialog too: it touches it no more.
void EndAfterFailedReopen(const char* message);

// Shows the wait cursor for its own scope and then puts back the cursor it
// replaced; Restore() does so early.
class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { Restore(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  void Restore() {
    if (!restored_) SetCursor(previous_);
    restored_ = true;
  }

 private:
  HCURSOR previous_;
  bool restored_ = false;
};

// Suspends the drawing of a list while it is filled item by item, then has
// it drawn once: item-by-item redraws make a fill several times slower.
class ListRedrawPause {
 public:
  explicit ListRedrawPause(HWND list) : list_(list) { SendMessageA(list_, WM_SETREDRAW, FALSE, 0); }
  ~ListRedrawPause() {
    SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
  }
  ListRedrawPause(const ListRedrawPause&) = delete;
  ListRedrawPause& operator=(const ListRedrawPause&) = delete;

 private:
  HWND list_;
};
