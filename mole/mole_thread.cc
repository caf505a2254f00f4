// The Mole thread: its state word, the start and stop protocol, and the
// table of fixed drives that the thread builds before it scans.
#include <cstring>
#include <optional>

#include "mole/mole.h"
#include "database/file_access.h"
#include "mole/mole_scan.h"
#include "platform/os.h"

std::atomic<uint32_t> MoleState{kMoleNotActive};

namespace {

constexpr uint32_t kStopPollMilliseconds = 20;

// The Mole thread of the process and the block it reads. The thread object
// is kept until the next start or the end of the process; it is only made
// anew once the previous thread has ended.
struct MoleThreadRecord {
  std::optional<os::Thread> thread;
  MoleArguments arguments{};
};
MoleThreadRecord moleThread;

std::atomic<MoleCheckpointObserver> checkpointObserver{nullptr};

// Lists the drives, then gives each fixed drive one slot of the table, in
// the order of the list. Returns false for an early end.
bool BuildFixedDriveTable(os::MemoryBlock* table, int32_t* fixedCount) {
  *fixedCount = 0;
  os::DriveList drives{};
  if (!os::ListDrives(&drives)) return false;
  if (drives.count < 0 || drives.count > 26) return false;
  // A list without drives still gets a block, so the scan sees a table.
  size_t size = kDriveSlotSize * static_cast<size_t>(drives.count > 0 ? drives.count : 1);
  if (!table->Allocate(size)) return false;
  for (int i = 0; i < drives.count; ++i) {
    const char* entry = drives.entries[i];
    if (strnlen(entry, sizeof drives.entries[i]) < 5) return false;
    char* slot = table->Data() + kDriveSlotSize * static_cast<size_t>(*fixedCount);
    slot[0] = entry[2];
    slot[1] = ':';
    slot[2] = '\0';
    char root[4];
    DriveRootOf(slot, root);
    if (os::DriveTypeOf(root) == os::DriveType::kFixed) ++*fixedCount;
  }
  return true;
}

// Everything the thread holds lives in this call's scope, so that it is
// released before the state goes back to 0.
ScanStep RunMole(const char* homeDirectory) {
  os::MemoryBlock fixedDriveTable;
  int32_t fixedCount = 0;
  if (!BuildFixedDriveTable(&fixedDriveTable, &fixedCount)) return ScanStep::kGoOn;
  return MoleScan(fixedDriveTable.Data(), fixedCount, homeDirectory);
}

}  // namespace

bool StopRequested(MoleCheckpoint where) {
  MoleCheckpointObserver observer = checkpointObserver.load();
  if (observer) observer(where);
  return GetMoleState() == kMoleShuttingDown;
}

uint32_t GetMoleState() { return MoleState.load(); }

void SetMoleCheckpointObserver(MoleCheckpointObserver observer) {
  checkpointObserver.store(observer);
}

bool StartMole(const char* homeDirectory) {
  if (!homeDirectory || strnlen(homeDirectory, os::kMaxPath) >= os::kMaxPath) return false;
  // Active before the thread exists, so that a StopMole from this moment on
  // waits for the thread.
  uint32_t expected = kMoleNotActive;
  if (!MoleState.compare_exchange_strong(expected, kMoleActive)) return false;
  moleThread.thread.reset();  // a previous thread has ended: reap it
  std::strcpy(moleThread.arguments.homeDirectory, homeDirectory);
  moleThread.thread.emplace();
  if (!moleThread.thread->Start(MoleThreadProc, &moleThread.arguments)) {
    moleThread.thread.reset();
    MoleState.store(kMoleNotActive);
    return false;
  }
  return true;
}

uint32_t MoleThreadProc(void* parameter) {
  const MoleArguments* arguments = static_cast<const MoleArguments*>(parameter);
  os::LowerCurrentThreadPriority();
  // Only from 0: a stop requested before the thread ran must stand.
  uint32_t expected = kMoleNotActive;
  MoleState.compare_exchange_strong(expected, kMoleActive);
  ScanStep step = arguments ? RunMole(arguments->homeDirectory) : ScanStep::kGoOn;
  if (step == ScanStep::kStopped) return kMoleStopped;  // StopMole resets the state
  MoleState.store(kMoleNotActive);
  return 0;
}

bool GetMoleExitCode(uint32_t* code) {
  *code = 0;
  if (!moleThread.thread || !moleThread.thread->IsStarted()) return false;
  return moleThread.thread->QueryExitCode(code);
}

void StopMole() {
  os::Thread* thread = moleThread.thread ? &*moleThread.thread : nullptr;
  bool started = thread && thread->IsStarted();
  if (MoleState.load() == kMoleNotActive) {
    // The thread writes 0 as its very last step; reaping it costs nothing
    // and makes sure it has truly ended.
    if (started) thread->Join();
    return;
  }
  MoleState.store(kMoleShuttingDown);
  uint32_t code = 0;
  if (!started || !thread->QueryExitCode(&code)) {
    if (started) thread->Join();
    MoleState.store(kMoleNotActive);
    return;
  }
  while (code == os::kStillActive) {
    uint32_t latest = 0;
    if (thread->QueryExitCode(&latest)) code = latest;
    if (code == os::kStillActive) os::SleepMilliseconds(kStopPollMilliseconds);
  }
  thread->Join();
  MoleState.store(kMoleNotActive);
}
