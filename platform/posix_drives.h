// The POSIX backend's drive map: which folder stands for which drive letter,
// and with which drive type. Tests set it; the application on Linux has none.
// A path like C:\PICS\photo.jpg resolves through the map, matching each
// component without regard to case.
#pragma once

#include "platform/os.h"

namespace os {
namespace posix {

// Maps `letter` (either case) to the folder `root` with type `type`.
void MapDrive(char letter, const char* root, DriveType type);
void UnmapDrive(char letter);
// Sets the volume serial and label VolumeIdentityOf reports for `letter`
// (each mapping starts with a serial of its own host folder and no label).
void SetDriveIdentity(char letter, uint32_t serial, const char* label);
void ClearDriveMap();
// Sets what WindowsDirectory reports (default "C:\WINDOWS").
void SetWindowsDirectory(const char* path);
// Resolves a Windows-style path to a host path; false when the drive is not
// mapped or the path does not fit. Components that exist are matched without
// regard to case; missing ones keep the case given.
bool ResolvePath(const char* windowsPath, char* hostPath, uint32_t size);

}  // namespace posix
}  // namespace os
