// The settings: the locator file in the Windows directory names the home
// directory; the home file there remembers the Add Files dialog's place and
// the main window's geometry. Only the user-interface thread uses them.
#pragma once

#include <cstdint>

#include "platform/os.h"

struct AppSettings {
  char drive[3];
  char dir[256];
  char fname[256];
  char ext[256];
  char right[5];
  char bottom[5];
  char xpos[5];
  char ypos[5];
};

// The process-wide settings, owned by the shell.
extern AppSettings appSettings;
extern char homeDirectory[os::kMaxPath];
extern char settingsIniPath[os::kMaxPath];

// The section of both INI files.
extern const char kSettingsSection[];  // "Kestrova"

// The home directory that the locator file in the Windows directory names
// (default "C:\kestr"), into `home` (os::kMaxPath bytes): ReadSettings' first
// step, also used by kfind.
void ReadHomeDirectory(char* home);
// Fills every field, the home directory and the home INI path, then opens the
// database there; returns OpenDatabase's result.
int32_t ReadSettings(AppSettings* settings, char* home, char* iniPath);
// Writes right, bottom, xpos and ypos to the home file.
void WriteWindowGeometry(const AppSettings* settings, const char* iniPath);
// Writes one key of the home file (the Add Files dialog's "drive" and "dir").
void WriteSettingKey(const char* key, const char* value);
// Stores a geometry value as decimal text when it fits the four-character
// field; a value that does not fit leaves the field as it was. True when stored.
bool StoreGeometryValue(char field[5], long value);

// ---- Window geometry (portable so that both backends test it) ----

// Records a window rectangle as width, height, left and top, but only when
// all four fit their fields: a rectangle that does not fit (a minimized
// window far off screen, a width of 10000 or more) is not recorded at all,
// so the last geometry that fitted stays. True when recorded.
bool StoreWindowGeometry(AppSettings* settings, long left, long top, long right, long bottom);
// Replaces a width or height that begins with "0" (none remembered) by the
// default for a desktop whose rectangle ends at desktopRight, desktopBottom:
// 5/9 of the width (rounded down, 1152 gives 639) and half of the height.
void ApplyDefaultGeometry(AppSettings* settings, long desktopRight, long desktopBottom);
// The integer a geometry field holds: leading blanks, an optional sign, then
// decimal digits up to the first other character; 0 when there are none.
long GeometryFieldValue(const char* field);

// A rectangle in screen pixels.
struct ScreenRect {
  long left, top, right, bottom;
};
// True when a window of this outer rectangle can be used where it lies: it
// is at least minWidth x minHeight, and the strip along its top, where its
// title bar is, reaches far enough into one of the work areas to be grabbed.
bool IsUsableWindowRect(const ScreenRect& window, const ScreenRect* workAreas, int areaCount,
                        long minWidth, long minHeight);
// After ApplyDefaultGeometry: when the rectangle the four fields give is not
// usable, all four take the default (at 0, 0, the default size for this
// desktop). True when they were replaced.
bool ReplaceUnusableGeometry(AppSettings* settings, long desktopRight, long desktopBottom,
                             const ScreenRect* workAreas, int areaCount, long minWidth,
                             long minHeight);
