// The action soft key: one key whose label ("Add", "Complete" or "Uncomplete") says what it does,
// kept in step with the focus and the selected row.
#include "../app/murrelin.h"

#define ADD_LABEL_CCH 4
#define TASK_LABEL_CCH 12
#define COMPLETE_TEXT_CCH 11
#define ACTION_KEY_INDEX 1

// The current label of the action soft key, read through the menu bar's button record; NULL
// when there is no menu bar or the button has no label text.
static const WCHAR* ReadActionKeyLabel(HWND hMenuBar)
{
    TBBUTTON tbb;

    if (hMenuBar == NULL) {
        return NULL;
    }
    memset(&tbb, 0, sizeof(TBBUTTON));
    if (!SendMessageW(hMenuBar, TB_GETBUTTON, ACTION_KEY_INDEX, (LPARAM)&tbb)) {
        return NULL;
    }
    return (const WCHAR*)tbb.iString;
}

static void WriteActionKeyLabel(HWND hMenuBar, WCHAR* pszLabel)
{
    TBBUTTONINFOW tbbi;

    memset(&tbbi, 0, sizeof(TBBUTTONINFOW));
    tbbi.cbSize = sizeof(TBBUTTONINFOW);
    tbbi.dwMask = TBIF_TEXT;
    tbbi.pszText = pszLabel;
    tbbi.cchText = (int)wcslen(pszLabel);
    SendMessageW(hMenuBar, TB_SETBUTTONINFOW, IDM_ACTION, (LPARAM)&tbbi);
}

int SetActionKeyToAdd(HWND hMenuBar)
{
    WCHAR szLabel[ADD_LABEL_CCH];
    const WCHAR* pszCurrent;

    pszCurrent = ReadActionKeyLabel(hMenuBar);
    if (pszCurrent == NULL) {
        return 1;
    }
    if (wcscmp(pszCurrent, TEXT("Add")) != 0) {
        wcscpy(szLabel, TEXT("Add"));
        WriteActionKeyLabel(hMenuBar, szLabel);
    }
    return 1;
}

int SetActionKeyForTask(HWND hMenuBar, int bComplete)
{
    WCHAR szLabel[TASK_LABEL_CCH];
    const WCHAR* pszCurrent;

    wcscpy(szLabel, bComplete == 1 ? TEXT("Uncomplete") : TEXT("Complete"));
    pszCurrent = ReadActionKeyLabel(hMenuBar);
    if (pszCurrent == NULL) {
        return 0;
    }
    if (wcscmp(pszCurrent, TEXT("Complete")) == 0) {
        if (bComplete == 1) {
            WriteActionKeyLabel(hMenuBar, szLabel);
        }
        return 1;
    }
    if (wcscmp(pszCurrent, TEXT("Add")) == 0) {
        WriteActionKeyLabel(hMenuBar, szLabel);
        return 1;
    }
    if (wcscmp(pszCurrent, TEXT("Uncomplete")) == 0) {
        if (bComplete != 1) {
            WriteActionKeyLabel(hMenuBar, szLabel);
        }
        return 1;
    }
    return 0;
}

int UpdateActionKey(HWND hList, HWND hMenuBar)
{
    WCHAR szComplete[COMPLETE_TEXT_CCH];
    LVITEMW lvi;
    int nItem;

    nItem = (int)SendMessageW(hList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (nItem == -1) {
        return 1;
    }
    szComplete[0] = 0;
    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.iSubItem = 2;
    lvi.pszText = szComplete;
    lvi.cchTextMax = COMPLETE_TEXT_CCH;
    SendMessageW(hList, LVM_GETITEMTEXTW, nItem, (LPARAM)&lvi);
    SetActionKeyForTask(hMenuBar, wcscmp(szComplete, TEXT("Complete")) == 0 ? 1 : 0);
    return 1;
}
