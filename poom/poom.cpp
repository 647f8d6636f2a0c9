// The connection to the task store: opened once while the main form initialises, closed once
// when the form is closed.
#include "../app/murrelin.h"

// Starts COM, creates the Pocket Outlook application object, logs on with the form as owner and
// fetches the Tasks folder. The first step to fail shows its own box and returns 0, and whatever
// was obtained by then stays in the globals. ClosePoom therefore tests each pointer on its own
// before it releases it.
IPOutlookApp2* g_pOutlookApp = NULL;
IFolder* g_pTaskFolder = NULL;
IPOutlookItemCollection* g_pTaskItems = NULL;

int InitPoom(HWND hDlg)
{
    HRESULT hr;

    hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        MessageBoxW(hDlg, TEXT("初期化エラー"), TEXT("エラー"), MB_OK);
        return 0;
    }
    hr = CoCreateInstance(CLSID_Application, NULL, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                          (LPVOID*)&g_pOutlookApp);
    if (FAILED(hr)) {
        MessageBoxW(hDlg, TEXT("POOM初期化エラー"), TEXT("エラー"), MB_OK);
        return 0;
    }
    hr = g_pOutlookApp->Logon((LONG_PTR)hDlg);
    if (FAILED(hr)) {
        MessageBoxW(hDlg, TEXT("POOMログオンエラー"), TEXT("エラー"), MB_OK);
        return 0;
    }
    hr = g_pOutlookApp->GetDefaultFolder(olFolderTasks, &g_pTaskFolder);
    if (FAILED(hr)) {
        MessageBoxW(hDlg, TEXT("Taskフォルダ取得エラー"), TEXT("エラー"), MB_OK);
        return 0;
    }
    return 1;
}

int ClosePoom(void)
{
    // Items and folder go before the application object they were reached through, and Logoff has
    // to come before its last Release.
    if (g_pTaskItems != NULL) {
        g_pTaskItems->Release();
        g_pTaskItems = NULL;
    }
    if (g_pTaskFolder != NULL) {
        g_pTaskFolder->Release();
        g_pTaskFolder = NULL;
    }
    if (g_pOutlookApp != NULL) {
        g_pOutlookApp->Logoff();
        g_pOutlookApp->Release();
        g_pOutlookApp = NULL;
    }
    CoUninitialize();
    return 1;
}
