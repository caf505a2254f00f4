// ReadSettings, WriteWindowGeometry and WriteSettingKey against real INI
// files: the locator file in the Windows directory, the home file, and the
// database open that ends every read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/database.h"
#include "platform/os.h"
#include "shell/settings.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "platform/posix_drives.h"
#endif

namespace {

// Runs the settings code against real files: a locator file in the Windows directory names the
// home, the home's KESTR.INI supplies the fields, and the read ends by opening the database there.
// The fixture makes a fresh home and fills the output buffers with garbage; a test then writes the
// locator, and the home file if it needs one, before calling Read. Fields copies the text out of
// AppSettings for comparison. It is filled by position, so its member order must match FieldsOf
// and the expected values.
struct Fields {
  std::string drive, dir, fname, ext, right, bottom, xpos, ypos;
};

// What a read gives for keys the home file lacks. The geometry default is the text 0, not an empty
// string.
const Fields kDefaults{"C:", "\\kestr\\", "*", ".*", "0", "0", "0", "0"};

Fields FieldsOf(const AppSettings& s) {
  return Fields{s.drive, s.dir, s.fname, s.ext, s.right, s.bottom, s.xpos, s.ypos};
}

void ExpectFields(const Fields& expected, const AppSettings& actual) {
  Fields got = FieldsOf(actual);
  EXPECT_EQ(expected.drive, got.drive);
  EXPECT_EQ(expected.dir, got.dir);
  EXPECT_EQ(expected.fname, got.fname);
  EXPECT_EQ(expected.ext, got.ext);
  EXPECT_EQ(expected.right, got.right);
  EXPECT_EQ(expected.bottom, got.bottom);
  EXPECT_EQ(expected.xpos, got.xpos);
  EXPECT_EQ(expected.ypos, got.ypos);
}

std::string WindowsDirectoryPath() {
  char directory[os::kMaxPath] = {};
  uint32_t length = os::WindowsDirectory(directory, sizeof directory);
  return std::string(directory, length);
}

class SettingsTest : public ::testing::Test {
 protected:
  // The order matters off Windows: MakeTempHome maps drive C: to a new folder, so C:\WIN can be
  // created only after it, and the locator path is worked out from the directory set last.
  void SetUp() override {
    home_ = testsupport::MakeTempHome("home");
    ASSERT_FALSE(home_.empty());
#ifndef _WIN32
    // The Windows directory lives on the fresh drive C: of this test.
    ASSERT_TRUE(os::MakeDirectory("C:\\WIN"));
    os::posix::SetWindowsDirectory("C:\\WIN");
#endif
    UseWindowsDirectory(WindowsDirectoryPath());
    // Garbage in every field shows any field that a read leaves unfilled.
    std::memset(&settings_, '#', sizeof settings_);
    std::memset(home_buffer_, '#', sizeof home_buffer_);
    std::memset(ini_buffer_, '#', sizeof ini_buffer_);
  }

  // ReadSettings leaves the database open, so it is closed here. The locator may lie in the real
  // Windows directory, outside the temporary home, and would redirect later reads if it stayed.
  void TearDown() override {
    CloseDatabase();
    os::RemoveFile(locator_path_.c_str());
#ifndef _WIN32
    os::posix::SetWindowsDirectory("C:\\WINDOWS");
#endif
  }

  void UseWindowsDirectory(const std::string& directory) {
    if (!locator_path_.empty()) os::RemoveFile(locator_path_.c_str());
    std::string base = directory;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    locator_path_ = base + "\\KESTROVA.INI";
  }

  void WriteLocator(const std::string& homedir) {
    ASSERT_TRUE(
        testsupport::WriteBytes(locator_path_, "[Kestrova]\r\nhomedir=" + homedir + "\r\n"));
  }

  void WriteHomeFile(const std::string& contents) {
    ASSERT_TRUE(testsupport::WriteBytes(testsupport::PathIn(home_, "KESTR.INI"), contents));
  }

  // Returns the result of the database open: 0, or a message id. The settings and both paths are
  // filled either way.
  int32_t Read() { return ReadSettings(&settings_, home_buffer_, ini_buffer_); }

  std::string home_;
  std::string locator_path_;
  AppSettings settings_;
  char home_buffer_[os::kMaxPath];
  char ini_buffer_[os::kMaxPath];
};

// The result of the read is not checked, because the test does not create C:\kestr and the open
// depends on whether it exists.
TEST_F(SettingsTest, WithoutALocatorFileTheHomeIsCKestr) {
  os::RemoveFile(locator_path_.c_str());
  Read();
  EXPECT_STREQ("C:\\kestr", home_buffer_);
  EXPECT_STREQ("C:\\kestr\\KESTR.INI", ini_buffer_);
}

TEST_F(SettingsTest, TheLocatorFileNamesTheHomeAndTheDatabaseOpensThere) {
  WriteLocator(home_);
  EXPECT_EQ(0, Read());
  EXPECT_EQ(home_, home_buffer_);
  EXPECT_EQ(home_ + "\\KESTR.INI", ini_buffer_);
  ExpectFields(kDefaults, settings_);
  EXPECT_TRUE(testsupport::Exists(testsupport::PathIn(home_, "compfile.dat")));
}

// The Windows directory of a real system cannot be moved: POSIX only.
#ifndef _WIN32
TEST_F(SettingsTest, AWindowsDirectoryAtADriveRootGetsOneBackslash) {
  os::posix::SetWindowsDirectory("C:\\");
  UseWindowsDirectory("C:\\");
  WriteLocator(home_);
  Read();
  EXPECT_EQ(home_, home_buffer_);
}
#endif

TEST_F(SettingsTest, AHomeGivenWithATrailingBackslashDoublesIt) {
  WriteLocator(home_ + "\\");
  Read();
  EXPECT_EQ(home_ + "\\\\KESTR.INI", ini_buffer_);
}

TEST_F(SettingsTest, ALongHomeDirectoryNeverOverrunsTheIniPath) {
  struct {
    char path[os::kMaxPath];
    char guard[8];
  } ini;
  std::memset(&ini, '#', sizeof ini);
  WriteLocator("C:\\" + std::string(os::kMaxPath - 4, 'A'));
  ReadSettings(&settings_, home_buffer_, ini.path);
  EXPECT_EQ(static_cast<size_t>(os::kMaxPath - 1), std::strlen(ini.path));
  EXPECT_EQ(0, std::strncmp(ini.path, home_buffer_, 200));
  EXPECT_EQ(std::string(8, '#'), std::string(ini.guard, 8));
}

struct HomeFileCase {
  const char* name;
  std::string contents;
  Fields expected;
};
// The case name says what the home file holds; keep the printed parameter short.
void PrintTo(const HomeFileCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from SettingsTest.
class HomeFileTest : public SettingsTest, public ::testing::WithParamInterface<HomeFileCase> {};

TEST_P(HomeFileTest, FillsEveryFieldByTheProfileRules) {
  WriteLocator(home_);
  WriteHomeFile(GetParam().contents);
  Read();
  ExpectFields(GetParam().expected, settings_);
}

const std::string kLong300(300, 'Q');

// A key counts only inside [Kestrova]. A key present without a value gives an empty field, while a
// missing key gives the default. Values too long are cut, not refused: 12345 becomes 1234 and
// -10000 becomes -100, unlike StoreGeometryValue, which leaves the field alone.
INSTANTIATE_TEST_SUITE_P(
    Contents, HomeFileTest,
    ::testing::Values(
        HomeFileCase{"EmptyFile", "", kDefaults},
        HomeFileCase{"OtherSectionOnly", "[Other]\r\ndrive=D:\r\nright=640\r\n", kDefaults},
        HomeFileCase{"StoredValues",
                     "[Kestrova]\r\ndrive=D:\r\ndir=\\PICS\\\r\nfname=IMG*\r\next=.JPG\r\n"
                     "right=0640\r\nbottom=480\r\nxpos=-4\r\nypos=17\r\n",
                     Fields{"D:", "\\PICS\\", "IMG*", ".JPG", "0640", "480", "-4", "17"}},
        HomeFileCase{"EmptyValuesAreEmptyNotDefault",
                     "[Kestrova]\r\ndrive=\r\ndir=\r\nfname=\r\next=\r\n"
                     "right=\r\nbottom=\r\nxpos=\r\nypos=\r\n",
                     Fields{"", "", "", "", "", "", "", ""}},
        HomeFileCase{"LongerValuesAreCutToTheirFields",
                     "[Kestrova]\r\ndrive=C:\\\r\ndir=" + kLong300 + "\r\nfname=" + kLong300 +
                         "\r\next=" + kLong300 +
                         "\r\nright=12345\r\nbottom=99999\r\n"
                         "xpos=-10000\r\nypos=123456\r\n",
                     Fields{"C:", std::string(255, 'Q'), std::string(255, 'Q'),
                            std::string(255, 'Q'), "1234", "9999", "-100", "1234"}}),
    [](const ::testing::TestParamInfo<HomeFileCase>& info) { return info.param.name; });

TEST_F(SettingsTest, AMissingHomeDirectoryFailsTheOpenButFillsEverything) {
  const std::string missing = home_ + "\\missing";
  WriteLocator(missing);
  EXPECT_EQ(kDataOpenError, Read());
  EXPECT_EQ(missing, home_buffer_);
  EXPECT_EQ(missing + "\\KESTR.INI", ini_buffer_);
  ExpectFields(kDefaults, settings_);
  EXPECT_FALSE(testsupport::Exists(testsupport::PathIn(missing, "compfile.dat")));
}

TEST_F(SettingsTest, ADataFileThatCannotBeOpenedReturnsItsMessageId) {
  // A directory with the data file's name makes the open fail although the home itself exists.
  ASSERT_TRUE(os::MakeDirectory(testsupport::PathIn(home_, "compfile.dat").c_str()));
  WriteLocator(home_);
  EXPECT_EQ(kDataOpenError, Read());
  EXPECT_EQ(home_ + "\\KESTR.INI", ini_buffer_);
}

TEST_F(SettingsTest, WriteWindowGeometryWritesTheFourKeysInOrderAndNothingElse) {
  WriteLocator(home_);
  Read();
  std::strcpy(settings_.right, "568");
  std::strcpy(settings_.bottom, "384");
  std::strcpy(settings_.xpos, "0");
  std::strcpy(settings_.ypos, "-4");
  WriteWindowGeometry(&settings_, ini_buffer_);

  const std::string file = testsupport::ReadBytes(ini_buffer_);
  // A key that is not found has position npos, the largest size_t. A missing bottom or xpos
  // therefore fails the comparison with the key after it, but a missing ypos would pass, so it
  // needs its own assertion.
  const size_t right = file.find("right=568");
  const size_t bottom = file.find("bottom=384");
  const size_t xpos = file.find("xpos=0");
  const size_t ypos = file.find("ypos=-4");
  ASSERT_NE(std::string::npos, right) << file;
  ASSERT_NE(std::string::npos, ypos) << file;
  EXPECT_LT(right, bottom);
  EXPECT_LT(bottom, xpos);
  EXPECT_LT(xpos, ypos);
  EXPECT_EQ(std::string::npos, file.find("fname")) << file;
  EXPECT_EQ(std::string::npos, file.find("ext=")) << file;
}

TEST_F(SettingsTest, ReadingAgainReplacesTheGeometryKeptInMemory) {
  WriteLocator(home_);
  WriteHomeFile("[Kestrova]\r\nright=700\r\nbottom=500\r\nxpos=3\r\nypos=4\r\n");
  Read();
  // Changes the copy in memory only; the second read must bring back 700 and 500 from the file.
  StoreWindowGeometry(&settings_, 0, 0, 100, 100);
  CloseDatabase();
  Read();
  ExpectFields(Fields{"C:", "\\kestr\\", "*", ".*", "700", "500", "3", "4"}, settings_);
}

TEST_F(SettingsTest, WriteSettingKeyWritesOneKeyOfTheHomeFile) {
  WriteLocator(home_);
  // WriteSettingKey takes no path, so this test fills the program's global settings and paths
  // instead of the fixture's buffers.
  ReadSettings(&appSettings, homeDirectory, settingsIniPath);
  WriteSettingKey("drive", "D:");
  WriteSettingKey("dir", "\\PICS\\");

  char value[64];
  // The default is empty, so a key that was not written cannot pass for the expected value.
  os::ReadProfileString("Kestrova", "drive", "", value, sizeof value, settingsIniPath);
  EXPECT_STREQ("D:", value);
  os::ReadProfileString("Kestrova", "dir", "", value, sizeof value, settingsIniPath);
  EXPECT_STREQ("\\PICS\\", value);
  EXPECT_EQ(std::string::npos, testsupport::ReadBytes(settingsIniPath).find("right"));
}

}  // namespace
