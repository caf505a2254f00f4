// Drives install.exe's uninstalling under test, as a user would:
//
//   uninstall_driver hold FILE EXE [ARGS...]
//     opens FILE as a program that uses it would (no sharing for delete),
//     runs EXE ARGS with its standard error in a file, and prints each line
//     of it as "MESSAGE ..." and then "EXIT n" (install.exe's exit code).
//   uninstall_driver lock FILE EXE [ARGS...]
//     the same with FILE shared with no one, so that not even a copy can
//     read it.
//   uninstall_driver dialog EXE yes|no|look
//     starts install.exe without arguments and prints whether its Uninstall
//     button shows; for yes and no presses it, prints "QUESTION ...", gives
//     that answer, prints the resulting message as "MESSAGE ..."; then
//     cancels the dialog if it is still open and prints "EXIT n".
//   uninstall_driver ask EXE yes|no
//     the same for "install.exe /U", which asks without a dialog.
//
// Exit code 0 when every step could be taken; the checks are the caller's.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/window_helpers.h"

namespace {

class Child {
 public:
  ~Child() {
    if (info_.hThread) CloseHandle(info_.hThread);
    if (info_.hProcess) CloseHandle(info_.hProcess);
  }
  // Runs EXE with ARGS from EXE's folder; errorOutput, when given, becomes
  // its standard error.
  bool Start(const std::string& exe, const std::vector<std::string>& args, HANDLE errorOutput) {
    std::string command = "\"" + exe + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    std::string directory = exe.substr(0, exe.find_last_of('\\'));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (errorOutput) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = errorOutput;
      startup.hStdError = errorOutput;
    }
    return CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, errorOutput ? TRUE : FALSE, 0,
                          nullptr, directory.c_str(), &startup, &info_) != 0;
  }
  DWORD id() const { return info_.dwProcessId; }
  bool WaitForExit(DWORD ms, DWORD* code) const {
    return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(info_.hProcess, code);
  }
  void Kill() const { TerminateProcess(info_.hProcess, 99); }

 private:
  PROCESS_INFORMATION info_ = {};
};

// One line, so that a caller can match it with grep.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// A visible "Kestrova Setup" window of the process that is none of `seen`.
HWND WaitForNewSetupWindow(DWORD process, const std::vector<HWND>& seen) {
  return e2e::WaitForDialogOf(process, "Kestrova Setup", seen);
}

// A message box's text on one line.
std::string BoxText(HWND box) { return OneLine(e2e::MessageBoxText(box)); }

// Answers the question box, then confirms the message that follows a yes.
bool AnswerQuestion(const Child& child, std::vector<HWND>* seen, bool yes) {
  HWND question = WaitForNewSetupWindow(child.id(), *seen);
  if (!question) {
    std::printf("FAIL no question before uninstalling\n");
    return false;
  }
  seen->push_back(question);
  std::printf("QUESTION %s\n", BoxText(question).c_str());
  PostMessageA(GetDlgItem(question, yes ? IDYES : IDNO), BM_CLICK, 0, 0);
  if (!yes) return true;
  HWND message = WaitForNewSetupWindow(child.id(), *seen);
  if (!message) {
    std::printf("FAIL no message after uninstalling\n");
    return false;
  }
  seen->push_back(message);
  std::printf("MESSAGE %s\n", BoxText(message).c_str());
  PostMessageA(message, WM_COMMAND, IDOK, 0);
  return true;
}

int Finish(const Child& child, HWND dialog) {
  DWORD code = 0;
  if (!child.WaitForExit(5000, &code)) {
    if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    if (!child.WaitForExit(10000, &code)) {
      child.Kill();
      code = 99;
    }
  }
  std::printf("EXIT %lu\n", static_cast<unsigned long>(code));
  return 0;
}

int Dialog(const std::string& exe, const std::string& answer) {
  Child child;
  if (!child.Start(exe, {}, nullptr)) return 1;
  std::vector<HWND> seen;
  HWND dialog = WaitForNewSetupWindow(child.id(), seen);
  if (!dialog) {
    std::printf("FAIL no \"Kestrova Setup\" dialog\n");
    child.Kill();
    return 1;
  }
  seen.push_back(dialog);
  HWND button = GetDlgItem(dialog, 102);
  const bool visible = button && IsWindowVisible(button);
  std::printf("UNINSTALL-BUTTON %s\n", visible ? "visible" : "hidden");
  if (answer != "look" && visible) {
    PostMessageA(button, BM_CLICK, 0, 0);
    if (!AnswerQuestion(child, &seen, answer == "yes")) {
      child.Kill();
      return 1;
    }
  }
  return Finish(child, dialog);
}

int Ask(const std::string& exe, const std::string& answer) {
  Child child;
  if (!child.Start(exe, {"/U"}, nullptr)) return 1;
  std::vector<HWND> seen;
  if (!AnswerQuestion(child, &seen, answer == "yes")) {
    child.Kill();
    return 1;
  }
  return Finish(child, nullptr);
}

std::string OwnFolder() {
  char buffer[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path = buffer;
  return path.substr(0, path.find_last_of('\\'));
}

int Hold(const std::string& file, DWORD share, const std::string& exe,
         const std::vector<std::string>& args) {
  e2e::Handle held(
      CreateFileA(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!held.valid()) {
    std::printf("FAIL cannot open %s (%lu)\n", file.c_str(), GetLastError());
    return 1;
  }
  const std::string log = OwnFolder() + "\\child-stderr.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  DWORD code = 0;
  {
    e2e::Handle output(CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr));
    Child child;
    if (!output.valid() || !child.Start(exe, args, output.get())) {
      std::printf("FAIL cannot run %s (%lu)\n", exe.c_str(), GetLastError());
      return 1;
    }
    if (!child.WaitForExit(60000, &code)) {
      child.Kill();
      code = 99;
    }
  }
  std::FILE* in = std::fopen(log.c_str(), "r");
  char line[2048];
  while (in && std::fgets(line, sizeof line, in)) {
    std::string text = OneLine(line);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) std::printf("MESSAGE %s\n", text.c_str());
  }
  if (in) std::fclose(in);
  DeleteFileA(log.c_str());
  std::printf("EXIT %lu\n", static_cast<unsigned long>(code));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if ((command == "hold" || command == "lock") && argc >= 4) {
    return Hold(argv[2], command == "hold" ? FILE_SHARE_READ : 0, argv[3],
                std::vector<std::string>(argv + 4, argv + argc));
  }
  if (command == "dialog" && argc == 4) return Dialog(argv[2], argv[3]);
  if (command == "ask" && argc == 4) return Ask(argv[2], argv[3]);
  std::fprintf(
      stderr,
      "usage: uninstall_driver hold|lock FILE EXE [ARGS...] | dialog EXE yes|no|look | ask "
      "EXE yes|no\n");
  return 100;
}
