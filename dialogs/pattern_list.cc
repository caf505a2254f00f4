// The Search dialog's list of pattern matches (see pattern_list.h).
#include "dialogs/pattern_list.h"

#include <new>

#include "dialogs/dialogs.h"
#include "dialogs/entry_list.h"
#include "resources/resource.h"
#include "shell/main_window.h"

namespace {

// The first fill shows the first match and up to 12 after it, as a fill
// around a name shows the entry it leads to and 12 after it.
constexpr int32_t kFirstFillItems = 13;

}  // namespace

// Succeeds with both the snapshot and the match array in place, or leaves neither, so IsTaken
// alone tells later calls that both are ready.
bool PatternList::EnsureSnapshot() {
  if (snapshot_.IsTaken()) return true;
  WaitCursor wait;
  if (!snapshot_.Take()) return false;
  // Room for every entry to match, so no pattern needs a larger array; an empty snapshot still
  // asks for one element rather than zero bytes.
  size_t bytes =
      static_cast<size_t>(snapshot_.Count() > 0 ? snapshot_.Count() : 1) * sizeof(int32_t);
  if (!matches_.Allocate(bytes)) {
    // Without this release the next call would return true with no match array behind it.
    snapshot_.Release();
    return false;
  }
  return true;
}

// `match` is a position among the matches; matches_ turns it into the snapshot slot that gives the
// name and class.
void PatternList::AddMatch(HWND list, int32_t match) {
  int32_t slot = reinterpret_cast<const int32_t*>(matches_.Data())[match];
  AddEntryItem(list, snapshot_.FullName(slot), LocationClassOfSlot(slot));
}

bool PatternList::Fill(HWND dialog, const char* text) {
  if (!EnsureSnapshot()) {
    ShowStringMessage(mainWindow, 34);
    return false;
  }
  NamePattern pattern;
  FormNamePattern(text, &pattern);
  matchCount_ = snapshot_.FindMatches(pattern, reinterpret_cast<int32_t*>(matches_.Data()));
  active_ = true;
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  ListRedrawPause pause(list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  firstShown_ = 0;
  // With 40 matches this gives 12, with 5 it gives 4, and with none -1, so the loop below adds
  // nothing.
  lastShown_ = (matchCount_ < kFirstFillItems ? matchCount_ : kFirstFillItems) - 1;
  for (int32_t match = firstShown_; match <= lastShown_; ++match) AddMatch(list, match);
  return true;
}

void PatternList::ExtendBackward(HWND list, int steps) {
  if (!active_ || firstShown_ <= 0) return;
  char keptTop[kItemTextSize];
  LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  // The top item is remembered by its text, because items added above it change its index.
  if (!GetItemText(list, static_cast<int>(top), keptTop)) return;
  ListRedrawPause pause(list);
  for (int step = 0; step < steps && firstShown_ > 0; ++step) AddMatch(list, --firstShown_);
  LRESULT kept =
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(keptTop));
  if (kept != LB_ERR) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(kept), 0);
}

void PatternList::ExtendForward(HWND list, int steps) {
  if (!active_) return;
  ListRedrawPause pause(list);
  // With 20 matches and 12 as the last shown, six steps add 13 to 18; the next call adds 19 and
  // stops.
  for (int step = 0; step < steps && lastShown_ + 1 < matchCount_; ++step)
    AddMatch(list, ++lastShown_);
}

PatternList* PatternListOf(HWND dialog) {
  // Null until AttachPatternList succeeds and again after DetachPatternList, so callers must check
  // it.
  return reinterpret_cast<PatternList*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

bool AttachPatternList(HWND dialog) {
  PatternList* patterns = new (std::nothrow) PatternList();
  if (!patterns) return false;
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(patterns));
  return true;
}

void DetachPatternList(HWND dialog) {
  delete PatternListOf(dialog);
  // Cleared so that a later PatternListOf gives null instead of the deleted object.
  SetWindowLongPtrA(dialog, DWLP_USER, 0);
}
