// Adding a task from the entry row: subject, category, and a due date and reminder time from
// the date picker when their boxes are ticked.
#include "../app/murrelin.h"

#define SUBJECT_CCH 256
#define CATEGORY_CCH 128
#define ALARM_PAIR_CCH 3

// Reads a control's text into a buffer of nCch characters; a surrogate pair cut in half at the
// end of a full buffer is dropped whole.
static void ReadEntryText(HWND hControl, WCHAR* pszText, int nCch)
{
    pszText[0] = 0;
    GetWindowTextW(hControl, pszText, nCch);
    if ((int)wcslen(pszText) == nCch - 1) {
        DropBrokenPairAtEnd(pszText);
    }
}

// One two-character piece of the alarm time, read as a signed decimal number.
static int ReadAlarmPair(int nFirst)
{
    WCHAR szPair[ALARM_PAIR_CCH];

    szPair[0] = g_szAlarmTime[nFirst];
    szPair[1] = g_szAlarmTime[nFirst + 1];
    szPair[2] = 0;
    return (int)_wtol(szPair);
}

static void SetReminderTime(ITask* pTask, const SYSTEMTIME* pstPicked)
{
    SYSTEMTIME st = *pstPicked;
    DATE dtReminder;
    int nHour = ReadAlarmPair(0);
    int nMinute = ReadAlarmPair(2);

    // Values out of range, negative ones among them, leave the picked hour or minute as it is,
    // so the time converted is always a valid one.
    if (nHour >= 0 && nHour < 24) {
        st.wHour = (WORD)nHour;
    }
    if (nMinute >= 0 && nMinute < 60) {
        st.wMinute = (WORD)nMinute;
    }
    if (SystemTimeToVariantTime(&st, &dtReminder)) {
        pTask->put_ReminderTime(dtReminder);
    }
}

int AddTask(HWND hDlg, HWND hSubject, HWND hCategory, HWND hDeadline, HWND hAlarm, HWND hDatePick)
{
    WCHAR szSubject[SUBJECT_CCH];
    WCHAR szCategory[CATEGORY_CCH];
    SYSTEMTIME st;
    ITask* pTask = NULL;
    DATE dtDue;
    LRESULT nDeadline;
    LRESULT nAlarm;
    HRESULT hr;

    ReadEntryText(hSubject, szSubject, SUBJECT_CCH);
    if (szSubject[0] == 0) {
        return 1;
    }
    // Without a connection to the store no task can be made: the caller reports it.
    if (g_pOutlookApp == NULL) {
        return 0;
    }
    if (g_pOutlookApp->CreateItem(olTaskItem, (IDispatch**)&pTask) != 0 || pTask == NULL) {
        return 0;
    }
    pTask->put_Subject(szSubject);

    ReadEntryText(hCategory, szCategory, CATEGORY_CCH);
    if (szCategory[0] != 0) {
        pTask->put_Categories(szCategory);
    }

    nDeadline = SendMessageW(hDeadline, BM_GETCHECK, 0, 0);
    nAlarm = SendMessageW(hAlarm, BM_GETCHECK, 0, 0);
    if (nDeadline == BST_CHECKED || nAlarm == BST_CHECKED) {
        memset(&st, 0, sizeof(SYSTEMTIME));
        SendMessageW(hDatePick, DTM_GETSYSTEMTIME, 0, (LPARAM)&st);
        if (nDeadline == BST_CHECKED && SystemTimeToVariantTime(&st, &dtDue)) {
            pTask->put_DueDate(dtDue);
        }
        if (nAlarm == BST_CHECKED) {
            SetReminderTime(pTask, &st);
        }
    }

    // A task the store could not keep is reported as not added, so the user is told.
    hr = pTask->Save();
    pTask->Release();
    if (FAILED(hr)) {
        return 0;
    }
    return 1;
}
