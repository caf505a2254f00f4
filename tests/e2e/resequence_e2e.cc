// The Resequence dialog through the real program: Proceed rewrites the data
// and statistics files in name order and reopens the history, which then
// answers as before; a reopen that fails ends the program with its message.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

// Each test seeds the home folder with the same five unsorted entries, starts the program and
// drives it as a user would, by menu commands and button clicks. Results are judged from two
// sides: the stored records read back from disk, and what the program's own dialogs and message
// boxes show. The history has to be written before StartProgram, and OpenResequence has to run
// before a test clicks on dialog_.
constexpr char kResequenceTitle[] = "Resquence Database";
constexpr char kSearchTitle[] = "Search For a Match";
constexpr char kMoleTitle[] = "Mole Background Task";
constexpr char kReopenFailed[] = "Init Failed - review the help Resequence topic";

class ResequenceDialogTest : public e2e::KestrovaTest {
 protected:
  // ASSERT_NE may stand only in a function that returns void, so the handle goes into dialog_
  // instead of being returned.
  void OpenResequence() {
    e2e::PostCommand(mainWindow_, IDM_RESEQUENCE);
    dialog_ = e2e::WaitForDialog(kResequenceTitle);
    ASSERT_NE(nullptr, dialog_);
  }

  HWND dialog_ = nullptr;
};

// Added out of name order; each file size tells which entry a statistics
// record belongs to.
std::vector<e2e::HistoryEntry> OutOfOrder() {
  // In name order the sizes read 3, 5, 2, 4, 1. HOLIDAYPHOTO is the one name longer than eight
  // characters, so it is the one that needs a tail.
  return {
      e2e::HistoryEntry{"ZULU", "TXT", "12/01/26", "", 1},
      e2e::HistoryEntry{"HOLIDAYPHOTO", "JPG", "12/02/26", "C:\\PICS\\", 2},
      e2e::HistoryEntry{"ALPHA", "DOC", "12/03/26", "", 3},
      e2e::HistoryEntry{"MIKE", "TXT", "12/04/26", "C:\\PICS\\", 4},
      e2e::HistoryEntry{"BRAVO", "TXT", "12/05/26", "", 5},
  };
}

TEST_F(ResequenceDialogTest, ProceedPutsTheRecordsInNameOrderAndReopensTheHistory) {
  // Both entries with a directory get a real file there. The Mole that starts with the program
  // then leaves their locations alone, and the Info text further down can still name C:\PICS.
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\HOLIDAYPHOTO.JPG", "picture"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\MIKE.TXT", "text"));
  ASSERT_TRUE(e2e::WriteHistory(home(), OutOfOrder()));
  ASSERT_NE(nullptr, StartProgram());
  OpenResequence();
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);

  const std::vector<std::string> nameOrder = {"ALPHA", "BRAVO", "HOLIDAYP", "MIKE", "ZULU"};
  // Statistics left in the order of adding would read 1, 2, 3, 4, 5 here, even with the names
  // sorted.
  const std::vector<uint32_t> sizesInNameOrder = {3, 5, 2, 4, 1};
  auto storedNames = [&] {
    std::vector<std::string> names;
    for (const e2e::StoredRecord& record : e2e::ReadStoredRecords(home()))
      names.push_back(record.name);
    return names;
  };
  // The files are read again until the order appears, so nothing depends on the rewrite being over
  // when the click returns.
  ASSERT_TRUE(e2e::WaitUntil([&] { return storedNames() == nameOrder; }));
  std::vector<e2e::StoredRecord> records = e2e::ReadStoredRecords(home());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(sizesInNameOrder[i], records[i].fileSize) << records[i].name;
  }
  EXPECT_EQ("12/03/26", records[0].date);
  // Record 2 is HOLIDAYP; the remaining HOTO is reached through tailOffset, where 0 would mean
  // that it was lost.
  EXPECT_NE(0, records[2].tailOffset) << "the long name keeps its tail";
  EXPECT_TRUE(IsWindowVisible(dialog_)) << "the dialog stays open after Proceed";

  // The reopened history answers as before, tails and directories included.
  e2e::ClickButton(dialog_, IDC_EXIT_BUTTON);
  ASSERT_TRUE(e2e::WaitForWindowGone(dialog_));
  e2e::PostCommand(mainWindow_, IDM_SEARCH);
  HWND search = e2e::WaitForDialog(kSearchTitle);
  ASSERT_NE(nullptr, search);
  HWND list = GetDlgItem(search, IDC_ENTRY_LIST);
  ASSERT_TRUE(e2e::WaitUntil([&] {
    return e2e::ListItems(list) ==
           std::vector<std::string>{"ALPHA", "BRAVO", "HOLIDAYPHOTO", "MIKE", "ZULU"};
  }));
  // Row 2 is HOLIDAYPHOTO. LB_SETCURSEL sends the dialog no selection notification, so the test
  // waits for Info to become enabled before clicking it.
  SendMessageA(list, LB_SETCURSEL, 2, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(search, IDC_INFO_BUTTON); }));
  e2e::ClickButton(search, IDC_INFO_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Name C:\\PICS\\HOLIDAYPHOTO .JPG\n Date 12/02/26", e2e::MessageBoxText(box));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  e2e::ClickButton(search, IDC_EXIT_BUTTON);
  ASSERT_TRUE(e2e::WaitForWindowGone(search));

  e2e::PostCommand(mainWindow_, IDM_MOLE);
  HWND mole = e2e::WaitForDialog(kMoleTitle);
  ASSERT_NE(nullptr, mole);
  // The trailing blanks are part of the text compared.
  EXPECT_EQ("Status: Mole is not active      ", e2e::ControlText(mole, IDC_MOLE_STATUS));
  e2e::ClickButton(mole, IDC_EXIT_BUTTON);
  ASSERT_TRUE(e2e::WaitForWindowGone(mole));
  EXPECT_EQ(0u, ExitProgram());
}

// Each Proceed writes its records in name order to the scratch files
// compfile.tmp and misfile.tmp and leaves them: taken away after the first
// Proceed, they come back only through the second.
TEST_F(ResequenceDialogTest, ASecondProceedInTheSameRunSucceedsLikeTheFirst) {
  ASSERT_TRUE(e2e::WriteHistory(home(), OutOfOrder()));
  ASSERT_NE(nullptr, StartProgram());
  OpenResequence();
  const std::vector<std::string> nameOrder = {"ALPHA", "BRAVO", "HOLIDAYP", "MIKE", "ZULU"};
  const std::vector<uint32_t> sizesInNameOrder = {3, 5, 2, 4, 1};
  const std::string scratchData = home() + "\\compfile.tmp";
  const std::string scratchStats = home() + "\\misfile.tmp";
  auto namesAndSizes = [](const std::vector<e2e::StoredRecord>& records) {
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    for (const e2e::StoredRecord& record : records) {
      names.push_back(record.name);
      sizes.push_back(record.fileSize);
    }
    return std::make_pair(names, sizes);
  };
  const auto inNameOrder = std::make_pair(nameOrder, sizesInNameOrder);
  auto scratchInNameOrder = [&] {
    return namesAndSizes(e2e::ReadRecordsOf(scratchData, scratchStats, 5)) == inNameOrder;
  };

  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  ASSERT_TRUE(e2e::WaitUntil(
      [&] { return namesAndSizes(e2e::ReadStoredRecords(home())) == inNameOrder; }));
  ASSERT_TRUE(e2e::WaitUntil(scratchInNameOrder));
  // Proceed runs inside the dialog's handling of the click: a message sent
  // to the dialog now is answered only once it has ended and closed the
  // scratch files.
  DWORD_PTR answer = 0;
  ASSERT_NE(0, SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer));
  ASSERT_TRUE(DeleteFileA(scratchData.c_str()));
  ASSERT_TRUE(DeleteFileA(scratchStats.c_str()));

  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  EXPECT_TRUE(e2e::WaitUntil(scratchInNameOrder)) << "the second Proceed wrote nothing";
  EXPECT_TRUE(e2e::WaitUntil(
      [&] { return !testsupport::Exists(home() + "\\compfile.rsq"); }))
      << "the second Proceed left its marker";
  EXPECT_TRUE(IsWindowVisible(dialog_)) << "the dialog stays open after Proceed";
  e2e::ClickButton(dialog_, IDC_EXIT_BUTTON);
  ASSERT_TRUE(e2e::WaitForWindowGone(dialog_));
  EXPECT_EQ(inNameOrder, namesAndSizes(e2e::ReadStoredRecords(home())));
  EXPECT_EQ(0u, ExitProgram());
}

TEST_F(ResequenceDialogTest, AFailedReopenShowsItsMessageAndEndsTheProgram) {
  ASSERT_TRUE(e2e::WriteHistory(home(), OutOfOrder()));
  // The program has to start with the good locator; only the reopen may meet the bad one.
  ASSERT_NE(nullptr, StartProgram());
  // The reopen reads the locator again: let it name a folder that is not there.
  ASSERT_TRUE(e2e::WriteLocator("C:\\NO-SUCH-FOLDER\\HOME"));
  // The help viewer runs, so that closing help reaches it.
  e2e::PostCommand(mainWindow_, IDM_HELP);
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  // The call that opened help is dropped, so that entry 0 at the end of the test is the first call
  // made after this point.
  e2e::ClearHelpCalls();
  OpenResequence();
  e2e::ClickButton(dialog_, IDC_DEFAULT_BUTTON);
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kReopenFailed, e2e::MessageBoxText(box));
  EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  DWORD exitCode = 0;
  // ExitProgram is not used here: once the box is dismissed the program has to end by itself, and
  // with exit code 0 in spite of the failed reopen.
  ASSERT_TRUE(program_.WaitForExit(&exitCode, 15000));
  EXPECT_EQ(0u, exitCode);
  ASSERT_TRUE(e2e::WaitUntil([] { return !e2e::HelpCalls().empty(); }));
  EXPECT_EQ(HELP_QUIT, e2e::HelpCalls()[0].command);
}

}  // namespace
