// The process-wide objects of the application shell, for the dialogs.
#pragma once

#include <windows.h>

// The main window: owner of every dialog, message box and help call.
extern HWND mainWindow;
// The module instance: source of every resource.
extern HINSTANCE appInstance;
// homeDirectory + "\onehelp.hlp", formed when the database has opened.
extern char helpFilePath[MAX_PATH];

// Shows string-table text `id` in an information message box owned by
// `owner`, caption "Kestrova".
void ShowStringMessage(HWND owner, UINT id);

// Closes the help window (WinHelpA with HELP_QUIT on helpFilePath).
void CloseHelp();
