// The installer's path rules: what a typed home directory becomes, which
// ones are refused, where the locator file goes, what gets created.
#include <gtest/gtest.h>

#include <cctype>

#include "install_paths.h"

namespace {

using install::HomeDirectoryProblem;

// Pins down the installer's path functions with tables of literal inputs and results, without
// touching the disk. The cases follow a path through its use: typed text is normalized, the result
// is checked, and directories and files are derived from it. Since the later functions are tested
// on normalized homes, a change to the normal form, such as "C:" for a drive root, affects the
// other tests too.
TEST(InstallPaths, TypedHomeDirectoryIsNormalized) {
  // Outer spaces go, slashes turn into backslashes, repeated ones collapse and a trailing one is
  // dropped. The double backslash that opens a network path has to survive the collapsing.
  struct Case {
    const char* typed;
    const char* home;
  } cases[] = {
      {"C:\\kestr", "C:\\kestr"},
      {"  C:\\kestr\\  ", "C:\\kestr"},
      {"C:/My Files//History/", "C:\\My Files\\History"},
      {"C:\\", "C:"},  // Kestrova appends "\compfile.dat": one backslash
      {"D:\\\\deep\\\\\\dir", "D:\\deep\\dir"},
      {"\\\\server\\share\\kestr\\", "\\\\server\\share\\kestr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(install::NormalizeHomeDirectory(c.typed), c.home) << c.typed;
}

TEST(InstallPaths, HomeDirectoryChecks) {
  // "C:\" is three characters, so this is exactly the maximum length and one more letter must be
  // refused.
  const std::string longest = "C:\\" + std::string(install::kMaxHomeDirectoryLength - 3, 'a');
  struct Case {
    std::string home;
    HomeDirectoryProblem problem;
  } cases[] = {
      {"C:\\kestr", HomeDirectoryProblem::kNone},
      {"C:", HomeDirectoryProblem::kNone},
      {"\\\\server\\share", HomeDirectoryProblem::kNone},
      {"", HomeDirectoryProblem::kEmpty},
      {"kestr", HomeDirectoryProblem::kNotAbsolute},
      {"\\kestr", HomeDirectoryProblem::kNotAbsolute},
      {"C:kestr", HomeDirectoryProblem::kNotAbsolute},
      {"\\\\server", HomeDirectoryProblem::kNotAbsolute},
      {"1:\\kestr", HomeDirectoryProblem::kNotAbsolute},
      {"C:\\kes*tr", HomeDirectoryProblem::kBadCharacter},
      {"C:\\a:b", HomeDirectoryProblem::kBadCharacter},
      {"C:\\a\"b", HomeDirectoryProblem::kBadCharacter},
      {longest, HomeDirectoryProblem::kNone},
      {longest + "b", HomeDirectoryProblem::kTooLong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install::CheckHomeDirectory(c.home), c.problem) << c.home;
    // A description is expected for each problem and an empty one for kNone, so a new problem
    // needs its text.
    EXPECT_EQ(install::DescribeProblem(c.problem).empty(), c.problem == HomeDirectoryProblem::kNone)
        << c.home;
  }
  // The longest accepted home still leaves every file Kestrova makes there
  // within the 259-character path limit.
  EXPECT_EQ((longest + "\\compfile.dat").size(), install::kMaxPathLength);
}

TEST(InstallPaths, LocatorFileSitsInTheWindowsDirectory) {
  EXPECT_EQ(install::LocatorPath("C:\\windows"), "C:\\windows\\KESTROVA.INI");
  // A root already ends in a backslash, which must not be doubled.
  EXPECT_EQ(install::LocatorPath("C:\\"), "C:\\KESTROVA.INI");
}

TEST(InstallPaths, DirectoriesAreCreatedFromTheTopDown) {
  // Windows creates one level at a time, so a parent has to come before its child.
  EXPECT_EQ(install::DirectoriesToCreate("C:\\a\\b c\\d"),
            (std::vector<std::string>{"C:\\a", "C:\\a\\b c", "C:\\a\\b c\\d"}));
  EXPECT_EQ(install::DirectoriesToCreate("C:"), std::vector<std::string>{});
  // The server and share are not directories that can be created, so the list starts below them.
  EXPECT_EQ(install::DirectoriesToCreate("\\\\server\\share\\k"),
            std::vector<std::string>{"\\\\server\\share\\k"});
}

TEST(InstallPaths, UninstallRemovesTheInstalledFilesAndTheirFreshCopiesOnly) {
  // The comparison includes the order: the installed names first, then the same names with ".new".
  EXPECT_EQ(
      install::FilesToUninstall("C:\\My Home"),
      (std::vector<std::string>{"C:\\My Home\\onehelp.hlp", "C:\\My Home\\onehelp.html",
                                "C:\\My Home\\kfind.exe", "C:\\My Home\\kestrova.exe",
                                "C:\\My Home\\onehelp.hlp.new", "C:\\My Home\\onehelp.html.new",
                                "C:\\My Home\\kfind.exe.new", "C:\\My Home\\kestrova.exe.new"}));
}

// A line added to the table must never name a file of the user's history,
// which uninstalling would then delete.
TEST(InstallPaths, NoInstalledFileIsPartOfTheHistory) {
  // Windows file names ignore case, so names are lowered before they are compared.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const char* name : install::kInstalledFiles) {
    const std::string file = lower(name);
    // rfind with position 0 matches only at the start, so this rejects the prefix with whatever
    // extension follows.
    EXPECT_NE(file.rfind("compfile.", 0), 0u) << name;
    for (const char* kept : {"kestr.ini", "kestrova.ini", "drill.tmp", "misfile.tmp"})
      EXPECT_NE(file, kept) << name;
    // Without separators or wildcards a name can refer only to a single file directly in the home
    // directory.
    EXPECT_EQ(file.find_first_of("\\/:*?"), std::string::npos)
        << name << " is not a plain file name";
  }
}

}  // namespace
