// The task list: rebuilt whole from the Tasks folder at every fill, with a header row over each
// group of tasks of equal categories, and the category box filled from the header rows.
#include "../app/murrelin.h"

#define PREV_CATEGORY_CCH 512
#define ROW_TEXT_CCH 256
// Room for the longest LONG in decimal: "-2147483648" is 11 characters, and the null makes 12.
#define OID_TEXT_CCH 12
// A date such as "2027/03/03" is 10 characters, plus its null.
#define DATE_TEXT_CCH 11
#define MENU_TEXT_CCH 14

#define COLUMN_SUBJECT_CX 100
// A width of zero keeps the oid and completion texts in the list without showing them.
#define COLUMN_OID_CX 0
#define COLUMN_COMPLETE_CX 0
#define COLUMN_DUEDATE_CX 70

// The categories text of the last header row. Texts that fit are kept in the buffer; a longer
// one is kept whole in a copy, so that two different long texts never compare equal.
typedef struct tagPREVCATEGORY {
    // Empty whenever bstrLong is set; at most one of the two fields holds a text.
    WCHAR szText[PREV_CATEGORY_CCH];
    // Owned by this struct: SetPrevious frees it before each change, and ListTasks frees the last
    // one.
    BSTR bstrLong;
} PREVCATEGORY;

static const WCHAR* TextOrEmpty(BSTR bstr)
{
    return bstr != NULL ? bstr : TEXT("");
}

static int SameAsPrevious(const PREVCATEGORY* pPrev, const WCHAR* pszCategories)
{
    // The long copy has to be looked at first, because szText is empty while it exists and would
    // match a task without categories.
    if (pPrev->bstrLong != NULL) {
        return wcscmp(pPrev->bstrLong, pszCategories) == 0;
    }
    return wcscmp(pPrev->szText, pszCategories) == 0;
}

static void SetPrevious(PREVCATEGORY* pPrev, const WCHAR* pszCategories)
{
    // The old copy goes first, so bstrLong must be NULL or an owned BSTR on entry; ListTasks sets
    // it to NULL before the first call.
    SysFreeString(pPrev->bstrLong);
    pPrev->bstrLong = NULL;
    // A text of 511 characters still fits with its null; one of 512 goes to the allocated copy.
    if (wcslen(pszCategories) < PREV_CATEGORY_CCH) {
        wcscpy(pPrev->szText, pszCategories);
    } else {
        pPrev->szText[0] = 0;
        pPrev->bstrLong = SysAllocString(pszCategories);
    }
}

// The column order fixes the subitem numbers that InsertTaskRow writes to: 1 for the oid, 2 for
// completion, 3 for the due date.
static void InsertColumns(HWND hList)
{
    static const WCHAR* kTitles[] = {TEXT("Subject"), TEXT("Oid"), TEXT("Complete"), TEXT("DueDate")};
    static const int kWidths[] = {COLUMN_SUBJECT_CX, COLUMN_OID_CX, COLUMN_COMPLETE_CX, COLUMN_DUEDATE_CX};
    LVCOLUMNW lvc;
    int i;

    for (i = 0; i < 4; i++) {
        memset(&lvc, 0, sizeof(LVCOLUMNW));
        lvc.mask = LVCF_WIDTH | LVCF_TEXT;
        lvc.cx = kWidths[i];
        lvc.pszText = (LPWSTR)kTitles[i];
        SendMessageW(hList, LVM_INSERTCOLUMNW, i, (LPARAM)&lvc);
    }
}

static void SetUpList(HWND hList)
{
    DWORD dwStyle;

    // The set message with a zero mask replaces all extended styles, so the present ones are read
    // first and kept.
    dwStyle = (DWORD)SendMessageW(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    dwStyle |= LVS_EX_FULLROWSELECT;
    SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwStyle);
    InsertColumns(hList);
}

static void InsertHeaderRow(HWND hList, int nRow, const WCHAR* pszText)
{
    LVITEMW lvi;

    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.mask = LVIF_TEXT | LVIF_PARAM;
    lvi.iItem = nRow;
    lvi.iSubItem = 0;
    lvi.pszText = (LPWSTR)pszText;
    // Task rows carry their oid here; zero in a header row tells that it stands for no task.
    lvi.lParam = 0;
    SendMessageW(hList, LVM_INSERTITEMW, 0, (LPARAM)&lvi);
}

static void SetSubItemText(HWND hList, int nRow, int nSubItem, const WCHAR* pszText)
{
    LVITEMW lvi;

    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.mask = LVIF_TEXT;
    lvi.iItem = nRow;
    lvi.iSubItem = nSubItem;
    lvi.pszText = (LPWSTR)pszText;
    SendMessageW(hList, LVM_SETITEMW, 0, (LPARAM)&lvi);
}

// Inserts the row with its subject first, since the subitem texts can only be set on a row that
// exists.
static void InsertTaskRow(HWND hList, int nRow, VARIANT_BOOL fComplete, BSTR bstrSubject, LONG lOid, DATE dtDue)
{
    WCHAR szRow[ROW_TEXT_CCH];
    WCHAR szOid[OID_TEXT_CCH];
    WCHAR szDate[DATE_TEXT_CCH];
    SYSTEMTIME st;
    LVITEMW lvi;

    _itow(lOid, szOid, 10);
    szRow[0] = TEXT(' ');
    // The leading space sets tasks in under their header and takes one element, so one less is
    // left for the subject and its null.
    CopyTextCut(szRow + 1, TextOrEmpty(bstrSubject), ROW_TEXT_CCH - 1);

    memset(&lvi, 0, sizeof(LVITEMW));
    lvi.mask = LVIF_TEXT | LVIF_PARAM;
    lvi.iItem = nRow;
    lvi.iSubItem = 0;
    lvi.pszText = szRow;
    lvi.lParam = lOid;
    SendMessageW(hList, LVM_INSERTITEMW, 0, (LPARAM)&lvi);

    SetSubItemText(hList, nRow, 1, szOid);
    SetSubItemText(hList, nRow, 2, fComplete == VARIANT_TRUE ? TEXT("Complete") : TEXT("UnComplete"));

    // A date the conversion cannot read is shown as no date rather than as a made-up one.
    memset(&st, 0, sizeof(SYSTEMTIME));
    if (!VariantTimeToSystemTime(dtDue, &st)) {
        return;
    }
    wsprintfW(szDate, TEXT("%d/%02d/%02d"), st.wYear, st.wMonth, st.wDay);
    // A task without a due date reports 4501/01/01; its date column is left empty.
    if (wcscmp(szDate, TEXT("4501/01/01")) != 0) {
        SetSubItemText(hList, nRow, 3, szDate);
    }
}

// Adds the rows of one task; returns the row counter after it.
static int ListTask(HWND hList, HWND hCombo, ITask* pTask, PREVCATEGORY* pPrev, int nRow)
{
    VARIANT_BOOL fComplete = VARIANT_FALSE;
    // Both texts start as NULL so that the failure path can free them whichever getter failed.
    BSTR bstrSubject = NULL;
    BSTR bstrCategories = NULL;
    LONG lOid = 0;
    DATE dtDue = 0;
    const WCHAR* pszCategories;

    // A task whose values cannot all be read is not listed.
    if (FAILED(pTask->get_Complete(&fComplete)) || FAILED(pTask->get_Subject(&bstrSubject)) ||
        FAILED(pTask->get_Oid(&lOid)) || FAILED(pTask->get_DueDate(&dtDue)) ||
        FAILED(pTask->get_Categories(&bstrCategories))) {
        SysFreeString(bstrSubject);
        SysFreeString(bstrCategories);
        return nRow;
    }
    // Hidden tasks are passed over before the category is compared, so a header row appears only
    // when a listed task follows it.
    if (fComplete != VARIANT_TRUE || g_bViewComplete == 1) {
        pszCategories = TextOrEmpty(bstrCategories);
        if (!SameAsPrevious(pPrev, pszCategories)) {
            SetPrevious(pPrev, pszCategories);
            InsertHeaderRow(hList, nRow, pszCategories);
            nRow++;
            SendMessageW(hCombo, CB_ADDSTRING, 0, (LPARAM)pszCategories);
        }
        // The previous text starts empty, so a first listed task without categories makes no
        // header above. It gets this one at row 0, the task goes to row 1 and the counter returns
        // as 2. The combo box gets no entry for it.
        if (nRow == 0) {
            InsertHeaderRow(hList, 0, TEXT("No Categories"));
            nRow++;
        }
        InsertTaskRow(hList, nRow, fComplete, bstrSubject, lOid, dtDue);
        nRow++;
    }
    SysFreeString(bstrSubject);
    SysFreeString(bstrCategories);
    return nRow;
}

static void ListTasks(HWND hList, HWND hCombo)
{
    PREVCATEGORY prev;
    ITask* pTask;
    int nCount = 0;
    int nRow = 0;
    int i;

    // The order of the sorts matters. Sorting by category last brings equal categories together,
    // which the header test in ListTask needs, while the descending due dates from the first sort
    // remain within each group.
    g_pTaskItems->Sort((BSTR)TEXT("[DueDate]"), VARIANT_TRUE);
    g_pTaskItems->Sort((BSTR)TEXT("[Categories]"), VARIANT_FALSE);
    if (FAILED(g_pTaskItems->get_Count(&nCount))) {
        nCount = 0;
    }
    prev.szText[0] = 0;
    prev.bstrLong = NULL;
    // The collection counts from 1. An item that cannot be fetched is skipped and takes no row
    // number.
    for (i = 1; i <= nCount; i++) {
        pTask = NULL;
        if (FAILED(g_pTaskItems->Item(i, (IDispatch**)&pTask)) || pTask == NULL) {
            continue;
        }
        nRow = ListTask(hList, hCombo, pTask, &prev, nRow);
        pTask->Release();
    }
    SysFreeString(prev.bstrLong);
}

static void SetViewCompleteText(HWND hDlg)
{
    WCHAR szMenu[MENU_TEXT_CCH];
    MENUITEMINFOW mii;
    TBBUTTON tbb;
    HWND hMenuBar;

    hMenuBar = SHFindMenuBar(hDlg);
    if (hMenuBar == NULL) {
        return;
    }
    // The menu handle is taken from the data of the menu bar's first button.
    memset(&tbb, 0, sizeof(TBBUTTON));
    if (!SendMessageW(hMenuBar, TB_GETBUTTON, 0, (LPARAM)&tbb)) {
        return;
    }
    // The entry names what choosing it will do: while completed tasks are listed it reads
    // "HideComplete".
    wcscpy(szMenu, g_bViewComplete == 1 ? TEXT("HideComplete") : TEXT("ViewComplete"));
    memset(&mii, 0, sizeof(MENUITEMINFOW));
    mii.cbSize = sizeof(MENUITEMINFOW);
    mii.fMask = MIIM_TYPE;
    mii.fType = MFT_STRING;
    mii.dwTypeData = szMenu;
    mii.cch = (UINT)wcslen(szMenu);
    SetMenuItemInfoW((HMENU)tbb.dwData, IDM_VIEWCOMPLETE, FALSE, &mii);
}

static void SetFillFocus(HWND hDlg)
{
    if (g_nDefaultFocus == 1) {
        SetFocus(GetDlgItem(hDlg, IDC_SUBJECT));
        SetActionKeyToAdd(SHFindMenuBar(hDlg));
    } else {
        SetFocus(GetDlgItem(hDlg, IDC_TASKLIST));
    }
}

// Pass 0 in nRefill for the first fill only; that is when the columns are made, and a second time
// would add four more.
void FillTaskList(HWND hDlg, HWND hList, HWND hCombo, int nRefill)
{
    HRESULT hr;

    SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
    if (nRefill == 0) {
        SetUpList(hList);
    }

    // The old collection is released before a new one is asked for, and the pointer cleared so
    // that it never names a released object when there is no folder.
    if (g_pTaskItems != NULL) {
        g_pTaskItems->Release();
        g_pTaskItems = NULL;
    }
    // Without a Tasks folder (the store could not be opened) the list stays empty; the store's
    // own message has been shown already.
    if (g_pTaskFolder != NULL) {
        hr = g_pTaskFolder->get_Items(&g_pTaskItems);
        if (FAILED(hr)) {
            g_pTaskItems = NULL;
            MessageBoxW(hDlg, TEXT("Taskアイテムコレクション取得エラー"), TEXT("エラー"), MB_OK);
            // Leaves the menu text and the focus as they were.
            return;
        }
        if (g_pTaskItems != NULL) {
            ListTasks(hList, hCombo);
        }
    }

    SetViewCompleteText(hDlg);
    SetFillFocus(hDlg);
}
