// Fault injection at the one choke point between the core and the OS.
//
// Both backends call ShouldFail(kind) at the start of every open, read,
// write, seek, flush, file removal and allocation; when it says so, the call fails as the real
// call would (nothing done, failure returned). Tests arm it to make the n-th
// call of a kind fail, once or from then on, or to end the process there
// (crash tests). Counters are atomic: the Mole thread passes through too.
#pragma once

#include <cstdint>

namespace os {

enum class SearchError : uint8_t;

namespace fault {

enum class Kind { kOpen = 0, kRead, kWrite, kSeek, kAlloc, kFlush, kRemove };
constexpr int kKindCount = 7;

enum class Mode {
  kOnce,        // only the n-th call fails
  kFromThenOn,  // the n-th call and every later one fail
  kCrash,       // the process ends (exit code kCrashExitCode) at the n-th call,
                // before the call has any effect
  kTornOnce,    // writes: only the n-th call fails, after writing the first
                // half of its bytes, as a write cut short by the disk would
};
constexpr int kCrashExitCode = 77;

// Arms `kind`: the n-th call counted from now (1-based) fails as `mode` says.
// A search or look-up that fails so reports `error` (by default an I/O
// error: an injected failure says nothing about the name it looked for).
void Arm(Kind kind, int n, Mode mode = Mode::kOnce);
void Arm(Kind kind, int n, Mode mode, SearchError error);
// The error a search or look-up reports for a failure of `kind` just injected.
SearchError InjectedError(Kind kind);
// Disarms every kind and sets every counter back to 0.
void Reset();
// The number of calls of `kind` seen since the last Reset.
int CallCount(Kind kind);
// True when an armed failure was triggered since the last Reset.
bool Triggered();

// Called by the backends; counts the call and says whether it must fail.
bool ShouldFail(Kind kind);

// What a write must do, for the backends' Write (counted as Kind::kWrite).
enum class WriteFault { kNone, kFail, kTear };
WriteFault CheckWrite();

}  // namespace fault
}  // namespace os
