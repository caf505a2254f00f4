// kfind beside a running kestrova.exe: while the program has the history
// open (and its Mole works), kfind in a process of its own finds the home
// through the locator file, reads every query, changes no byte, and the
// program goes on working with its files.
//
// Started with --run-kfind OUTPUT ARGS..., this executable is kfind itself
// (the same code as kfind.exe) writing its standard output to OUTPUT. Its
// own main() chooses, so that kfind runs once every static object of the
// program is constructed and ends by returning, as kfind.exe does; the
// linker then leaves GoogleTest's main out.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kfind/kfind.h"
#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr char kRunKfindSwitch[] = "--run-kfind";

class FileSink : public kfind::TextSink {
 public:
  explicit FileSink(FILE* file) : file_(file) {}
  bool Write(const char* text, size_t length) override {
    return std::fwrite(text, 1, length, file_) == length;
  }
  bool Flush() override { return std::fflush(file_) == 0; }

 private:
  FILE* file_;
};

// kfind writing its standard output to `outputPath`; its exit status.
int RunAsKfind(const char* outputPath, int argc, char** argv) {
  FILE* out = std::fopen(outputPath, "wb");
  if (!out) return 99;
  std::vector<const char*> args = {"kfind"};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  FileSink sink(out);
  FileSink err(stderr);
  int status = kfind::Run(static_cast<int>(args.size()), args.data(), &sink, &err);
  std::fclose(out);
  return status;
}

struct KfindResult {
  DWORD status = 0xDEADBEEF;
  std::string out;
};

// Runs kfind in a process of its own and waits for it.
KfindResult RunKfind(const std::string& args) {
  KfindResult result;
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return result;
  const std::string output = e2e::RunFolder() + "\\kfind-output.txt";
  DeleteFileA(output.c_str());
  std::string commandLine =
      "\"" + std::string(self) + "\" " + kRunKfindSwitch + " \"" + output + "\" " + args;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return result;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &result.status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.out = testsupport::ReadBytes(output);
  return result;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class KfindBesideProgramTest : public e2e::KestrovaTest {};

TEST_F(KfindBesideProgramTest, ReadsEveryQueryWhileTheProgramHasTheHistoryOpen) {
  // Files that exist, so that the Mole leaves their locations alone.
  ASSERT_TRUE(e2e::MakeDirectories("C:\\PICS"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\2019 HOLIDAY BEACH.JPG", "picture"));
  ASSERT_TRUE(testsupport::WriteBytes("C:\\PICS\\DSC_0001.NEF", "raw"));
  std::vector<e2e::HistoryEntry> entries = e2e::NumberedEntries("N", 5);
  entries.push_back(e2e::HistoryEntry{"2019 HOLIDAY BEACH", "JPG", "12/20/26", "C:\\PICS\\", 7});
  entries.push_back(e2e::HistoryEntry{"DSC_0001", "NEF", "12/19/26", "C:\\PICS\\", 3});
  ASSERT_TRUE(e2e::WriteHistory(home(), entries));
  ASSERT_NE(nullptr, StartProgram());
  e2e::PostCommand(mainWindow_, IDM_SEARCH);
  HWND dialog = e2e::WaitForDialog("Search For a Match");
  ASSERT_NE(nullptr, dialog);

  const char* const names[] = {"compfile.dat", "compfile.idx", "compfile.ext", "compfile.dir",
                               "compfile.mis"};
  std::vector<std::string> before;
  for (const char* name : names) before.push_back(testsupport::ReadBytes(HomeFile(name)));

  // No --home: the locator file in the Windows directory names the home.
  KfindResult exact = RunKfind("dsc_0001.nef");
  EXPECT_EQ(0u, exact.status);
  EXPECT_EQ(Lines({"C:\\PICS\\DSC_0001.NEF"}), exact.out);

  KfindResult pattern = RunKfind("*HOLIDAY*");
  EXPECT_EQ(0u, pattern.status);
  EXPECT_EQ(Lines({"C:\\PICS\\2019 HOLIDAY BEACH.JPG"}), pattern.out);

  KfindResult all = RunKfind("--home \"" + home() + "\" --all");
  EXPECT_EQ(0u, all.status);
  EXPECT_EQ(Lines({"C:\\PICS\\2019 HOLIDAY BEACH.JPG", "C:\\PICS\\DSC_0001.NEF", "N00.TXT",
                   "N01.TXT", "N02.TXT", "N03.TXT", "N04.TXT"}),
            all.out);

  KfindResult csv = RunKfind("--csv --prefix DSC");
  EXPECT_EQ(0u, csv.status);
  EXPECT_EQ(
      "name,extension,directory,date recorded,size,creation date,location,volume label\r\n"
      // as the fixture stores it; its history has no drives file
      "DSC_0001,NEF,C:\\PICS\\,12/19/26,3,2026-12-20,fixed disk,\r\n",
      csv.out);

  KfindResult none = RunKfind("NOSUCHNAME");
  EXPECT_EQ(1u, none.status);
  EXPECT_EQ("", none.out);

  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i], testsupport::ReadBytes(HomeFile(names[i]))) << names[i] << " changed";
  }

  // The program still has its history: the dialog finds a name typed now.
  e2e::SetControlText(dialog, IDC_NAME_FIELD, "*.NEF");
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  EXPECT_TRUE(e2e::WaitUntil([&] {
    std::vector<std::string> items = e2e::ListItems(list);
    return items.size() == 1 && items[0] == "DSC_0001";
  }));
  e2e::ClickButton(dialog, IDC_EXIT_BUTTON);
  ASSERT_TRUE(e2e::WaitForWindowGone(dialog));
  EXPECT_EQ(0u, ExitProgram());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == kRunKfindSwitch)
    return RunAsKfind(argv[2], argc - 3, argv + 3);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
