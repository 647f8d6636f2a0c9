// The device's test program: a small form in the platform's classic style, so that the device's
// own tests can drive a real program through the automation script. It greets with a message
// box at start-up, fills its combo box, answers its menu commands with message boxes and opens a
// modal form from its menu.
#include <string.h>
#include <windows.h>
#include <commctrl.h>
#include <aygshell.h>

#include "testprogram.h"

// Ends the program with this code, so the tests see the program's code come through.
#define TEST_EXIT_CODE 3

// WinMain finds the form's template, creates the form modeless and pumps messages until the quit
// message. Creation sends WM_INITDIALOG to TestFormProc, so InitForm and its start-up question run
// before CreateDialogIndirectParamW returns. Later commands pass through TestFormProc to
// HandleCommand. The instance handle has to be stored before the form is created, because InitForm
// loads the menu with it.
static HINSTANCE g_hInst;
static HWND g_hForm;
static HMENU g_hMenu;

static void CreateFormMenuBar(HWND hDlg)
{
    SHMENUBARINFO mbi;

    memset(&mbi, 0, sizeof(mbi));
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = hDlg;
    mbi.dwFlags = SHCMBF_HMENU;
    // The member carries the menu handle itself, cast to an integer, so g_hMenu must be loaded
    // before this function runs.
    mbi.nToolBarId = (UINT_PTR)g_hMenu;
    mbi.hInstRes = g_hInst;
    SHCreateMenuBar(&mbi);
}

static void InitForm(HWND hDlg)
{
    SHINITDLGINFO shidi;
    HWND hKind;

    g_hMenu = LoadMenuW(g_hInst, MAKEINTRESOURCE(IDM_TESTMENU));
    CreateFormMenuBar(hDlg);
    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = hDlg;
    shidi.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&shidi);

    hKind = GetDlgItem(hDlg, IDC_KIND);
    SendMessageW(hKind, CB_ADDSTRING, 0, (LPARAM)TEXT("Work"));
    SendMessageW(hKind, CB_ADDSTRING, 0, (LPARAM)TEXT("Home"));
    MoveWindow(GetDlgItem(hDlg, IDC_NAME), 1, 1, 160, 20, FALSE);

    // The box runs its own message loop inside WM_INITDIALOG, so WinMain reaches ShowWindow only
    // once it is answered. Cancel leaves the text box as it was.
    if (MessageBoxW(hDlg, TEXT("Ready?"), TEXT("Start"), MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        SetDlgItemTextW(hDlg, IDC_NAME, TEXT("ready"));
}

static BOOL CALLBACK TestModalProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        // TRUE lets the dialog manager give the focus to its default control.
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

static void RunModalForm(HWND hDlg)
{
    HRSRC hRes = FindResourceW(g_hInst, MAKEINTRESOURCE(IDD_TESTMODAL), RT_DIALOG);
    // Without the template the command does nothing; with it, the call returns only after
    // TestModalProc has ended the dialog.
    if (hRes)
        DialogBoxIndirectParamW(g_hInst, (LPCDLGTEMPLATEW)LockResource(LoadResource(g_hInst, hRes)), hDlg,
                                TestModalProc, 0);
}

static void HandleCommand(HWND hDlg, int id)
{
    switch (id) {
    case IDM_HELLO:
        MessageBoxW(hDlg, TEXT("Hello \"world\"\n"), TEXT("Greeting"), MB_OK);
        break;
    case IDM_ASK:
        // Yes sets the check; No leaves an earlier one in place.
        if (MessageBoxW(hDlg, TEXT("Flag it?"), TEXT("Question"), MB_YESNO) == IDYES)
            CheckDlgButton(hDlg, IDC_FLAG, BST_CHECKED);
        break;
    case IDM_MODAL:
        RunModalForm(hDlg);
        break;
    case IDM_QUIT:
    // IDOK and IDCANCEL share the menu's quit path, so each of them closes the form.
    case IDOK:
    case IDCANCEL:
        SendMessageW(hDlg, WM_CLOSE, 0, 0);
        break;
    }
}

static BOOL CALLBACK TestFormProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        InitForm(hDlg);
        return TRUE;
    case WM_COMMAND:
        HandleCommand(hDlg, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        // The form is modeless, so it ends with DestroyWindow; EndDialog is for modal dialogs such
        // as TestModalProc's.
        DestroyWindow(hDlg);
        return TRUE;
    case WM_DESTROY:
        DestroyMenu(g_hMenu);
        // The code travels as the quit message's wParam, so WinMain returns 3 here, against 1 when
        // the form could not be created.
        PostQuitMessage(TEST_EXIT_CODE);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    INITCOMMONCONTROLSEX icc;
    HRSRC hRes;
    HGLOBAL hTemplate;
    MSG msg;

    g_hInst = hInstance;
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_DATE_CLASSES;
    InitCommonControlsEx(&icc);

    hRes = FindResourceW(hInstance, MAKEINTRESOURCE(IDD_TESTFORM), RT_DIALOG);
    if (!hRes)
        return 1;
    hTemplate = LoadResource(hInstance, hRes);
    g_hForm = CreateDialogIndirectParamW(hInstance, (LPCDLGTEMPLATEW)LockResource(hTemplate), NULL, TestFormProc, 0);
    if (!g_hForm)
        return 1;
    ShowWindow(g_hForm, nCmdShow);

    while (GetMessageW(&msg, NULL, 0, 0)) {
        // IsDialogMessageW dispatches what it handles, such as Tab between controls, so those
        // messages must not be dispatched again.
        if (!IsDialogMessageW(g_hForm, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return (int)msg.wParam;
}
