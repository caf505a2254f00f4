// The Mole tests' fixture (see mole_fixture.h).
#include "tests/mole/mole_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/fault.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <cstdlib>

#include "platform/posix_drives.h"
#endif

namespace moletest {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
std::string MakeHostFolder() {
  // mkdtemp writes the final name into this array, so it must be writable and not a string
  // literal. TearDown deletes only folders whose path starts with "/tmp/kestrova-", so the two
  // must be changed together.
  char pattern[] = "/tmp/kestrova-mole-XXXXXX";
  const char* folder = mkdtemp(pattern);
  return folder ? folder : "";
}
#endif

}  // namespace

void MoleTest::SetUp() {
  StopMole();
  CloseDatabase();
  os::fault::Reset();
  SetMoleCheckpointObserver(nullptr);
#ifdef _WIN32
  home_ = testsupport::MakeTempHome("home");
  ASSERT_EQ(os::DriveTypeOf("D:\\"), os::DriveType::kFixed)
      << "run mole_tests through run_wine_mole.sh: it maps d: and e:";
  ASSERT_NE(os::DriveTypeOf("E:\\"), os::DriveType::kFixed);
  ASSERT_EQ(os::DriveTypeOf("M:\\"), os::DriveType::kNoRootDir);
  // A crash test's child works on its parent's drive, as the parent left it.
  std::error_code error;
  if (testsupport::GetVariable("KESTROVA_MOVE_LOG_HOME").empty()) {
    for (const fs::directory_entry& entry : fs::directory_iterator("D:\\", error))
      fs::remove_all(entry.path(), error);
  }
#else
  os::posix::ClearDriveMap();
  home_ = testsupport::MakeTempHome("home");
  std::string fixedHost = MakeHostFolder();
  std::string otherHost = MakeHostFolder();
  ASSERT_FALSE(fixedHost.empty() || otherHost.empty());
  os::posix::MapDrive('D', fixedHost.c_str(), os::DriveType::kFixed);
  os::posix::MapDrive('E', otherHost.c_str(), os::DriveType::kCdrom);
#endif
  ASSERT_FALSE(home_.empty());
}

// The thread must have ended before the database is closed and the folders are deleted under it.
void MoleTest::TearDown() {
  StopMole();
  SetMoleCheckpointObserver(nullptr);
  CloseDatabase();
  os::fault::Reset();
#ifndef _WIN32
  std::error_code error;
  for (const char* drive : {"C:\\", "D:\\", "E:\\"}) {
    // HostPath needs the drive map, which is why the map is cleared only after this loop.
    std::string host = testsupport::HostPath(drive);
    // rfind with position 0 tests for a prefix. It keeps remove_all away from a drive mapped to
    // any other place.
    if (!host.empty() && host.rfind("/tmp/kestrova-", 0) == 0) fs::remove_all(host, error);
  }
  os::posix::ClearDriveMap();
#endif
}

// What is added to history_ after this call does not reach the files. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void MoleTest::OpenHistory() {
  ASSERT_TRUE(history_.WriteTo(home_));
  ASSERT_EQ(OpenDatabase(home_.c_str()), 0);
}

bool MoleTest::WaitForState(uint32_t state, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (GetMoleState() != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits for the Mole to end by itself before calling StopMole, since an earlier call would ask it
// to break off. 999 marks a run that did not start or gave no code, and so cannot pass for the 0
// of a whole scan.
uint32_t MoleTest::RunMoleToEnd() {
  if (!StartMole(home_.c_str())) {
    ADD_FAILURE() << "StartMole failed";
    return 999;
  }
  EXPECT_TRUE(WaitForState(0)) << "the Mole did not end";
  StopMole();
  uint32_t code = 999;
  EXPECT_TRUE(GetMoleExitCode(&code));
  return code;
}

void MoleTest::MakeFolder(const std::string& path) {
  std::error_code error;
  fs::create_directories(testsupport::HostPath(path), error);
  ASSERT_FALSE(error) << path;
}

void MoleTest::MakeFile(const std::string& path, const std::string& content) {
  std::string host = testsupport::HostPath(path);
  ASSERT_FALSE(host.empty()) << path;
  std::error_code error;
  fs::create_directories(fs::path(host).parent_path(), error);
  ASSERT_TRUE(testsupport::WriteBytes(path, content)) << path;
}

// Reads the file anew on each call, so it shows what has been written out, not what the database
// holds in memory. A record that is not there in full gives "".
std::string MoleTest::RecordBytes(int32_t index) const {
  std::string data = File("compfile.dat");
  size_t at = static_cast<size_t>(index) * kHistoryRecordSize;
  if (at + kHistoryRecordSize > data.size()) return std::string();
  return data.substr(at, kHistoryRecordSize);
}

// A missing record comes back zeroed and then looks like one without a directory.
HistoryRecord MoleTest::RecordAt(int32_t index) const {
  HistoryRecord record{};
  std::string bytes = RecordBytes(index);
  if (bytes.size() == kHistoryRecordSize)
    DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(bytes.data()), &record);
  return record;
}

// The lines as the database loads them: CR dropped, 0x1A ends the text,
// a line of more than 259 characters continues as the next one.
std::vector<std::string> MoleTest::DirectoryLines() const {
  std::vector<std::string> lines;
  std::string text = File("compfile.dir");
  std::string line;
  // True once a character has been read since the last line was stored. Text without a final line
  // end still gives its last line, while text ending in one gives no empty line more.
  bool pending = false;
  for (char c : text) {
    if (c == '\x1a') break;
    pending = true;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
      continue;
    }
    line += c;
    // A line of exactly 259 characters followed by a line end gives two entries, the full one and
    // an empty one. The empty one counts in DirectoryOf's offsets.
    if (line.size() == 259) {
      lines.push_back(line);
      line.clear();
      pending = false;
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}

std::string MoleTest::DirectoryOf(int32_t storedOffset) const {
  // Tested before decoding, because a decoded 0 is the place of the first line.
  if (storedOffset == 0) return std::string();
  int32_t wanted = DecodeOffset(storedOffset);
  int32_t offset = 0;
  for (const std::string& line : DirectoryLines()) {
    if (offset == wanted) return line;
    // Each string takes its length and a NUL: after "d:\A\" (5 characters) the next starts at 6.
    // An offset inside a string matches nothing and gives the text below, which no real directory
    // equals.
    offset += static_cast<int32_t>(line.size()) + 1;
  }
  return "<no string at offset " + std::to_string(wanted) + ">";
}

// Needs an open database. The zeroed buffer and the copy of one character less than its size keep
// the name terminated; 255 means that no record was found.
uint8_t MoleTest::ClassOf(const std::string& fullName) {
  EntryBuffer entry{};
  std::strncpy(entry.name, fullName.c_str(), sizeof entry.name - 1);
  if (GetRecordIndex(&entry) != 0) return 255;
  return entry.locationClass;
}

std::vector<std::string> MoleTest::DrillLines() const {
  std::vector<std::string> lines;
  std::string text = File("drill.tmp");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // A last line without CR LF is marked so that it fails a comparison: "d:\A" alone comes back
      // as "d:\A<no line end>".
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string MoleTest::File(const char* name) const {
  return testsupport::ReadBytes(testsupport::PathIn(home_, name));
}

}  // namespace moletest
