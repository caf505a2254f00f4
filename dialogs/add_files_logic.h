// The text rules of the Add Files dialog, free of any window so that both
// backends test them: trimming list texts, splitting directory paths, reading
// typed drive names, moving up and down the directory tree, rewriting the
// directory listing and splitting file names and typed patterns.
#pragma once

#include <cstddef>

#include "database/stored_name.h"
#include "platform/ascii_case.h"
#include "platform/os.h"

namespace addfiles {

// The longest `dir` the settings block holds (its field is 256 bytes).
constexpr size_t kMaxDirLength = 255;
// The longest `dir` that can be listed: the directory pattern, drive ("C:")
// + dir + "*.*", must stay within MAX_PATH - 1 characters.
constexpr size_t kMaxListedDirLength = 260 - 1 - 2 - 3;
// The longest name a typed pattern may give a file, its extension included,
// as a file system stores it: counted in bytes, as the history keeps names.
constexpr size_t kMaxTypedNameLength = 255;
// At most this many components come back from SplitDirectory.
constexpr int kMaxDirectoryComponents = 9;

// The history's upper-casing: ASCII a to z only.
using os::UpperCaseAscii;

// Removes, in place, every leading blank or hyphen, then every trailing blank.
void TrimListText(char* text);

// The components of a directory path, cut out of a private copy of it.
struct DirectoryComponents {
  int count = 0;
  const char* start[kMaxDirectoryComponents] = {};
  char text[kMaxDirLength + 1] = {};
};

// Splits `path` ("\WINDOWS\SYSTEM\" gives WINDOWS and SYSTEM; "\" gives none).
// Every "[-" and "-]" is blanked out first, so a drive entry "[-c-]" gives
// the single component "c". A path longer than kMaxDirLength is split as far
// as its first kMaxDirLength characters. Returns the count.
int SplitDirectory(const char* path, DirectoryComponents* components);

// Where a drive list entry or a typed drive name leads.
struct DriveChoice {
  char drive[3];   // letter and colon
  char entry[16];  // the drive list entry to select ("[-C-]" or the text given)
};

// Reads a drive list entry ("[-d-]") or a typed drive name ("D:", or text
// without a colon, which keeps `currentDrive`). False when no drive can be
// derived from it, including anything but a single letter before the colon:
// `drive` holds one letter and its colon.
bool ParseDriveText(const char* text, const char* currentDrive, DriveChoice* choice);

// What choosing a directory list entry did to `dir`.
enum class DirectoryMove { kWentUp, kWentDown, kTooLong };

// Applies a chosen, trimmed directory list text to `dir` (at most
// kMaxDirLength characters, backslash at both ends): the text equal to the
// last component goes up one level, any other text goes down into it. Going
// down past kMaxListedDirLength characters leaves `dir` unchanged (kTooLong).
DirectoryMove ApplyDirectoryChoice(char* dir, const char* text);

// Drops the last component of `dir` ("\A\B\" becomes "\A\", "\A\" the root).
void GoUpOneLevel(char* dir);

// What the file system says of a directory.
enum class DirectoryState { kExists, kMissing, kUnknown };
// Asks whether `dir` (backslash at both ends) exists on the current drive.
using DirectoryProbe = DirectoryState (*)(const char* dir, void* context);

// Makes `dir` a directory that can be listed: one without a leading
// backslash is taken from the root ("/" read as "\\", "." and ".."
// resolved); one too long to list, or one that the probe definitely
// reports missing, gives way to its nearest parent that fits and is not
// known to be missing, down to the root. A directory the probe cannot
// answer for is kept. The root is never probed. True when `dir` changed.
bool FallBackToListableDirectory(char* dir, DirectoryProbe probe, void* context);

// The directory a typed directory part names, seen from `current` (both with
// a backslash at both ends, "/" taken as "\"): a part that begins with a
// separator is taken from the root, any other from `current`; "." and ".."
// components are resolved (".." at the root stays at the root). Writes at
// most kMaxDirLength + 1 bytes into `out`; false, `out` empty, when the
// result would be longer than kMaxListedDirLength.
bool MakeDirectoryAbsolute(const char* current, const char* typed, char out[kMaxDirLength + 1]);

// The text that replaces a directory list entry: `prefix`, then `entry` with
// its first "[" and first "]" turned into blanks. Writes at most outSize
// bytes; false (and nothing written) when the text does not fit.
bool RewriteDirectoryEntry(const char* entry, const char* prefix, char* out, size_t outSize);
// The bytes RewriteDirectoryEntry needs for these two texts, NUL included.
size_t RewrittenEntrySize(const char* entry, const char* prefix);

// The name the file list shows for a file a search found: its long name, or,
// when that holds a "?" (a character the ANSI code page cannot hold, which
// no file name can hold itself), the 8.3 name the volume keeps beside it,
// which names the same file. Without an 8.3 name the long name stays, and
// the add refuses it.
const char* ListedNameOf(const os::FindData& found);

// True when a name from the file list can be recorded: it holds no "?"
// (see ListedNameOf) and its name part fits an entry.
bool IsStorableFileName(const char* text);

// A selected file name as the history stores it (StoredNameOf): upper case,
// the name up to the first ".", the extension the at most 3 characters after
// that dot. False, with `out` cleared, when the name cannot be recorded
// (IsStorableFileName).
bool SplitSelectedFileName(const char* text, StoredName* out);

// The entry a typed name makes: `fname` and `ext` as the pattern field gave
// them, joined and split as a listed file of that name would be, so that a
// typed A.B.TXT is stored as the file A.B.TXT would be (name A, extension
// B.T). The extension ".*" gives "*". False as StoredNameOf.
bool SplitTypedName(const char* fname, const char* ext, StoredName* out);

// A typed pattern split into drive, directory, name and extension (the
// extension keeps its dot), as a path is split: drive "X:", directory up to
// the last backslash or slash, extension from the last dot of the rest. The
// entry a typed name makes is not cut here but by SplitTypedName.
struct PatternParts {
  char drive[3];
  char dir[256];
  char name[256];
  char ext[256];
};
void SplitPattern(const char* text, PatternParts* parts);

// Whether SplitPattern can take a typed pattern whole: its name with the
// extension at most kMaxTypedNameLength characters, its directory part at
// most kMaxDirLength.
enum class PatternFit { kFits, kNameTooLong, kDirectoryTooLong };
PatternFit CheckPatternLength(const char* text);

}  // namespace addfiles
