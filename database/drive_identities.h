// The drives file (compfile.vol in the home directory): which disk, by its
// volume serial number and label, each drive letter of the history's
// directories was when the history first met it. A drive letter is not a
// disk: a file missing under a letter that is now another disk is kept.
//
// One line per letter, "D 1234ABCD label": the letter, the serial in eight
// hex digits, the label (up to 32 characters). Written whole to
// compfile.vnw, flushed, then moved over compfile.vol, so that a crash at
// any moment leaves the old file or the new one. Lines that do not read
// as such are passed over. Callers hold the database mutex (the add and the
// Mole both write it).
#pragma once

#include "platform/os.h"

struct DriveIdentities {
  bool known[26] = {};
  os::VolumeIdentity identity[26] = {};
};

// Reads the drives file of `home`; a missing file knows no drive. False,
// with nothing known, when the file is there but cannot be read.
bool LoadDriveIdentities(const char* home, DriveIdentities* identities);
// Replaces the drives file of `home` by `identities` (see above).
bool StoreDriveIdentities(const char* home, const DriveIdentities& identities);
// Records `identity` for the drive `letter` unless the file already knows
// that letter (or cannot be read): a letter keeps the disk it was first.
// True when the file now holds an identity for the letter.
bool RecordDriveIdentity(const char* home, char letter, const os::VolumeIdentity& identity);
// An add's part: once per batch and drive letter, the drive of `directory`
// is recorded when the file does not know it yet.
void RecordDriveOfAddedDirectory(const char* directory);
