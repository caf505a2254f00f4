// The installer's path rules: what a typed home directory becomes, which
// ones are refused, where the locator file goes, what gets created.
#include <gtest/gtest.h>

#include <cctype>

#include "install_paths.h"

namespace {

using install::HomeDirectoryProblem;

TEST(InstallPaths, TypedHomeDirectoryIsNormalized) {
  struct Case {
    const char* typed;
    const char* home;
  } cases[] = {
      {"C:\\kestr", "C:\\kestr"},
      {"  C:\\kestr\\  ", "C:\\kestr"},
      {"C:/My Files//History/", "C:\\My Files\\History"},
      // A root stays a root: "C:" alone is the current directory of C.
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {" d:/ ", "d:\\"},
      {"C:\\\\", "C:\\"},
      {"D:\\\\deep\\\\\\dir", "D:\\deep\\dir"},
      {"\\\\server\\share\\kestr\\", "\\\\server\\share\\kestr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(install::NormalizeHomeDirectory(c.typed), c.home) << c.typed;
}

TEST(InstallPaths, HomeDirectoryChecks) {
  const std::string longest = "C:\\" + std::string(install::kMaxHomeDirectoryLength - 3, 'a');
  struct Case {
    std::string home;
    HomeDirectoryProblem problem;
  } cases[] = {
      {"C:\\kestr", HomeDirectoryProblem::kNone},
      {"C:\\", HomeDirectoryProblem::kNone},
      {"C:", HomeDirectoryProblem::kNotAbsolute},
      {"\\\\server\\share", HomeDirectoryProblem::kNone},
      {"", HomeDirectoryProblem::kEmpty},
      {"kestr", HomeDirectoryProblem::kNotAbsolute},
      {"\\kestr", HomeDirectoryProblem::kNotAbsolute},
      {"C:kestr", HomeDirectoryProblem::kNotAbsolute},
      {"\\\\server", HomeDirectoryProblem::kNotAbsolute},
      {"1:\\kestr", HomeDirectoryProblem::kNotAbsolute},
      {"\\\\.\\CON", HomeDirectoryProblem::kNotAbsolute},  // a device, not a server
      {"\\\\?\\C:\\kestr", HomeDirectoryProblem::kNotAbsolute},
      {"C:\\kes*tr", HomeDirectoryProblem::kBadCharacter},
      {"C:\\a:b", HomeDirectoryProblem::kBadCharacter},
      {"C:\\a\"b", HomeDirectoryProblem::kBadCharacter},
      {longest, HomeDirectoryProblem::kNone},
      {longest + "b", HomeDirectoryProblem::kTooLong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install::CheckHomeDirectory(c.home), c.problem) << c.home;
    EXPECT_EQ(install::DescribeProblem(c.problem).empty(), c.problem == HomeDirectoryProblem::kNone)
        << c.home;
  }
  // The longest accepted home still leaves the longest file the installer
  // writes there, and every one Kestrova makes, within the path limit.
  EXPECT_EQ((longest + "\\kestrova.exe.new").size(), install::kMaxPathLength);
  for (const std::string& file : install::FilesToUninstall(longest))
    EXPECT_LE(file.size(), install::kMaxPathLength) << file;
  EXPECT_LE((longest + "\\compfile.dat").size(), install::kMaxPathLength);
  EXPECT_NE(install::DescribeProblem(HomeDirectoryProblem::kTooLong)
                .find(std::to_string(install::kMaxHomeDirectoryLength)),
            std::string::npos);
}

TEST(InstallPaths, PathsAreJoinedWithOneBackslash) {
  struct Case {
    const char* directory;
    const char* name;
    const char* path;
  } cases[] = {
      {"C:\\kestr", "kestrova.exe", "C:\\kestr\\kestrova.exe"},
      {"C:\\", "kestrova.exe", "C:\\kestrova.exe"},
      {"\\\\server\\share", "kfind.exe", "\\\\server\\share\\kfind.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(install::JoinPath(c.directory, c.name), c.path) << c.path;
}

TEST(InstallPaths, ParentDirectoryKeepsARootARoot) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:\\release\\install.exe", "C:\\release"},
      {"C:\\install.exe", "C:\\"},
      {"\\\\server\\share\\install.exe", "\\\\server\\share"},
      {"install.exe", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(install::ParentDirectory(c.path), c.parent) << c.path;
}

TEST(InstallPaths, LocatorFileSitsInTheWindowsDirectory) {
  EXPECT_EQ(install::LocatorPath("C:\\windows"), "C:\\windows\\KESTROVA.INI");
  // A root already ends in a backslash, which must not be doubled.
  EXPECT_EQ(install::LocatorPath("C:\\"), "C:\\KESTROVA.INI");
}

TEST(InstallPaths, DirectoriesAreCreatedFromTheTopDown) {
  EXPECT_EQ(install::DirectoriesToCreate("C:\\a\\b c\\d"),
            (std::vector<std::string>{"C:\\a", "C:\\a\\b c", "C:\\a\\b c\\d"}));
  EXPECT_EQ(install::DirectoriesToCreate("C:\\"), std::vector<std::string>{});
  EXPECT_EQ(install::DirectoriesToCreate("\\\\server\\share\\k"),
            std::vector<std::string>{"\\\\server\\share\\k"});
}

TEST(InstallPaths, UninstallRemovesTheInstalledFilesAndTheirFreshCopiesOnly) {
  EXPECT_EQ(
      install::FilesToUninstall("C:\\My Home"),
      (std::vector<std::string>{"C:\\My Home\\kestrova.exe", "C:\\My Home\\kfind.exe",
                                "C:\\My Home\\onehelp.hlp", "C:\\My Home\\onehelp.html",
                                "C:\\My Home\\kestrova.exe.new", "C:\\My Home\\kfind.exe.new",
                                "C:\\My Home\\onehelp.hlp.new", "C:\\My Home\\onehelp.html.new"}));
  // Installed into a drive root, the same names with one backslash.
  EXPECT_EQ(install::FilesToUninstall("C:\\").front(), "C:\\kestrova.exe");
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
