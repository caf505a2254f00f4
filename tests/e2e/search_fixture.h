// The fixture both Search dialog suites start from: the program started on a
// history, its Search dialog open and listing, and the field, buttons, list
// and status box of that dialog.
// Header-only: each *_e2e.cc is its own executable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace e2e {

constexpr char kSearchTitle[] = "Search For a Match";
// The status box's colours.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

class SearchDialogFixture : public KestrovaTest {
 protected:
  // Starts the program on `entries` and opens the Search dialog.
  void OpenSearch(const std::vector<HistoryEntry>& entries) {
    ASSERT_TRUE(WriteHistory(home(), entries));
    ASSERT_NE(nullptr, StartProgram());
    PostCommand(mainWindow_, IDM_SEARCH);
    dialog_ = WaitForDialog(kSearchTitle);
    ASSERT_NE(nullptr, dialog_);
    list_ = GetDlgItem(dialog_, IDC_ENTRY_LIST);
    ASSERT_TRUE(WaitUntil([&] { return Count() > 0 || entries.empty(); }));
  }

  LRESULT Count() const { return SendMessageA(list_, LB_GETCOUNT, 0, 0); }
  LRESULT Top() const { return SendMessageA(list_, LB_GETTOPINDEX, 0, 0); }
  std::vector<std::string> Items() const { return ListItems(list_); }

  // Sets the field as a program would: the change notification refills the list.
  void Enter(const std::string& text) { SetControlText(dialog_, IDC_NAME_FIELD, text); }
  void Search(const std::string& text) {
    Enter(text);
    ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  }
  void Scroll(WPARAM request) { SendMessageA(list_, WM_VSCROLL, request, 0); }

  // A pixel inside the status box, clear of its outline and of its word.
  COLORREF StatusColour() const {
    RECT box = ControlScreenRect(dialog_, IDC_STATUS_BOX);
    return ScreenPixel(box.left + 3, box.bottom - 3);
  }
  bool WaitForStatus(COLORREF colour) const {
    return WaitUntil([&] { return StatusColour() == colour; }, 3000);
  }

  HWND dialog_ = nullptr;
  HWND list_ = nullptr;
};

}  // namespace e2e
