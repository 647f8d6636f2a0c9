// The main form's dialog procedure: initialisation, the list's notifications, settings changes,
// commands, closing and destruction.
#include "murrelin.h"

// MainDlgProc hands the form's messages to one handler each, and the handlers call the settings,
// store, list and layout operations. Initialisation builds the menu bar, then reads the settings,
// connects the store, fills the list and lays out the controls. The add, delete, refresh and view
// commands end with LayoutControls. Closing lets go of the store before the window is destroyed,
// and the destruction ends the message loop.
#define VERSION_TEXT_CCH 128
// A zero-based position on the menu bar, as TB_GETBUTTON expects, not a command id.
#define ACTION_KEY_INDEX 1

// Line feed comes before carriage return, twice; the version box test compares this order exactly.
static const WCHAR kVersionSeparator[] = {0x000A, 0x000D, 0x000A, 0x000D, 0};

static HWND TaskList(HWND hDlg)
{
    return GetDlgItem(hDlg, IDC_TASKLIST);
}

static void RefillTaskList(HWND hDlg)
{
    // The last argument marks a refill; the first fill in HandleInitDialog passes 0.
    FillTaskList(hDlg, TaskList(hDlg), GetDlgItem(hDlg, IDC_CATEGORY), 1);
}

static BOOL HandleInitDialog(HWND hDlg)
{
    SHMENUBARINFO mbi;
    SHINITDLGINFO shidi;

    g_hMenu = LoadMenuW(g_hInst, MAKEINTRESOURCE(IDR_MAINMENU));

    memset(&mbi, 0, sizeof(SHMENUBARINFO));
    mbi.cbSize = sizeof(SHMENUBARINFO);
    mbi.hwndParent = hDlg;
    // With this flag nToolBarId is taken as a menu handle instead of a resource id, so the menu
    // must already be loaded.
    mbi.dwFlags = SHCMBF_HMENU;
    mbi.nToolBarId = (UINT_PTR)g_hMenu;
    mbi.hInstRes = g_hInst;
    // A failure is reported but does not stop the initialisation.
    if (!SHCreateMenuBar(&mbi)) {
        MessageBoxW(hDlg, TEXT("メニュー作成エラー"), TEXT("エラー"), MB_ICONERROR);
    }

    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = hDlg;
    shidi.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&shidi);

    // The order matters: the fill needs the view setting and the store connection, and the layout
    // follows the fill.
    ReadSettings(hDlg);
    InitPoom(hDlg);
    FillTaskList(hDlg, TaskList(hDlg), GetDlgItem(hDlg, IDC_CATEGORY), 0);
    LayoutControls(hDlg);

    // Leave the focus where the fill put it.
    return FALSE;
}

static BOOL HandleNotify(HWND hDlg, LPNMHDR pnmh)
{
    HWND hList;
    DWORD dwResult;

    if (pnmh == NULL) {
        return FALSE;
    }
    hList = TaskList(hDlg);
    if (pnmh->hwndFrom != hList) {
        return FALSE;
    }
    switch (pnmh->code) {
    case NM_CUSTOMDRAW:
        dwResult = DrawTaskListItem((LPNMLVCUSTOMDRAW)pnmh, hDlg);
        if (dwResult != 0) {
            // A dialog procedure's return value only tells whether it handled the message; the
            // drawing result itself has to go through DWL_MSGRESULT. A result of 0 is the default
            // drawing, for which FALSE is enough.
            SetWindowLongW(hDlg, DWL_MSGRESULT, (LONG)dwResult);
            return TRUE;
        }
        return FALSE;
    case NM_KILLFOCUS:
        SetActionKeyToAdd(SHFindMenuBar(hDlg));
        break;
    case LVN_ITEMCHANGED:
    case NM_SETFOCUS:
        UpdateActionKey(hList, SHFindMenuBar(hDlg));
        break;
    }
    return FALSE;
}

static BOOL HandleSettingChange(HWND hDlg, WPARAM wParam)
{
    // The input panel's changes arrive as SPI_SETSIPINFO, a screen rotation as
    // SETTINGCHANGE_RESET.
    if (wParam == SETTINGCHANGE_RESET || wParam == SPI_SETSIPINFO) {
        LayoutControls(hDlg);
    }
    return FALSE;
}

static void ResetEntryRow(HWND hDlg)
{
    SetWindowTextW(GetDlgItem(hDlg, IDC_SUBJECT), TEXT(""));
    SendMessageW(GetDlgItem(hDlg, IDC_DEADLINE), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(hDlg, IDC_ALARM), BM_SETCHECK, BST_UNCHECKED, 0);
}

static void RunAddSequence(HWND hDlg)
{
    int nAdded;

    // AddTask reads the entry row, so it must run before the reset. A return of 0 adds an error
    // box, and the rest follows either way.
    nAdded = AddTask(hDlg, GetDlgItem(hDlg, IDC_SUBJECT), GetDlgItem(hDlg, IDC_CATEGORY),
                     GetDlgItem(hDlg, IDC_DEADLINE), GetDlgItem(hDlg, IDC_ALARM), GetDlgItem(hDlg, IDC_DATEPICK));
    if (nAdded == 0) {
        MessageBoxW(hDlg, TEXT("Add Task Error!"), TEXT("ERROR"), MB_OK);
    }
    ResetEntryRow(hDlg);
    RefillTaskList(hDlg);
    LayoutControls(hDlg);
}

static void ShowVersionInfo(HWND hDlg)
{
    // The finished text takes 89 characters and a terminator, so 38 places remain for longer
    // wording.
    WCHAR szText[VERSION_TEXT_CCH];

    wcscpy(szText, TEXT("Murrelin"));
    wcscat(szText, kVersionSeparator);
    wcscat(szText, TEXT(" Ver 0.2.5.0"));
    wcscat(szText, kVersionSeparator);
    wcscat(szText, TEXT(" (C) 2026 The Murrelin authors"));
    wcscat(szText, kVersionSeparator);
    wcscat(szText, TEXT(" https://murrelin.example/ "));
    MessageBoxW(hDlg, szText, TEXT("Version Info"), MB_ICONINFORMATION);
}

// The action soft key does what its label says. Without a menu bar (or a label) it does nothing.
static void PressActionKey(HWND hDlg)
{
    TBBUTTON tbb;
    HWND hMenuBar;

    hMenuBar = SHFindMenuBar(hDlg);
    if (hMenuBar == NULL) {
        return;
    }
    memset(&tbb, 0, sizeof(TBBUTTON));
    if (!SendMessageW(hMenuBar, TB_GETBUTTON, ACTION_KEY_INDEX, (LPARAM)&tbb) || tbb.iString == 0) {
        return;
    }
    // An exact "Add" adds; another label, such as "Complete", toggles the selected task. The label
    // is therefore state that HandleNotify has to keep current.
    if (wcscmp((const WCHAR*)tbb.iString, TEXT("Add")) == 0) {
        RunAddSequence(hDlg);
    } else {
        ToggleSelectedTaskComplete(hDlg, TaskList(hDlg));
        LayoutControls(hDlg);
    }
}

static BOOL HandleCommand(HWND hDlg, WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDOK:
    case IDCANCEL:
    case IDCLOSE:
    case IDM_EXIT:
        // Going through WM_CLOSE makes sure that ClosePoom runs before the window is destroyed.
        SendMessageW(hDlg, WM_CLOSE, 0, 0);
        break;
    case IDM_ADD:
        RunAddSequence(hDlg);
        break;
    case IDM_DETAILS:
        OpenSelectedTask(hDlg);
        break;
    case IDM_REFRESH:
        ResetEntryRow(hDlg);
        RefillTaskList(hDlg);
        LayoutControls(hDlg);
        break;
    case IDM_DELETE:
        DeleteSelectedTask(hDlg, TaskList(hDlg));
        LayoutControls(hDlg);
        break;
    case IDM_VIEWCOMPLETE:
        // 1 becomes 0 and other values become 1. The refill must follow, as the flag decides which
        // rows are listed.
        g_bViewComplete = (g_bViewComplete == 1) ? 0 : 1;
        RefillTaskList(hDlg);
        LayoutControls(hDlg);
        break;
    case IDM_VERINFO:
        ShowVersionInfo(hDlg);
        break;
    case IDM_ACTION:
        PressActionKey(hDlg);
        break;
    }
    return FALSE;
}

static BOOL HandleClose(HWND hDlg)
{
    ClosePoom();
    // WM_DESTROY is delivered inside this call, so HandleDestroy finds the store already closed.
    DestroyWindow(hDlg);
    return FALSE;
}

static BOOL HandleDestroy(HWND hDlg)
{
    DeleteObject(g_hFont);
    // Cleared so that the deleted handle is not used again.
    g_hFont = NULL;
    PostQuitMessage(0);
    return FALSE;
}

BOOL CALLBACK MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return HandleInitDialog(hDlg);
    case WM_NOTIFY:
        return HandleNotify(hDlg, (LPNMHDR)lParam);
    case WM_SETTINGCHANGE:
        return HandleSettingChange(hDlg, wParam);
    case WM_COMMAND:
        return HandleCommand(hDlg, wParam);
    case WM_CLOSE:
        return HandleClose(hDlg);
    case WM_DESTROY:
        return HandleDestroy(hDlg);
    }
    return FALSE;
}
