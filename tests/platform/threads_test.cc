// Threads and the named mutex: exit codes, the still-active code, joining,
// and one mutex behind one name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/os.h"

namespace {

// Built before anything else of the OS layer and destroyed after it, like the
// database's process-wide mutex; the process must still end cleanly.
os::NamedMutex processWideMutex;

// Runs short routines on os::Thread and checks what the starting thread sees of them: exit codes,
// the still-active code and who can hold an os::NamedMutex. News between running threads goes
// through atomics, such as the two flags here: the routine raises started, then waits until the
// test sets open. Arguments are mostly objects on the test's stack, declared before the thread so
// that they outlive it.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> started{false};
};

// Raises started before it waits, so a test that has seen the flag knows the routine is running
// and cannot finish until open is set.
uint32_t WaitAtGate(void* argument) {
  Gate* gate = static_cast<Gate*>(argument);
  gate->started = true;
  while (!gate->open) os::SleepMilliseconds(1);
  return 22;
}

// The number travels inside the pointer itself, so nothing is dereferenced; all 32 bits come back,
// 0xFFFFFFFF included.
uint32_t ReturnArgument(void* argument) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
}

TEST(Thread, ReportsStillActiveWhileRunningThenItsExitCode) {
  Gate gate;
  os::Thread thread;
  ASSERT_TRUE(thread.Start(WaitAtGate, &gate));
  EXPECT_TRUE(thread.IsStarted());
  while (!gate.started) os::SleepMilliseconds(1);
  uint32_t code = 0;
  // The routine has started and the gate is still shut, so still active is the only right answer
  // here, whatever the timing.
  ASSERT_TRUE(thread.QueryExitCode(&code));
  EXPECT_EQ(os::kStillActive, code);
  gate.open = true;
  do {
    ASSERT_TRUE(thread.QueryExitCode(&code));
    if (code == os::kStillActive) os::SleepMilliseconds(5);
  } while (code == os::kStillActive);
  EXPECT_EQ(22u, code);
  thread.Join();
}

TEST(Thread, ExitCodeIsTheRoutinesResultAndOutlivesJoin) {
  // Covers both ends of the range. A value equal to kStillActive could not be tested this way,
  // because the loop below would never end.
  for (uint32_t expected : {0u, 1u, 77u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(expected);
    os::Thread thread;
    ASSERT_TRUE(thread.Start(ReturnArgument, reinterpret_cast<void*>(uintptr_t{expected})));
    uint32_t code = 0;
    do {
      ASSERT_TRUE(thread.QueryExitCode(&code));
    } while (code == os::kStillActive);
    EXPECT_EQ(expected, code);
    thread.Join();
    // Asked again after Join: the code must be kept after the thread itself is gone.
    ASSERT_TRUE(thread.QueryExitCode(&code));
    EXPECT_EQ(expected, code);
  }
}

TEST(Thread, UnstartedThreadHasNoExitCode) {
  os::Thread thread;
  uint32_t code = 5;
  EXPECT_FALSE(thread.IsStarted());
  // Returns false instead of reporting a code, so a caller can tell this from a thread that is
  // still running.
  EXPECT_FALSE(thread.QueryExitCode(&code));
  thread.Join();  // nothing to wait for
}

TEST(Thread, DestructorWaitsForTheThread) {
  Gate gate;
  std::atomic<bool> finished{false};
  struct Work {
    Gate* gate;
    std::atomic<bool>* finished;
  } work{&gate, &finished};
  {
    // Declared in an inner block so that its destructor runs before finished is checked.
    os::Thread thread;
    ASSERT_TRUE(thread.Start(
        [](void* argument) -> uint32_t {
          Work* w = static_cast<Work*>(argument);
          // Delays the flag, so a destructor that did not wait would very likely reach the check
          // while it is still false.
          os::SleepMilliseconds(30);
          *w->finished = true;
          return 0;
        },
        &work));
  }
  EXPECT_TRUE(finished);
}

TEST(Thread, LoweringThePriorityKeepsTheThreadRunning) {
  os::Thread thread;
  ASSERT_TRUE(thread.Start(
      [](void*) -> uint32_t {
        os::LowerCurrentThreadPriority();
        return 3;
      },
      nullptr));
  uint32_t code = 0;
  do {
    ASSERT_TRUE(thread.QueryExitCode(&code));
  } while (code == os::kStillActive);
  // The 3 is returned after the priority call, so seeing it proves that the routine ran on to its
  // end.
  EXPECT_EQ(3u, code);
}

TEST(NamedMutex, TwoCreatesOfOneNameGiveOneMutex) {
  os::NamedMutex first;
  os::NamedMutex second;
  ASSERT_TRUE(first.Create("kestrova platform test mutex"));
  ASSERT_TRUE(second.Create("kestrova platform test mutex"));
  EXPECT_TRUE(first.IsValid());
  EXPECT_TRUE(second.IsValid());

  // While this thread holds the first, another thread cannot take the second.
  first.Lock();
  struct Probe {
    os::NamedMutex* mutex;
    std::atomic<bool> acquired{false};
  } probe;
  probe.mutex = &second;
  os::Thread thread;
  ASSERT_TRUE(thread.Start(
      [](void* argument) -> uint32_t {
        Probe* p = static_cast<Probe*>(argument);
        p->mutex->Lock();
        p->acquired = true;
        p->mutex->Unlock();
        return 0;
      },
      &probe));
  // Gives the other thread time to reach Lock. If it is slower than that, the check below still
  // holds, so a slow machine cannot fail a working mutex.
  os::SleepMilliseconds(50);
  EXPECT_FALSE(probe.acquired);
  // Has to come before Join: the other thread is waiting for this mutex and could not end
  // otherwise.
  first.Unlock();
  thread.Join();
  EXPECT_TRUE(probe.acquired);
}

TEST(NamedMutex, AProcessWideMutexIsReleasedAfterEverythingElseAtExit) {
  // The block runs in a child process. std::exit does not unwind the stack, so the MutexLock is
  // never destroyed and the mutex is still held while static objects are torn down.
  EXPECT_EXIT(
      {
        processWideMutex.Create("kestrova process-wide mutex");
        os::MutexLock lock(&processWideMutex);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NamedMutex, DifferentNamesAreIndependent) {
  os::NamedMutex mine;
  os::NamedMutex other;
  ASSERT_TRUE(mine.Create("kestrova mutex one"));
  ASSERT_TRUE(other.Create("kestrova mutex two"));
  mine.Lock();
  std::atomic<bool> acquired{false};
  struct Probe {
    os::NamedMutex* mutex;
    std::atomic<bool>* acquired;
  } probe{&other, &acquired};
  os::Thread thread;
  ASSERT_TRUE(thread.Start(
      [](void* argument) -> uint32_t {
        Probe* p = static_cast<Probe*>(argument);
        os::MutexLock lock(p->mutex);
        *p->acquired = true;
        return 0;
      },
      &probe));
  // Joined while mine is still locked. If the two names shared one mutex, the thread could not
  // finish and this would not return.
  thread.Join();
  EXPECT_TRUE(acquired);
  mine.Unlock();
}

TEST(NamedMutex, IsRecursiveForItsOwner) {
  os::NamedMutex mutex;
  ASSERT_TRUE(mutex.Create("kestrova recursive mutex"));
  {
    os::MutexLock outer(&mutex);
    // The same thread takes the mutex a second time; one that was not recursive would block here
    // for good.
    os::MutexLock inner(&mutex);
  }
  // Released as often as taken: another thread gets it.
  os::Thread thread;
  ASSERT_TRUE(thread.Start(
      [](void* argument) -> uint32_t {
        os::MutexLock lock(static_cast<os::NamedMutex*>(argument));
        return 9;
      },
      &mutex));
  thread.Join();
  uint32_t code = 0;
  // Join has already returned, so the code is final and no polling is needed.
  ASSERT_TRUE(thread.QueryExitCode(&code));
  EXPECT_EQ(9u, code);
}

}  // namespace
