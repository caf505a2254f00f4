// Bad settings: INI files with huge values, missing sections and binary
// junk, home directories at and past the path limit, a locator naming a
// directory that does not exist. ReadSettings must give the open's result,
// keep every field within its size and write nothing where it should not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/database.h"
#include "platform/os.h"
#include "shell/settings.h"
#include "tests/mole/mole_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace reliability {
namespace {

struct Guarded {
  AppSettings settings;
  char guard[64];
};

class BadSettingsTest : public moletest::MoleTest {
 protected:
  void SetUp() override {
    MoleTest::SetUp();
#ifndef _WIN32
    ASSERT_TRUE(os::MakeDirectory("C:\\WINDOWS"));
    os::posix::SetWindowsDirectory("C:\\WINDOWS");
#endif
    char windows[os::kMaxPath] = {};
    ASSERT_GT(os::WindowsDirectory(windows, sizeof windows), 0u);
    std::string base = windows;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    locator_ = base + "\\KESTROVA.INI";
    saved_ = testsupport::ReadBytes(locator_);
    hadLocator_ = testsupport::Exists(locator_);
  }
  void TearDown() override {
    CloseDatabase();
    if (hadLocator_) {
      testsupport::WriteBytes(locator_, saved_);
    } else {
      os::RemoveFile(locator_.c_str());
    }
    MoleTest::TearDown();
  }

  // Runs ReadSettings with guard bytes after every buffer it fills.
  int32_t Read(std::string* home) {
    Guarded block;
    std::memset(&block, 0x5A, sizeof block);
    char homeBuffer[os::kMaxPath + 64];
    char iniBuffer[os::kMaxPath + 64];
    std::memset(homeBuffer, 0x5A, sizeof homeBuffer);
    std::memset(iniBuffer, 0x5A, sizeof iniBuffer);
    int32_t result = ReadSettings(&block.settings, homeBuffer, iniBuffer);
    for (char c : block.guard) EXPECT_EQ(c, 0x5A) << "the settings block overran";
    for (int i = os::kMaxPath; i < os::kMaxPath + 64; ++i) {
      EXPECT_EQ(homeBuffer[i], 0x5A) << "the home buffer overran";
      EXPECT_EQ(iniBuffer[i], 0x5A) << "the ini path overran";
    }
    EXPECT_NE(std::memchr(homeBuffer, 0, os::kMaxPath), nullptr);
    EXPECT_NE(std::memchr(iniBuffer, 0, os::kMaxPath), nullptr);
    const AppSettings& s = block.settings;
    const std::pair<const char*, size_t> fields[] = {
        {s.drive, sizeof s.drive}, {s.dir, sizeof s.dir},     {s.fname, sizeof s.fname},
        {s.ext, sizeof s.ext},     {s.right, sizeof s.right}, {s.bottom, sizeof s.bottom},
        {s.xpos, sizeof s.xpos},   {s.ypos, sizeof s.ypos}};
    for (const auto& field : fields)
      EXPECT_NE(std::memchr(field.first, 0, field.second), nullptr) << "a field is not ended";
    *home = homeBuffer;
    return result;
  }

  std::string locator_;
  std::string saved_;
  bool hadLocator_ = false;
};

TEST_F(BadSettingsTest, DamagedIniFilesGiveClearResults) {
  const std::string huge(70000, '9');
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  struct Case {
    const char* what;
    std::string locator;  // written after "[Kestrova]\r\nhomedir=<home>\r\n" when `named`
    bool named;
    std::string homeIni;
    int32_t result;
  };
  const Case cases[] = {
      {"huge geometry values", "", true,
       "[Kestrova]\r\nright=" + huge + "\r\nbottom=-" + huge + "\r\nxpos=" + huge +
           "\r\nypos=" + huge + "\r\ndrive=" + huge + "\r\ndir=" + huge + "\r\n",
       0},
      {"home file of binary junk", "", true, junk, 0},
      {"home file without its section", "", true, "[Other]\r\nright=100\r\n", 0},
      {"home file with a section line of 60000 bytes", "", true,
       "[" + huge.substr(0, 60000) + "]\r\nright=1\r\n", 0},
      {"locator of binary junk", junk, false, "", 5},
      {"locator without its section", "[Other]\r\nhomedir=C:\\\r\n", false, "", 5},
      {"locator with a huge homedir", "[Kestrova]\r\nhomedir=C:\\" + huge + "\r\n", false, "", 5},
      {"locator naming a folder that does not exist",
       "[Kestrova]\r\nhomedir=C:\\NO\\SUCH\\FOLDER\r\n", false, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabase();
    std::string locator =
        c.named ? "[Kestrova]\r\nhomedir=" + home_ + "\r\n" + c.locator : c.locator;
    ASSERT_TRUE(testsupport::WriteBytes(locator_, locator));
    if (!c.homeIni.empty()) {
      ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home_, "KESTR.INI"), c.homeIni));
    }
    std::string home;
    EXPECT_EQ(Read(&home), c.result);
    if (c.named) {
      EXPECT_EQ(home, home_);
    }
    EXPECT_FALSE(testsupport::Exists("C:\\NO\\SUCH\\FOLDER\\compfile.dat"));
    EXPECT_FALSE(testsupport::Exists("C:\\NO"));
  }
}

// A home path whose file names reach 259 characters opens; one character
// more (and a home of 259 or 260 characters) cannot hold the files and must
// not leave files with cut names behind.
TEST_F(BadSettingsTest, HomePathsAtThePathLimit) {
  const std::string fileName = "\\compfile.dat";
  const size_t longest = os::kMaxPath - 1 - fileName.size();  // 246
  struct Case {
    size_t length;
    int32_t result;
  };
  const Case cases[] = {{longest, 0}, {longest + 1, 5}, {259, 5}, {260, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("home of " + std::to_string(c.length) + " characters");
    CloseDatabase();
    // Folders of at most 200 characters each make up the path.
    std::string home = home_;
    std::string parent;
    while (home.size() < c.length) {
      size_t room = c.length - home.size() - 1;
      size_t part = room > 200 ? 200 : room;
      if (part == 0) {
        home += "\\";  // cannot happen for these lengths
        break;
      }
      home += "\\" + std::string(part, 'H');
      if (home.size() < c.length || c.length <= 259) {
        parent = home;
        os::MakeDirectory(home.c_str());
      }
    }
    ASSERT_EQ(home.size(), c.length);
    ASSERT_TRUE(testsupport::WriteBytes(locator_, "[Kestrova]\r\nhomedir=" + home + "\r\n"));
    std::string read;
    int32_t result = Read(&read);
    EXPECT_EQ(result, c.result);
    if (c.length < static_cast<size_t>(os::kMaxPath)) {
      EXPECT_EQ(read, home);
    }
    if (result == 0) {
      EXPECT_TRUE(testsupport::Exists(home + fileName));
    } else {
      // Nothing with a cut name in the folder that would have held the files.
      for (size_t cut = 2; cut < fileName.size(); ++cut)
        EXPECT_FALSE(testsupport::Exists(home + fileName.substr(0, cut))) << cut;
    }
  }
}

}  // namespace
}  // namespace reliability
