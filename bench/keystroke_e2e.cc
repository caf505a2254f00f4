// The whole keystroke in the real Search dialog at 1,000,000 entries: the
// time from WM_SETTEXT on the name field until the list is refilled (the
// message returns after the change notification's work), and until it is
// also painted. Also the Search button, a scroll that grows the list, and
// keystrokes that change a wildcard pattern (bench/find_bench.sh prints
// plocate's time on the same names beside them), and the first pattern
// keystroke of several openings of the dialog.
// Drives kestrova.exe from a second Win32 program under Wine, like the
// end-to-end tests (run it with tests/e2e/run_e2e.sh); prints its figures.
// Every entry is recorded in a folder of C: that is not there, so the Mole's
// verification has a record to rewrite for each and is busy through the
// first series; that the Mole thread still runs after each series of that
// half is checked (it is the program's one thread below normal priority),
// and the benchmark fails when it does not.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/dialog_fixtures.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int kEntries = 1000000;
constexpr int kKeystrokes = 300;

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

struct Figures {
  std::vector<double> samples;
  void Add(double ms) { samples.push_back(ms); }
  void Print(const char* what) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
    std::printf("%-44s n=%4zu  median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n", what, samples.size(),
                at(0.5), at(0.9), samples.back());
  }
};

// The folder of C: entry `index` was recorded in; none of them is there.
std::string GoneFolderOf(int index) {
  char folder[32];
  std::snprintf(folder, sizeof folder, "C:\\GONE\\D%04d\\", index / 1000);
  return folder;
}

// Whether the Mole thread runs, said after `series`; false when it does not.
bool MoleStillRuns(const e2e::Program& program, const char* series) {
  const int running = program.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL);
  std::printf("Mole threads running after %s: %d\n", series, running);
  if (running == 1) return true;
  std::fprintf(stderr, "the Mole is not running after %s: its figures are not with the Mole\n",
               series);
  return false;
}

// A name that the history holds, spread over the whole name order.
std::string NameAt(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "K%07d", index);
  return name;
}

template <typename Action>
double Time(Action action) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  action();
  QueryPerformanceCounter(&end);
  return Milliseconds(start, end);
}

void MeasureKeystrokes(HWND dialog, const char* label) {
  HWND field = GetDlgItem(dialog, IDC_NAME_FIELD);
  HWND list = GetDlgItem(dialog, IDC_ENTRY_LIST);
  Figures refilled, painted, searched, grown;
  unsigned seed = 12345;
  for (int i = 0; i < kKeystrokes; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string text = NameAt(static_cast<int>((seed >> 8) % kEntries));
    // Typing one character more each time, as a user would, also changes the text.
    text.resize(1 + i % 8);
    refilled.Add(
        Time([&] { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }));
    painted.Add(Time([&] { UpdateWindow(list); }) + refilled.samples.back());
    if (i % 10 == 0) {
      searched.Add(Time([&] {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_DEFAULT_BUTTON, BN_CLICKED), 0);
      }));
      // The Search leaves the top index at 6: one line up to 5, then the
      // line up that inserts earlier entries first.
      SendMessageA(list, WM_VSCROLL, SB_LINEUP, 0);
      LRESULT before = SendMessageA(list, LB_GETCOUNT, 0, 0);
      double ms = Time([&] { SendMessageA(list, WM_VSCROLL, SB_LINEUP, 0); });
      if (SendMessageA(list, LB_GETCOUNT, 0, 0) > before) grown.Add(ms);
    }
  }
  std::printf("%s\n", label);
  refilled.Print("keystroke: WM_SETTEXT until refilled");
  painted.Print("keystroke: until refilled and painted");
  searched.Print("Search button (exact test and refill)");
  grown.Print("scroll up that inserts 6 entries");
}

// Keystrokes that change a pattern: the first takes the dialog's copy of
// every name, the others match all of them. Patterns that match nothing
// examine the whole table and fill an empty list.
void MeasurePatternKeystrokes(HWND dialog) {
  HWND field = GetDlgItem(dialog, IDC_NAME_FIELD);
  Figures none, some, searched;
  double first =
      Time([&] { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("*ZQX*")); });
  const char* const nothing[] = {"*ZQX", "*ZQX*.JPG", "*Z?X*", "K?ZZ*", "*ZQ*", "ZQX*"};
  const char* const matching[] = {"*00001*", "K00000??.JPG", "*.JPG", "*99999?"};
  for (int i = 0; i < 60; ++i) {
    const char* text = nothing[i % 6];
    none.Add(Time([&] { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }));
    text = matching[i % 4];
    some.Add(Time([&] { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }));
    if (i % 6 == 0) {
      searched.Add(Time([&] {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_DEFAULT_BUTTON, BN_CLICKED), 0);
      }));
    }
  }
  std::printf("first pattern keystroke (copies every name)    %6.2f ms\n", first);
  none.Print("pattern keystroke, nothing matches");
  some.Print("pattern keystroke, some or many match");
  searched.Print("Search button with a pattern");
  SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
}

// The first pattern keystroke of each of several openings of the dialog:
// each takes the dialog's copy of every name. Patterns of the shapes people
// type, some matching many entries, some none.
bool MeasureFirstPatternKeystrokes(HWND mainWindow) {
  const char* const firsts[] = {"*ZQX*", "*.JPG", "K00012*", "*99?", "*0000*.JPG", "Z*", "*5*"};
  Figures first;
  for (const char* text : firsts) {
    e2e::PostCommand(mainWindow, IDM_SEARCH);
    HWND dialog = e2e::WaitForDialog("Search For a Match", 60000);
    if (!dialog) return false;
    HWND field = GetDlgItem(dialog, IDC_NAME_FIELD);
    first.Add(Time([&] { SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }));
    e2e::ClickButton(dialog, IDC_EXIT_BUTTON);
    e2e::WaitForWindowGone(dialog);
  }
  first.Print("first pattern keystroke of an opening");
  return true;
}

}  // namespace

int main() {
  const std::string home = e2e::RunFolder() + "\\homes\\keystroke-bench";
  e2e::RemoveTree(home);
  if (!e2e::MakeDirectories(home) || !e2e::WriteLocator(home)) return 1;
  std::vector<e2e::HistoryEntry> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i)
    entries.push_back(e2e::HistoryEntry{NameAt(i), "JPG", "12/20/26", GoneFolderOf(i)});
  if (!e2e::WriteHistory(home, entries)) return 1;
  entries.clear();

  e2e::Program program;
  LARGE_INTEGER start, shown;
  QueryPerformanceCounter(&start);
  if (!program.Start()) return 1;
  HWND mainWindow = program.WaitForMainWindow(300000);
  QueryPerformanceCounter(&shown);
  if (!mainWindow) return 1;
  std::printf("%d entries: main window after %.0f ms (load and sort)\n", kEntries,
              Milliseconds(start, shown));

  e2e::PostCommand(mainWindow, IDM_SEARCH);
  HWND dialog = e2e::WaitForDialog("Search For a Match", 60000);
  if (!dialog) return 1;
  if (!MoleStillRuns(program, "the Search dialog's opening")) return 1;
  MeasureKeystrokes(dialog, "with the Mole running");
  if (!MoleStillRuns(program, "the keystrokes")) return 1;
  MeasurePatternKeystrokes(dialog);
  if (!MoleStillRuns(program, "the pattern keystrokes")) return 1;
  e2e::ClickButton(dialog, IDC_EXIT_BUTTON);
  e2e::WaitForWindowGone(dialog);
  if (!MeasureFirstPatternKeystrokes(mainWindow)) return 1;
  if (!MoleStillRuns(program, "the first pattern keystrokes")) return 1;

  // Again with the Mole stopped (Kill Mole), so nothing contends for the lock.
  e2e::PostCommand(mainWindow, IDM_MOLE);
  if (HWND mole = e2e::WaitForDialog("Mole Background Task")) {
    SendMessageA(mole, WM_COMMAND, MAKEWPARAM(IDC_KILL_MOLE_BUTTON, BN_CLICKED), 0);
    e2e::ClickButton(mole, IDC_EXIT_BUTTON);
    e2e::WaitForWindowGone(mole);
  }
  if (!e2e::WaitUntil([&] { return program.ThreadsAtPriority(THREAD_PRIORITY_BELOW_NORMAL) == 0; },
                      60000)) {
    std::fprintf(stderr, "the Mole did not stop\n");
    return 1;
  }
  e2e::PostCommand(mainWindow, IDM_SEARCH);
  dialog = e2e::WaitForDialog("Search For a Match", 60000);
  if (!dialog) return 1;
  MeasureKeystrokes(dialog, "with the Mole stopped");
  MeasurePatternKeystrokes(dialog);
  e2e::ClickButton(dialog, IDC_EXIT_BUTTON);
  e2e::WaitForWindowGone(dialog);
  if (!MeasureFirstPatternKeystrokes(mainWindow)) return 1;
  program.End();
  e2e::RemoveLocator();
  return 0;
}
