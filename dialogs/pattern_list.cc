// The Search dialog's list of pattern matches (see pattern_list.h).
#include "dialogs/pattern_list.h"

#include <new>

#include "database/message_ids.h"
#include "dialogs/dialogs.h"
#include "dialogs/entry_list.h"
#include "resources/resource.h"
#include "shell/main_window.h"

namespace {

// The first fill shows the first match and up to 12 after it, as a fill
// around a name shows the entry it leads to and 12 after it.
constexpr int32_t kFirstFillItems = 13;

}  // namespace

bool PatternList::EnsureSnapshot() {
  if (snapshot_.IsTaken()) return true;
  WaitCursor wait;
  return snapshot_.Take();
}

bool PatternList::ReadSlots(const int32_t* slots, int32_t count, ShownMatch* shown) const {
  for (int32_t i = 0; i < count; ++i) {
    char ext[4];
    if (!snapshot_.ReadName(slots[i], shown[i].text, ext)) {
      ShowStringMessage(mainWindow, kDataReadError);
      return false;
    }
    shown[i].locationClass = LocationClassOfSlot(slots[i]);
  }
  return true;
}

void PatternList::AddShown(HWND list, const ShownMatch* shown, int32_t count) {
  for (int32_t i = 0; i < count; ++i) AddEntryItem(list, shown[i].text, shown[i].locationClass);
}

bool PatternList::Fill(HWND dialog, const char* text) {
  if (!EnsureSnapshot()) {
    ShowStringMessage(mainWindow, 34);
    return false;
  }
  static_assert(kFirstFillItems <= kMostShown, "a fill reads its items at once");
  NamePattern pattern;
  FormNamePattern(text, &pattern);
  matchCount_ = snapshot_.MarkMatches(pattern);
  active_ = true;
  int32_t slots[kMostShown];
  const int32_t shownCount = snapshot_.NextMatches(-1, kFirstFillItems, slots);
  ShownMatch shown[kMostShown];
  const bool read = ReadSlots(slots, shownCount, shown);
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  ListRedrawPause pause(list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  firstShown_ = 0;
  lastShown_ = -1;
  firstSlot_ = -1;
  lastSlot_ = -1;
  if (!read || shownCount == 0) return read;
  AddShown(list, shown, shownCount);
  lastShown_ = shownCount - 1;
  firstSlot_ = slots[0];
  lastSlot_ = slots[shownCount - 1];
  return true;
}

void PatternList::ExtendBackward(HWND list, int steps) {
  if (!active_ || firstShown_ <= 0) return;
  char keptTop[kItemTextSize];
  LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  if (!GetItemText(list, static_cast<int>(top), keptTop)) return;
  // Added from the nearest on, as the list has always received them.
  int32_t slots[kMostShown];
  const int32_t count =
      snapshot_.PreviousMatches(firstSlot_, steps < kMostShown ? steps : kMostShown, slots);
  ShownMatch shown[kMostShown];
  if (count == 0 || !ReadSlots(slots, count, shown)) return;
  ListRedrawPause pause(list);
  AddShown(list, shown, count);
  firstShown_ -= count;
  firstSlot_ = slots[count - 1];
  LRESULT kept =
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(keptTop));
  if (kept != LB_ERR) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(kept), 0);
}

void PatternList::ExtendForward(HWND list, int steps) {
  if (!active_ || lastShown_ + 1 >= matchCount_) return;
  int32_t slots[kMostShown];
  const int32_t count =
      snapshot_.NextMatches(lastSlot_, steps < kMostShown ? steps : kMostShown, slots);
  ShownMatch shown[kMostShown];
  if (count == 0 || !ReadSlots(slots, count, shown)) return;
  ListRedrawPause pause(list);
  AddShown(list, shown, count);
  lastShown_ += count;
  lastSlot_ = slots[count - 1];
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
