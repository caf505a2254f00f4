// The Add Files dialog under a double-byte code page (932, Japanese): run by
// run_e2e.sh under a Japanese locale. In code page 932 the second byte of a
// character can be a backslash (表 is 0x95 0x5C), a bracket (ゾ is 0x83 0x5D)
// or a small letter (ヂ is 0x83 0x61, which a bytewise upper-casing turns
// into ア, 0x83 0x41): no rule of the dialog may take it for one.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr char kAddTitle[] = "Add File(s) To History";
// The names in code page 932.
constexpr char kTable[] = "\x95\x5C";      // 表
constexpr char kZo[] = "\x83\x5D";         // ゾ
constexpr char kXDi[] = "x\x83\x61";       // xヂ
constexpr char kXDiUpper[] = "X\x83\x61";  // as it is stored: the ヂ unchanged

class DoubleByteTest : public e2e::KestrovaTest {
 protected:
  void SetUp() override {
    e2e::KestrovaTest::SetUp();
    ASSERT_EQ(932u, GetACP()) << "run under a Japanese locale (run_e2e.sh, KESTROVA_E2E_LOCALE)";
    driveFolder_ = "C:\\TDRIVE-" + e2e::CurrentTestName();
    ASSERT_TRUE(e2e::RemoveTree(driveFolder_));
    ASSERT_TRUE(e2e::DefineTestDrive('T', driveFolder_, DRIVE_FIXED));
  }

  void OpenAddFiles() {
    ASSERT_TRUE(e2e::WriteHistory(home(), {}));
    ASSERT_NE(nullptr, StartProgram());
    e2e::PostCommand(mainWindow_, IDM_ADD);
    dialog_ = e2e::WaitForDialog(kAddTitle);
    ASSERT_NE(nullptr, dialog_);
    files_ = GetDlgItem(dialog_, IDC_FILE_LIST);
    directories_ = GetDlgItem(dialog_, IDC_DIRECTORY_LIST);
  }

  std::string Text(int id) const { return e2e::ControlText(dialog_, id); }
  bool WaitForText(int id, const std::string& text) const {
    return e2e::WaitUntil([&] { return Text(id) == text; }, 5000);
  }

  void ChooseDirectory(const std::string& text) {
    std::vector<std::string> items = e2e::ListItems(directories_);
    auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(items.end(), found) << "no directory entry \"" << text << "\"";
    SendMessageA(directories_, LB_SETCURSEL, found - items.begin(), 0);
    e2e::NotifyDialog(dialog_, IDC_DIRECTORY_LIST, LBN_SELCHANGE);
  }

  std::string driveFolder_;
  HWND dialog_ = nullptr;
  HWND files_ = nullptr;
  HWND directories_ = nullptr;
};

TEST_F(DoubleByteTest, InsideADirectoryEndingInA5CByteTheDialogKeepsEveryCharacterWhole) {
  ASSERT_TRUE(CreateDirectoryW(L"T:\\\u8868", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"T:\\\u8868\\\u30be", nullptr));
  HANDLE file =
      CreateFileW(L"T:\\\u8868\\x\u30c2.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  const std::string dir = std::string("\\") + kTable + "\\";
  ASSERT_TRUE(testsupport::WriteBytes(HomeFile("KESTR.INI"),
                                      "[Kestrova]\r\ndrive=T:\r\ndir=" + dir + "\r\n"));
  OpenAddFiles();
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:" + dir + "*.*"));
  // The way up shows the directory's own name; the subdirectory ゾ keeps
  // its second byte 0x5D when its brackets are blanked. (The list sorts
  // by the locale's rules: the order is not the point.)
  std::vector<std::string> entries = e2e::ListItems(directories_);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::string>{std::string(" ") + kTable, std::string("---- ") + kZo + " "}),
            entries);
  ASSERT_EQ((std::vector<std::string>{std::string(kXDi) + ".txt"}), e2e::ListItems(files_));

  e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_SELECTED_COUNTER, "Selected: 1"));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 1"));
  std::vector<e2e::StoredRecord> records = e2e::ReadStoredRecords(home());
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(kXDiUpper, records[0].name);
  EXPECT_EQ("TXT", records[0].ext);
  EXPECT_EQ("T:" + dir + "\r\n", testsupport::ReadBytes(HomeFile("compfile.dir")));

  // Down into ゾ and back up, then up out of 表 to the root.
  ChooseDirectory(std::string("---- ") + kZo + " ");
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:" + dir + kZo + "\\*.*"));
  ChooseDirectory(std::string(" ") + kZo);
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:" + dir + "*.*"));
  ChooseDirectory(std::string(" ") + kTable);
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\*.*"));
  EXPECT_EQ("\\", e2e::IniValue(HomeFile("KESTR.INI"), "dir"));
}

}  // namespace
