// Resource and control ids, shared by the resource script and the code.
#pragma once

// Menu and accelerator commands
#define IDM_DELETE 2
#define IDM_EXIT 4
#define IDM_ADD 5
#define IDM_RESEQUENCE 6
#define IDM_MOLE 8
#define IDM_SEARCH 10
#define IDM_HELP 20
#define IDM_ABOUT 21

// Toolbar
#define IDC_TOOLBAR 117
#define IDB_TOOLBAR 118

// Ids shared by the dialogs
#define IDC_DEFAULT_BUTTON 1
#define IDC_EXIT_BUTTON 2
#define IDC_HELP_BUTTON 109
#define IDC_NAME_FIELD 104
#define IDC_ENTRY_LIST 105
#define IDC_STATUS_BOX 114

// Search dialog
#define IDC_INFO_BUTTON 108
#define IDC_DISPLAY_BUTTON 121

// Add Files dialog
#define IDC_FILE_LIST 101
#define IDC_DIRECTORY_LIST 102
#define IDC_DRIVE_LIST 103
#define IDC_PATTERN_FIELD 104
#define IDC_PATH_LINE 106
#define IDC_SELECTED_COUNTER 107
#define IDC_ADDED_COUNTER 110
#define IDC_DUPLICATE_COUNTER 111
#define IDC_SELECT_ALL_BUTTON 112
#define IDC_TOTAL_ENTRIES 115
// Made by the dialog itself beside the total, not by its template.
#define IDC_REFUSED_COUNTER 122
#define IDC_ADD_BUTTON 116

// Mole dialog
#define IDC_MOLE_STATUS 119
#define IDC_KILL_MOLE_BUTTON 120

// The application icon
#define IDI_KESTROVA 1
