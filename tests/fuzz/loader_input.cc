// Runs one fuzz input against the real database on the OS layer: writes the
// chunks as files into a home directory, opens it, looks up, browses, adds,
// deletes and resequences, then closes and opens again and checks that the
// history reads the same and that a further open repairs nothing.
#include "tests/fuzz/loader_input.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "database/database.h"
#include "platform/os.h"
#include "shell/settings.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>

#include "platform/posix_drives.h"
#include "platform/posix_host.h"
#endif

namespace fuzzload {

const char* const kChunkFiles[kChunkCount] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                              "compfile.dir", "compfile.mis", "KESTR.INI",
                                              "KESTROVA.INI"};

namespace {

struct Place {
  std::string home;
  std::string windows;
  bool ready = false;
};

Place& FuzzPlace() {
  static Place place;
  if (!place.ready) {
    place.home = MakeHome("home");
#ifndef _WIN32
    os::MakeDirectory("C:\\WINDOWS");
    os::posix::SetWindowsDirectory("C:\\WINDOWS");
#endif
    char windows[os::kMaxPath] = {};
    os::WindowsDirectory(windows, sizeof windows);
    place.windows = windows;
    place.ready = true;
  }
  return place;
}

void IgnoreMessage(os::WindowHandle, int) {}

// Whether a file is one a run writes: the history's files and journals
// ("compfile.*"), the scratch files and the two INI files, in any case.
bool IsRunFile(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.compare(0, 9, "compfile.") == 0 || name == "misfile.tmp" || name == "drill.tmp" ||
         name == "kestr.ini" || name == "kestrova.ini";
}

// Removes what a run left in a folder a fuzzed homedir can reach: in the
// home everything, in the drive root and the Windows directory (real ones
// on Win32) the files a run writes. One listing of the host folder: a
// remove per name through the OS layer costs a case-blind lookup each,
// which was most of an input's time.
void Clean(const std::string& hostFolder, bool ownFolder) {
#ifndef _WIN32
  // Through the backend's host calls, which may keep the files in the process.
  os::posix_host::FolderReader folder;
  if (!folder.Open(hostFolder.c_str())) return;
  std::vector<std::string> doomed;
  while (const char* name = folder.Next()) {
    std::string path = hostFolder + "/" + name;
    struct stat info;
    if (os::posix_host::LinkStat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (ownFolder || IsRunFile(name)) doomed.push_back(path);
  }
  folder.Close();
  for (const std::string& path : doomed) os::posix_host::Unlink(path.c_str());
#else
  std::error_code error;
  std::filesystem::directory_iterator item(hostFolder, error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    std::error_code ignored;
    if (!item->is_regular_file(ignored)) continue;
    if (ownFolder || IsRunFile(item->path().filename().string()))
      std::filesystem::remove(item->path(), ignored);
  }
#endif
}

void WriteHostFile(const std::string& hostFolder, const char* name, const std::string& bytes) {
#ifdef _WIN32
  std::string path = hostFolder + "\\" + name;
#else
  std::string path = hostFolder + "/" + name;
#endif
#ifdef _WIN32
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
#else
  int fd = os::posix_host::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = os::posix_host::Write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  os::posix_host::Close(fd);
#endif
}

// Reads the script bytes in order; zeros once it runs out.
class Script {
 public:
  explicit Script(const std::string& bytes) : bytes_(bytes) {}
  bool Done() const { return at_ >= bytes_.size(); }
  uint8_t Next() { return Done() ? 0 : static_cast<uint8_t>(bytes_[at_++]); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// Letters as the dialogs send them, plus the characters the word sort treats
// specially (hyphen, apostrophe) and a few of the upper code page.
const char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-'~ $\xC9\xE9\x80";

std::string ScriptName(Script* script) {
  uint8_t shape = script->Next();
  size_t length = shape % 4 == 0 ? 9 + shape % 40 : shape % 12;
  if (shape == 255) length = 255;
  std::string name;
  for (size_t i = 0; i < length; ++i)
    name += kNameCharacters[script->Next() % (sizeof kNameCharacters - 1)];
  return name;
}

EntryBuffer Entry(const std::string& name) {
  EntryBuffer entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
  std::strcpy(entry.ext, "TXT");
  std::strcpy(entry.date, "01/02/03");
  return entry;
}

// The full names the lists show, in table order, browsing from the first slot.
bool BrowseAll(std::vector<std::string>* names, std::string* problem) {
  names->clear();
  int32_t count = GetEntryCount();
  if (count <= 0) return true;
  EntryBuffer entry = Entry("");
  char text[kDisplayTextSize + 16];
  std::memset(text, 0x55, sizeof text);
  int32_t result = SeekEntry(&entry, text);
  if (result == 0) {
    *problem = "SeekEntry reports an empty table that holds entries";
    return false;
  }
  for (;;) {
    if (std::memchr(text, '\0', kDisplayTextSize) == nullptr) {
      *problem = "a display text is not ended within its 256 bytes";
      return false;
    }
    names->push_back(text);
    if (static_cast<int32_t>(names->size()) > count) {
      *problem = "browsing shows more entries than the table holds";
      return false;
    }
    if (NextEntry(&entry, text) != 1) break;
  }
  if (entry.cursor != count - 1) {
    *problem = "browsing stopped before the last slot";
    return false;
  }
  // And back again to the first slot.
  int32_t steps = 0;
  while (PreviousEntry(&entry, text) == 1) ++steps;
  if (steps != count - 1 || entry.cursor != 0) {
    *problem = "browsing backwards does not reach the first slot";
    return false;
  }
  return true;
}

std::map<std::string, std::string> Snapshot(const std::string& home) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < kMis + 1; ++i)
    files[kChunkFiles[i]] = ReadRunFile(testsupport::PathIn(home, kChunkFiles[i]));
  return files;
}

std::string RunScript(Script* script, const std::string& home) {
  const char* const directories[] = {"C:\\HOME\\", "C:\\PICS\\", "D:\\DOCS\\LETTERS\\",
                                     ("C:\\A-VERY-LONG-DIRECTORY-NAME-THAT-GOES-ON-"
                                      "AND-ON\\AND-ON-AGAIN\\")};
  int steps = 0;
  while (!script->Done() && steps++ < 64) {
    uint8_t op = script->Next();
    std::string name = ScriptName(script);
    EntryBuffer entry = Entry(name);
    char text[kDisplayTextSize];
    switch (op % 8) {
      case 0: GetRecordIndex(&entry); break;
      case 1:
        ReadEntry(&entry);
        if (std::memchr(entry.name, '\0', sizeof entry.name) == nullptr)
          return "ReadEntry leaves the name unended";
        break;
      case 2: {
        if (SeekEntry(&entry, text) != 0) {
          for (int i = op % 5; i > 0; --i) NextEntry(&entry, text);
          for (int i = op % 3; i > 0; --i) PreviousEntry(&entry, text);
        }
        break;
      }
      case 3:
      case 7: {
        int32_t before = GetEntryCount();
        int32_t result = AddEntry(nullptr, &entry, directories[op % 4], op % 8 == 7 ? 1 : 0);
        if (result == 0 && GetEntryCount() != before + 1) return "an add did not count its entry";
        if (result == 0 && op % 8 == 3) {
          EntryBuffer probe = Entry(name);
          if (GetRecordIndex(&probe) != 0) return "an entry just added is not found: " + name;
        }
        if (op % 8 == 7) {  // close the batch
          EntryBuffer again = Entry(name);
          AddEntry(nullptr, &again, directories[0], 0);
        }
        break;
      }
      case 4: {
        int32_t before = GetEntryCount();
        if (DeleteEntry(nullptr, &entry) == 0 && GetEntryCount() != before - 1)
          return "a delete did not take its entry off the count";
        break;
      }
      case 5:
      case 6: {
        ResequenceDatabase(nullptr, home.c_str());
        CloseDatabase();
        int32_t reopened = OpenDatabase(home.c_str());
        if (reopened != 0) return "the database does not open after a resequencing";
        break;
      }
    }
  }
  return std::string();
}

}  // namespace

std::string MakeHome(const char* name) {
#ifndef _WIN32
  if (os::posix_host::InProcess()) {
    // As MakeTempHome does on the kernel: drive C: on a fresh folder.
    static int serial = 0;
    std::string root = "/kestrova-fuzz-" + std::to_string(serial++);
    if (os::posix_host::MakeDirectory(root.c_str(), 0700) != 0) return std::string();
    os::posix::MapDrive('C', root.c_str(), os::DriveType::kFixed);
    std::string home = std::string("C:\\") + name;
    if (!os::MakeDirectory(home.c_str())) return std::string();
    return home;
  }
#endif
  return testsupport::MakeTempHome(name);
}

std::string ReadRunFile(const std::string& windowsPath) {
#ifdef _WIN32
  return testsupport::ReadBytes(windowsPath);
#else
  std::string bytes;
  std::string host = testsupport::HostPath(windowsPath);
  int fd = host.empty() ? -1 : os::posix_host::Open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return bytes;
  char chunk[4096];
  ssize_t got;
  while ((got = os::posix_host::Read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<size_t>(got));
  os::posix_host::Close(fd);
  return bytes;
#endif
}

Input Split(const uint8_t* data, size_t size) {
  Input input;
  size_t at = 0;
  for (int i = 0; i < kChunkCount; ++i) {
    if (at + 2 > size) break;
    uint16_t length = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (length == kAbsentChunk) continue;
    size_t take = std::min<size_t>(length, size - at);
    input.present[i] = true;
    input.chunk[i].assign(reinterpret_cast<const char*>(data + at), take);
    at += take;
  }
  if (at < size) input.script.assign(reinterpret_cast<const char*>(data + at), size - at);
  return input;
}

std::string Join(const Input& input) {
  std::string bytes;
  for (int i = 0; i < kChunkCount; ++i) {
    uint16_t length =
        input.present[i] ? static_cast<uint16_t>(input.chunk[i].size()) : kAbsentChunk;
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>(length >> 8);
    if (input.present[i]) bytes += input.chunk[i];
  }
  return bytes + input.script;
}

namespace {

// The harness's own files go straight to the host folders, found once:
// what the program does with them is what is under test.
struct HostFolders {
  std::string home;
  std::string windows;
  std::string root;
};

void CleanRunFolders(const HostFolders& folders, bool viaSettings) {
  Clean(folders.home, true);
  if (viaSettings) {
    Clean(folders.root, false);
    Clean(folders.windows, false);
  }
}

std::string RunIn(const Place& place, const HostFolders& folders, const uint8_t* data,
                  size_t size, const Options& options) {
  const std::string& home = place.home;
  const std::string& hostHome = folders.home;
  const std::string& hostWindows = folders.windows;
  Input input = Split(data, size);
  for (int i = 0; i < kChunkCount; ++i) {
    if (!input.present[i]) continue;
    if (i == kLocatorIni && !options.viaSettings) continue;
    const std::string& folder = i == kLocatorIni ? hostWindows : hostHome;
    WriteHostFile(folder, kChunkFiles[i], input.chunk[i]);
  }

  std::string problem;
  int32_t opened;
  std::string openedHome = home;
  if (options.viaSettings) {
    AppSettings settings;
    std::memset(&settings, 0x55, sizeof settings);
    char readHome[os::kMaxPath + 16];
    char iniPath[os::kMaxPath + 16];
    std::memset(readHome, 0x55, sizeof readHome);
    std::memset(iniPath, 0x55, sizeof iniPath);
    opened = ReadSettings(&settings, readHome, iniPath);
    if (std::memchr(readHome, '\0', os::kMaxPath) == nullptr) problem = "home directory unended";
    if (std::memchr(iniPath, '\0', os::kMaxPath) == nullptr) problem = "ini path unended";
    const char* fields[] = {settings.drive, settings.dir,    settings.fname, settings.ext,
                            settings.right, settings.bottom, settings.xpos,  settings.ypos};
    const size_t sizes[] = {sizeof settings.drive, sizeof settings.dir,   sizeof settings.fname,
                            sizeof settings.ext,   sizeof settings.right, sizeof settings.bottom,
                            sizeof settings.xpos,  sizeof settings.ypos};
    for (int i = 0; i < 8; ++i)
      if (std::memchr(fields[i], '\0', sizes[i]) == nullptr) problem = "a settings field unended";
    if (!problem.empty()) {
      CloseDatabase();
      return problem;
    }
    openedHome = readHome;
  } else {
    opened = OpenDatabase(home.c_str());
  }
  if (opened != 0) {
    CloseDatabase();
    return std::string();
  }

  // Look every entry up and read it, as the Search dialog would.
  std::vector<std::string> names;
  if (!BrowseAll(&names, &problem)) {
    CloseDatabase();
    return problem;
  }
  for (const std::string& name : names) {
    EntryBuffer entry = Entry(name);
    GetRecordIndex(&entry);
    ReadEntry(&entry);
    if (std::memchr(entry.name, '\0', sizeof entry.name) == nullptr) {
      CloseDatabase();
      return "ReadEntry leaves the name unended";
    }
  }

  // One add of each kind, a delete and a resequencing.
  EntryBuffer shortEntry = Entry("FUZZADD");
  AddEntry(nullptr, &shortEntry, "C:\\HOME\\", 0);
  EntryBuffer longEntry = Entry("FUZZLONGERNAMEWITHTAIL");
  AddEntry(nullptr, &longEntry, "C:\\HOME\\", 0);
  if (!names.empty()) {
    EntryBuffer victim = Entry(names[names.size() / 2]);
    DeleteEntry(nullptr, &victim);
  }
  Script script(input.script);
  problem = RunScript(&script, openedHome);
  if (!problem.empty()) {
    CloseDatabase();
    return problem;
  }
  ResequenceDatabase(nullptr, openedHome.c_str());
  CloseDatabase();

  // What the user saw after the resequencing's reopen is what the files hold.
  if (OpenDatabase(openedHome.c_str()) != 0) return "the history no longer opens after its changes";
  std::vector<std::string> before;
  if (!BrowseAll(&before, &problem)) {
    CloseDatabase();
    return problem;
  }
  CloseDatabase();
  std::map<std::string, std::string> first = Snapshot(openedHome);
  if (OpenDatabase(openedHome.c_str()) != 0) return "a second open fails where the first worked";
  std::vector<std::string> after;
  if (!BrowseAll(&after, &problem)) {
    CloseDatabase();
    return problem;
  }
  CloseDatabase();
  if (Snapshot(openedHome) != first) return "a second open repairs again";
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  if (before != after) return "the entries differ between two opens";
  return std::string();
}

}  // namespace

std::string Run(const uint8_t* data, size_t size, const Options& options) {
  Place given;
  if (!options.home.empty()) {
    given.home = options.home;
    given.windows = options.windows;
    given.ready = true;
  }
  const Place& place = options.home.empty() ? FuzzPlace() : given;
  os::SetMessageSink(IgnoreMessage);
  CloseDatabase();
  HostFolders folders;
  folders.home = testsupport::HostPath(place.home);
  folders.windows = testsupport::HostPath(place.windows);
  folders.root = testsupport::HostPath("C:\\");
  CleanRunFolders(folders, options.viaSettings);
  std::string problem = RunIn(place, folders, data, size, options);
  // Nothing of the input outlives it: what it allocated is freed before it
  // ends, so that libFuzzer's leak check has no reason to run it again.
  CloseDatabase();
  CleanRunFolders(folders, options.viaSettings);
  return problem;
}

}  // namespace fuzzload
