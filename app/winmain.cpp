// The program's entry: registers the common controls, creates the main form and runs the
// message loop until the form is gone.
#include "murrelin.h"

HINSTANCE g_hInst = NULL;
HMENU g_hMenu = NULL;
HFONT g_hFont = NULL;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    INITCOMMONCONTROLSEX icex;
    HRSRC hRsrc;
    HGLOBAL hRes;
    HWND hDlg;
    MSG msg;

    InitCommonControls();
    icex.dwSize = sizeof(INITCOMMONCONTROLSEX);
    icex.dwICC = ICC_DATE_CLASSES;
    InitCommonControlsEx(&icex);

    g_hInst = hInstance;

    // A program that cannot show its form ends at once and says so with its exit code.
    hRsrc = FindResourceW(hInstance, MAKEINTRESOURCE(IDD_MAIN), RT_DIALOG);
    if (hRsrc == NULL) {
        return 1;
    }
    hRes = LoadResource(hInstance, hRsrc);
    if (hRes == NULL) {
        return 1;
    }
    hDlg = CreateDialogIndirectParamW(hInstance, (LPCDLGTEMPLATE)LockResource(hRes), NULL, MainDlgProc, 0);
    if (hDlg == NULL) {
        return 1;
    }

    // The form is always shown, whatever show state the program was started with.
    ShowWindow(hDlg, SW_SHOW);

    while (GetMessageW(&msg, NULL, 0, 0)) {
        if (IsDialogMessageW(hDlg, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
