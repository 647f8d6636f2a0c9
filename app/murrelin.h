// Murrelin's shared state and the operations that its parts call on one another.
#ifndef MURRELIN_H
#define MURRELIN_H

#include <string.h>
#include <windows.h>
#include <commctrl.h>
#include <aygshell.h>
#include <pimstore.h>

#include "resource.h"

// Application shell (app/).
extern HINSTANCE g_hInst;
extern HMENU g_hMenu;
extern HFONT g_hFont;
BOOL CALLBACK MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The program's session with the Pocket Outlook Object Model (poom/).
extern IPOutlookApp2* g_pOutlookApp;
extern IFolder* g_pTaskFolder;
extern IPOutlookItemCollection* g_pTaskItems;
int InitPoom(HWND hDlg);
int ClosePoom(void);

// Settings (settings/).
extern int g_bViewComplete;
extern int g_bViewDueDate;
extern int g_bDebugMode;
extern int g_nDefaultFocus;
extern WCHAR g_szAlarmTime[4];
int ReadSettings(HWND hDlg);

// Task list presentation (list/).
void FillTaskList(HWND hDlg, HWND hList, HWND hCombo, int nRefill);
int SetActionKeyToAdd(HWND hMenuBar);
int UpdateActionKey(HWND hList, HWND hMenuBar);
int SetActionKeyForTask(HWND hMenuBar, int bComplete);
DWORD DrawTaskListItem(LPNMLVCUSTOMDRAW pCustomDraw, HWND hDlg);

// Screen layout (layout/).
int LayoutControls(HWND hDlg);
POINT GetControlCorner(HWND hControl, int nOriginX, int nOriginY);

// Task operations through the Pocket Outlook Object Model (poom/).
int AddTask(HWND hDlg, HWND hSubject, HWND hCategory, HWND hDeadline, HWND hAlarm, HWND hDatePick);
int DeleteSelectedTask(HWND hDlg, HWND hList);
int ToggleSelectedTaskComplete(HWND hDlg, HWND hList);
void OpenSelectedTask(HWND hDlg);

// Text cut to a buffer of nCch characters, terminator included, never splitting a surrogate
// pair: a high surrogate whose low half would not fit is left out too.
void CopyTextCut(WCHAR* pszDest, const WCHAR* pszSrc, int nCch);
// The length of a text read into a buffer: a high surrogate left alone at its end is dropped.
void DropBrokenPairAtEnd(WCHAR* pszText);

#endif
