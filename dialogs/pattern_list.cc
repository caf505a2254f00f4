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
  if (!snapshot_.Take()) return false;
  size_t bytes =
      static_cast<size_t>(snapshot_.Count() > 0 ? snapshot_.Count() : 1) * sizeof(int32_t);
  if (!matches_.Allocate(bytes)) {
    snapshot_.Release();
    return false;
  }
  return true;
}

bool PatternList::ReadMatches(int32_t first, int32_t count, int32_t step,
                              ShownMatch* shown) const {
  const int32_t* slots = reinterpret_cast<const int32_t*>(matches_.Data());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = slots[first + i * step];
    char ext[4];
    if (!snapshot_.ReadName(slot, shown[i].text, ext)) {
      ShowStringMessage(mainWindow, kDataReadError);
      return false;
    }
    shown[i].locationClass = LocationClassOfSlot(slot);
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
  matchCount_ = snapshot_.FindMatches(pattern, reinterpret_cast<int32_t*>(matches_.Data()));
  active_ = true;
  const int32_t shownCount = matchCount_ < kFirstFillItems ? matchCount_ : kFirstFillItems;
  ShownMatch shown[kMostShown];
  const bool read = ReadMatches(0, shownCount, 1, shown);
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  ListRedrawPause pause(list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  firstShown_ = 0;
  lastShown_ = read ? shownCount - 1 : -1;
  if (read) AddShown(list, shown, shownCount);
  return read;
}

void PatternList::ExtendBackward(HWND list, int steps) {
  if (!active_ || firstShown_ <= 0) return;
  char keptTop[kItemTextSize];
  LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  if (!GetItemText(list, static_cast<int>(top), keptTop)) return;
  if (steps > kMostShown) steps = kMostShown;
  const int32_t count = firstShown_ > steps ? steps : firstShown_;
  // Added from the nearest on, as the list has always received them.
  ShownMatch shown[kMostShown];
  if (!ReadMatches(firstShown_ - 1, count, -1, shown)) return;
  ListRedrawPause pause(list);
  AddShown(list, shown, count);
  firstShown_ -= count;
  LRESULT kept =
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(keptTop));
  if (kept != LB_ERR) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(kept), 0);
}

void PatternList::ExtendForward(HWND list, int steps) {
  if (!active_) return;
  if (steps > kMostShown) steps = kMostShown;
  const int32_t left = matchCount_ - 1 - lastShown_;
  const int32_t count = left > steps ? steps : left;
  if (count <= 0) return;
  ShownMatch shown[kMostShown];
  if (!ReadMatches(lastShown_ + 1, count, 1, shown)) return;
  ListRedrawPause pause(list);
  AddShown(list, shown, count);
  lastShown_ += count;
}

PatternList* PatternListOf(HWND dialog) {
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
  SetWindowLongPtrA(dialog, DWLP_USER, 0);
}
