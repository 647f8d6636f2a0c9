// Operations on the task of the selected row: delete, complete or not, and the details form.
#include "../app/murrelin.h"

#define OID_TEXT_CCH 12
#define COMPLETE_TEXT_CCH 12
#define COMPLETE_TEXT_LIMIT 11

// The first selected row in list order, or -1.
static int GetSelectedRow(HWND hList)
{
    return (int)SendMessageW(hList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

static void GetRowText(HWND hList, int nRow, int nSubItem, WCHAR* pszText, int nLimit)
{
    LVITEMW lvi;

    pszText[0] = 0;
    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.iSubItem = nSubItem;
    lvi.pszText = pszText;
    lvi.cchTextMax = nLimit;
    SendMessageW(hList, LVM_GETITEMTEXTW, nRow, (LPARAM)&lvi);
}

// The oid of a row, from its Oid column.
static LONG GetRowOid(HWND hList, int nRow)
{
    WCHAR szOid[OID_TEXT_CCH];

    GetRowText(hList, nRow, 1, szOid, OID_TEXT_CCH);
    return (LONG)_wtol(szOid);
}

static void RefillTaskList(HWND hDlg, HWND hList)
{
    FillTaskList(hDlg, hList, GetDlgItem(hDlg, IDC_CATEGORY), 1);
}

int DeleteSelectedTask(HWND hDlg, HWND hList)
{
    IItem* pItem = NULL;
    LONG lOid;
    int nRow;

    nRow = GetSelectedRow(hList);
    if (nRow == -1) {
        return 1;
    }
    // Without a connection to the store there is nothing to delete.
    if (g_pOutlookApp == NULL) {
        return 0;
    }
    if (MessageBoxW(hDlg, TEXT("Do you delete this task?"), TEXT("Murrelin"), MB_OKCANCEL | MB_ICONERROR) != IDOK) {
        return 1;
    }
    // The box's own message loop may have closed the form, and the store with it.
    if (g_pOutlookApp == NULL || !IsWindow(hList)) {
        return 0;
    }
    lOid = GetRowOid(hList, nRow);
    if (g_pOutlookApp->GetItemFromOidEx((CEOID)lOid, 0, &pItem) != 0 || pItem == NULL) {
        return 0;
    }
    pItem->Delete();
    pItem->Release();
    RefillTaskList(hDlg, hList);
    return 1;
}

int ToggleSelectedTaskComplete(HWND hDlg, HWND hList)
{
    WCHAR szComplete[COMPLETE_TEXT_CCH];
    ITask* pTask = NULL;
    LONG lOid;
    int nRow;

    nRow = GetSelectedRow(hList);
    if (nRow == -1) {
        return 1;
    }
    if (g_pOutlookApp == NULL) {
        return 0;
    }
    lOid = GetRowOid(hList, nRow);
    if (g_pOutlookApp->GetItemFromOid((CEOID)lOid, (IDispatch**)&pTask) != 0 || pTask == NULL) {
        return 0;
    }
    GetRowText(hList, nRow, 2, szComplete, COMPLETE_TEXT_LIMIT);
    if (wcscmp(szComplete, TEXT("Complete")) == 0) {
        pTask->put_Complete(VARIANT_FALSE);
    } else {
        pTask->put_Complete(VARIANT_TRUE);
    }
    pTask->Save();
    pTask->Release();
    RefillTaskList(hDlg, hList);
    return 1;
}

void OpenSelectedTask(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_TASKLIST);
    IItem* pItem = NULL;
    LONG lOid;
    int nRow;

    nRow = GetSelectedRow(hList);
    if (nRow == -1 || g_pOutlookApp == NULL) {
        return;
    }
    lOid = GetRowOid(hList, nRow);
    if (g_pOutlookApp->GetItemFromOidEx((CEOID)lOid, 0, &pItem) != 0 || pItem == NULL) {
        return;
    }
    pItem->Edit(NULL);
    pItem->Release();
    RefillTaskList(hDlg, hList);
}
