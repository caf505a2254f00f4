// The Mole: a background thread that re-verifies every stored location and
// walks the fixed drives to track down moved files. Started once per run,
// stopped by the cooperative protocol (StopMole), never restarted.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os.h"

// One of the three states below. Written and read whole by both threads;
// every write is visible to the other thread before its next read.
extern std::atomic<uint32_t> MoleState;

constexpr uint32_t kMoleNotActive = 0;
constexpr uint32_t kMoleActive = 1;
constexpr uint32_t kMoleShuttingDown = 2;

constexpr uint32_t kMoleStopped = 22;  // exit code after a seen stop request

// Starts the Mole thread for the database in `homeDirectory`. Marks the Mole
// active before the thread can run, so a StopMole at any moment waits for it.
// False when no thread could be started (the Mole is then not active).
bool StartMole(const char* homeDirectory);
// Asks the Mole to stop and returns only when its thread has ended (or its
// state cannot be queried). Safe at any time, any number of times.
void StopMole();
uint32_t GetMoleState();

// The Mole thread's own argument block: StartMole fills it before the thread
// starts and leaves it alone until the thread has ended.
struct MoleArguments {
  char homeDirectory[os::kMaxPath];
};

// The thread routine; `parameter` is a MoleArguments block. Returns the exit
// code (0, or kMoleStopped).
uint32_t MoleThreadProc(void* parameter);

// The exit code of the Mole thread started last: os::kStillActive while it
// runs. False when no Mole thread was ever started.
bool GetMoleExitCode(uint32_t* code);

// ---- Test hook ----

// The places where the scan looks at MoleState.
enum class MoleCheckpoint {
  kRecord,           // before each record of the verification pass
  kBeforeDriveScan,  // after the pass
  kDrive,            // before each fixed drive
  kWalkEntry,        // before each match of a directory search in the walk
  kScanEnd,          // after the drive scan
};
using MoleCheckpointObserver = void (*)(MoleCheckpoint checkpoint);
// Calls `observer` on the Mole thread at every checkpoint, just before the
// state is read (nullptr: none). Tests use it to stop the Mole at a known
// point; set it only while no Mole thread runs.
void SetMoleCheckpointObserver(MoleCheckpointObserver observer);
