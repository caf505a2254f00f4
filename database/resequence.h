// Resequencing support: the marker that says a resequencing's scratch files
// are complete, and the recovery of one that was interrupted after that
// point: the next open finishes the copy before it loads anything.
#pragma once

#include <cstdint>

#include "platform/os.h"

// In the home directory beside compfile.tmp and misfile.tmp: names the
// count of records they carry, their checksum and the history's first and
// last entries as they were (earlier markers held the count alone, 4 bytes,
// little-endian). It exists only from the moment both scratch files are
// complete on the disk until compfile.dat and compfile.mis hold their copy.
constexpr char kResequenceMarkerName[] = "compfile.rsq";

// Called first by OpenDatabase. When the marker of a complete first pass is
// present in `homeDirectory`, copies compfile.tmp and misfile.tmp back over
// compfile.dat and compfile.mis and removes the marker. A marker shorter than
// a count was never finished, so the files were not touched: it is removed.
// So is a marker whose count is not the one in compfile.idx, and one that
// names its files but is not borne out by them (scratch files other than
// the ones it vouches for, or a first or last entry that is neither as it
// was nor as the copy leaves it): it was left by another history, and its
// scratch files are not copied.
// Returns 0, or the string-table id of a failure (the open then fails with
// it, and marker and scratch files stay for the next attempt).
int32_t CompleteInterruptedResequence(const char* homeDirectory);

// How the first pass of a resequencing reads the database files: whole into
// memory when it can be had (what ResequenceDatabase does), or one record
// and its statistics at a time (kept to compare against). Files, messages
// and crash safety are the same either way.
enum class FirstPassReads { kWholeFiles, kRecordByRecord };
int32_t ResequenceDatabase(os::WindowHandle owner, const char* homeDirectory, FirstPassReads reads);
