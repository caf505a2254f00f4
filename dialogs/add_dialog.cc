// The Add Files dialog (SELECTBOX): browses drives and directories and adds
// one typed name or many selected files to the history. The drive and
// directory are remembered in the settings file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/database.h"
#include "database/message_ids.h"
#include "dialogs/add_files_logic.h"
#include "dialogs/dialogs.h"
#include "platform/os.h"
#include "resources/resource.h"
#include "shell/main_window.h"
#include "shell/settings.h"

namespace {

// The selected count lives as long as the application; the added and
// duplicate counts belong to one Add command (BatchCounts).
struct AddFilesCounters {
  int32_t selected = 0;
};
AddFilesCounters addFilesCounters;

constexpr char kParentEntry[] = "[..]";
constexpr char kParentPrefix[] = "----";
constexpr char kTooDeepMessage[] =
    "This directory cannot be opened: its path would be longer than 255 characters.";
// A drive list entry longer than this is refused.
constexpr LRESULT kMaxDriveEntryLength = 9;
// The pattern field holds a drive, a directory and a name with its
// extension, each at its longest; it takes no more, so it is read whole.
constexpr int kPatternFieldLimit =
    2 + static_cast<int>(addfiles::kMaxDirLength + addfiles::kMaxTypedNameLength);
// Every file list item comes from a directory search, so it is a file name
// of at most MAX_PATH - 1 characters.
constexpr int kFileNameSize = MAX_PATH;

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void SetCounterText(HWND dialog, int id, const char* format, int32_t value) {
  char text[48];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  SetDlgItemTextA(dialog, id, text);
}

void ShowCounters(HWND dialog, int32_t selected, int32_t added, int32_t duplicates,
                  int32_t refused = 0) {
  SetCounterText(dialog, IDC_SELECTED_COUNTER, "Selected: %d", selected);
  SetCounterText(dialog, IDC_ADDED_COUNTER, "Added: %d", added);
  SetCounterText(dialog, IDC_DUPLICATE_COUNTER, "Duplicates: %d", duplicates);
  SetCounterText(dialog, IDC_TOTAL_ENTRIES, "Total Entries: %d", GetEntryCount());
  // Shown only for a batch that refused some file, so every other summary
  // reads as it always has.
  if (refused > 0) {
    SetCounterText(dialog, IDC_REFUSED_COUNTER, "Not added: %d", refused);
  } else {
    SetDlgItemTextA(dialog, IDC_REFUSED_COUNTER, "");
  }
}

void SelectPatternText(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_PATTERN_FIELD, EM_SETSEL, 0, -1);
}

// WM_NEXTDLGCTL, unlike a bare SetFocus, also lets the dialog manager move the default button's
// border. The TRUE says that wParam is a window handle.
void FocusControl(HWND dialog, int id) {
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(dialog, id)), TRUE);
}

void ResetPatternField(HWND dialog) {
  FocusControl(dialog, IDC_PATTERN_FIELD);
  SetDlgItemTextA(dialog, IDC_PATTERN_FIELD, "*.*");
  SelectPatternText(dialog);
}

// Add is possible with at least one file selected, or with a name that holds no "*". The "*" left
// by ResetNamePattern therefore disables it, while a typed README enables it even with nothing
// selected.
void UpdateAddButton(HWND dialog) {
  LRESULT selected = SendDlgItemMessageA(dialog, IDC_FILE_LIST, LB_GETSELCOUNT, 0, 0);
  bool typedName = appSettings.fname[0] != '\0' && std::strchr(appSettings.fname, '*') == nullptr;
  EnableWindow(Control(dialog, IDC_ADD_BUTTON), (selected != LB_ERR && selected > 0) || typedName);
}

// The dot belongs to ext, because FormFilePattern joins the fields without adding one: in the
// directory "\" the two give the drive followed by "\*.*".
void ResetNamePattern() {
  std::strcpy(appSettings.fname, "*");
  std::strcpy(appSettings.ext, ".*");
}

// drive + dir + the given tail; the buffer has room for every field whole.
void FormPathFromDirectory(char* out, size_t size, const char* tail) {
  std::snprintf(out, size, "%s%s%s", appSettings.drive, appSettings.dir, tail);
}

// Each sizeof counts a NUL and the joined text needs one, so the four fields always fit whole.
constexpr size_t kPatternSize = sizeof appSettings.drive + sizeof appSettings.dir +
                                sizeof appSettings.fname + sizeof appSettings.ext;

void FormFilePattern(char out[kPatternSize]) {
  std::snprintf(out, kPatternSize, "%s%s%s%s", appSettings.drive, appSettings.dir,
                appSettings.fname, appSettings.ext);
}

// Refills the drive list and selects the drive that `text` names. The setting is stored only after
// the list proved to hold that drive, so on failure appSettings.drive keeps its old value.
bool SelectDrive(HWND dialog, const char* text) {
  addfiles::DriveChoice choice;
  if (!addfiles::ParseDriveText(text, appSettings.drive, &choice)) {
    ShowStringMessage(mainWindow, kDriveNotFound);
    return false;
  }
  HWND drives = Control(dialog, IDC_DRIVE_LIST);
  SendMessageA(drives, CB_RESETCONTENT, 0, 0);
  SendMessageA(drives, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>("*"));
  // A start of -1 searches the list from its top, and an item matches when it begins with
  // choice.entry.
  if (SendMessageA(drives, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(choice.entry)) == CB_ERR) {
    ShowStringMessage(mainWindow, kDriveNotFound);
    return false;
  }
  // Choosing the current drive again causes no write to the settings file.
  if (std::strcmp(choice.drive, appSettings.drive) != 0) {
    std::strcpy(appSettings.drive, choice.drive);
    WriteSettingKey("drive", appSettings.drive);
  }
  return true;
}

// The raw directory listing rewritten for display: each text NUL-ended, one
// after the other, in list order, every one whole.
struct RewrittenEntries {
  os::MemoryBlock texts;
  LRESULT count = 0;
};

// The bytes the rewritten texts need; 0 when an entry cannot be read.
size_t RewrittenSize(HWND list, LRESULT count, size_t parentSize, size_t* longestEntry) {
  // For each item the larger of two needs is reserved, since the item may turn out to be the
  // parent entry. With "DOS" as last component, "[SUB]" needs 6 + 4 = 10 bytes and the parent text
  // 3 + 2 = 5, so 10 are counted.
  size_t total = 0;
  *longestEntry = 0;
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length == LB_ERR) return 0;
    size_t entrySize = static_cast<size_t>(length) + 1;
    if (entrySize > *longestEntry) *longestEntry = entrySize;
    total += std::max(entrySize + std::strlen(kParentPrefix), parentSize);
  }
  return total;
}

// kNoMemory also stands for a list text that could not be read or rewritten; kNoComponent means
// that a parent entry was listed although the directory has no component to name it by.
enum class RewriteResult { kDone, kNoMemory, kNoComponent };

// Builds the display texts in a block of their own and leaves the list box untouched, so the
// caller can still give up before it clears anything.
RewriteResult RewriteDirectoryListing(HWND list, LRESULT count, RewrittenEntries* entries) {
  addfiles::DirectoryComponents components;
  int componentCount = addfiles::SplitDirectory(appSettings.dir, &components);
  const char* lastComponent = componentCount > 0 ? components.start[componentCount - 1] : "";
  // The 2 bytes are the leading space and the NUL of the " %s" text written for the parent entry.
  size_t parentSize = std::strlen(lastComponent) + 2;

  size_t longestEntry = 0;
  size_t total = RewrittenSize(list, count, parentSize, &longestEntry);
  os::MemoryBlock entry;
  // Every listed item adds to the total, so for a list that is not empty a total of 0 can only
  // mean a failed read.
  if (total == 0 || !entries->texts.Allocate(total) || !entry.Allocate(longestEntry)) {
    return RewriteResult::kNoMemory;
  }
  const char* prefix = "";
  char* out = entries->texts.Data();
  size_t room = total;
  for (LRESULT i = 0; i < count; ++i) {
    if (SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(entry.Data())) == LB_ERR) {
      return RewriteResult::kNoMemory;
    }
    // The parent entry is shown as the current directory's own name, and from there on the prefix
    // is "----": items after it appear as its children. A root directory lists no parent entry, so
    // its items keep the empty prefix.
    if (std::strcmp(entry.Data(), kParentEntry) == 0) {
      if (componentCount == 0) return RewriteResult::kNoComponent;
      prefix = kParentPrefix;
      std::snprintf(out, room, " %s", lastComponent);
    } else if (!addfiles::RewriteDirectoryEntry(entry.Data(), prefix, out, room)) {
      return RewriteResult::kNoMemory;
    }
    // The next text starts right behind this one's NUL; FillDirectoryList walks the block by the
    // same step.
    size_t used = std::strlen(out) + 1;
    out += used;
    room -= used;
  }
  entries->count = count;
  return RewriteResult::kDone;
}

// Lists the subdirectories (and the way up) of the current directory.
bool FillDirectoryList(HWND dialog) {
  HWND list = Control(dialog, IDC_DIRECTORY_LIST);
  char pattern[kPatternSize];
  FormPathFromDirectory(pattern, sizeof pattern, "*.*");
  // DDL_EXCLUSIVE keeps ordinary files out; without it LB_DIR would list them along with the
  // directories.
  SendMessageA(list, LB_DIR, DDL_DIRECTORY | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(pattern));
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (count == LB_ERR) {
    ShowStringMessage(mainWindow, kDirectoryCountFailed);
    return false;
  }
  // A directory without subdirectories is a success. It must return here, because
  // RewriteDirectoryListing would take the total of 0 for a failure.
  if (count == 0) return true;
  RewrittenEntries entries;
  switch (RewriteDirectoryListing(list, count, &entries)) {
    case RewriteResult::kNoMemory:
      ShowStringMessage(mainWindow, kLocalAllocateFailed);
      return false;
    case RewriteResult::kNoComponent:
      ShowStringMessage(mainWindow, kDirectoryCountFailed);
      return false;
    case RewriteResult::kDone: break;
  }
  ListRedrawPause pause(list);
  // The raw items may go only now that `entries` holds every rewritten text.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  const char* text = entries.texts.Data();
  for (LRESULT i = 0; i < entries.count; ++i) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    text += std::strlen(text) + 1;
  }
  return true;
}

// Lists the files, directories excepted, that match the file pattern.
void FillFileList(HWND dialog, const char* pattern) {
  HWND list = Control(dialog, IDC_FILE_LIST);
  os::FileSearch search;
  if (!search.Start(pattern)) return;
  ListRedrawPause pause(list);
  do {
    const os::FindData& found = search.Current();
    if (found.attributes & os::kAttributeDirectory) continue;
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(addfiles::ListedNameOf(found)));
  } while (search.Next());
}

// Whether `dir` exists on the current drive; a look-up that fails for any
// other reason than a missing name cannot tell.
addfiles::DirectoryState ProbeDirectory(const char* dir, void*) {
  char path[sizeof appSettings.drive + sizeof appSettings.dir];
  std::snprintf(path, sizeof path, "%s%s", appSettings.drive, dir);
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\') path[length - 1] = '\0';
  os::FindData found;
  switch (os::LookUpExactPath(path, &found)) {
    case os::ExactLookup::kFound:
      return (found.attributes & os::kAttributeDirectory) ? addfiles::DirectoryState::kExists
                                                          : addfiles::DirectoryState::kMissing;
    case os::ExactLookup::kMissing: return addfiles::DirectoryState::kMissing;
    case os::ExactLookup::kUnknown: break;
  }
  return addfiles::DirectoryState::kUnknown;
}

void RefreshLists(HWND dialog) {
  addfiles::FallBackToListableDirectory(appSettings.dir, ProbeDirectory, nullptr);
  SendDlgItemMessageA(dialog, IDC_FILE_LIST, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(dialog, IDC_DIRECTORY_LIST, LB_RESETCONTENT, 0, 0);
  WriteSettingKey("dir", appSettings.dir);
  if (!FillDirectoryList(dialog)) return;
  char pattern[kPatternSize];
  FormFilePattern(pattern);
  FillFileList(dialog, pattern);
  char pathLine[kPatternSize + 8];
  std::snprintf(pathLine, sizeof pathLine, "Path: %s", pattern);
  SetDlgItemTextA(dialog, IDC_PATH_LINE, pathLine);
}

// What every move to another drive or directory ends with.
void ShowNewPlace(HWND dialog) {
  // The order matters: RefreshLists builds its file pattern from the name and extension reset
  // here, and UpdateAddButton reads both the reset name and the new list's selection.
  ResetNamePattern();
  RefreshLists(dialog);
  ResetPatternField(dialog);
  UpdateAddButton(dialog);
  ShowCounters(dialog, 0, 0, 0);
}

void ChangeDirectory(HWND dialog) {
  HWND list = Control(dialog, IDC_DIRECTORY_LIST);
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
  os::MemoryBlock text;
  if (length == LB_ERR || !text.Allocate(static_cast<size_t>(length) + 1)) {
    ShowStringMessage(mainWindow, kLocalAllocateFailed);
    return;
  }
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected),
               reinterpret_cast<LPARAM>(text.Data()));
  addfiles::TrimListText(text.Data());
  if (addfiles::ApplyDirectoryChoice(appSettings.dir, text.Data()) ==
      addfiles::DirectoryMove::kTooLong) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ShowInformationBox(mainWindow, kTooDeepMessage);
    return;
  }
  ShowNewPlace(dialog);
}

void ChangeDrive(HWND dialog) {
  HWND drives = Control(dialog, IDC_DRIVE_LIST);
  LRESULT selected = SendMessageA(drives, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return;
  LRESULT length = SendMessageA(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length == CB_ERR) return;
  if (length > kMaxDriveEntryLength) {
    ShowStringMessage(mainWindow, kDriveStringLength);
    return;
  }
  // Nine characters and the NUL fill this buffer exactly, which is why a longer entry is refused
  // above. The text has to be copied out because SelectDrive empties the same list.
  char text[kMaxDriveEntryLength + 1];
  SendMessageA(drives, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
  // The directory belonged to the drive being left and need not exist on the new one, so browsing
  // starts at the root.
  std::strcpy(appSettings.dir, "\\");
  SelectDrive(dialog, text);
  ShowNewPlace(dialog);
}

void ShowSelectedCount(HWND dialog, LRESULT selected) {
  addFilesCounters.selected = selected == LB_ERR ? 0 : static_cast<int32_t>(selected);
  SetCounterText(dialog, IDC_SELECTED_COUNTER, "Selected: %d", addFilesCounters.selected);
}

// Clearing the last selected file does not always disable Add: UpdateAddButton keeps it enabled
// while a typed name is there to be added.
void ChangeFileSelection(HWND dialog) {
  ShowSelectedCount(dialog, SendDlgItemMessageA(dialog, IDC_FILE_LIST, LB_GETSELCOUNT, 0, 0));
  if (addFilesCounters.selected > 0) {
    EnableWindow(Control(dialog, IDC_ADD_BUTTON), TRUE);
  } else {
    UpdateAddButton(dialog);
  }
  SelectPatternText(dialog);
}

// Stores each typed part that is given and new; true when any was.
bool ApplyPatternParts(HWND dialog, const addfiles::PatternParts& parts) {
  bool changed = false;
  if (parts.name[0] && std::strcmp(parts.name, appSettings.fname) != 0) {
    std::snprintf(appSettings.fname, sizeof appSettings.fname, "%s", parts.name);
    ShowCounters(dialog, 1, 0, 0);
    changed = true;
  }
  if (parts.ext[0] && std::strcmp(parts.ext, appSettings.ext) != 0) {
    std::snprintf(appSettings.ext, sizeof appSettings.ext, "%s", parts.ext);
    changed = true;
  }
  // A relative directory is taken from the current one, or from the root of
  // another drive.
  const char* base = appSettings.dir;
  if (parts.drive[0] && std::strcmp(parts.drive, appSettings.drive) != 0) {
    if (SelectDrive(dialog, parts.drive)) base = "\\";
    changed = true;
  }
  char dir[sizeof appSettings.dir];
  if (parts.dir[0] && !addfiles::MakeDirectoryAbsolute(base, parts.dir, dir)) {
    ShowInformationBox(mainWindow, kTooDeepMessage);
  } else if (parts.dir[0] && std::strcmp(dir, appSettings.dir) != 0) {
    std::strcpy(appSettings.dir, dir);
    changed = true;
  }
  return changed;
}

// False, after saying so, when a part of the typed pattern could not be
// kept whole.
bool TypedPatternFits(const char* text) {
  switch (addfiles::CheckPatternLength(text)) {
    case addfiles::PatternFit::kFits: return true;
    case addfiles::PatternFit::kNameTooLong: ShowStringMessage(mainWindow, kNameTooLong); break;
    case addfiles::PatternFit::kDirectoryTooLong:
      ShowInformationBox(mainWindow, kTooDeepMessage);
      break;
  }
  return false;
}

void ApplyPatternField(HWND dialog) {
  // The limit holds for typing; text put in by other means may be longer.
  if (GetWindowTextLengthA(Control(dialog, IDC_PATTERN_FIELD)) > kPatternFieldLimit) {
    ShowStringMessage(mainWindow, kNameTooLong);
    SelectPatternText(dialog);
    return;
  }
  char text[kPatternFieldLimit + 1];
  if (GetDlgItemTextA(dialog, IDC_PATTERN_FIELD, text, sizeof text) == 0) return;
  if (!TypedPatternFits(text)) {
    SelectPatternText(dialog);
    return;
  }
  addfiles::UpperCaseAscii(text);
  addfiles::PatternParts parts;
  addfiles::SplitPattern(text, &parts);
  SelectPatternText(dialog);
  if (!parts.drive[0] && !parts.dir[0] && !parts.name[0] && !parts.ext[0]) {
    SetDlgItemTextA(dialog, IDC_PATTERN_FIELD, "*.*");
    ResetNamePattern();
    SelectPatternText(dialog);
    return;
  }
  if (ApplyPatternParts(dialog, parts)) {
    RefreshLists(dialog);
    SelectPatternText(dialog);
  }
  UpdateAddButton(dialog);
}

void SelectAllFiles(HWND dialog) {
  HWND files = Control(dialog, IDC_FILE_LIST);
  SendMessageA(files, LB_SETSEL, TRUE, -1);
  // LB_SETSEL sends no LBN_SELCHANGE, so ChangeFileSelection does not run, and the count and the
  // Add button are brought up to date here.
  ShowSelectedCount(dialog, SendMessageA(files, LB_GETSELCOUNT, 0, 0));
  if (addFilesCounters.selected > 0) {
    EnableWindow(Control(dialog, IDC_ADD_BUTTON), TRUE);
    FocusControl(dialog, IDC_ADD_BUTTON);
  } else {
    EnableWindow(Control(dialog, IDC_ADD_BUTTON), FALSE);
    // With an empty file list, a typed name is the one thing that can enable Add again.
    UpdateAddButton(dialog);
  }
}

// The directory every add records: drive and directory in upper case.
void FormAddDirectory(char out[sizeof appSettings.drive + sizeof appSettings.dir]) {
  FormPathFromDirectory(out, sizeof appSettings.drive + sizeof appSettings.dir, "");
  // Only the copy in `out` is changed; appSettings.dir keeps its case for browsing.
  addfiles::UpperCaseAscii(out);
}

// The entry for a stored name: its name, extension and today's date.
void FillEntry(const StoredName& stored, EntryBuffer* entry) {
  *entry = {};
  std::snprintf(entry->name, sizeof entry->name, "%s", stored.name);
  std::snprintf(entry->ext, sizeof entry->ext, "%s", stored.ext);
  os::FormatLocalDate(entry->date);
}

void AddTypedName(HWND dialog) {
  if (appSettings.fname[0] == '\0' || std::strchr(appSettings.fname, '*')) return;
  StoredName stored;
  if (!addfiles::SplitTypedName(appSettings.fname, appSettings.ext, &stored)) return;
  EntryBuffer entry;
  FillEntry(stored, &entry);
  char directory[sizeof appSettings.drive + sizeof appSettings.dir];
  FormAddDirectory(directory);

  bool added = AddEntry(mainWindow, &entry, directory, 0) == 0;
  addFilesCounters.selected = 1;
  ShowCounters(dialog, addFilesCounters.selected, added ? 1 : 0, added ? 0 : 1);
  EnableWindow(Control(dialog, IDC_ADD_BUTTON), FALSE);
  FocusControl(dialog, IDC_PATTERN_FIELD);
  SelectPatternText(dialog);
}

// The file list's items that Add was pressed on, read once: the batch adds
// these names, whatever the list shows meanwhile.
class SelectedFileNames {
 public:
  // False when the working blocks cannot be had.
  bool Read(HWND files, int32_t count) {
    if (!positions_.Allocate(sizeof(int) * count) ||
        !names_.Allocate(static_cast<size_t>(kFileNameSize) * count)) {
      return false;
    }
    LRESULT fetched = SendMessageA(files, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                   reinterpret_cast<LPARAM>(Positions()));
    count_ = fetched == LB_ERR ? 0 : std::min(static_cast<int32_t>(fetched), count);
    for (int32_t k = 0; k < count_; ++k) ReadName(files, Positions()[k], NameBuffer(k));
    return true;
  }
  int32_t Count() const { return count_; }
  int Position(int32_t k) { return Positions()[k]; }
  // Empty when the item could not be read.
  const char* Name(int32_t k) { return NameBuffer(k); }

 private:
  int* Positions() { return reinterpret_cast<int*>(positions_.Data()); }
  char* NameBuffer(int32_t k) { return names_.Data() + static_cast<size_t>(k) * kFileNameSize; }

  static void ReadName(HWND files, int position, char* name) {
    LRESULT length = SendMessageA(files, LB_GETTEXTLEN, static_cast<WPARAM>(position), 0);
    if (length == LB_ERR || length >= kFileNameSize ||
        SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(position),
                     reinterpret_cast<LPARAM>(name)) == LB_ERR) {
      name[0] = '\0';
    }
  }

  os::MemoryBlock positions_;
  os::MemoryBlock names_;
  int32_t count_ = 0;
};

// AddListedFile's answer for a file whose name cannot be recorded; the
// others are AddEntry's (2 also for a name that could not be read).
constexpr int32_t kNotStorable = 3;

// Adds one selected file's name; the result of AddEntry, or kNotStorable.
int32_t AddListedFile(const char* name, const char* directory, int32_t remaining) {
  if (name[0] == '\0') return 2;
  StoredName stored;
  if (!addfiles::SplitSelectedFileName(name, &stored)) return kNotStorable;
  EntryBuffer entry;
  FillEntry(stored, &entry);
  return AddEntry(mainWindow, &entry, directory, remaining);
}

// What one batch added; every batch starts from 0, and neither count can
// pass the number of files the batch was given.
struct BatchCounts {
  int32_t added = 0;
  int32_t duplicates = 0;
  // Files whose names cannot be recorded (AddListedFile's kNotStorable).
  int32_t refused = 0;
};

void AddSelectedFiles(HWND dialog, int32_t count) {
  HWND files = Control(dialog, IDC_FILE_LIST);
  SelectedFileNames selection;
  os::MemoryBlock duplicateBlock;
  if (!selection.Read(files, count) || !duplicateBlock.Allocate(sizeof(int) * count)) {
    ShowStringMessage(mainWindow, kLocalAllocateFailed);
    return;
  }
  int* duplicates = reinterpret_cast<int*>(duplicateBlock.Data());
  char directory[sizeof appSettings.drive + sizeof appSettings.dir];
  FormAddDirectory(directory);

  BatchCounts batch;
  WaitCursor wait;
  const int32_t total = selection.Count();
  for (int32_t k = 0; k < total; ++k) {
    int32_t result = AddListedFile(selection.Name(k), directory, total - k - 1);
    if (result == 0) {
      ++batch.added;
    } else if (result == 1) {
      duplicates[batch.duplicates++] = selection.Position(k);
    } else if (result == kNotStorable) {
      ++batch.refused;
    }
  }
  wait.Restore();
  ShowCounters(dialog, addFilesCounters.selected, batch.added, batch.duplicates, batch.refused);
  // One message for the batch, however many it refused.
  if (batch.refused > 0) ShowStringMessage(mainWindow, kNameNotInCodePage);
  SendMessageA(files, LB_SETSEL, FALSE, -1);
  for (int32_t d = 0; d < batch.duplicates; ++d) {
    SendMessageA(files, LB_SETSEL, TRUE, duplicates[d]);
  }
  EnableWindow(Control(dialog, IDC_ADD_BUTTON), FALSE);
}

// Selected files take precedence: a typed name is added only when the list has no selection.
void AddFiles(HWND dialog) {
  LRESULT count = SendDlgItemMessageA(dialog, IDC_FILE_LIST, LB_GETSELCOUNT, 0, 0);
  if (count == LB_ERR || count == 0) {
    AddTypedName(dialog);
  } else {
    AddSelectedFiles(dialog, static_cast<int32_t>(count));
  }
}

void ShowAddHelp() {
  WinHelpA(mainWindow, helpFilePath, HELP_KEY, reinterpret_cast<ULONG_PTR>("ADD"));
}

void LeaveAddDialog(HWND dialog) {
  CloseHelp();
  EndDialog(dialog, 0);
}

// The counter of files whose names could not be recorded, beside the total
// (80, 128, 80 x 8 dialog units): empty until a batch refuses one.
void CreateRefusedCounter(HWND dialog) {
  RECT place = {80, 128, 80 + 80, 128 + 8};
  MapDialogRect(dialog, &place);
  HWND counter =
      CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, place.left, place.top,
                      place.right - place.left, place.bottom - place.top, dialog,
                      reinterpret_cast<HMENU>(IDC_REFUSED_COUNTER), appInstance, nullptr);
  if (counter) {
    SendMessageA(counter, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  }
}

INT_PTR InitSelectDialog(HWND dialog) {
  SetWindowTextA(dialog, "Add File(s) To History");
  SendDlgItemMessageA(dialog, IDC_PATTERN_FIELD, EM_LIMITTEXT, kPatternFieldLimit, 0);
  CreateRefusedCounter(dialog);
  char drive[sizeof appSettings.drive];
  std::strcpy(drive, appSettings.drive);
  SelectDrive(dialog, drive);
  ResetNamePattern();
  RefreshLists(dialog);
  ResetPatternField(dialog);
  ShowCounters(dialog, 0, 0, 0);
  UpdateAddButton(dialog);
  ShowWindow(Control(dialog, IDC_DEFAULT_BUTTON), SW_HIDE);
  return TRUE;
}

void OnSelectCommand(HWND dialog, WPARAM wParam) {
  // List controls send several notifications under one id, such as focus changes, so their code is
  // checked and only a changed selection acts.
  WORD code = HIWORD(wParam);
  switch (LOWORD(wParam)) {
    case IDC_DIRECTORY_LIST:
      if (code == LBN_SELCHANGE) ChangeDirectory(dialog);
      break;
    case IDC_DRIVE_LIST:
      if (code == CBN_SELCHANGE) ChangeDrive(dialog);
      break;
    case IDC_FILE_LIST:
      if (code == LBN_SELCHANGE) ChangeFileSelection(dialog);
      break;
    case IDC_DEFAULT_BUTTON: ApplyPatternField(dialog); break;
    case IDC_SELECT_ALL_BUTTON: SelectAllFiles(dialog); break;
    case IDC_HELP_BUTTON: ShowAddHelp(); break;
    case IDC_EXIT_BUTTON: LeaveAddDialog(dialog); break;
    case IDC_ADD_BUTTON: AddFiles(dialog); break;
  }
}

}  // namespace

INT_PTR CALLBACK SelectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return InitSelectDialog(dialog);
    case WM_COMMAND: OnSelectCommand(dialog, wParam); return FALSE;
  }
  return FALSE;
}
