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

// What the backends report, at the same choke point, of every call that
// changed a file, once it has succeeded (a torn write reports the bytes it
// put down). Crash tests install one to replay the calls in the orders a
// kill or a power loss could leave them. Handles are the backends' own;
// `offset` is where the write began.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void Opened(const char* path, intptr_t handle, bool truncated) = 0;
  virtual void Closed(intptr_t handle) = 0;
  virtual void Wrote(intptr_t handle, uint64_t offset, const void* bytes, uint32_t size) = 0;
  virtual void Flushed(intptr_t handle) = 0;
  virtual void LengthSet(intptr_t handle, uint32_t size) = 0;
  virtual void Removed(const char* path) = 0;
  virtual void Moved(const char* from, const char* to) = 0;
};
// Installs `recorder` (null: none). Not for use while other threads change files.
void SetRecorder(Recorder* recorder);
// The recorder installed, or null.
Recorder* ActiveRecorder();

}  // namespace fault
}  // namespace os
