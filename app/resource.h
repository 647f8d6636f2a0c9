// Identifiers of the main form's resources, controls and commands.
#ifndef MURRELIN_RESOURCE_H
#define MURRELIN_RESOURCE_H

#define IDD_MAIN 101
#define IDR_MAINMENU 102

#define IDC_SUBJECT 1001
#define IDC_CATEGORY 1002
#define IDC_DEADLINE 1003
#define IDC_ALARM 1004
#define IDC_TASKLIST 1006
#define IDC_DATEPICK 1007

#define IDM_ADD 40001
#define IDM_DETAILS 40002
#define IDM_REFRESH 40003
#define IDM_DELETE 40004
#define IDM_VIEWCOMPLETE 40005
#define IDM_VERINFO 40006
#define IDM_EXIT 40007
#define IDM_ACTION 40008

// IDI_ICON1 is a text name on purpose: it is not defined here.

#endif
