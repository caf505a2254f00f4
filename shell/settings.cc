// Reading and writing the two INI files, and the window geometry kept in the
// settings block. Portable: only the OS layer is called.
#include "shell/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database.h"

AppSettings appSettings;
char homeDirectory[os::kMaxPath];
char settingsIniPath[os::kMaxPath];
const char kSettingsSection[] = "Kestrova";

namespace {

constexpr char kLocatorFileName[] = "\\KESTROVA.INI";
constexpr char kHomeFileName[] = "\\KESTR.INI";
constexpr char kDefaultHome[] = "C:\\kestr";

// The double just below 5/9 (bits 3FE1C71C71C71C71): 1152 gives 639, not 640.
constexpr double kDefaultWidthFactor = 0.5555555555555555;

// A geometry field holds at most four characters.
constexpr long kSmallestGeometryValue = -999;
constexpr long kLargestGeometryValue = 9999;

// The strip along a window's top that holds its title bar, and how much of
// it must lie in a work area for the window to be moved with the mouse.
constexpr long kTitleStripHeight = 24;
constexpr long kGrabbableWidth = 40;
constexpr long kGrabbableHeight = 12;

// Room for the longest Windows directory and the locator file's name.
constexpr int kLocatorPathSize = os::kMaxPath + sizeof(kLocatorFileName);

void FormLocatorPath(char* path) {
  char windowsDirectory[os::kMaxPath] = {};
  uint32_t length = os::WindowsDirectory(windowsDirectory, sizeof(windowsDirectory));
  if (length >= sizeof(windowsDirectory)) length = 0;  // did not fit: use none
  windowsDirectory[length] = '\0';
  // At a drive root ("C:\") the name follows the one backslash already there.
  if (length > 0 && windowsDirectory[length - 1] == '\\') {
    windowsDirectory[length - 1] = '\0';
  }
  std::snprintf(path, kLocatorPathSize, "%s%s", windowsDirectory, kLocatorFileName);
}

void ReadField(const char* key, const char* fallback, char* field, uint32_t size,
               const char* iniPath) {
  os::ReadProfileString(kSettingsSection, key, fallback, field, size, iniPath);
}

bool FitsGeometryField(long value) {
  return value >= kSmallestGeometryValue && value <= kLargestGeometryValue;
}

}  // namespace

void ReadHomeDirectory(char* home) {
  char locatorPath[kLocatorPathSize];
  FormLocatorPath(locatorPath);
  os::ReadProfileString(kSettingsSection, "homedir", kDefaultHome, home, os::kMaxPath, locatorPath);
}

int32_t ReadSettings(AppSettings* settings, char* home, char* iniPath) {
  ReadHomeDirectory(home);
  // A home directory too long for the name is cut rather than overrunning
  // the buffer; the database cannot open there anyway.
  std::snprintf(iniPath, os::kMaxPath, "%s%s", home, kHomeFileName);

  ReadField("drive", "C:", settings->drive, sizeof(settings->drive), iniPath);
  ReadField("dir", "\\kestr\\", settings->dir, sizeof(settings->dir), iniPath);
  ReadField("fname", "*", settings->fname, sizeof(settings->fname), iniPath);
  ReadField("ext", ".*", settings->ext, sizeof(settings->ext), iniPath);
  ReadField("right", "0", settings->right, sizeof(settings->right), iniPath);
  ReadField("bottom", "0", settings->bottom, sizeof(settings->bottom), iniPath);
  ReadField("xpos", "0", settings->xpos, sizeof(settings->xpos), iniPath);
  ReadField("ypos", "0", settings->ypos, sizeof(settings->ypos), iniPath);

  return OpenDatabase(home);
}

void WriteWindowGeometry(const AppSettings* settings, const char* iniPath) {
  os::StoreProfileString(kSettingsSection, "right", settings->right, iniPath);
  os::StoreProfileString(kSettingsSection, "bottom", settings->bottom, iniPath);
  os::StoreProfileString(kSettingsSection, "xpos", settings->xpos, iniPath);
  os::StoreProfileString(kSettingsSection, "ypos", settings->ypos, iniPath);
}

void WriteSettingKey(const char* key, const char* value) {
  os::StoreProfileString(kSettingsSection, key, value, settingsIniPath);
}

bool StoreGeometryValue(char field[5], long value) {
  if (!FitsGeometryField(value)) return false;
  std::snprintf(field, 5, "%ld", value);
  return true;
}

bool StoreWindowGeometry(AppSettings* settings, long left, long top, long right, long bottom) {
  const long width = right - left;
  const long height = bottom - top;
  if (!FitsGeometryField(width) || !FitsGeometryField(height) || !FitsGeometryField(left) ||
      !FitsGeometryField(top)) {
    return false;
  }
  StoreGeometryValue(settings->right, width);
  StoreGeometryValue(settings->bottom, height);
  StoreGeometryValue(settings->xpos, left);
  StoreGeometryValue(settings->ypos, top);
  return true;
}

void ApplyDefaultGeometry(AppSettings* settings, long desktopRight, long desktopBottom) {
  if (settings->right[0] == '0') {
    StoreGeometryValue(settings->right, static_cast<long>(desktopRight * kDefaultWidthFactor));
  }
  if (settings->bottom[0] == '0') {
    StoreGeometryValue(settings->bottom, desktopBottom / 2);
  }
}

long GeometryFieldValue(const char* field) { return std::strtol(field, nullptr, 10); }

bool IsUsableWindowRect(const ScreenRect& window, const ScreenRect* workAreas, int areaCount,
                        long minWidth, long minHeight) {
  if (window.right - window.left < minWidth || window.bottom - window.top < minHeight) return false;
  const long stripBottom = window.top + kTitleStripHeight;
  for (int i = 0; i < areaCount; ++i) {
    const ScreenRect& area = workAreas[i];
    const long visibleWidth = std::min(window.right, area.right) - std::max(window.left, area.left);
    const long visibleHeight = std::min(stripBottom, area.bottom) - std::max(window.top, area.top);
    if (visibleWidth >= kGrabbableWidth && visibleHeight >= kGrabbableHeight) return true;
  }
  return false;
}

bool ReplaceUnusableGeometry(AppSettings* settings, long desktopRight, long desktopBottom,
                             const ScreenRect* workAreas, int areaCount, long minWidth,
                             long minHeight) {
  const long left = GeometryFieldValue(settings->xpos);
  const long top = GeometryFieldValue(settings->ypos);
  const ScreenRect window = {left, top, left + GeometryFieldValue(settings->right),
                             top + GeometryFieldValue(settings->bottom)};
  if (IsUsableWindowRect(window, workAreas, areaCount, minWidth, minHeight)) return false;
  std::strcpy(settings->right, "0");
  std::strcpy(settings->bottom, "0");
  std::strcpy(settings->xpos, "0");
  std::strcpy(settings->ypos, "0");
  ApplyDefaultGeometry(settings, desktopRight, desktopBottom);
  return true;
}
