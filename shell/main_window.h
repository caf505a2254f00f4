// The process-wide objects of the application shell, for the dialogs, and
// the pieces of the main window that the entry point puts together.
#pragma once

#include <windows.h>

// The main window: owner of every dialog, message box and help call.
extern HWND mainWindow;
// The module instance: source of every resource.
extern HINSTANCE appInstance;
// homeDirectory + "\onehelp.hlp", formed when the database has opened.
extern char helpFilePath[MAX_PATH];

// The main window's class name, also the name of the settings section.
constexpr char kMainWindowClass[] = "Kestrova";
constexpr char kMainWindowTitle[] = "Kestrova Picture History";

// Shows `text` in an information message box owned by `owner`, caption
// "Kestrova". A box disables only its owner, so for the box's life every
// dialog that mainWindow owns is disabled too: no command of the dialog can
// run under a box that one of its commands is showing.
void ShowInformationBox(HWND owner, const char* text);
// Shows string-table text `id` the same way.
void ShowStringMessage(HWND owner, UINT id);
// Routes the database's and the Mole's messages (os::ShowMessage) to
// ShowStringMessage. Called once at start, before the database opens.
void InstallStringMessageSink();

// Closes the help window (WinHelpA with HELP_QUIT on helpFilePath).
void CloseHelp();

// The main window procedure.
LRESULT CALLBACK Wndproc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the window class "Kestrova"; the result is not examined.
void RegisterMainWindowClass(HINSTANCE instance);
// Creates the four-button toolbar (control 117, bitmap 118) on `window`.
void CreateMainToolbar(HWND window);
