// Recovery of a resequencing that was interrupted after its scratch files
// were complete: the next open finishes the copy before it loads anything.
#pragma once

#include <cstdint>

// Called first by OpenDatabase. When the marker of a complete first pass is
// present in `homeDirectory`, copies compfile.tmp and misfile.tmp back over
// compfile.dat and compfile.mis and removes the marker. Returns 0, or the
// string-table id of a failure (the open then fails with it).
int32_t CompleteInterruptedResequence(const char* homeDirectory);
