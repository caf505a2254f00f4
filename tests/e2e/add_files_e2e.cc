// The Add Files dialog through the real program: a batch add that leaves the
// duplicates selected, typed names, how file names are split, the drive and
// directory remembered in the home file, the way up and down the tree, and
// directory texts that are long or would make the directory too long.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr char kAddTitle[] = "Add File(s) To History";
constexpr char kTooDeepMessage[] =
    "This directory cannot be opened: its path would be longer than 255 characters.";

// Uses local time in the form the records store, month first with a two-digit year: 5 March 2026
// gives "03/05/26".
std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
  return date;
}

// Creates a directory through the long-path form, so that its path may pass
// the 248 characters that the plain form accepts.
bool MakeLongDirectory(const std::string& path) {
  // Widening copies byte for byte, so the path has to be plain ASCII. After this prefix Windows
  // takes the path literally, so it must be absolute and use backslashes.
  std::wstring wide = L"\\\\?\\" + std::wstring(path.begin(), path.end());
  // Only the last level is created, so the parent must exist already; a directory that is already
  // there counts as success.
  return CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

class AddFilesDialogTest : public e2e::KestrovaTest {
 protected:
  void SetUp() override {
    e2e::KestrovaTest::SetUp();
    // The folder carries the test's name, so tests do not share files. It is removed before T: is
    // defined on it, or leftovers of an earlier run would show up in the lists.
    driveFolder_ = "C:\\TDRIVE-" + e2e::CurrentTestName();
    ASSERT_TRUE(e2e::RemoveTree(driveFolder_));
    ASSERT_TRUE(e2e::DefineTestDrive('T', driveFolder_, DRIVE_FIXED));
  }

  // A file on the test drive T:, its folders made as needed.
  void MakeFile(const std::string& path) {
    // The path needs a backslash: "T:\PHOTOS\a.jpg" is cut at index 9, which makes the folder
    // "T:\PHOTOS".
    size_t slash = path.find_last_of('\\');
    ASSERT_TRUE(e2e::MakeDirectories(path.substr(0, slash))) << path;
    // The content is derived from the path, so a test can work out the file size:
    // "T:\PHOTOS\a.jpg" gives 11 + 15 = 26 bytes.
    ASSERT_TRUE(testsupport::WriteBytes(path, "content of " + path)) << path;
  }

  // The drive is given with its colon and the directory with a backslash at both ends, the root
  // being a single one.
  void WriteHomeIni(const std::string& drive, const std::string& dir) {
    ASSERT_TRUE(testsupport::WriteBytes(
        HomeFile("KESTR.INI"), "[Kestrova]\r\ndrive=" + drive + "\r\ndir=" + dir + "\r\n"));
  }

  void OpenAddFiles(const std::vector<e2e::HistoryEntry>& entries = {}) {
    ASSERT_TRUE(e2e::WriteHistory(home(), entries));
    ASSERT_NE(nullptr, StartProgram());
    e2e::PostCommand(mainWindow_, IDM_ADD);
    dialog_ = e2e::WaitForDialog(kAddTitle);
    ASSERT_NE(nullptr, dialog_);
    files_ = GetDlgItem(dialog_, IDC_FILE_LIST);
    directories_ = GetDlgItem(dialog_, IDC_DIRECTORY_LIST);
  }

  std::string Ini(const char* key) const { return e2e::IniValue(HomeFile("KESTR.INI"), key); }
  std::string Text(int id) const { return e2e::ControlText(dialog_, id); }
  // The program handles the messages in its own time, so the text is polled until it matches
  // exactly or the wait runs out.
  bool WaitForText(int id, const std::string& text) const {
    return e2e::WaitUntil([&] { return Text(id) == text; }, 5000);
  }

  // The text must match the list entry with its blanks and hyphens, which tell the way up (" FOO")
  // from a subdirectory ("---- FOO ").
  void ChooseDirectory(const std::string& text) {
    std::vector<std::string> items = e2e::ListItems(directories_);
    auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(items.end(), found) << "no directory entry \"" << text << "\"";
    SendMessageA(directories_, LB_SETCURSEL, found - items.begin(), 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE to the parent, so without this the dialog would not
    // learn of the choice.
    e2e::NotifyDialog(dialog_, IDC_DIRECTORY_LIST, LBN_SELCHANGE);
  }

  void ChooseDrive(const std::string& entry) {
    HWND drives = GetDlgItem(dialog_, IDC_DRIVE_LIST);
    std::vector<std::string> items = e2e::ComboItems(drives);
    auto found = std::find(items.begin(), items.end(), entry);
    ASSERT_NE(items.end(), found) << "no drive entry " << entry;
    SendMessageA(drives, CB_SETCURSEL, found - items.begin(), 0);
    // As with the list box, CB_SETCURSEL does not notify the dialog by itself.
    e2e::NotifyDialog(dialog_, IDC_DRIVE_LIST, CBN_SELCHANGE);
  }

  // Types into the pattern field and presses Enter (the hidden OK button).
  void ApplyPattern(const std::string& pattern) {
    e2e::SetControlText(dialog_, IDC_PATTERN_FIELD, pattern);
    e2e::NotifyDialog(dialog_, IDC_DEFAULT_BUTTON, BN_CLICKED);
  }

  // The stored record of `name`, or one with the name "<absent>".
  e2e::StoredRecord Stored(const std::string& name) const {
    // The files are read anew on each call, so records the program has just written are seen. The
    // match is by name alone, and the first one wins.
    for (const e2e::StoredRecord& record : e2e::ReadStoredRecords(home())) {
      if (record.name == name) return record;
    }
    return e2e::StoredRecord{"<absent>", "", ""};
  }

  // The real folder on C: behind T:.
  std::string driveFolder_;
  HWND dialog_ = nullptr;
  HWND files_ = nullptr;
  HWND directories_ = nullptr;
};

TEST_F(AddFilesDialogTest, OpensOnTheRememberedPlaceWithTheWholePattern) {
  MakeFile("T:\\PHOTOS\\a.jpg");
  MakeFile("T:\\PHOTOS\\notes.txt");
  // The stored fname and ext would restrict the list to a.jpg; the dialog is expected to ignore
  // them and list notes.txt too.
  ASSERT_TRUE(testsupport::WriteBytes(
      HomeFile("KESTR.INI"),
      "[Kestrova]\r\ndrive=T:\r\ndir=\\PHOTOS\\\r\nfname=A\r\next=.JPG\r\n"));
  OpenAddFiles();
  EXPECT_EQ("*.*", Text(IDC_PATTERN_FIELD));
  EXPECT_EQ("Path: T:\\PHOTOS\\*.*", Text(IDC_PATH_LINE));
  EXPECT_EQ((std::vector<std::string>{"a.jpg", "notes.txt"}), e2e::ListItems(files_));
  EXPECT_EQ((std::vector<std::string>{" PHOTOS"}), e2e::ListItems(directories_));
  EXPECT_FALSE(e2e::IsControlVisible(dialog_, IDC_DEFAULT_BUTTON));
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON));
  EXPECT_EQ("Selected: 0", Text(IDC_SELECTED_COUNTER));
  EXPECT_EQ("Total Entries: 0", Text(IDC_TOTAL_ENTRIES));
}

TEST_F(AddFilesDialogTest, ABatchAddCountsAndLeavesExactlyTheDuplicatesSelected) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.txt", "e.txt"}) {
    MakeFile(std::string("T:\\PHOTOS\\") + name);
  }
  WriteHomeIni("T:", "\\PHOTOS\\");
  // Two of the five files are already in the history, so 3 are added, 2 are duplicates and the
  // total is 2 + 3 = 5.
  OpenAddFiles({e2e::HistoryEntry{"B", "JPG", "01/01/25", "T:\\PHOTOS\\"},
                e2e::HistoryEntry{"D", "TXT", "01/01/25", "T:\\PHOTOS\\"}});
  ASSERT_EQ(5u, e2e::ListItems(files_).size());

  e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_SELECTED_COUNTER, "Selected: 5"));
  EXPECT_TRUE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 3"));
  EXPECT_EQ("Duplicates: 2", Text(IDC_DUPLICATE_COUNTER));
  // The counter keeps the number selected when Add was pressed, although only the two duplicates
  // remain selected in the list.
  EXPECT_EQ("Selected: 5", Text(IDC_SELECTED_COUNTER));
  EXPECT_EQ("Total Entries: 5", Text(IDC_TOTAL_ENTRIES));
  EXPECT_EQ((std::vector<int>{1, 3}), e2e::ListSelection(files_));  // b.jpg and d.txt
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON));

  for (const char* name : {"A", "C", "E"}) {
    e2e::StoredRecord record = Stored(name);
    EXPECT_EQ(name, record.name);
    EXPECT_EQ(Today(), record.date) << name;
    // The directory's line is the first in compfile.dir, yet its stored offset is expected to be
    // other than 0.
    EXPECT_NE(0, record.dirOffset) << name;
  }
  EXPECT_EQ("JPG", Stored("A").ext);
  EXPECT_EQ("TXT", Stored("E").ext);
  EXPECT_EQ(std::string("content of T:\\PHOTOS\\a.jpg").size(), Stored("A").fileSize);
  EXPECT_EQ("01/01/25", Stored("B").date) << "a duplicate is left as it was";
  // Old and new entries share one directory, which is stored once and not again for each added
  // file.
  EXPECT_EQ("T:\\PHOTOS\\\r\n", testsupport::ReadBytes(HomeFile("compfile.dir")));
}

TEST_F(AddFilesDialogTest, NamesWithoutADotOrWithTwoAreSplitAtTheFirstDot) {
  MakeFile("T:\\DOCS\\README");
  MakeFile("T:\\DOCS\\archive.tar.gz");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_SELECTED_COUNTER, "Selected: 2"));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 2"));
  EXPECT_EQ("", Stored("README").ext);
  EXPECT_EQ("TAR", Stored("ARCHIVE").ext);
}

TEST_F(AddFilesDialogTest, ATypedNameIsAddedLiterallyWithTheExtensionPattern) {
  // This file would match "rep?rt" if the "?" were taken as a wildcard.
  MakeFile("T:\\DOCS\\report.txt");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  struct Case {
    const char* typed;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"rep?rt", "REP?RT", "*"},  // a "?" is no wildcard here; ".*" gives "*"
      {"notes.doc", "NOTES", "DOC"},
  };
  int total = 0;
  for (const Case& c : cases) {
    ApplyPattern(c.typed);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON); }))
        << c.typed;
    e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
    ++total;
    // The total grows over both cases, while the added counter starts again with each press and
    // shows 1 both times.
    ASSERT_TRUE(WaitForText(IDC_TOTAL_ENTRIES, "Total Entries: " + std::to_string(total)))
        << c.typed;
    EXPECT_EQ("Added: 1", Text(IDC_ADDED_COUNTER)) << c.typed;
    EXPECT_EQ("Selected: 1", Text(IDC_SELECTED_COUNTER)) << c.typed;
    EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON)) << c.typed;
    e2e::StoredRecord record = Stored(c.name);
    EXPECT_EQ(c.name, record.name);
    EXPECT_EQ(c.ext, record.ext) << c.typed;
    EXPECT_EQ(Today(), record.date) << c.typed;
  }

  // The same name again is a duplicate.
  ApplyPattern("NOTES.DOC");
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_DUPLICATE_COUNTER, "Duplicates: 1"));
  EXPECT_EQ("Added: 0", Text(IDC_ADDED_COUNTER));
  EXPECT_EQ("Total Entries: 2", Text(IDC_TOTAL_ENTRIES));
}

// A typed name with two dots is stored as the list stores the file of that
// name, so adding the file afterwards finds it already there.
TEST_F(AddFilesDialogTest, ATypedNameWithTwoDotsIsStoredAsTheListedFileWouldBe) {
  MakeFile("T:\\DOCS\\a.b.txt");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  ApplyPattern("a.b.txt");
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON); }));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_TOTAL_ENTRIES, "Total Entries: 1"));
  EXPECT_EQ("Added: 1", Text(IDC_ADDED_COUNTER));
  e2e::StoredRecord record = Stored("A");
  EXPECT_EQ("A", record.name);
  EXPECT_EQ("B.T", record.ext);

  ApplyPattern("*.*");
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ListItems(files_).size() == 1; }));
  e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_SELECTED_COUNTER, "Selected: 1"));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_DUPLICATE_COUNTER, "Duplicates: 1"));
  EXPECT_EQ("Added: 0", Text(IDC_ADDED_COUNTER));
  EXPECT_EQ("Total Entries: 1", Text(IDC_TOTAL_ENTRIES));
}

// 日本.txt and 中国.txt, which code page 1252 cannot hold: the search
// reports both as ??.txt, which names neither. Each is listed, and recorded,
// under the 8.3 name the volume keeps for it, which opens it.
TEST_F(AddFilesDialogTest, NamesTheCodePageCannotHoldAreRecordedUnderTheirShortNames) {
  if (GetACP() == 932) GTEST_SKIP() << "the code page holds these names";
  MakeFile("T:\\INTL\\plain.txt");
  for (const wchar_t* name : {L"T:\\INTL\\\u65e5\u672c.txt", L"T:\\INTL\\\u4e2d\u56fd.txt"}) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
  }
  WriteHomeIni("T:", "\\INTL\\");
  OpenAddFiles();
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ListItems(files_).size() == 3; }));
  for (const std::string& item : e2e::ListItems(files_)) {
    EXPECT_EQ(std::string::npos, item.find('?')) << item;
  }
  e2e::ClickButton(dialog_, IDC_SELECT_ALL_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_SELECTED_COUNTER, "Selected: 3"));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 3"));
  EXPECT_EQ("Duplicates: 0", Text(IDC_DUPLICATE_COUNTER));
  EXPECT_EQ("", Text(IDC_REFUSED_COUNTER));
  std::vector<e2e::StoredRecord> records = e2e::ReadStoredRecords(home());
  ASSERT_EQ(3u, records.size());
  for (const e2e::StoredRecord& record : records) {
    EXPECT_EQ(std::string::npos, record.name.find('?')) << record.name;
    // The short names fit the record's 8 characters: the name is whole.
    EXPECT_EQ(0, record.tailOffset) << record.name;
    EXPECT_TRUE(e2e::FileExists("T:\\INTL\\" + record.name + "." + record.ext)) << record.name;
    EXPECT_EQ(record.name == "PLAIN" ? std::string("content of T:\\INTL\\plain.txt").size() : 1u,
              record.fileSize)
        << record.name;
  }
}

TEST_F(AddFilesDialogTest, APatternWithAWildcardListsMatchesAndAddsNothingTyped) {
  MakeFile("T:\\DOCS\\report.txt");
  MakeFile("T:\\DOCS\\photo.jpg");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  ApplyPattern("*.txt");
  // The pattern is shown in upper case, but the listed file names keep their own case.
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\DOCS\\*.TXT"));
  EXPECT_EQ((std::vector<std::string>{"report.txt"}), e2e::ListItems(files_));
  EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON));
}

TEST_F(AddFilesDialogTest, DriveAndDirectoryChangesAreWrittenToTheHomeFile) {
  MakeFile("T:\\PHOTOS\\a.jpg");
  WriteHomeIni("C:", "\\");
  OpenAddFiles();
  // The list entry has a lower-case letter; the ini file gets the drive in upper case, with the
  // directory set to the root.
  ChooseDrive("[-t-]");
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\*.*"));
  EXPECT_EQ("T:", Ini("drive"));
  EXPECT_EQ("\\", Ini("dir"));

  // Directly below the root a subdirectory has a blank on both sides and no hyphens.
  ChooseDirectory(" PHOTOS ");
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\PHOTOS\\*.*"));
  EXPECT_EQ("\\PHOTOS\\", Ini("dir"));
  EXPECT_EQ((std::vector<std::string>{"a.jpg"}), e2e::ListItems(files_));

  ChooseDirectory(" PHOTOS");  // the way up shows the current directory's name
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\*.*"));
  EXPECT_EQ("\\", Ini("dir"));
}

TEST_F(AddFilesDialogTest, ChoosingADirectoryNamedLikeItsParentGoesUp) {
  MakeFile("T:\\FOO\\FOO\\inner.txt");
  WriteHomeIni("T:", "\\FOO\\");
  OpenAddFiles();
  // Both entries trim to "FOO", the last component of the current directory, so choosing either
  // one goes up.
  ASSERT_EQ((std::vector<std::string>{" FOO", "---- FOO "}), e2e::ListItems(directories_));
  ChooseDirectory("---- FOO ");
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\*.*"));
  EXPECT_EQ("\\", Ini("dir"));
}

TEST_F(AddFilesDialogTest, ALongDirectoryNameIsListedWhole) {
  const std::string longName(250, 'L');
  ASSERT_TRUE(e2e::MakeDirectories("T:\\LONG"));
  // The path has 8 + 250 = 258 characters, too many for the plain form.
  ASSERT_TRUE(MakeLongDirectory("T:\\LONG\\" + longName));
  WriteHomeIni("T:", "\\LONG\\");
  OpenAddFiles();
  std::vector<std::string> items = e2e::ListItems(directories_);
  // A blank sorts before a hyphen, so " LONG" comes first whatever order the list used.
  std::sort(items.begin(), items.end());  // in whatever order the list sorts them
  EXPECT_EQ((std::vector<std::string>{" LONG", "---- " + longName + " "}), items);
}

TEST_F(AddFilesDialogTest, GoingDownPastTheLengthOfDirIsRefusedWithAMessage) {
  const std::string first(120, 'A');
  const std::string second(120, 'B');
  const std::string dir = "\\" + first + "\\" + second + "\\";  // 243 characters
  // Without the closing backslash this path has 2 + 242 = 244 characters, still within the plain
  // form's limit; the child below it needs the long form.
  ASSERT_TRUE(e2e::MakeDirectories("T:" + dir.substr(0, dir.size() - 1)));
  ASSERT_TRUE(MakeLongDirectory("T:" + dir + "CHILD-OF-TWENTY-CHAR"));  // 243 + 20 + 1 > 255
  WriteHomeIni("T:", dir);
  OpenAddFiles();
  ChooseDirectory("---- CHILD-OF-TWENTY-CHAR ");
  HWND box = e2e::WaitForMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kTooDeepMessage, e2e::MessageBoxText(box));
  // The message box belongs to the main window, not to the dialog.
  EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER));
  ASSERT_TRUE(e2e::DismissMessageBox(box));
  // A refused move leaves both the remembered directory and the shown path as they were.
  EXPECT_EQ(dir, Ini("dir"));
  EXPECT_EQ("Path: T:" + dir + "*.*", Text(IDC_PATH_LINE));
}

TEST_F(AddFilesDialogTest, HelpAndExitCallTheHelpViewer) {
  WriteHomeIni("C:", "\\");
  OpenAddFiles();
  e2e::ExpectHelpKeyThenQuitOnExit(dialog_, "ADD");
}

// ---- Directories that are gone, relative or too long to list ----

TEST_F(AddFilesDialogTest, AVanishedDirectoryOpensAtItsNearestExistingParent) {
  MakeFile("T:\\KEEP\\a.txt");
  MakeFile("T:\\KEEP\\X\\b.txt");
  WriteHomeIni("T:", "\\KEEP\\GONE\\DEEPER\\");
  OpenAddFiles();
  EXPECT_EQ("Path: T:\\KEEP\\*.*", Text(IDC_PATH_LINE));
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), e2e::ListItems(files_));
  EXPECT_EQ((std::vector<std::string>{" KEEP", "---- X "}), e2e::ListItems(directories_));
  EXPECT_EQ("\\KEEP\\", Ini("dir"));

  // A typed name goes where the dialog is.
  ApplyPattern("REPORT.DOC");
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON); }));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 1"));
  EXPECT_EQ("T:\\KEEP\\\r\n", testsupport::ReadBytes(HomeFile("compfile.dir")));
}

TEST_F(AddFilesDialogTest, ADirectoryGoneWithAllItsParentsOpensAtTheRoot) {
  MakeFile("T:\\KEEP\\a.txt");
  WriteHomeIni("T:", "\\GONE\\DEEPER\\");
  OpenAddFiles();
  EXPECT_EQ("Path: T:\\*.*", Text(IDC_PATH_LINE));
  EXPECT_EQ((std::vector<std::string>{" KEEP "}), e2e::ListItems(directories_));
  EXPECT_EQ("\\", Ini("dir"));
}

TEST_F(AddFilesDialogTest, ATypedRelativeDirectoryIsTakenFromTheCurrentOne) {
  MakeFile("T:\\DOCS\\KEEP\\old.txt");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  ApplyPattern("keep\\notes.txt");
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\DOCS\\KEEP\\NOTES.TXT"));
  EXPECT_EQ("\\DOCS\\KEEP\\", Ini("dir"));
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON); }));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 1"));
  EXPECT_EQ("T:\\DOCS\\KEEP\\\r\n", testsupport::ReadBytes(HomeFile("compfile.dir")));
  EXPECT_EQ("TXT", Stored("NOTES").ext);

  ApplyPattern("..\\*.*");  // and up again
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\DOCS\\*.*"));
}

// "T:" + dir + "*.*" must stay within MAX_PATH - 1 characters: a remembered
// dir of 255 characters fits its field but cannot be listed.
TEST_F(AddFilesDialogTest, ARememberedDirectoryTooLongToListOpensAtItsParent) {
  const std::string parent = "\\" + std::string(120, 'A') + "\\";
  const std::string dir = parent + std::string(132, 'B') + "\\";  // 255 characters
  ASSERT_EQ(255u, dir.size());
  ASSERT_TRUE(e2e::MakeDirectories("T:" + parent.substr(0, parent.size() - 1)));
  ASSERT_TRUE(MakeLongDirectory("T:" + dir.substr(0, dir.size() - 1)));
  WriteHomeIni("T:", dir);
  OpenAddFiles();
  EXPECT_EQ("Path: T:" + parent + "*.*", Text(IDC_PATH_LINE));
  std::vector<std::string> items = e2e::ListItems(directories_);
  EXPECT_NE(items.end(),
            std::find(items.begin(), items.end(), "---- " + std::string(132, 'B') + " "))
      << "the way back down is listed";
  EXPECT_EQ(parent, Ini("dir"));
}

// ---- Typed names are kept whole or refused ----

TEST_F(AddFilesDialogTest, ALongTypedNameIsAddedWhole) {
  MakeFile("T:\\DOCS\\x.txt");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  const std::string name = "HOLIDAY-" + std::string(45, 'P');  // 53 characters
  ApplyPattern(name + ".TXT");                                 // 57 with the extension
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON); }));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 1"));
  EXPECT_EQ("TXT", Stored("HOLIDAY-").ext);
  const std::string tails = testsupport::ReadBytes(HomeFile("compfile.ext"));
  EXPECT_NE(std::string::npos, tails.find(name.substr(8))) << "the name's tail is stored whole";
}

TEST_F(AddFilesDialogTest, ANameTooLongToStoreIsRefusedWithAMessage) {
  MakeFile("T:\\DOCS\\x.txt");
  WriteHomeIni("T:", "\\DOCS\\");
  OpenAddFiles();
  EXPECT_EQ(2 + 255 + 255, SendDlgItemMessageA(dialog_, IDC_PATTERN_FIELD, EM_GETLIMITTEXT, 0, 0))
      << "typing stops at a drive, a directory and a name, each at its longest";
  for (const std::string& typed : {std::string(252, 'N') + ".TXT",  // 256 with the extension
                                   std::string(600, 'N')}) {        // past the field
    ApplyPattern(typed);
    HWND box = e2e::WaitForMessageBox();
    ASSERT_NE(nullptr, box) << typed.size();
    EXPECT_EQ("INF029 a name cannot be longer than 255 characters", e2e::MessageBoxText(box));
    EXPECT_EQ(mainWindow_, GetWindow(box, GW_OWNER));
    ASSERT_TRUE(e2e::DismissMessageBox(box));
    EXPECT_FALSE(e2e::IsControlEnabled(dialog_, IDC_ADD_BUTTON)) << typed.size();
    EXPECT_EQ("Path: T:\\DOCS\\*.*", Text(IDC_PATH_LINE)) << "nothing of it applied";
  }
  ApplyPattern(std::string(251, 'N') + ".TXT");  // 255 fits
  ASSERT_TRUE(WaitForText(IDC_PATH_LINE, "Path: T:\\DOCS\\" + std::string(251, 'N') + ".TXT"));
  e2e::ClickButton(dialog_, IDC_ADD_BUTTON);
  ASSERT_TRUE(WaitForText(IDC_ADDED_COUNTER, "Added: 1"));
  EXPECT_EQ(1u, e2e::ReadStoredRecords(home()).size());
}

}  // namespace
