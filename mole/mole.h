// The Mole: a background thread that re-verifies every stored location and
// walks the fixed drives to track down moved files. Started once per run,
// stopped by the cooperative protocol (StopMole), never restarted.
#pragma once

#include <atomic>
#include <cstdint>

// 0 not active, 1 active, 2 shutting down. Written and read whole by both
// threads; every write is visible to the other thread before its next read.
extern std::atomic<uint32_t> MoleState;

constexpr uint32_t kMoleStopped = 22;  // exit code after a seen stop request

// Starts the Mole thread for the database in `homeDirectory`. Marks the Mole
// active before the thread can run, so a StopMole at any moment waits for it.
// False when no thread could be started (the Mole is then not active).
bool StartMole(const char* homeDirectory);
// Asks the Mole to stop and returns only when its thread has ended (or its
// state cannot be queried). Safe at any time, any number of times.
void StopMole();
uint32_t GetMoleState();

// The thread routine; returns the exit code (0, or kMoleStopped).
uint32_t MoleThreadProc(void* parameter);
