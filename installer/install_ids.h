// Resource ids of install.exe.
#pragma once

#define IDD_INSTALL 100
#define IDC_HOME_DIRECTORY 101
#define IDC_UNINSTALL 102
