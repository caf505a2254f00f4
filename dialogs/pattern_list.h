// The Search dialog's entry list while the name field holds a pattern: the
// matching entries in name order from the first, grown by the scroll
// extensions through the matches only. The names are copied once, at the
// first pattern the dialog sees, and kept until it is left: nothing adds or
// removes an entry while the modal dialog is open. The text of an item is read
// back from the history when it is added.
#pragma once

#include <windows.h>

#include <cstdint>

#include "database/pattern.h"
#include "platform/os.h"

class PatternList {
 public:
  // The list of `dialog` filled with the first matches of `text`; false when
  // no memory could be had (string 34 is shown and the list is left as it
  // was) or a name to show could not be read (string 12 is shown and the list
  // is left empty).
  bool Fill(HWND dialog, const char* text);
  // Whether the last fill was a pattern's (then the extensions below apply).
  bool IsActive() const { return active_; }
  void Deactivate() { active_ = false; }
  int32_t MatchCount() const { return matchCount_; }

  // Up to `steps` matches before the first shown / after the last shown.
  void ExtendBackward(HWND list, int steps);
  void ExtendForward(HWND list, int steps);

 private:
  // The most items one fill or extension adds.
  static constexpr int32_t kMostShown = 13;
  struct ShownMatch {
    char text[kDisplayTextSize];
    uint8_t locationClass;
  };

  bool EnsureSnapshot();
  // Reads the entries of `count` slots (at most kMostShown) into `shown`, in
  // the order they are added in; false, with string 12 shown, when a name
  // cannot be read.
  bool ReadSlots(const int32_t* slots, int32_t count, ShownMatch* shown) const;
  static void AddShown(HWND list, const ShownMatch* shown, int32_t count);

  // The matches are the snapshot's marks; the list shows those from the
  // firstShown_-th to the lastShown_-th, held in slots firstSlot_ .. lastSlot_.
  NameSnapshot snapshot_;
  int32_t matchCount_ = 0;
  int32_t firstShown_ = 0;
  int32_t lastShown_ = -1;
  int32_t firstSlot_ = -1;
  int32_t lastSlot_ = -1;
  bool active_ = false;
};

// The PatternList of an open Search dialog (held in its DWLP_USER slot).
PatternList* PatternListOf(HWND dialog);
bool AttachPatternList(HWND dialog);
void DetachPatternList(HWND dialog);
