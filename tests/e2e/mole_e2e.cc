// The Mole through the real program: its dialog's status line and "Kill
// Mole", Exit while the Mole is deep in a walk, and a moved file found again
// by the Mole that starts with the program.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int kMoleCommand = 8;
constexpr int kStatusLine = 119;
constexpr int kKillMoleButton = 120;
constexpr int kHelpButton = 109;
constexpr int kExitButton = 2;
constexpr char kDialogTitle[] = "Mole Background Task";

// A tree in which every folder holds a file of one candidate: each folder
// costs the Mole a relocation (a new compfile.dir line), so the walk lasts
// seconds and shows its progress on disk.
constexpr char kSlowTree[] = "C:\\AAMOLE";
constexpr int kSlowTreeFolders = 5000;

// Zero-padded, so that the walk (names in sorted order) meets them in number order.
std::string FolderName(int folder) {
  char name[16];
  std::snprintf(name, sizeof name, "D%04d", folder);
  return name;
}

std::vector<std::string> DirectoryLines(const std::string& home) {
  std::vector<std::string> lines;
  std::string text = testsupport::ReadBytes(home + "\\compfile.dir");
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The directory a stored dirOffset designates, "" for none.
std::string DirectoryAt(const std::string& home, int32_t stored) {
  if (stored == 0) return std::string();
  int32_t wanted = stored == -1 ? 0 : stored;
  int32_t offset = 0;
  for (const std::string& line : DirectoryLines(home)) {
    if (offset == wanted) return line;
    offset += static_cast<int32_t>(line.size()) + 1;
  }
  return "<none>";
}

std::string RecordDirectory(const std::string& home, size_t index) {
  std::vector<e2e::StoredRecord> records = e2e::ReadStoredRecords(home);
  if (index >= records.size()) return "<no record>";
  return DirectoryAt(home, records[index].dirOffset);
}

class MoleTest : public e2e::KestrovaTest {
 protected:
  HWND OpenMoleDialog() {
    e2e::PostCommand(mainWindow_, kMoleCommand);
    return e2e::WaitForDialog(kDialogTitle);
  }
  bool CloseDialog(HWND dialog) {
    e2e::ClickButton(dialog, kExitButton);
    return e2e::WaitForWindowGone(dialog);
  }
  // Opens the dialog until it reports the Mole inactive; the dialog is left open.
  HWND WaitForInactiveMole() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      HWND dialog = OpenMoleDialog();
      if (!dialog) return nullptr;
      if (e2e::ControlText(dialog, kStatusLine) == "Status: Mole is not active      ")
        return dialog;
      CloseDialog(dialog);
      Sleep(200);
    }
    return nullptr;
  }
};

// Without the slow tree the Mole ends within a moment of the start.
class QuickMoleTest : public MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    ASSERT_TRUE(e2e::RemoveTree(kSlowTree));
  }
};

class SlowWalkTest : public MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
    std::string last = std::string(kSlowTree) + "\\" + FolderName(kSlowTreeFolders - 1);
    if (!e2e::FileExists(last + "\\photo.jpg")) {
      for (int folder = 0; folder < kSlowTreeFolders; ++folder) {
        std::string path = std::string(kSlowTree) + "\\" + FolderName(folder);
        ASSERT_TRUE(e2e::MakeDirectories(path));
        ASSERT_TRUE(testsupport::WriteBytes(path + "\\photo.jpg", "x"));
      }
    }
    ASSERT_TRUE(e2e::WriteHistory(home(), {{"PHOTO", "JPG", "12/20/26", ""}}));
  }
  // True once the Mole has relocated the entry into `folders` folders.
  bool WaitForWalkProgress(size_t folders) {
    return e2e::WaitUntil([&] { return DirectoryLines(home()).size() >= folders; }, 30000);
  }
};

TEST_F(QuickMoleTest, MovedFileIsFoundAgainAfterAStart) {
  ASSERT_TRUE(e2e::MakeDirectories("C:\\NEWPLACE"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\NEWPLACE\\report.txt", "moved"));
  ASSERT_TRUE(e2e::MakeDirectories("C:\\OTHERPLACE"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\OTHERPLACE\\report.doc", "same name"));
  ASSERT_TRUE(e2e::WriteHistory(home(), {{"REPORT", "TXT", "12/20/26", "C:\\OLDPLACE\\"}}));
  ASSERT_TRUE(StartProgram());
  EXPECT_TRUE(e2e::WaitUntil([&] { return RecordDirectory(home(), 0) == "c:\\NEWPLACE\\"; }, 30000))
      << RecordDirectory(home(), 0);
  HWND dialog = WaitForInactiveMole();
  ASSERT_TRUE(dialog);
  CloseDialog(dialog);
  std::string drill = testsupport::ReadBytes(home() + "\\drill.tmp");
  EXPECT_NE(drill.find("c:\\OTHERPLACE\r\n"), std::string::npos) << drill;
  EXPECT_EQ(0u, ExitProgram());
  e2e::RemoveTree("C:\\NEWPLACE");
  e2e::RemoveTree("C:\\OTHERPLACE");
}

TEST_F(QuickMoleTest, DialogAfterTheMoleEndedShowsItInactive) {
  ASSERT_TRUE(e2e::WriteHistory(home(), {{"NOTHERE", "TXT", "12/20/26", ""}}));
  ASSERT_TRUE(StartProgram());
  HWND dialog = WaitForInactiveMole();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(e2e::WindowText(dialog), kDialogTitle);
  EXPECT_FALSE(e2e::IsControlEnabled(dialog, kKillMoleButton));
  e2e::Screenshot(dialog, "inactive");
  EXPECT_TRUE(CloseDialog(dialog));
  EXPECT_EQ(0u, ExitProgram());
}

// The Mole is started in WM_CREATE; an Exit in its first moments must wait
// for it (never close the database under it) and must not hang.
TEST_F(QuickMoleTest, ExitRightAfterTheStartEndsPromptly) {
  ASSERT_TRUE(e2e::WriteHistory(home(), {{"ANYTHING", "TXT", "12/20/26", "C:\\GONE\\"}}));
  ASSERT_TRUE(StartProgram());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, ExitProgram());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(e2e::ReadStoredRecords(home()).size(), 1u);
}

TEST_F(QuickMoleTest, HelpLeavesTheDialogOpen) {
  ASSERT_TRUE(StartProgram());
  HWND dialog = OpenMoleDialog();
  ASSERT_TRUE(dialog);
  e2e::ClickButton(dialog, kHelpButton);
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  std::vector<e2e::HelpCall> calls = e2e::HelpCalls();
  EXPECT_EQ(calls[0].command, HELP_KEY);
  EXPECT_EQ(calls[0].key, "mole task");
  EXPECT_EQ(calls[0].file, HomeFile("onehelp.hlp"));
  // A second press is handled after the first has run to its end: the dialog
  // that answers it was not closed by the first.
  e2e::ClickButton(dialog, kHelpButton);
  ASSERT_TRUE(e2e::WaitUntil([] { return e2e::HelpCalls().size() >= 2; }));
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_TRUE(CloseDialog(dialog));
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(SlowWalkTest, KillMoleStopsTheWalkAndSaysSo) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(WaitForWalkProgress(20));
  HWND dialog = OpenMoleDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(e2e::ControlText(dialog, kStatusLine), "Status: Mole is active          ");
  EXPECT_TRUE(e2e::IsControlEnabled(dialog, kKillMoleButton));
  e2e::ClickButton(dialog, kKillMoleButton);
  EXPECT_TRUE(e2e::WaitUntil([&] {
    return e2e::ControlText(dialog, kStatusLine) == "Status: Mole has been stopped    ";
  }));
  EXPECT_FALSE(e2e::IsControlEnabled(dialog, kKillMoleButton));
  e2e::Screenshot(dialog, "stopped");
  EXPECT_TRUE(CloseDialog(dialog));
  // Kill Mole returns once the thread has ended (the program's one thread
  // below normal priority): from then on compfile.dir grows no more.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return program_.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL) == 0; }))
      << "the Mole thread did not end";
  const size_t lines = DirectoryLines(home()).size();
  EXPECT_LT(lines, static_cast<size_t>(kSlowTreeFolders)) << "the walk was not stopped";

  dialog = OpenMoleDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(e2e::ControlText(dialog, kStatusLine), "Status: Mole is not active      ");
  EXPECT_FALSE(e2e::IsControlEnabled(dialog, kKillMoleButton));
  EXPECT_TRUE(CloseDialog(dialog));
  EXPECT_EQ(DirectoryLines(home()).size(), lines) << "compfile.dir grew after the Mole ended";
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(SlowWalkTest, KillAfterTheMoleEndedWhileTheDialogWasOpen) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(WaitForWalkProgress(5));
  // The Mole is the program's one thread below normal priority; its end is
  // what this test waits for.
  ASSERT_EQ(program_.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL), 1);
  HWND dialog = OpenMoleDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(e2e::ControlText(dialog, kStatusLine), "Status: Mole is active          ");
  // The last folder of the walk relocates the entry there.
  std::string last = "c:\\AAMOLE\\" + FolderName(kSlowTreeFolders - 1) + "\\";
  ASSERT_TRUE(e2e::WaitUntil([&] { return RecordDirectory(home(), 0) == last; }, 120000));
  // The rest of drive C: holds no candidate; then the thread ends.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return program_.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL) == 0; }, 120000))
      << "the Mole thread did not end";
  EXPECT_EQ(e2e::ControlText(dialog, kStatusLine), "Status: Mole is active          ")
      << "the status line follows no later change";
  auto start = std::chrono::steady_clock::now();
  e2e::ClickButton(dialog, kKillMoleButton);
  EXPECT_TRUE(e2e::WaitUntil([&] {
    return e2e::ControlText(dialog, kStatusLine) == "Status: Mole has been stopped    ";
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(e2e::IsControlEnabled(dialog, kKillMoleButton));
  EXPECT_TRUE(CloseDialog(dialog));
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(SlowWalkTest, ExitDeepInAWalkReturnsPromptly) {
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(WaitForWalkProgress(20));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, ExitProgram());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(program_.IsRunning());
  EXPECT_LT(DirectoryLines(home()).size(), static_cast<size_t>(kSlowTreeFolders));
  // What the Mole wrote before the stop is whole: the record names a folder
  // of the tree, and that folder is a line of compfile.dir.
  EXPECT_EQ(RecordDirectory(home(), 0).rfind("c:\\AAMOLE\\D", 0), 0u) << RecordDirectory(home(), 0);
}

}  // namespace
