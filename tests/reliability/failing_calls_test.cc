// Every open, read, write, seek, flush, file removal and allocation of every
// database operation and of the Mole's scan made to fail in turn, once and
// from then on. Each time the operation must show only the message its code
// gives for that failure (or none where it reports nothing), must not crash
// or hang, and the files must open again afterwards with every entry as the
// undisturbed run leaves it: name, extension, date, directory, tail and
// statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "database/database.h"
#include "database/history_database.h"
#include "mole/mole.h"
#include "platform/fault.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

using os::fault::Kind;
using os::fault::Mode;

using testsupport::KindName;

const std::set<int> kOpenIds = {kDataOpenError,       kIndexOpenError,   kExtendOpenError,
                                kMisAccessError,      kIndexAccessError, kDirAccessError,
                                kMemoryAllocateFailed};
// A reopen after a failed deletion may also be finishing it from its journal.
const std::set<int> kReopenIds = {kDataOpenError,        kIndexOpenError,   kExtendOpenError,
                                  kMisAccessError,       kIndexAccessError, kDirAccessError,
                                  kMemoryAllocateFailed, kDataWriteError,   kDataReadError,
                                  kMisReadError,         kMisWriteError};

// What an operation did, for the checks after it.
struct Outcome {
  int32_t result = 0;
  bool committed = false;  // the operation reported that its change is made
  bool interned = true;    // an added entry got its directory
};

struct Operation {
  const char* name;
  // Brings the database into the state the operation starts from (open).
  std::function<void(class FailingCallsTest*)> prepare;
  std::function<Outcome(class FailingCallsTest*)> run;
  std::set<int> messages;  // the ids it may show; empty: it shows none
  // The history once the files are opened again, from the one before and the
  // one the undisturbed run left.
  std::function<History(const History& before, const History& clean, const Outcome&)> expected;
  // The Mole's scan: checked against what its undisturbed run leaves, which
  // may relocate entries (see MoleMayHaveLeft).
  bool moleScan = false;
  // When set, decides instead of `expected` whether the history after the
  // failure is acceptable.
  std::function<bool(const History& before, const History& after, const Outcome&)> accepts =
      nullptr;
};

std::multiset<std::string> Names(const History& history) {
  std::multiset<std::string> names;
  for (const auto& item : history) names.insert(item.first);
  return names;
}

// A delete cut short by a failure may already have closed part of the gap:
// the entry being deleted is then gone and the record moved last stands
// twice. Every other entry must be there, unchanged.
bool DeleteLostNothingElse(const History& before, const History& after, const char* deleted,
                           const Outcome& outcome) {
  History rest = before;
  rest.erase(deleted);
  if (outcome.committed) return after == rest;
  if (after == before || after == rest) return true;
  std::multiset<std::string> names = Names(rest);
  std::multiset<std::string> afterNames = Names(after);
  for (const std::string& name : names) {
    std::multiset<std::string> withTwice = names;
    withTwice.insert(name);
    if (withTwice != afterNames) continue;
    // The twice-standing pair reads as "alike"; every other entry is as before.
    for (const auto& item : rest) {
      if (item.first == name) continue;
      auto found = after.find(item.first);
      if (found == after.end() || !(found->second == item.second)) return false;
    }
    return true;
  }
  return false;
}

class FailingCallsTest : public moletest::MoleTest {
 public:
  void SetUp() override {
    MoleTest::SetUp();
    recorder_ = std::make_unique<testsupport::MessageRecorder>();
    // A small history: short and long names, three directories, one name
    // that differs from another only after eight characters; REPORT's file
    // is there when it is added, so its statistics are not all zero, and so
    // are the files of the entries the sweeps add.
    MakeFile("D:\\DOCS\\REPORT.TXT", "report");
    MakeFile("D:\\NEW\\FIRST.TXT", "first entry");
    MakeFile("D:\\NEW\\ANEWLONGNAMEWITHATAIL.TXT", "a long name");
    MakeFile("D:\\FILL\\GROWER.TXT", "grows the table");
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    const char* names[] = {"REPORT",    "HOLIDAYPHOTOS", "ABCDEFGH",
                           "ABCDEFGHX", "MINUTES",       "ZEBRA-STRIPES"};
    const char* dirs[] = {"D:\\DOCS\\", "E:\\CD\\", "C:\\HOME\\"};
    for (int i = 0; i < 6; ++i) {
      EntryBuffer entry = Entry(names[i]);
      ASSERT_EQ(AddEntry(nullptr, &entry, dirs[i % 3], 0), 0);
    }
    CloseDatabase();
    base_ = TakeSnapshot(home_);
    MakeFile("D:\\TREE\\A\\MINUTES.TXT", "minutes");
    MakeFile("D:\\TREE\\B\\HOLIDAYPHOTOS.TXT", "photos");
    recorder_->Clear();
  }
  void TearDown() override {
    os::fault::Reset();
    recorder_.reset();
    MoleTest::TearDown();
  }

  void OpenBase() {
    CloseDatabase();
    WriteSnapshot(home_, base_);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  void OpenEmpty() {
    CloseDatabase();
    WriteSnapshot(home_, Snapshot{{"compfile.dat", ""},
                                  {"compfile.idx", ""},
                                  {"compfile.ext", ""},
                                  {"compfile.dir", ""},
                                  {"compfile.mis", ""}});
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  // A table with no free slot left, so the next add must grow it.
  void OpenFull() {
    OpenEmpty();
    int i = 0;
    while (GetEntryCount() < historyDatabase.tableCapacity) {
      EntryBuffer entry = Entry("FILLER" + std::to_string(i++));
      ASSERT_EQ(AddEntry(nullptr, &entry, "D:\\FILL\\", 1), 0);
    }
    EntryBuffer last = Entry("FILLER0");
    AddEntry(nullptr, &last, "D:\\FILL\\", 0);  // sorts the batch
  }
  // A history with more than a block of records behind its first one, so a
  // deletion of BLOCKFIRST moves them in journalled blocks. Each file is
  // there with a size of its own, so statistics moved with the wrong record
  // show.
  void OpenLarge() {
    if (large_.empty()) {
      const int32_t size = 600;
      for (int32_t i = 0; i < size; ++i) {
        MakeFile("D:\\DOCS\\" + (i == 0 ? std::string("BLOCKFIRST") : "B" + std::to_string(i)) +
                     ".TXT",
                 std::string(static_cast<size_t>(i + 1), 'b'));
      }
      OpenEmpty();
      for (int32_t i = 0; i < size; ++i) {
        EntryBuffer entry = Entry(i == 0 ? std::string("BLOCKFIRST") : "B" + std::to_string(i));
        ASSERT_EQ(AddEntry(nullptr, &entry, "D:\\DOCS\\", size - 1 - i), 0);
      }
      CloseDatabase();
      large_ = TakeSnapshot(home_);
    }
    CloseDatabase();
    WriteSnapshot(home_, large_);
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
  }
  std::string home() const { return home_; }

  // Runs `op` with the n-th call of `kind` failing as `mode` says; returns
  // false when the operation made no such call.
  void Sweep(const Operation& op, int* points) {
    SCOPED_TRACE(op.name);
    // The calls an undisturbed run makes.
    op.prepare(this);
    if (HasFatalFailure()) return;
    History before;
    if (historyDatabase.isOpen) {
      before = ReadHistory();
    } else {
      ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
      before = ReadHistory();
      op.prepare(this);
    }
    os::fault::Reset();
    op.run(this);
    int counts[os::fault::kKindCount];
    for (int k = 0; k < os::fault::kKindCount; ++k) counts[k] = os::fault::CallCount(Kind(k));
    os::fault::Reset();
    CloseDatabase();
    ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
    const History clean = ReadHistory();
    CloseDatabase();
    if (op.moleScan) {
      ASSERT_FALSE(clean == before) << "the undisturbed scan changes nothing: the sweep shows nothing";
    }
    for (int k = 0; k < os::fault::kKindCount; ++k) {
      for (Mode mode : {Mode::kOnce, Mode::kFromThenOn}) {
        for (int n = 1; n <= counts[k]; ++n) {
          SCOPED_TRACE(std::string(KindName(Kind(k))) + " " + std::to_string(n) + " of " +
                       std::to_string(counts[k]) + (mode == Mode::kOnce ? " once" : " onwards"));
          op.prepare(this);
          if (HasFatalFailure()) return;
          recorder_->Clear();
          os::fault::Reset();
          os::fault::Arm(Kind(k), n, mode);
          Outcome outcome = op.run(this);
          const bool triggered = os::fault::Triggered();
          os::fault::Reset();
          ++*points;
          std::vector<int> shown = recorder_->ids();
          if (op.messages.empty()) {
            EXPECT_TRUE(shown.empty()) << "shown " << (shown.empty() ? 0 : shown[0]);
          } else {
            EXPECT_LE(shown.size(), 2u);
            for (size_t i = 0; i < shown.size(); ++i) {
              const std::set<int>& allowed = i == 0 ? op.messages : kReopenIds;
              EXPECT_TRUE(allowed.count(shown[i])) << "unexpected message " << shown[i];
            }
            if (outcome.committed) {
              EXPECT_TRUE(shown.empty()) << "success with a message";
            }
          }
          (void)triggered;
          CloseDatabase();
          ASSERT_EQ(OpenDatabase(home_.c_str()), 0) << "the history no longer opens";
          History after = ReadHistory();
          if (op.accepts) {
            EXPECT_TRUE(op.accepts(before, after, outcome))
                << "entries lost or changed:\n" << Differences(before, after);
          } else if (op.moleScan) {
            std::string why;
            EXPECT_TRUE(MoleMayHaveLeft(before, clean, after, &why)) << why;
          } else {
            const History expected = op.expected(before, clean, outcome);
            EXPECT_TRUE(after == expected)
                << "entries lost or changed:\n" << Differences(expected, after);
          }
          CloseDatabase();
          if (HasFatalFailure()) return;
        }
      }
    }
  }

  Snapshot base_;
  Snapshot large_;
  std::unique_ptr<testsupport::MessageRecorder> recorder_;
};

History Unchanged(const History& before, const History&, const Outcome&) { return before; }

// The entry as the undisturbed add stored it; a directory that could not be
// interned leaves the entry without one.
std::function<History(const History&, const History&, const Outcome&)> AddsWhenCommitted(
    std::string name) {
  return [name](const History& before, const History& clean, const Outcome& outcome) {
    History expected = before;
    auto added = clean.find(name);
    EXPECT_NE(added, clean.end()) << "the undisturbed add did not add " << name;
    if (outcome.committed && added != clean.end()) {
      expected.emplace(name, outcome.interned ? added->second : added->second.WithoutDirectory(name));
    }
    return expected;
  };
}

// The history without `name`, as a committed deletion leaves it.
std::function<History(const History&, const History&, const Outcome&)> DeletesWhenCommitted(
    std::string name) {
  return [name](const History& before, const History&, const Outcome& outcome) {
    History expected = before;
    if (outcome.committed) expected.erase(name);
    return expected;
  };
}

Outcome RunAdd(const std::string& name, const char* dir) {
  EntryBuffer entry = Entry(name);
  Outcome outcome;
  outcome.result = AddEntry(nullptr, &entry, dir, 0);
  outcome.committed = outcome.result == 0;
  if (outcome.committed) {
    os::fault::Reset();
    EntryBuffer read = Entry(name);
    outcome.interned = ReadEntry(&read) == 0 && std::string(read.name) != name;
  }
  return outcome;
}

TEST_F(FailingCallsTest, EveryCallOfEveryOperationFailsInTurn) {
  const std::string longName = "ANEWLONGNAMEWITHATAIL";
  const std::vector<Operation> operations = {
      {"OpenDatabase",
       [](FailingCallsTest* t) {
         CloseDatabase();
         WriteSnapshot(t->home(), t->base_);
       },
       [](FailingCallsTest* t) {
         Outcome outcome;
         outcome.result = OpenDatabase(t->home().c_str());
         EXPECT_TRUE(outcome.result == 0 || kOpenIds.count(outcome.result)) << outcome.result;
         return outcome;
       },
       {},
       Unchanged},
      {"AddEntry, first entry",
       [](FailingCallsTest* t) { t->OpenEmpty(); },
       [](FailingCallsTest*) { return RunAdd("FIRST", "D:\\NEW\\"); },
       {kIndexAccessError, kDataAccessError, kExtendAccessError, kExtendWriteError, kDataWriteError,
        kLseekError, kTableReallocFailed, kMisReadError, kMisWriteError},
       AddsWhenCommitted("FIRST")},
      {"AddEntry, append with a tail and a new directory",
       [](FailingCallsTest* t) { t->OpenBase(); },
       [longName](FailingCallsTest*) { return RunAdd(longName, "D:\\NEW\\"); },
       {kIndexAccessError, kDataAccessError, kExtendAccessError, kExtendWriteError, kDataWriteError,
        kLseekError, kTableReallocFailed, kMisReadError, kMisWriteError},
       AddsWhenCommitted(longName)},
      {"AddEntry, growing a full table",
       [](FailingCallsTest* t) { t->OpenFull(); },
       [](FailingCallsTest*) { return RunAdd("GROWER", "D:\\FILL\\"); },
       {kIndexAccessError, kDataAccessError, kExtendAccessError, kExtendWriteError, kDataWriteError,
        kLseekError, kTableReallocFailed, kMisReadError, kMisWriteError},
       AddsWhenCommitted("GROWER")},
      {"DeleteEntry of the first record",
       [](FailingCallsTest* t) { t->OpenBase(); },
       [](FailingCallsTest*) {
         EntryBuffer entry = Entry("REPORT");
         Outcome outcome;
         outcome.result = DeleteEntry(nullptr, &entry);
         outcome.committed = outcome.result == 0;
         return outcome;
       },
       {kIndexAccessError, kDataOpenError, kDataReadError, kMisWriteError},
       DeletesWhenCommitted("REPORT"),
       false,
       [](const History& before, const History& after, const Outcome& outcome) {
         return DeleteLostNothingElse(before, after, "REPORT", outcome);
       }},
      {"DeleteEntry moving blocks",
       [](FailingCallsTest* t) { t->OpenLarge(); },
       [](FailingCallsTest*) {
         EntryBuffer entry = Entry("BLOCKFIRST");
         Outcome outcome;
         outcome.result = DeleteEntry(nullptr, &entry);
         outcome.committed = outcome.result == 0;
         return outcome;
       },
       // When every block moved but the journal stayed, the reopen that
       // finishes the deletion may be the first to fail.
       {1, 5, 11, 12, 18, 19},
       DeletesWhenCommitted("BLOCKFIRST"),
       false,
       [](const History& before, const History& after, const Outcome& outcome) {
         return DeleteLostNothingElse(before, after, "BLOCKFIRST", outcome);
       }},
      {"ResequenceDatabase",
       [](FailingCallsTest* t) { t->OpenBase(); },
       [](FailingCallsTest* t) {
         Outcome outcome;
         outcome.result = ResequenceDatabase(nullptr, t->home().c_str());
         CloseDatabase();
         return outcome;
       },
       {kDataOpenError, kDataWriteError, kDataReadError, kMisReadError, kMisWriteError},
       Unchanged},
      {"InternDirectory",
       [](FailingCallsTest* t) { t->OpenBase(); },
       [](FailingCallsTest*) {
         os::MutexLock lock(GetDatabaseMutex());
         Outcome outcome;
         outcome.result = InternDirectory("D:\\INTERNED\\");
         if (outcome.result != 0) {
           EXPECT_STREQ(ResolveDirectory(outcome.result), "D:\\INTERNED\\");
         }
         return outcome;
       },
       {},
       Unchanged},
      {"lookups and browsing",
       [](FailingCallsTest* t) { t->OpenBase(); },
       [](FailingCallsTest*) {
         for (const char* name : {"HOLIDAYPHOTOS", "ABCDEFGHX", "ABCDEFGH", "NOTTHERE"}) {
           EntryBuffer entry = Entry(name);
           GetRecordIndex(&entry);
           ReadEntry(&entry);
           char text[kDisplayTextSize];
           SeekEntry(&entry, text);
           NextEntry(&entry, text);
           PreviousEntry(&entry, text);
         }
         return Outcome{};
       },
       {},
       Unchanged},
  };
  int points = 0;
  for (const Operation& op : operations) Sweep(op, &points);
  std::printf("failure points tried: %d\n", points);
  RecordProperty("failure_points", points);
}

TEST_F(FailingCallsTest, EveryCallOfTheMolesScanFailsInTurn) {
  Operation scan{"the Mole's scan",
                 [](FailingCallsTest* t) { t->OpenBase(); },
                 [](FailingCallsTest* t) {
                   if (!StartMole(t->home().c_str())) return Outcome{};
                   EXPECT_TRUE(MoleTest::WaitForState(0, 60)) << "the Mole hangs";
                   StopMole();
                   return Outcome{};
                 },
                 {},
                 Unchanged,
                 true};
  int points = 0;
  Sweep(scan, &points);
  std::printf("failure points tried in the Mole's scan: %d\n", points);
  RecordProperty("failure_points", points);
}

}  // namespace
}  // namespace reliability
