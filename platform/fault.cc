// Fault injection counters, shared by both backends.
#include "platform/fault.h"

#include "platform/os.h"

#include <atomic>
#include <cstdlib>

namespace os {
namespace fault {
namespace {

struct Arming {
  std::atomic<int> calls{0};
  std::atomic<int> failAt{0};  // 0: not armed
  std::atomic<int> mode{0};
  std::atomic<int> error{static_cast<int>(SearchError::kIoError)};
};

Arming armings[kKindCount];
std::atomic<bool> anyArmed{false};
std::atomic<bool> triggered{false};

}  // namespace

void Arm(Kind kind, int n, Mode mode) { Arm(kind, n, mode, SearchError::kIoError); }

void Arm(Kind kind, int n, Mode mode, SearchError error) {
  Arming& arming = armings[static_cast<int>(kind)];
  arming.mode = static_cast<int>(mode);
  arming.error = static_cast<int>(error);
  arming.failAt = arming.calls + n;
  anyArmed = true;
}

void Reset() {
  for (Arming& arming : armings) {
    arming.failAt = 0;
    arming.calls = 0;
    arming.mode = 0;
    arming.error = static_cast<int>(SearchError::kIoError);
  }
  anyArmed = false;
  triggered = false;
}

SearchError InjectedError(Kind kind) {
  return static_cast<SearchError>(armings[static_cast<int>(kind)].error.load());
}

int CallCount(Kind kind) { return armings[static_cast<int>(kind)].calls; }

bool Triggered() { return triggered; }

namespace {

// Counts the call; true with the armed mode when this call is the one.
bool Fires(Kind kind, Mode* mode) {
  Arming& arming = armings[static_cast<int>(kind)];
  int call = ++arming.calls;
  if (!anyArmed) return false;
  int failAt = arming.failAt;
  if (failAt == 0) return false;
  *mode = static_cast<Mode>(arming.mode.load());
  bool fails = *mode == Mode::kFromThenOn ? call >= failAt : call == failAt;
  if (!fails) return false;
  triggered = true;
  // _Exit runs no destructors or atexit handlers, so nothing is tidied up, as in a real crash.
  if (*mode == Mode::kCrash) std::_Exit(kCrashExitCode);
  return true;
}

}  // namespace

bool ShouldFail(Kind kind) {
  Mode mode = Mode::kOnce;
  return Fires(kind, &mode);
}

WriteFault CheckWrite() {
  Mode mode = Mode::kOnce;
  if (!Fires(Kind::kWrite, &mode)) return WriteFault::kNone;
  return mode == Mode::kTornOnce ? WriteFault::kTear : WriteFault::kFail;
}

namespace {
std::atomic<Recorder*> recorder{nullptr};
}  // namespace

void SetRecorder(Recorder* installed) { recorder = installed; }

Recorder* ActiveRecorder() { return recorder; }

}  // namespace fault
}  // namespace os
