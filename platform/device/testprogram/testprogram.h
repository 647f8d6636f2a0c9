// Ids of the device's test program: one form with a text box, a check box and a combo box, and a
// menu bar whose left soft key opens a menu.
#pragma once

#define IDD_TESTFORM 201
#define IDM_TESTMENU 202
#define IDD_TESTMODAL 203

#define IDC_NAME 1101
#define IDC_FLAG 1102
#define IDC_KIND 1103

#define IDM_HELLO 40001
#define IDM_QUIT 40002
#define IDM_ASK 40003
#define IDM_MODAL 40004
