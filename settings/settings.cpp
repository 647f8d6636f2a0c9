// The settings file: read once at start-up from beside the program file, never written.
#include "../app/murrelin.h"

#define SETTINGS_LINE_CCH 256
#define ALARM_KEY_CCH 9
#define ALARM_VALUE_CCH 4

int g_bViewComplete = 0;
int g_bViewDueDate = 0;
int g_bDebugMode = 0;
int g_nDefaultFocus = 0;
WCHAR g_szAlarmTime[ALARM_VALUE_CCH] = {0, 0, 0, 0};

// The settings path: the program's own path with its last three characters replaced by "ini".
static void BuildSettingsPath(WCHAR* pszPath)
{
    WCHAR szModule[MAX_PATH];
    size_t nLen;

    memset(pszPath, 0, sizeof(WCHAR) * MAX_PATH);
    szModule[0] = 0;
    GetModuleFileNameW(NULL, szModule, MAX_PATH);
    nLen = wcslen(szModule);
    if (nLen < 3) {
        return;
    }
    wcsncpy(pszPath, szModule, nLen - 3);
    wcscpy(pszPath + nLen - 3, TEXT("ini"));
}

static void ApplySettingLine(const WCHAR* pszLine)
{
    WCHAR szCopy[SETTINGS_LINE_CCH];

    if (wcscmp(pszLine, TEXT("DefaultViewComplete=TRUE")) == 0) g_bViewComplete = 1;
    if (wcscmp(pszLine, TEXT("DefaultViewComplete=FALSE")) == 0) g_bViewComplete = 0;
    if (wcscmp(pszLine, TEXT("ViewDueDate=TRUE")) == 0) g_bViewDueDate = 1;
    if (wcscmp(pszLine, TEXT("ViewDueDate=FALSE")) == 0) g_bViewDueDate = 0;
    if (wcscmp(pszLine, TEXT("DebugMode=TRUE")) == 0) g_bDebugMode = 1;
    if (wcscmp(pszLine, TEXT("DebugMode=FALSE")) == 0) g_bDebugMode = 0;
    if (wcscmp(pszLine, TEXT("DefaultFocus=0")) == 0) g_nDefaultFocus = 0;
    if (wcscmp(pszLine, TEXT("DefaultFocus=1")) == 0) g_nDefaultFocus = 1;

    // AlarmTime: a line of exactly 14 characters that, without its last five, reads "AlarmTime".
    // The test runs on a copy, so the line itself stays as it was.
    wcscpy(szCopy, pszLine);
    if (wcslen(szCopy) >= 5) {
        szCopy[wcslen(szCopy) - 5] = 0;
        if (wcscmp(szCopy, TEXT("AlarmTime")) == 0) {
            memcpy(g_szAlarmTime, pszLine + ALARM_KEY_CCH + 1, sizeof(WCHAR) * ALARM_VALUE_CCH);
        }
    }
}

int ReadSettings(HWND hDlg)
{
    WCHAR szPath[MAX_PATH];
    WCHAR szLine[SETTINGS_LINE_CCH];
    FILE* fp;
    size_t nLen;

    BuildSettingsPath(szPath);
    fp = _wfopen(szPath, TEXT("r"));
    if (fp == NULL) {
        MessageBoxW(hDlg, TEXT("Setteing file is not found!"), TEXT("ERROR"), MB_OK);
        return 0;
    }
    while (fgetws(szLine, SETTINGS_LINE_CCH, fp) != NULL) {
        nLen = wcslen(szLine);
        if (nLen > 0 && szLine[nLen - 1] == TEXT('\n')) {
            szLine[nLen - 1] = 0;
        }
        ApplySettingLine(szLine);
    }
    fclose(fp);
    return 1;
}
