// The layout pass: the form's font from the system font size, and the place of every control
// for the current screen width and input panel state.
#include "../app/murrelin.h"

#define SAMPLE_TEXT_CCH 11
#define DEBUG_TEXT_CCH 16
#define CHECKBOX_MIN_CY 14

POINT GetControlCorner(HWND hControl, int nOriginX, int nOriginY)
{
    RECT rc;
    POINT pt;

    GetClientRect(hControl, &rc);
    pt.x = rc.right;
    pt.y = rc.bottom;
    ClientToScreen(hControl, &pt);
    pt.x -= nOriginX;
    pt.y -= nOriginY;
    return pt;
}

static void ShowDebugValue(HWND hDlg, int nValue, const WCHAR* pszCaption)
{
    WCHAR szValue[DEBUG_TEXT_CCH];

    wsprintfW(szValue, TEXT("%d"), nValue);
    MessageBoxW(hDlg, szValue, pszCaption, MB_ICONINFORMATION);
}

static void PlaceControl(HWND hDlg, int nId, int x, int y, int cx, int cy)
{
    HWND hControl = GetDlgItem(hDlg, nId);

    MoveWindow(hControl, x, y, cx, cy, TRUE);
    SendMessageW(hControl, WM_SETFONT, (WPARAM)g_hFont, 1);
}

// A column width as the list takes it: an unsigned value in the low 16 bits. A width that would
// be negative (a list narrower than its due-date column) is 0.
static LPARAM ColumnWidth(double dWidth)
{
    if (dWidth < 0.0) {
        dWidth = 0.0;
    }
    return (LPARAM)(((unsigned int)dWidth) & 0xFFFF);
}

static void SetColumnWidths(HWND hDlg, int cx)
{
    HWND hList = GetDlgItem(hDlg, IDC_TASKLIST);
    RECT rcList;
    double dDue;
    int R;

    GetClientRect(hList, &rcList);
    R = rcList.right;
    if (g_bViewDueDate == 1) {
        dDue = (double)cx * 0.85 + 23.0;
        SendMessageW(hList, LVM_SETCOLUMNWIDTH, 0, ColumnWidth((double)R - dDue));
        SendMessageW(hList, LVM_SETCOLUMNWIDTH, 3, ColumnWidth(dDue));
        if (g_bDebugMode == 1) {
            ShowDebugValue(hDlg, cx + 3, TEXT("3rdColumn.x"));
        }
    } else {
        SendMessageW(hList, LVM_SETCOLUMNWIDTH, 0, (LPARAM)((R - 4) & 0xFFFF));
        SendMessageW(hList, LVM_SETCOLUMNWIDTH, 3, 0);
    }
}

int LayoutControls(HWND hDlg)
{
    SIPINFO si;
    RECT rcMenuBar;
    RECT rcClient;
    HWND hMenuBar;
    HWND hControl;
    HFONT hOldFont;
    HDC hdc;
    LOGFONTW lf;
    SIZE size;
    POINT ptOrigin;
    POINT ptCorner;
    POINT ptPicker;
    POINT ptAlarm;
    DWORD dwFontSize = 0;
    int W, M, B, P, Y, H, K;
    int cx, cy;

    // The input panel and the visible desktop.
    memset(&si, 0, sizeof(SIPINFO));
    si.cbSize = sizeof(SIPINFO);
    SHSipInfo(SPI_GETSIPINFO, 0, &si, 0);

    // The menu bar's height, the screen width and the usable bottom.
    hMenuBar = SHFindMenuBar(hDlg);
    memset(&rcMenuBar, 0, sizeof(RECT));
    GetWindowRect(hMenuBar, &rcMenuBar);
    M = rcMenuBar.bottom - rcMenuBar.top;
    W = si.rcVisibleDesktop.right;
    if (si.fdwFlags == (SIPF_ON | SIPF_DOCKED)) {
        B = si.rcVisibleDesktop.bottom;
    } else {
        B = si.rcVisibleDesktop.bottom - M;
    }

    // The font: the system font size in points at the screen's vertical resolution.
    SHGetUIMetrics(SHUIM_FONTSIZE_POINT, &dwFontSize, sizeof(DWORD), NULL);
    P = (int)(dwFontSize / 100);
    hdc = GetDC(hDlg);
    Y = GetDeviceCaps(hdc, LOGPIXELSY);
    H = MulDiv(P, Y, 72);

    memset(&lf, 0, sizeof(LOGFONTW));
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(LOGFONTW), &lf);
    lf.lfHeight = -H;
    hOldFont = g_hFont;
    g_hFont = CreateFontIndirectW(&lf);

    // The sample date text, measured with its terminator counted.
    size.cx = 0;
    size.cy = 0;
    SelectObject(hdc, g_hFont);
    GetTextExtentExPointW(hdc, TEXT("9999/99/99"), SAMPLE_TEXT_CCH, 0, NULL, NULL, &size);
    ReleaseDC(hDlg, hdc);
    cx = size.cx;
    cy = size.cy;
    if (g_bDebugMode == 1) {
        ShowDebugValue(hDlg, cx, TEXT("fontsize.cx"));
        ShowDebugValue(hDlg, cy, TEXT("fontsize.cy"));
        ShowDebugValue(hDlg, H, TEXT("iFontPic"));
    }

    // The origin: the form's client area on the screen.
    GetClientRect(hDlg, &rcClient);
    ptOrigin.x = rcClient.left;
    ptOrigin.y = rcClient.top;
    ClientToScreen(hDlg, &ptOrigin);

    // The subject box, then the category box beside it.
    PlaceControl(hDlg, IDC_SUBJECT, 1, 1, (int)((double)W / 1.5), cy + 4);
    if (g_bDebugMode == 1) {
        ptCorner = GetControlCorner(GetDlgItem(hDlg, IDC_SUBJECT), ptOrigin.x, ptOrigin.y);
        ShowDebugValue(hDlg, ptCorner.y, TEXT("EditBox.Y"));
        ShowDebugValue(hDlg, ptCorner.x, TEXT("EditBox.X"));
        ShowDebugValue(hDlg, W, TEXT("DeviceX"));
    }
    PlaceControl(hDlg, IDC_CATEGORY, (int)((double)W / 1.5 + 3.0), 1,
                 (int)((double)W - (((double)W / 1.5 + 3.0) + 1.0)), cy);
    hControl = GetDlgItem(hDlg, IDC_CATEGORY);
    SendMessageW(hControl, CB_SETITEMHEIGHT, (WPARAM)-1, cy);
    ptCorner = GetControlCorner(hControl, ptOrigin.x, ptOrigin.y);

    // The subject box again, as high as the category box reaches.
    MoveWindow(GetDlgItem(hDlg, IDC_SUBJECT), 1, 1, (int)((double)W / 1.5), ptCorner.y, TRUE);
    if (g_bDebugMode == 1) {
        ptCorner = GetControlCorner(hControl, ptOrigin.x, ptOrigin.y);
        ShowDebugValue(hDlg, ptCorner.y, TEXT("ComboBox.Y"));
        ShowDebugValue(hDlg, ptCorner.x, TEXT("ComboBox.X"));
    }

    // The two check boxes share one row; the date picker follows them.
    K = cy > CHECKBOX_MIN_CY ? cy + 3 : 17;
    PlaceControl(hDlg, IDC_DEADLINE, 1, ptCorner.y + 3, (int)((double)W / 3.2), K);
    ptCorner = GetControlCorner(GetDlgItem(hDlg, IDC_DEADLINE), ptOrigin.x, ptOrigin.y);
    PlaceControl(hDlg, IDC_ALARM, ptCorner.x + 1, ptCorner.y - K, (int)((double)W / 3.2), K);
    ptCorner = GetControlCorner(GetDlgItem(hDlg, IDC_ALARM), ptOrigin.x, ptOrigin.y);
    PlaceControl(hDlg, IDC_DATEPICK, ptCorner.x + 1, ptCorner.y - K, W - ptCorner.x - 2, cy + 3);
    hControl = GetDlgItem(hDlg, IDC_DATEPICK);
    SendMessageW(hControl, CB_SETITEMHEIGHT, (WPARAM)-1, cy);
    ptPicker = GetControlCorner(hControl, ptOrigin.x, ptOrigin.y);
    ptAlarm = GetControlCorner(GetDlgItem(hDlg, IDC_ALARM), ptOrigin.x, ptOrigin.y);
    ptCorner = ptPicker.y < ptAlarm.y ? ptAlarm : ptPicker;

    // The list takes the rest; then the old font can go, no control uses it any more.
    PlaceControl(hDlg, IDC_TASKLIST, 1, ptCorner.y + 3, W - 2, B - M - ptCorner.y - 2);
    if (hOldFont != NULL) {
        DeleteObject(hOldFont);
    }

    SetColumnWidths(hDlg, cx);
    return 1;
}
