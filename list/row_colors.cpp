// Row colours of the task list, chosen per row when the list draws it: category rows dark blue,
// completed tasks grey (while they are listed), tasks due today or earlier red.
#include "../app/murrelin.h"

#define ROW_TEXT_CCH 11
#define DATE_TEXT_CCH 11

#define HEADER_BACK_COLOR 0x00B40000
#define HEADER_TEXT_COLOR 0x00FFFFFF
#define COMPLETE_BACK_COLOR 0x00AFAFAF
#define COMPLETE_TEXT_COLOR 0x00000000
#define TASK_BACK_COLOR 0x00FFFFFF
#define TASK_TEXT_COLOR 0x00000000
#define DUE_TEXT_COLOR 0x000000FF

static void GetRowText(HWND hList, DWORD_PTR nRow, int nSubItem, WCHAR* pszText)
{
    LVITEMW lvi;

    pszText[0] = 0;
    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.iSubItem = nSubItem;
    lvi.pszText = pszText;
    lvi.cchTextMax = ROW_TEXT_CCH;
    SendMessageW(hList, LVM_GETITEMTEXTW, (WPARAM)nRow, (LPARAM)&lvi);
}

static DWORD SetRowColors(LPNMLVCUSTOMDRAW pcd, COLORREF crBack, COLORREF crText)
{
    pcd->clrTextBk = crBack;
    pcd->clrText = crText;
    return CDRF_NEWFONT;
}

static DWORD ColorTaskRow(LPNMLVCUSTOMDRAW pcd, HWND hDlg)
{
    WCHAR szComplete[ROW_TEXT_CCH];
    WCHAR szDue[ROW_TEXT_CCH];
    WCHAR szToday[DATE_TEXT_CCH];
    SYSTEMTIME st;
    HWND hList;
    HWND hHeader;
    int nColumns;

    hList = GetDlgItem(hDlg, IDC_TASKLIST);
    hHeader = (HWND)SendMessageW(hList, LVM_GETHEADER, 0, 0);
    nColumns = (int)SendMessageW(hHeader, HDM_GETITEMCOUNT, 0, 0);

    if (pcd->nmcd.lItemlParam == 0) {
        return SetRowColors(pcd, HEADER_BACK_COLOR, HEADER_TEXT_COLOR);
    }
    if (g_bViewComplete == 1) {
        GetRowText(hList, pcd->nmcd.dwItemSpec, 2, szComplete);
        if (wcscmp(szComplete, TEXT("Complete")) == 0) {
            return SetRowColors(pcd, COMPLETE_BACK_COLOR, COMPLETE_TEXT_COLOR);
        }
    }
    if (nColumns != 4) {
        return CDRF_DODEFAULT;
    }
    GetRowText(hList, pcd->nmcd.dwItemSpec, 3, szDue);
    if (szDue[0] == 0) {
        return SetRowColors(pcd, TASK_BACK_COLOR, TASK_TEXT_COLOR);
    }
    // Dates in the row's form compare rightly as texts: a four-digit year, then month and day.
    GetLocalTime(&st);
    wsprintfW(szToday, TEXT("%d/%02d/%02d"), st.wYear, st.wMonth, st.wDay);
    if (wcscmp(szDue, szToday) > 0) {
        return SetRowColors(pcd, TASK_BACK_COLOR, TASK_TEXT_COLOR);
    }
    return SetRowColors(pcd, TASK_BACK_COLOR, DUE_TEXT_COLOR);
}

DWORD DrawTaskListItem(LPNMLVCUSTOMDRAW pcd, HWND hDlg)
{
    switch (pcd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return ColorTaskRow(pcd, hDlg);
    }
    return CDRF_DODEFAULT;
}
