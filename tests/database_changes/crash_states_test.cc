// Every crash state of every change of the history: each operation below is
// recorded and replayed by the crash-state explorer at its kill points and
// in the states a power loss could leave, and each state must open as the
// history before the operation or after it (after some prefix of a batch).
//
// The normal run checks a seeded sample of each operation's states; with
// KESTROVA_EXPLORE_FULL=1 (the ctest label "explorer") every state is
// checked. Each case prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/history_database.h"
#include "database/resequence.h"
#include "mole/move_log.h"
#include "mole/mole_scan.h"
#include "platform/posix_drives.h"
#include "tests/database_changes/history_files.h"
#include "tests/support/crash_explorer.h"
#include "tests/support/history_bytes.h"
#include "tests/support/test_support.h"

namespace changes {
namespace {

using crashstates::CrashCase;
using crashstates::ExploreOptions;
using crashstates::ExploreReport;

constexpr char kFolder[] = "\\FILES\\";

// A history of `count` entries in the files folder, names shuffled, with
// real files behind the first few so that their statistics are not zeros.
void WriteHistory(const std::string& home, int count, uint32_t shuffleSeed = 0) {
  testsupport::HistoryBytes files;
  files.Reserve(static_cast<size_t>(count));
  const int32_t folder = files.InternDirectory("C:\\SOMEWHERE\\");
  const int32_t other = files.InternDirectory(home + kFolder);
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  if (shuffleSeed != 0) std::shuffle(order.begin(), order.end(), std::mt19937(shuffleSeed));
  for (int i : order) {
    char name[32];
    std::snprintf(name, sizeof name, "E%06d%s", i, i % 3 == 0 ? "LONGNAME" : "");
    FileStatsRecord stats{};
    stats.fileSize = static_cast<uint32_t>(1000 + i);
    stats.creationDate = 20200101 + i % 28;
    files.AppendEntry(name, i % 2 ? "TXT" : "DOC", "12/20/26", i % 4 == 1 ? 0 : (i % 2 ? folder : other),
                      stats);
  }
  ASSERT_TRUE(files.WriteTo(home));
  ASSERT_TRUE(os::MakeDirectory((home + "\\FILES").c_str()));
}

std::string EntryName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "E%06d%s", i, i % 3 == 0 ? "LONGNAME" : "");
  return name;
}

// `adds` new files, real ones of distinct sizes, added as one batch.
CrashCase AddCase(const std::string& name, int existing, int adds, const char* folder) {
  CrashCase crashCase;
  crashCase.name = name;
  crashCase.batch = adds > 1;
  crashCase.prepare = [existing, adds](const std::string& home) {
    WriteHistory(home, existing);
    for (int i = 0; i < adds; ++i) {
      testsupport::WriteBytes(home + kFolder + "NEW" + std::to_string(i) + "FILENAME.TXT",
                              std::string(static_cast<size_t>(i + 1), 'n'));
    }
  };
  const std::string sub = folder;
  crashCase.operation = [adds, sub](const std::string& home) {
    // Groups commit by count alone, so every run records the same calls.
    historyDatabase.addGroupMilliseconds = 0;
    std::string directory = home + kFolder;
    if (!sub.empty()) directory = home + sub;
    for (int i = 0; i < adds; ++i) {
      EntryBuffer entry{};
      const std::string file = "NEW" + std::to_string(i) + "FILENAME";
      testsupport::CopyField(entry.name, sizeof entry.name, file);
      testsupport::CopyField(entry.ext, sizeof entry.ext, "TXT");
      testsupport::CopyField(entry.date, sizeof entry.date, "12/31/26");
      AddEntry(nullptr, &entry, directory.c_str(), adds - 1 - i);
    }
    historyDatabase.addGroupMilliseconds = kAddGroupMilliseconds;
  };
  return crashCase;
}

CrashCase DeleteCase(const std::string& name, int count, int deleted) {
  CrashCase crashCase;
  crashCase.name = name;
  crashCase.prepare = [count](const std::string& home) { WriteHistory(home, count); };
  crashCase.operation = [deleted](const std::string&) {
    EntryBuffer entry{};
    testsupport::CopyField(entry.name, sizeof entry.name, EntryName(deleted));
    DeleteEntry(nullptr, &entry);
  };
  return crashCase;
}

CrashCase ResequenceCase(const std::string& name, int count) {
  CrashCase crashCase;
  crashCase.name = name;
  crashCase.prepare = [count](const std::string& home) { WriteHistory(home, count, 7); };
  crashCase.operation = [](const std::string& home) {
    ResequenceDatabase(nullptr, home.c_str());
    // As the dialog does: the reopen finishes what the files still need.
    CloseDatabase();
    OpenDatabase(home.c_str());
  };
  return crashCase;
}

// The Mole's move log of a state: every line read back whole is one of the
// changes the whole scan logged, each no more often, so no torn line reads
// as a whole one and no line stands for a change never made.
std::string MoveLogMismatch(const crashstates::HomeFiles& state,
                            const crashstates::HomeFiles& after) {
  auto textOf = [](const crashstates::HomeFiles& files) {
    auto found = files.find(kMoveLogName);
    return found == files.end() ? std::string() : found->second;
  };
  auto key = [](const MoveLogLine& line) {
    return line.entry + "\t" + line.oldDirectory + "\t" + line.newDirectory;
  };
  std::multiset<std::string> logged;
  for (const MoveLogLine& line : ParseMoveLog(textOf(after))) logged.insert(key(line));
  // The scan clears one directory and rewrites another: its log names both.
  if (logged.size() < 2) {
    return "the whole scan's mole.log names " + std::to_string(logged.size()) + " changes";
  }
  for (const MoveLogLine& line : ParseMoveLog(textOf(state))) {
    auto found = logged.find(key(line));
    if (found == logged.end()) return "mole.log reads a change the scan did not log: " + key(line);
    logged.erase(found);
  }
  return "";
}

// A record of a Mole scan's case: where it is stored and where its file is.
struct MoleRow {
  const char* name;
  const char* storedIn;  // on D:
  const char* fileIn;    // on D:; "" when the file is gone
  bool relocates;
};

// One Mole scan over the fixed drive D: (a folder of the case's own) of the
// records `rows`: a file gone from its folder has its directory cleared, one
// in another folder is cleared by verification and relocated there by the
// drive scan (which interns that folder), and one in place stays. Each
// record may show any of its own steps, whatever the others do.
CrashCase MoleScanCase(const std::string& name, const std::vector<MoleRow>& rows) {
  CrashCase crashCase;
  crashCase.name = name;
  crashCase.prepare = [rows](const std::string& home) {
    const std::string drive = testsupport::HostPath("C:\\") + "/drive-d";
    std::filesystem::create_directories(drive);
    os::posix::MapDrive('D', drive.c_str(), os::DriveType::kFixed);
    testsupport::HistoryBytes files;
    for (const MoleRow& row : rows) {
      FileStatsRecord stats{};
      stats.fileSize = 100;
      stats.creationDate = 20261231;
      files.AppendEntry(row.name, "TXT", "12/20/26",
                        files.InternDirectory(std::string("d:") + row.storedIn), stats);
      std::filesystem::create_directories(testsupport::HostPath(std::string("D:") + row.storedIn));
      if (*row.fileIn == '\0') continue;
      std::filesystem::create_directories(testsupport::HostPath(std::string("D:") + row.fileIn));
      ASSERT_TRUE(testsupport::WriteBytes(std::string("D:") + row.fileIn + row.name + ".TXT", "x"));
    }
    ASSERT_TRUE(files.WriteTo(home));
  };
  crashCase.operation = [](const std::string& home) {
    const char fixedDrives[kDriveSlotSize] = "d:";
    MoleScan(fixedDrives, 1, home.c_str());
  };
  crashCase.recordStates = [rows](int index, const crashstates::ShownEntry& before) {
    const MoleRow& row = rows[static_cast<size_t>(index)];
    std::vector<crashstates::ShownEntry> states;
    if (*row.fileIn == '\0' || row.relocates) {
      states.push_back(before);
      states.back().directory.clear();
    }
    if (row.relocates) {
      states.push_back(before);
      states.back().directory = std::string("d:") + row.fileIn;
    }
    return states;
  };
  crashCase.checkFiles = [](const crashstates::HomeFiles& state,
                            const crashstates::HomeFiles& after) {
    return MoveLogMismatch(state, after);
  };
  return crashCase;
}

const std::vector<MoleRow> kMoleRows = {
    {"GONE", "\\KEEP\\", "", false},
    {"MOVEDAWAYFILE", "\\OLD\\", "\\NEW\\", true},
    {"HERE", "\\KEEP\\", "\\KEEP\\", false},
};

// Relocations into several folders, two of them into one, made as one
// batch: their lines forced together before any of the records is written.
const std::vector<MoleRow> kMoleRowsOfSeveralFolders = {
    {"MOVEDA", "\\OLD\\", "\\NEWA\\", true},
    {"MOVEDB", "\\OLD\\", "\\NEWB\\", true},
    {"HERE", "\\KEEP\\", "\\KEEP\\", false},
    {"MOVEDB2", "\\OLD\\", "\\NEWB\\", true},
    {"MOVEDC", "\\OLD\\", "\\NEWC\\", true},
};

struct ExploredCase {
  const char* name;
  std::function<CrashCase()> make;
  // States per kind in the sampled run (each state of the largest
  // histories costs a load of them).
  int sample = ExploreOptions().sampleStates;
};

class CrashStates : public ::testing::TestWithParam<ExploredCase> {
 protected:
  void TearDown() override { CloseDatabase(); }
};

TEST_P(CrashStates, EveryStateOpensAsBeforeOrAfter) {
  ExploreOptions options;
  options.full = testsupport::GetVariable("KESTROVA_EXPLORE_FULL") == "1";
  options.sampleStates = GetParam().sample;
  options.trace = testsupport::GetVariable("KESTROVA_EXPLORE_TRACE") == "1";
  // A full run may share its states among several processes.
  const int workers = std::atoi(testsupport::GetVariable("KESTROVA_EXPLORE_WORKERS").c_str());
  if (workers > 1) options.workers = workers;
  testsupport::MessageRecorder messages;
  const ExploreReport report = crashstates::Explore(GetParam().make(), options);
  std::printf("%s\n", crashstates::Describe(GetParam().name, report).c_str());
  EXPECT_GT(report.Explored(), 0);
  EXPECT_EQ(report.failed, 0);
  for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(messages.ids().empty()) << "the operation showed message " << messages.ids()[0];
  RecordProperty("states", report.Explored());
  RecordProperty("failed", report.failed);
}

// A change made in two steps, each forced on its own: the first entry
// renamed, then the last dropped. Between them the history has as many
// entries as the one before but is not it.
CrashCase RenameThenDropCase() {
  CrashCase crashCase;
  crashCase.name = "rename-then-drop";
  crashCase.prepare = [](const std::string& home) { WriteHistory(home, 6); };
  crashCase.operation = [](const std::string& home) {
    CloseDatabase();
    os::File data;
    os::File index;
    ASSERT_TRUE(os::OpenExistingFile(testsupport::PathIn(home, "compfile.dat").c_str(),
                                     os::Share::kReadWrite, &data));
    ASSERT_TRUE(os::OpenExistingFile(testsupport::PathIn(home, "compfile.idx").c_str(),
                                     os::Share::kReadWrite, &index));
    ASSERT_TRUE(data.Seek(0) && data.Write("Z", 1) && data.Flush());
    const std::string count = testsupport::Int32Bytes(5);
    ASSERT_TRUE(index.Seek(0) && index.Write(count.data(), 4) && index.Flush());
  };
  return crashCase;
}

// The explorer's own check: the state between the steps must fail, however
// cheaply the passing states are told apart.
TEST(CrashExplorer, FailsAHistoryNeitherBeforeNorAfter) {
  const ExploreReport report = crashstates::Explore(RenameThenDropCase(), ExploreOptions());
  CloseDatabase();
  ASSERT_EQ(report.failed, 1) << (report.failures.empty() ? "" : report.failures[0]);
  EXPECT_NE(report.failures[0].find("kill before call 1: entry"), std::string::npos)
      << report.failures[0];
}

const ExploredCase kCases[] = {
    {"AddOne", [] { return AddCase("add-one", 5, 1, "\\NEWDIR\\"); }},
    {"AddFirst", [] { return AddCase("add-first", 0, 1, ""); }},
    {"AddBatchOf3", [] { return AddCase("add-3", 4, 3, ""); }},
    {"AddBatchOf600", [] { return AddCase("add-600", 10, 600, ""); }},
    // Two groups committed by the log alone before the batch's end forces
    // the history and retires the log.
    {"AddBatchOf1100", [] { return AddCase("add-1100", 10, 1100, ""); }},
    {"DeleteFirstOf6", [] { return DeleteCase("delete-first-of-6", 6, 0); }},
    {"DeleteMiddleOf6", [] { return DeleteCase("delete-middle-of-6", 6, 3); }},
    {"DeleteLastOf6", [] { return DeleteCase("delete-last-of-6", 6, 5); }},
    {"DeleteFirstOf700", [] { return DeleteCase("delete-first-of-700", 700, 0); }},
    {"DeleteMiddleOf700", [] { return DeleteCase("delete-middle-of-700", 700, 350); }},
    {"DeleteLastOf700", [] { return DeleteCase("delete-last-of-700", 700, 699); }},
    {"DeleteFirstOf20000", [] { return DeleteCase("delete-first-of-20000", 20000, 0); }, 6},
    {"DeleteMiddleOf20000", [] { return DeleteCase("delete-middle-of-20000", 20000, 10000); }, 6},
    {"DeleteLastOf20000", [] { return DeleteCase("delete-last-of-20000", 20000, 19999); }, 6},
    {"ResequenceOf1100", [] { return ResequenceCase("resequence-1100", 1100); }},
    {"MoleScan", [] { return MoleScanCase("mole-scan", kMoleRows); }},
    {"MoleScanOfSeveralFolders",
     [] { return MoleScanCase("mole-scan-of-several-folders", kMoleRowsOfSeveralFolders); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, CrashStates, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExploredCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace changes
