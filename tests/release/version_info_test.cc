// Reads the version information of the released executables back as
// Explorer's Properties page does (the translation first, then its string
// block) and holds it against the one line in installer/VERSION.
//   version_info_test VERSION_FILE EXE...
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Both globals are filled once by main and then only read. The parameterized cases take their
// values from g_executables, while every fixture reads g_versionFile anew in SetUp.
std::string g_versionFile;
std::vector<std::string> g_executables;

// Keeps the line in two forms: the text is compared with the version strings, the three numbers
// with the packed fields of the fixed block.
struct VersionLine {
  std::string text;
  unsigned major = 0, minor = 0, patch = 0;
};

bool ReadVersionLine(const std::string& path, VersionLine* line) {
  std::ifstream in(path);
  if (!std::getline(in, line->text)) return false;
  // A leftover carriage return or trailing space would not disturb the numbers' values but would
  // make the exact comparison of the text with the resource strings fail.
  while (!line->text.empty() && (line->text.back() == '\r' || line->text.back() == ' '))
    line->text.pop_back();
  char rest = 0;
  return std::sscanf(line->text.c_str(), "%u.%u.%u%c", &line->major, &line->minor, &line->patch,
                     &rest) == 3;
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name comes
// back whole.
std::string FileNameOf(const std::string& path) {
  return path.substr(path.find_last_of("\\/") + 1);
}

// Owns the raw version block of one file. Call the readers after Load has succeeded; the pointer
// from Fixed points into data_ and ends with the next Load or with the object.
class VersionResource {
 public:
  bool Load(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return false;
    data_.assign(size, 0);
    return GetFileVersionInfoA(path.c_str(), 0, size, data_.data()) != 0;
  }

  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The first translation names the string block a reader must use.
  bool FirstTranslation(WORD* language, WORD* codePage) {
    void* value = nullptr;
    UINT length = 0;
    // The length is in bytes, so 4 is one pair of WORDs. Further pairs are ignored.
    if (!VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
      return false;
    const WORD* pair = static_cast<const WORD*>(value);
    *language = pair[0];
    *codePage = pair[1];
    return true;
  }

  // The value of NAME in the string block of the first translation, or
  // "(missing)".
  std::string String(const char* name) {
    WORD language = 0, codePage = 0;
    if (!FirstTranslation(&language, &codePage)) return "(no translation)";
    char query[128];
    // The block's name is both numbers as four hex digits each: language 0x0409 with code page
    // 0x04B0 gives "\StringFileInfo\040904b0\ProductName".
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), query, &value, &length) || !value) return "(missing)";
    return std::string(static_cast<const char*>(value));
  }

 private:
  std::vector<char> data_;
};

class VersionInfo : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on both
    // members being filled.
    ASSERT_TRUE(ReadVersionLine(g_versionFile, &version_))
        << g_versionFile << " holds no MAJOR.MINOR.PATCH line";
    ASSERT_TRUE(resource_.Load(GetParam()))
        << GetParam() << " carries no version information (" << GetLastError() << ")";
  }
  VersionLine version_;
  VersionResource resource_;
};

TEST_P(VersionInfo, NumbersAreTheVersionLine) {
  const VS_FIXEDFILEINFO* fixed = resource_.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first. Version 1.2.3 gives high = 0x00010002 and low = 0x00030000,
  // so the fourth number must be 0.
  const DWORD high = MAKELONG(version_.minor, version_.major);
  const DWORD low = MAKELONG(0, version_.patch);
  EXPECT_EQ(fixed->dwFileVersionMS, high) << "file version of " << GetParam();
  EXPECT_EQ(fixed->dwFileVersionLS, low) << "file version of " << GetParam();
  EXPECT_EQ(fixed->dwProductVersionMS, high) << "product version of " << GetParam();
  EXPECT_EQ(fixed->dwProductVersionLS, low) << "product version of " << GetParam();
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_P(VersionInfo, StringsNameTheProductAndTheVersionLine) {
  EXPECT_EQ(resource_.String("ProductName"), "Kestrova");
  EXPECT_EQ(resource_.String("ProductVersion"), version_.text);
  EXPECT_EQ(resource_.String("FileVersion"), version_.text);
  // The comparison is exact, including case, so an executable renamed after its build fails here.
  EXPECT_EQ(resource_.String("OriginalFilename"), FileNameOf(GetParam()));
  const std::string description = resource_.String("FileDescription");
  EXPECT_NE(description.find("Kestrova"), std::string::npos) << description;
  EXPECT_EQ(description.find('\n'), std::string::npos) << "a one-line description: " << description;
  const std::string copyright = resource_.String("LegalCopyright");
  // With start position 0, rfind can match at the very beginning alone, which makes this a prefix
  // test.
  EXPECT_EQ(copyright.rfind("Copyright", 0), 0u) << copyright;
  EXPECT_NE(copyright.find("Kestrova"), std::string::npos) << copyright;
}

// Both executables say the same about the product, so none can drift.
TEST(VersionInfoOfTheRelease, EveryExecutableSharesProductVersionAndCopyright) {
  ASSERT_GE(g_executables.size(), 2u);
  VersionResource first;
  ASSERT_TRUE(first.Load(g_executables[0]));
  for (size_t i = 1; i < g_executables.size(); ++i) {
    VersionResource other;
    ASSERT_TRUE(other.Load(g_executables[i])) << g_executables[i];
    // FileDescription and OriginalFilename are left out because they may differ between
    // executables.
    for (const char* name : {"ProductName", "ProductVersion", "FileVersion", "LegalCopyright"}) {
      EXPECT_EQ(other.String(name), first.String(name)) << name << " of " << g_executables[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Release, VersionInfo, testing::ValuesIn(g_executables),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = FileNameOf(info.param);
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "install.exe" becomes "install_exe". Names must also be unique: two
                           // paths with the same file name would clash.
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace

// The paths come before InitGoogleTest, which instantiates the cases.
int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    // GoogleTest has not yet removed its own flags from argv, so they are skipped here and may
    // stand anywhere among the paths.
    if (std::string(argv[i]).rfind("--gtest", 0) != 0) paths.push_back(argv[i]);
  }
  if (paths.size() < 3) {
    std::fprintf(stderr, "usage: version_info_test VERSION_FILE EXE EXE...\n");
    return 2;
  }
  g_versionFile = paths[0];
  g_executables.assign(paths.begin() + 1, paths.end());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
