// The list view in report mode: items and texts, selection, the notifications it sends its parent
// and in which order, custom draw and the colours it keeps per row.
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "controls/controls.h"
#include "controls/listview.h"
#include "controls/scroll_bar.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "kernel/module.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

// The bytes that InADialogTheAnswerIsTheResult registers as a module's resources. Dialog 100 in
// them must hold a list view with the id 1006, or that test stops at its asserts.
extern "C" const unsigned char platform_test_resources[];
extern "C" const size_t platform_test_resources_size;

namespace dev::testing {
namespace {

// What the parent was told, one entry per WM_NOTIFY.
struct Told {
    // Must stay the first member: ParentProc builds the entry with Told t{hdr->code}, which fills
    // the members in order and leaves the rest at their defaults.
    UINT code;
    // The row's index for the item and click notifications, but the virtual key for LVN_KEYDOWN.
    // It stays 0 for codes ParentProc does not unpack, such as NM_SETFOCUS, so a 0 there does not
    // mean row 0.
    int item = 0;
    UINT newState = 0, oldState = 0, changed = 0;
    LPARAM lParam = 0;
    // NM_CUSTOMDRAW only.
    DWORD stage = 0;
    // The row's index at CDDS_ITEMPREPAINT. At CDDS_PREPAINT no row is meant, and the custom-draw
    // test expects 0.
    DWORD_PTR spec = 0;
    UINT itemState = 0;
    // The colours as the list sent them. ParentProc copies them before it runs the answer, so they
    // show what the list preset and not what the answer wrote.
    COLORREF text = 0, back = 0;
    int subItem = 0;
    RECT rc{};
};

// The notifications told so far and the answer to give next. A test usually clears `told` just
// before the action it examines, so that what the set-up sent does not count, and then reads the
// entries by position.
struct ParentLog {
    std::vector<Told> told;
    // The parent's answer to a notification; 0 when unset.
    std::function<LRESULT(NMHDR*)> answer;
};

// A window procedure gets no pointer to the test object, so the log is one function-local static
// that ParentProc and the tests share. It outlives each test, which is why SetUp and TearDown both
// reset it.
ParentLog& Log() {
    static ParentLog log;
    return log;
}

// The window procedure of both the parent and `other`. It turns a WM_NOTIFY into a Told by casting
// lParam to the structure that belongs to the code, stores it, and returns what the test's answer
// gives, or 0. Other messages get the default handling.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_NOTIFY) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    Told t{hdr->code};
    if (hdr->code == NM_CUSTOMDRAW) {
        // NMLVCUSTOMDRAW is the list view's own, longer form of NMCUSTOMDRAW. Its clrText,
        // clrTextBk and iSubItem are there only because the sender is a list view; another
        // control's custom draw would not carry them.
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        t.stage = cd->nmcd.dwDrawStage;
        t.spec = cd->nmcd.dwItemSpec;
        t.lParam = cd->nmcd.lItemlParam;
        t.itemState = cd->nmcd.uItemState;
        t.text = cd->clrText;
        t.back = cd->clrTextBk;
        t.subItem = cd->iSubItem;
        t.rc = cd->nmcd.rc;
    } else if (hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_INSERTITEM ||
               hdr->code == LVN_DELETEITEM || hdr->code == LVN_DELETEALLITEMS) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
        // For LVN_DELETEALLITEMS no single row is meant and the index is -1, which the delete-all
        // test checks.
        t.item = nm->iItem;
        t.newState = nm->uNewState;
        t.oldState = nm->uOldState;
        t.changed = nm->uChanged;
        t.lParam = nm->lParam;
    } else if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
        t.item = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
    } else if (hdr->code == LVN_KEYDOWN) {
        // The key goes into `item` to spare a field of its own; a test reads it back as
        // told[0].item == VK_DOWN.
        t.item = reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey;
    }
    // Stored before the answer runs. An answer may destroy the list, which sends further
    // notifications through this same procedure, and this order keeps the outer one ahead of those
    // it causes. The entry is a copy, so it stays valid when the sender's structure is gone.
    Log().told.push_back(t);
    return Log().answer ? Log().answer(hdr) : 0;
}

// The notification codes told, custom draw left out unless asked for.
std::vector<UINT> Codes(bool withCustomDraw = false) {
    // Painting can happen while messages are pumped, so custom draw is dropped by default;
    // otherwise the exact sequences that the tests compare would depend on when the list was
    // painted.
    std::vector<UINT> codes;
    for (const Told& t : Log().told)
        if (withCustomDraw || t.code != NM_CUSTOMDRAW) codes.push_back(t.code);
    return codes;
}

// The entries with one code, in the order they were told. They are copies, so a result remains
// usable after the log is cleared for the next step.
std::vector<Told> ToldOf(UINT code) {
    std::vector<Told> out;
    for (const Told& t : Log().told)
        if (t.code == code) out.push_back(t);
    return out;
}

// COLORREF keeps red in its low byte, while the pixels compared against have red in the high one.
// RGB(0, 0, 180) is 0x00B40000 as a COLORREF and becomes 0x0000B4 here.
uint32_t PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Gives each test a visible parent that logs notifications, a sibling window to move the focus to,
// and helpers that drive a list view through its messages alone, as a program would. The tests
// make their own lists, since style and height differ from one to the next.
class ListViewTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Log() = {};
        RegisterListViewClass();
        // Registered only when it is not found yet, so that a class left from an earlier test is
        // used again and not registered twice.
        if (!FindClass(u"LvTestParent")) RegisterSystemClass(u"LvTestParent", ParentProc);
        parent = CreateWindowExW(0, u"LvTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        // Somewhere for the focus to go when a list must lose it. It starts at y = 220, below the
        // default list of 200 pixels, so it does not cover the rows that are tapped.
        other = CreateWindowExW(0, u"LvTestParent", u"", WS_CHILD | WS_VISIBLE, 0, 220, 240, 20, parent, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        // Cleared before the base class tears down. The answers often capture locals of the test
        // body by reference, and those are gone by now, so a notification sent during the teardown
        // must not reach them.
        Log() = {};
        DeviceTest::TearDown();
    }

    // Makes a report-mode list of 200 pixels' width at the parent's origin; `style` adds to the
    // fixed bits. With LVS_NOCOLUMNHEADER the rows start at y = 0, so a height of 3 row heights
    // shows exactly three rows.
    HWND MakeList(DWORD style, int height = 200) {
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 200,
                                    height, parent, reinterpret_cast<HMENU>(1006), nullptr, nullptr);
        EXPECT_NE(list, nullptr);
        return list;
    }
    // Inserts from index 0 on, so on a list that has columns already the new ones go in front.
    // Each is 50 wide: four fill the 200 pixels of a list, and column 2 covers x = 100 to 149.
    static void AddColumns(HWND list, int count) {
        for (int k = 0; k < count; ++k) {
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.cx = 50;
            col.pszText = const_cast<LPWSTR>(u"Col");
            SendMessageW(list, LVM_INSERTCOLUMNW, k, LPARAM(&col));
        }
    }
    // Returns the index the list gave the row, which differs from `at` when that was out of range.
    // LVIF_STATE is set only for a state other than 0, so a plain insert asks for no state at all.
    static int Insert(HWND list, int at, const char16_t* text, LPARAM param, UINT state = 0) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | (state ? LVIF_STATE : 0);
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        item.lParam = param;
        item.state = state;
        item.stateMask = state;
        return int(SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item)));
    }
    // Only the bits in `mask` change, so a state of 0 with mask LVIS_SELECTED deselects and leaves
    // the focus alone. The row travels in wParam, and -1 there means every row.
    static void SetState(HWND list, int i, UINT state, UINT mask) {
        LVITEMW item{};
        item.state = state;
        item.stateMask = mask;
        SendMessageW(list, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&item));
    }
    static UINT StateOfRow(HWND list, int i) {
        return UINT(SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED));
    }
    // Gives row i the item data 100 + i, which later identifies it in notifications and as a
    // colour. It inserts from index 0, so a second call puts its rows ahead of those already there
    // and uses the same item data again.
    static void FillRows(HWND list, int count) {
        for (int i = 0; i < count; ++i) Insert(list, i, u"row", 100 + i);
    }
    // A point 5 pixels into the row at half its height, in screen coordinates, which PostTap
    // takes. The rectangle's `left` is input as well as output: LVM_GETITEMRECT reads from it
    // which part of the row is wanted.
    static POINT RowPointOnScreen(HWND list, int i) {
        RECT rc{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, i, LPARAM(&rc));
        POINT pt{rc.left + 5, (rc.top + rc.bottom) / 2};
        ClientToScreen(list, &pt);
        return pt;
    }
    // The same point in the list's client coordinates, packed as the lParam of a mouse message,
    // for tests that send the button messages themselves.
    static LPARAM RowPoint(HWND list, int i) {
        RECT rc{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, i, LPARAM(&rc));
        return MAKELPARAM(rc.left + 5, (rc.top + rc.bottom) / 2);
    }

    HWND parent = nullptr;
    HWND other = nullptr;
};

// Insert positions are clamped, texts are cut to the caller's buffer, and item data comes back
// whole. The three inserts end as Home, Work, " Buy milk", so the later steps work on row 2, the
// one inserted with index 100.
TEST_F(ListViewTest, InsertClampsAndTextsAreCut) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    AddColumns(list, 4);
    EXPECT_EQ(Insert(list, 0, u"Work", 0), 0);
    EXPECT_EQ(Insert(list, 100, u" Buy milk", 42), 1);  // clamped to the count
    EXPECT_EQ(Insert(list, -5, u"Home", 0), 0);          // clamped to the start
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);

    LVITEMW set{};
    set.iSubItem = 2;
    set.pszText = const_cast<LPWSTR>(u"Complete");
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, 2, LPARAM(&set)));
    set.iSubItem = 7;  // no such column
    EXPECT_FALSE(SendMessageW(list, LVM_SETITEMTEXTW, 2, LPARAM(&set)));

    struct TextCase {
        int item, sub, cch;
        const char16_t* text;
        int length;
    };
    // The buffer size counts the terminator and the result is the length copied, not the full
    // length: "Complete" into 4 characters gives "Com" and 3. A row or sub-item without text gives
    // an empty string and 0.
    const TextCase kCases[] = {
        {2, 2, 11, u"Complete", 8},      // fits
        {2, 2, 4, u"Com", 3},            // cut to cch-1 and terminated
        {2, 2, 1, u"", 0},               // room for the terminator only
        {2, 3, 11, u"", 0},              // a sub-item never set reads as ""
        {2, 0, 64, u" Buy milk", 9},
        {0, 0, 64, u"Home", 4},
        {9, 0, 64, u"", 0},              // no such row
    };
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.item << " sub " << c.sub << " cch " << c.cch);
        WCHAR buf[64];
        // Fills the buffer with a character that none of the texts contains, so that a write past
        // cchTextMax shows.
        std::fill(std::begin(buf), std::end(buf), u'#');
        LVITEMW get{};
        get.iSubItem = c.sub;
        get.pszText = buf;
        get.cchTextMax = c.cch;
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, c.item, LPARAM(&get)), c.length);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.text));
        // Only a buffer told to be smaller than 64 leaves a character to look at behind it; for 64
        // buf[c.cch] would lie outside the array.
        if (c.cch < 64) {
            EXPECT_EQ(buf[c.cch], u'#');  // nothing written past the buffer
        }
    }

    LVITEMW get{};
    get.mask = LVIF_PARAM | LVIF_STATE;
    get.iItem = 2;
    get.stateMask = LVIS_SELECTED;
    EXPECT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&get)));
    EXPECT_EQ(get.lParam, 42);

    // Item data is a full pointer-sized value.
    LPARAM big = LPARAM(uintptr_t(0xFEDCBA9876543210ull));
    // The mask holds LVIF_PARAM alone, so the row keeps its text and state.
    LVITEMW setParam{};
    setParam.mask = LVIF_PARAM;
    setParam.iItem = 1;
    setParam.lParam = big;
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, LPARAM(&setParam)));
    get.iItem = 1;
    SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&get));
    EXPECT_EQ(get.lParam, big);

    EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    // Two rows are left after the first deletion, so index 5 names none. Unlike an insert, a
    // deletion is refused and not clamped.
    EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Each sub-item keeps its column's text as texts are set out of order, replaced by longer and
// shorter ones, and as columns are inserted and deleted around them.
TEST_F(ListViewTest, SubItemTextsFollowTheirColumns) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    AddColumns(list, 4);
    Insert(list, 0, u"first", 0);
    // Row 1 starts without any text, so the steps also show that a change to row 0 does not leak
    // into it and that column changes reach rows with nothing stored.
    Insert(list, 1, u"", 0);
    auto setText = [&](int row, int sub, const char16_t* text) {
        LVITEMW set{};
        set.iSubItem = sub;
        set.pszText = const_cast<LPWSTR>(text);
        return SendMessageW(list, LVM_SETITEMTEXTW, row, LPARAM(&set)) != 0;
    };
    // Joins a row's texts with "|" over as many columns as the header counts now. An empty row of
    // four columns reads as "|||", so a missing or extra column shows as well as a misplaced text.
    auto texts = [&](int row) {
        std::u16string all;
        const int columns = int(SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)),
                                              HDM_GETITEMCOUNT, 0, 0));
        for (int sub = 0; sub < columns; ++sub) {
            WCHAR buf[64] = {};
            LVITEMW get{};
            get.iSubItem = sub;
            get.pszText = buf;
            get.cchTextMax = 64;
            SendMessageW(list, LVM_GETITEMTEXTW, row, LPARAM(&get));
            all += std::u16string(sub ? u"|" : u"") + buf;
        }
        return all;
    };
    auto insertColumn = [&](int at) {
        LVCOLUMNW col{};
        col.mask = LVCF_WIDTH;
        col.cx = 20;
        SendMessageW(list, LVM_INSERTCOLUMNW, at, LPARAM(&col));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char16_t* row0;
        const char16_t* row1;
    };
    // Each step builds on the one before, so their order matters. From "1st||C|date", a column
    // inserted at 2 moves C and date one place right, giving "1st|||C|date"; deleting column 3 of
    // the five then takes C away, and deleting column 0 takes "1st" with it.
    const Step kSteps[] = {
        {"a far sub-item first", [&] { EXPECT_TRUE(setText(0, 3, u"date")); }, u"first|||date", u"|||"},
        {"the ones between", [&] { setText(0, 1, u"12"), setText(0, 2, u"UnComplete"); }, u"first|12|UnComplete|date", u"|||"},
        {"a longer text", [&] { setText(0, 1, u"123456789012345"); }, u"first|123456789012345|UnComplete|date", u"|||"},
        {"a shorter text", [&] { setText(0, 2, u"C"); }, u"first|123456789012345|C|date", u"|||"},
        {"an empty text", [&] { setText(0, 1, u""); }, u"first||C|date", u"|||"},
        {"the first text", [&] { setText(0, 0, u"1st"), setText(1, 0, u"second"); }, u"1st||C|date", u"second|||"},
        {"a column inserted", [&] { insertColumn(2); }, u"1st|||C|date", u"second||||"},
        {"a column at the end", [&] { insertColumn(5); }, u"1st|||C|date|", u"second|||||"},
        {"a column deleted", [&] { SendMessageW(list, LVM_DELETECOLUMN, 3, 0); }, u"1st|||date|", u"second||||"},
        {"the first column deleted", [&] { SendMessageW(list, LVM_DELETECOLUMN, 0, 0); }, u"||date|", u"|||"},
        {"a text after the deletions", [&] { setText(1, 3, u"late"); }, u"||date|", u"|||late"},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(texts(0), std::u16string(step.row0));
        EXPECT_EQ(texts(1), std::u16string(step.row1));
    }
}

// Rows deleted leave room in the list's texts, which are packed again once that room is more
// than the rows left use: the rows left keep their texts through it.
TEST_F(ListViewTest, RowsLeftAfterManyAreDeletedKeepTheirTexts) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    AddColumns(list, 2);
    // A text of 46 characters that depends on the row: row 27 is "Task ", forty times b, and 7. It
    // fits the 64-character buffer below, and neighbouring rows differ, so a text that slipped to
    // another row is noticed.
    auto subject = [](int i) { return u"Task " + std::u16string(40, char16_t(u'a' + i % 26)) + char16_t(u'0' + i % 10); };
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = subject(i);
        Insert(list, i, text.c_str(), i);
        LVITEMW set{};
        set.iSubItem = 1;
        const std::u16string oid = u"#" + std::u16string(1, char16_t(u'0' + i % 10));
        set.pszText = const_cast<LPWSTR>(oid.c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, i, LPARAM(&set));
    }
    // Goes from the last row to the first, so that a deletion does not shift the rows still to be
    // visited and index i is still the row inserted as i. Three of every four go, and row r of the
    // 1000 left is the former row 4r.
    for (int i = 3999; i >= 0; --i)
        if (i % 4 != 0) SendMessageW(list, LVM_DELETEITEM, i, 0);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1000);
    for (int row = 0; row < 1000; ++row) {
        WCHAR buf[64] = {};
        LVITEMW get{};
        get.iSubItem = 0;
        get.pszText = buf;
        get.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, row, LPARAM(&get));
        ASSERT_EQ(std::u16string(buf), subject(row * 4)) << row;
        get.iSubItem = 1;
        SendMessageW(list, LVM_GETITEMTEXTW, row, LPARAM(&get));
        // The digit comes from the former index: row 7 was row 28, so its sub-item must read "#8".
        ASSERT_EQ(std::u16string(buf), u"#" + std::u16string(1, char16_t(u'0' + row * 4 % 10))) << row;
    }
}

// LVM_GETNEXTITEM searches after the start row, which is itself left out; -1 starts before row 0.
// Rows 1, 3 and 4 are selected and row 3 is focused.
TEST_F(ListViewTest, GetNextItemWithSeveralSelected) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    FillRows(list, 6);
    SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    SetState(list, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetState(list, 4, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 3);

    struct NextCase {
        int start;
        UINT flags;
        int next;
    };
    // Flags given together must all hold for one row: from -1, selected and focused gives 3,
    // though row 1 is selected and comes earlier. LVNI_ALL asks for no state and takes the
    // following row, or -1 after the last.
    const NextCase kCases[] = {
        {-1, LVNI_SELECTED, 1}, {1, LVNI_SELECTED, 3}, {3, LVNI_SELECTED, 4}, {4, LVNI_SELECTED, -1},
        {-1, LVNI_FOCUSED, 3},  {3, LVNI_FOCUSED, -1}, {-1, LVNI_ALL, 0},     {2, LVNI_ALL, 3},
        {5, LVNI_ALL, -1},      {-1, LVNI_SELECTED | LVNI_FOCUSED, 3},
    };
    for (const NextCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " flags " << c.flags);
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(c.start), c.flags), c.next);
    }

    // wParam -1 changes every item.
    SetState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
    // The mask held LVIS_SELECTED alone, so the focus is still on row 3 after every row was
    // deselected.
    EXPECT_EQ(StateOfRow(list, 3), UINT(LVIS_FOCUSED));
}

// The list keeps which rows are selected and which is focused apart from the rows themselves.
// Random inserts, deletes, state changes, keys and re-sorts (the rows taken out and put back in
// another order, their states with them) against a plain model, a vector of rows: after each,
// every row's state and LVM_GETNEXTITEM and LVM_GETSELECTEDCOUNT answer as the model's rows say.
TEST_F(ListViewTest, SelectionFollowsItsRowsUnderRandomEdits) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    // The arrow keys posted below go to the window with the focus.
    SetFocus(list);
    struct Row {
        LPARAM param;
        UINT state;
    };
    std::vector<Row> model;
    // Only one row has the focus, and the list takes it from the old row by itself. The model is a
    // plain vector, so it has to be told to do the same for each change that gives row `keep` the
    // focus.
    auto takeFocusFromOthers = [&](size_t keep) {
        for (size_t j = 0; j < model.size(); ++j)
            if (j != keep) model[j].state &= ~UINT(LVIS_FOCUSED);
    };
    // Compares the list with the model row by row, then walks the selection in both directions. An
    // ASSERT in here leaves only this lambda, which is why the loop below asks HasFailure after
    // each call.
    auto check = [&] {
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), LRESULT(model.size()));
        std::vector<int> selected, focused;
        for (size_t j = 0; j < model.size(); ++j) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = int(j);
            SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&item));
            ASSERT_EQ(item.lParam, model[j].param) << "row " << j;
            ASSERT_EQ(StateOfRow(list, int(j)), model[j].state) << "row " << j;
            if (model[j].state & LVIS_SELECTED) selected.push_back(int(j));
            if (model[j].state & LVIS_FOCUSED) focused.push_back(int(j));
        }
        std::vector<int> found;
        for (int i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); i >= 0;
             i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED)))
            found.push_back(i);
        EXPECT_EQ(found, selected);
        found.clear();
        // The walk upwards starts at the count, one past the last row, because the start row is
        // left out. It meets the rows from the bottom up, so each is put in front to match the
        // ascending list.
        for (int i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(model.size()), LVNI_SELECTED | LVNI_ABOVE)); i >= 0;
             i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED | LVNI_ABOVE)))
            found.insert(found.begin(), i);
        EXPECT_EQ(found, selected);
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), focused.empty() ? -1 : focused[0]);
        EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), LRESULT(selected.size()));
    };
    const UINT kStates[] = {0, LVIS_SELECTED, LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED};
    // A fixed seed: each run takes the same 600 steps, so a step number in a failure can be
    // reached again.
    std::mt19937 random(29);
    LPARAM nextParam = 1;
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const size_t n = model.size();
        const unsigned op = random() % 10;
        // Of ten values four insert, two delete, two set states, one presses a key and one
        // re-sorts, so the list tends to grow. An empty list must insert, since the other branches
        // would take a remainder by n = 0 or have no row to act on.
        if (op < 4 || n == 0) {  // insert, with a state or without
            const size_t at = random() % (n + 1);
            const UINT state = kStates[random() % 4];
            Insert(list, int(at), u"row", nextParam, state);
            // The item data rises and is not used twice, so it serves both as the row's identity
            // in check() and as the key of the re-sort. It is counted up only here, after the list
            // was given the same value.
            model.insert(model.begin() + ptrdiff_t(at), Row{nextParam++, state});
            if (state & LVIS_FOCUSED) takeFocusFromOthers(at);
        } else if (op < 6) {  // delete
            const size_t at = random() % n;
            SendMessageW(list, LVM_DELETEITEM, at, 0);
            model.erase(model.begin() + ptrdiff_t(at));
        } else if (op < 8) {  // set some bits of one row
            const size_t at = random() % n;
            // The mask is drawn from the last three entries, so it is never 0; the state may be.
            // State bits outside the mask have no effect: a selected row given FOCUSED with mask
            // SELECTED ends with neither bit.
            const UINT state = kStates[random() % 4], mask = kStates[1 + random() % 3];
            SetState(list, int(at), state, mask);
            const UINT wanted = (model[at].state & ~mask) | (state & mask);
            // The other rows lose the focus only when this one gains it. A change that clears the
            // bit, or leaves it as it was, moves no focus.
            if ((wanted & LVIS_FOCUSED) && !(model[at].state & LVIS_FOCUSED)) takeFocusFromOthers(at);
            model[at].state = wanted;
        } else if (op < 9) {  // DOWN or UP: the next row alone selected and focused
            const bool down = random() % 2 == 0;
            PostKey(down ? VK_DOWN : VK_UP, {});
            PumpMessages();
            int cur = -1;
            for (size_t j = 0; j < n && cur < 0; ++j)
                if (model[j].state & LVIS_FOCUSED) cur = int(j);
            // Without a focused row either key goes to row 0. Otherwise the step stops at the ends
            // and does not wrap: with five rows, DOWN on row 4 stays on 4 and UP on row 0 stays on
            // 0.
            const int next = cur < 0 ? 0 : down ? std::min(cur + 1, int(n) - 1) : std::max(cur - 1, 0);
            for (Row& r : model) r.state = 0;
            model[size_t(next)].state = LVIS_SELECTED | LVIS_FOCUSED;
        } else {  // a re-sort: every row taken out and put back by its param, one way or the other
            const bool ascending = random() % 2 == 0;
            std::sort(model.begin(), model.end(), [&](const Row& a, const Row& b) {
                return ascending ? a.param < b.param : a.param > b.param;
            });
            // The model was sorted with its states, so putting the rows back in its order and with
            // those states must restore selection and focus. Whatever the list kept from before
            // the deletion would show in check().
            SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
            for (size_t j = 0; j < model.size(); ++j) Insert(list, int(j), u"row", model[j].param, model[j].state);
        }
        check();
        if (::testing::Test::HasFailure()) return;
    }
}

// The colours a row was painted in stay with the row as rows are inserted and deleted before it;
// a row inserted has none until it is painted.
TEST_F(ListViewTest, PaintedColoursMoveWithTheirRows) {
    // A list made only to measure the row height, because the height of the real list has to be a
    // whole number of rows and is fixed when it is created.
    HWND probe = MakeList(LVS_NOCOLUMNHEADER);
    const int rh = ListViewRowHeight(probe);
    DestroyWindow(probe);
    HWND list = MakeList(LVS_NOCOLUMNHEADER, 3 * rh);
    AddColumns(list, 1);
    FillRows(list, 6);
    // Each row's text colour is its own lParam.
    Log().answer = [](NMHDR* h) -> LRESULT {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
        if (h->code != NM_CUSTOMDRAW) return 0;
        // Without CDRF_NOTIFYITEMDRAW here the list would not ask about single rows, and the
        // colours below would never be given.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
        cd->clrText = COLORREF(cd->nmcd.lItemlParam);
        return CDRF_NEWFONT;
    };
    PaintInvalidWindows();
    // The text colours of the first five rows, with 0 for a row not painted. The item data used
    // here is never 0, so the two cannot be confused. It also asks for rows past the end, which
    // must read as not painted.
    auto colours = [&] {
        std::vector<COLORREF> out;
        for (int i = 0; i < 5; ++i) {
            const ListViewRowPaint p = ListViewRowColors(list, i);
            out.push_back(p.painted ? p.text : COLORREF(0));
        }
        return out;
    };
    EXPECT_EQ(colours(), (std::vector<COLORREF>{100, 101, 102, 0, 0}));
    Insert(list, 1, u"new", 7);
    // Nothing is painted between the insert and this check, so the colours moved because the list
    // carried them along: 101 and 102 are one row further down, and the new row has none.
    EXPECT_EQ(colours(), (std::vector<COLORREF>{100, 0, 101, 102, 0}));
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(colours(), (std::vector<COLORREF>{0, 101, 102, 0, 0}));
    PaintInvalidWindows();
    // Only the three rows in view are painted. The new row, first by now, takes its item data 7 as
    // its colour, while row 3 stays unpainted.
    EXPECT_EQ(colours(), (std::vector<COLORREF>{7, 101, 102, 0, 0}));
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    FillRows(list, 2);
    // The refilled rows have the item data 100 and 101 again, so colours kept from before the
    // deletion would look right by mistake; only zeros prove that they were dropped.
    EXPECT_EQ(colours(), (std::vector<COLORREF>{0, 0, 0, 0, 0}));
}

// An insert sends LVN_INSERTITEM with the row's index and item data. When the row comes with a
// state, the state change is told first, so a parent hears of the selection before it hears of the
// insert.
TEST_F(ListViewTest, InsertTellsUnlessTheItemIsSelected) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    Insert(list, 0, u"plain", 7);
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_INSERTITEM}));
    EXPECT_EQ(Log().told[0].item, 0);
    EXPECT_EQ(Log().told[0].lParam, 7);

    Log().told.clear();
    Insert(list, 0, u"chosen", 8, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_INSERTITEM}));
    EXPECT_EQ(Log().told[1].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(Log().told[1].lParam, 8);
    EXPECT_EQ(StateOfRow(list, 0), UINT(LVIS_SELECTED | LVIS_FOCUSED));
}

// The answer to LVN_DELETEALLITEMS decides what follows: FALSE gets one LVN_DELETEITEM for each
// row, from the first on, and TRUE gets none. The first row is selected and focused, which shows
// that losing that state by deletion is not told as a change.
TEST_F(ListViewTest, DeleteAllTellsEachItemUnlessSaidNot) {
    struct DeleteCase {
        LRESULT answer;
        std::vector<UINT> codes;
    };
    const DeleteCase kCases[] = {
        {FALSE, {LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}},
        {TRUE, {LVN_DELETEALLITEMS}},
    };
    for (const DeleteCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "answer " << c.answer);
        HWND list = MakeList(LVS_NOCOLUMNHEADER);
        Insert(list, 0, u"a", 1, LVIS_SELECTED | LVIS_FOCUSED);
        Insert(list, 1, u"b", 2);
        Log().told.clear();
        Log().answer = [&](NMHDR* h) -> LRESULT { return h->code == LVN_DELETEALLITEMS ? c.answer : 0; };
        EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
        EXPECT_EQ(Codes(), c.codes);  // never LVN_ITEMCHANGED
        EXPECT_EQ(Log().told[0].item, -1);
        if (c.codes.size() == 3) {
            EXPECT_EQ(Log().told[1].lParam, 1);
            EXPECT_EQ(Log().told[2].lParam, 2);
        }
        // The answer refers to this turn's `c`, so it is taken away before the turn ends and
        // before the list is destroyed.
        Log().answer = nullptr;
        DestroyWindow(list);
    }

    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    Insert(list, 0, u"a", 5);
    Log().told.clear();
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_DELETEITEM}));
    EXPECT_EQ(Log().told[0].lParam, 5);
}

// A state change is asked first with LVN_ITEMCHANGING and then told with LVN_ITEMCHANGED, each
// with the old and new state and the item data. The parts share one list, so each starts from the
// state the last one left.
TEST_F(ListViewTest, SetItemStateTellsAndMayBeVetoed) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    FillRows(list, 3);
    Log().told.clear();

    SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_EQ(Codes(), (std::vector<UINT>{LVN_ITEMCHANGING, LVN_ITEMCHANGED}));
    for (const Told& t : Log().told) {
        EXPECT_EQ(t.item, 1);
        EXPECT_EQ(t.newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
        EXPECT_EQ(t.oldState, 0u);
        EXPECT_EQ(t.changed, UINT(LVIF_STATE));
        EXPECT_EQ(t.lParam, 101);
    }

    // The focus moves: the row giving it up is told first.
    Log().told.clear();
    SetState(list, 2, LVIS_FOCUSED, LVIS_FOCUSED);
    ASSERT_EQ(Codes(), (std::vector<UINT>{LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING, LVN_ITEMCHANGED}));
    EXPECT_EQ(Log().told[1].item, 1);
    // Row 1 gives up only the focus: its new state still has the selection, since the call changed
    // LVIS_FOCUSED alone.
    EXPECT_EQ(Log().told[1].newState, UINT(LVIS_SELECTED));
    EXPECT_EQ(Log().told[3].item, 2);

    // A state that does not change tells nothing.
    Log().told.clear();
    SetState(list, 2, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_TRUE(Codes().empty());

    // TRUE to LVN_ITEMCHANGING vetoes.
    Log().answer = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING; };
    SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_ITEMCHANGING}));
    EXPECT_EQ(StateOfRow(list, 0), 0u);

    // A sub-item text change tells nothing.
    Log().answer = nullptr;
    Log().told.clear();
    // Sub-item 1 needs a column. Without one the text would be refused, and the silence checked
    // below would prove nothing.
    AddColumns(list, 2);
    LVITEMW text{};
    text.iSubItem = 1;
    text.pszText = const_cast<LPWSTR>(u"x");
    SendMessageW(list, LVM_SETITEMTEXTW, 0, LPARAM(&text));
    EXPECT_TRUE(Codes().empty());
}

// A parent may destroy the list in its handler of any notification the list sends: the list
// touches nothing of its own after that (AddressSanitizer would see it read freed memory), and
// sends nothing more.
TEST_F(ListViewTest, AParentMayDestroyTheListAnytime) {
    struct Case {
        UINT code;
        std::function<void(ListViewTest&, HWND)> cause;
    };
    // Each case pairs a notification with an action that sends it. The answer destroys the list
    // the first time that code arrives, so the rest of the list's own handling runs with its
    // window gone.
    const Case kCases[] = {
        {LVN_ITEMCHANGING, [](ListViewTest&, HWND l) { SetState(l, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }},
        {LVN_ITEMCHANGED, [](ListViewTest&, HWND l) { SetState(l, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }},
        {LVN_INSERTITEM, [](ListViewTest&, HWND l) { Insert(l, 1, u"new", 7, LVIS_SELECTED); }},
        {LVN_DELETEITEM, [](ListViewTest&, HWND l) { SendMessageW(l, LVM_DELETEITEM, 1, 0); }},
        {LVN_DELETEALLITEMS, [](ListViewTest&, HWND l) { SendMessageW(l, LVM_DELETEALLITEMS, 0, 0); }},
        {NM_SETFOCUS, [](ListViewTest&, HWND l) { SetFocus(l); }},
        {NM_CLICK, [](ListViewTest&, HWND l) { PostTap(RowPointOnScreen(l, 3)); PumpMessages(); }},
        {NM_DBLCLK, [](ListViewTest&, HWND l) { SendMessageW(l, WM_LBUTTONDBLCLK, 0, RowPoint(l, 3)); }},
        {LVN_KEYDOWN, [](ListViewTest&, HWND l) { SendMessageW(l, WM_KEYDOWN, VK_DOWN, 0); }},
        {NM_CUSTOMDRAW, [](ListViewTest&, HWND l) { InvalidateRect(l, nullptr, TRUE); UpdateWindow(l); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        HWND list = MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | LVS_SINGLESEL);
        AddColumns(list, 2);
        FillRows(list, 6);
        // Starting with row 0 selected and focused makes a change to another row take several
        // notifications, so the list can be destroyed in the middle of a sequence.
        SetState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        PumpMessages();
        // NM_SETFOCUS comes only when the focus really moves, so the focus is put elsewhere before
        // the case gives it to the list.
        if (c.code == NM_SETFOCUS) SetFocus(other);
        Log().told.clear();
        // `destroyed` is set before DestroyWindow, so that a notification sent during it does not
        // destroy the list again. `gone` is set after it returns: what the list tells on the way
        // out is allowed, and only what comes later is counted.
        bool destroyed = false, gone = false;
        int toldAfter = 0;
        Log().answer = [&](NMHDR* hdr) -> LRESULT {
            if (gone && hdr->hwndFrom == list) ++toldAfter;
            if (hdr->code == c.code && !destroyed) {
                destroyed = true;
                DestroyWindow(hdr->hwndFrom);  // (a focused list is told NM_KILLFOCUS on the way)
                gone = true;
            }
            return 0;
        };
        c.cause(*this, list);
        // Runs what is still queued, such as the rest of a tap, against the destroyed list as
        // well.
        PumpMessages();
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(IsWindow(list));
        EXPECT_EQ(toldAfter, 0) << "the list sent notifications after it was destroyed";
        // The answer refers to variables of this turn of the loop and must not outlive them.
        Log().answer = {};
    }
}

// Which rows a tap changes, and in which order they are told, in a list that allows several
// selected rows. The steps follow on from each other: the tap on row 3 sets the row from which the
// SHIFT+tap extends.
TEST_F(ListViewTest, TapSelectsTheRowAloneAndShiftTapExtends) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS);
    FillRows(list, 6);
    PumpMessages();
    Log().told.clear();

    // The first tap takes the focus, then selects and focuses the row, then clicks.
    PostTap(RowPointOnScreen(list, 1));
    PumpMessages();
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_SETFOCUS, LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK}));
    EXPECT_EQ(ToldOf(LVN_ITEMCHANGED)[0].item, 1);
    EXPECT_EQ(ToldOf(NM_CLICK)[0].item, 1);
    EXPECT_EQ(StateOfRow(list, 1), UINT(LVIS_SELECTED | LVIS_FOCUSED));

    // A tap elsewhere: the old row lets go first, then the new row takes selection and focus.
    Log().told.clear();
    PostTap(RowPointOnScreen(list, 3));
    PumpMessages();
    auto changed = ToldOf(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].item, 1);
    EXPECT_EQ(changed[0].newState, 0u);
    EXPECT_EQ(changed[1].item, 3);
    EXPECT_EQ(changed[1].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));

    // SHIFT+tap on row 5 extends from row 3: rows 3..5 selected, the focus on 5.
    Log().told.clear();
    // The button messages are sent directly because the SHIFT state has to travel in wParam.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, RowPoint(list, 5));
    SendMessageW(list, WM_LBUTTONUP, MK_SHIFT, RowPoint(list, 5));
    changed = ToldOf(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].item, 3);  // gives up the focus first
    EXPECT_EQ(changed[0].newState, UINT(LVIS_SELECTED));
    EXPECT_EQ(changed[1].item, 4);
    EXPECT_EQ(changed[2].item, 5);
    EXPECT_EQ(changed[2].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 3);
    EXPECT_EQ(Codes().back(), NM_CLICK);

    // A row that vetoes its change is asked once and keeps its state, the focus included.
    Log().told.clear();
    // Only row 5 refuses. The tap on row 0 wants rows 3 to 5 to let go, so 3 and 4 lose their
    // selection while 5 keeps both selection and focus; row 0 is then selected without the focus,
    // which never left row 5.
    Log().answer = [](NMHDR* h) -> LRESULT {
        return h->code == LVN_ITEMCHANGING && reinterpret_cast<NMLISTVIEW*>(h)->iItem == 5;
    };
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, RowPoint(list, 0));
    SendMessageW(list, WM_LBUTTONUP, 0, RowPoint(list, 0));
    Log().answer = nullptr;
    int asked = 0;
    // Counts the questions about row 5. One means that the list, refused while deselecting it, did
    // not ask again when moving the focus.
    for (const Told& t : ToldOf(LVN_ITEMCHANGING)) asked += t.item == 5;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(StateOfRow(list, 5), UINT(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(StateOfRow(list, 0), UINT(LVIS_SELECTED));
    EXPECT_EQ(StateOfRow(list, 3), 0u);
    EXPECT_EQ(StateOfRow(list, 4), 0u);
}

// A second tap on the same spot within the system's double-click time is a double click, which
// the list tells as NM_DBLCLK; a third tap is a tap again.
TEST_F(ListViewTest, ADoubleTapIsADoubleClick) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS);
    FillRows(list, 6);
    PumpMessages();
    struct TapCase {
        const char* what;
        std::vector<int> rows;  // the rows tapped, one after the other
        DWORD pause;            // device milliseconds between the taps
        std::vector<UINT> clicks;
    };
    // The pause is added after each tap, so it is the time between two taps: 100 falls within the
    // double-click time and 600 does not. The third of three quick taps is a click because the
    // double click has used up the first two.
    const TapCase kCases[] = {
        {"twice on one row", {2, 2}, 100, {NM_CLICK, NM_DBLCLK}},
        {"three times: the third a tap again", {2, 2, 2}, 100, {NM_CLICK, NM_DBLCLK, NM_CLICK}},
        {"twice, slower than the double-click time", {2, 2}, 600, {NM_CLICK, NM_CLICK}},
        {"on two rows", {1, 4}, 100, {NM_CLICK, NM_CLICK}},
    };
    for (const TapCase& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::AdvanceDeviceClock(1000);  // no earlier tap pairs with this case's first
        Log().told.clear();
        for (int row : c.rows) {
            PostTap(RowPointOnScreen(list, row));
            // Pumped before the clock moves on, so that each tap is handled at its own time.
            PumpMessages();
            dev::AdvanceDeviceClock(c.pause);
        }
        std::vector<UINT> clicks;
        for (UINT code : Codes())
            if (code == NM_CLICK || code == NM_DBLCLK) clicks.push_back(code);
        EXPECT_EQ(clicks, c.clicks);
    }
}

// In a multiple-selection list CTRL with an arrow moves only the focus; CTRL+SPACE toggles the
// focused row and SPACE selects it alone.
TEST_F(ListViewTest, ControlArrowsMoveTheFocusAndSpaceSelects) {
    // The tap selects and focuses row 1. CTRL+DOWN twice brings only the focus to row 3,
    // CTRL+SPACE makes the selection {1, 3} and, pressed again, {1}; SPACE alone then leaves {3}.
    HWND list = MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS);
    FillRows(list, 6);
    PumpMessages();
    PostTap(RowPointOnScreen(list, 1));
    PumpMessages();
    auto selected = [&] {
        std::vector<int> rows;
        for (int i = 0; i < 6; ++i)
            if (StateOfRow(list, i) & LVIS_SELECTED) rows.push_back(i);
        return rows;
    };
    auto press = [](UINT vk, bool control) {
        PostKey(vk, KeyModifiers{false, control});
        PumpMessages();
    };
    press(VK_DOWN, true);
    press(VK_DOWN, true);
    EXPECT_EQ(selected(), std::vector<int>{1});
    EXPECT_EQ(StateOfRow(list, 3), UINT(LVIS_FOCUSED));
    press(VK_SPACE, true);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    press(VK_SPACE, true);
    EXPECT_EQ(selected(), std::vector<int>{1});
    press(VK_SPACE, false);
    EXPECT_EQ(selected(), std::vector<int>{3});
    EXPECT_EQ(StateOfRow(list, 3), UINT(LVIS_SELECTED | LVIS_FOCUSED));
}

// Typing into the list finds a row by the start of its text; the string begins again after a
// pause, and one letter typed again steps through the rows that begin with it.
TEST_F(ListViewTest, TypingSelectsTheNextRowThatBeginsWithIt) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER | LVS_SINGLESEL);
    // Upper and lower case are mixed, and one text has a letter outside ASCII, so the search has
    // to ignore case and still compare such letters.
    const char16_t* texts[] = {u"Apples", u"bread", u"Butter", u"Beans", u"Cheese", u"Büro"};
    for (int i = 0; i < 6; ++i) Insert(list, i, texts[i], 100 + i);
    SetFocus(list);
    PumpMessages();
    auto type = [&](const std::u16string& text) {
        for (char16_t c : text) {
            PostChar(c);
            PumpMessages();
        }
    };
    // Reads the search string back from the list, and checks that the length returned is that of
    // the text written to the buffer.
    auto search = [&] {
        WCHAR buffer[300] = {};
        const LRESULT n = SendMessageW(list, LVM_GETISEARCHSTRINGW, 0, LPARAM(buffer));
        EXPECT_EQ(size_t(n), std::u16string(buffer).size());
        return std::u16string(buffer);
    };
    struct TypeCase {
        const char* what;
        std::u16string typed;
        bool pause;  // a pause before typing: a new search
        int selected;
    };
    // Each case starts from the row the last one selected. A new search for one letter looks after
    // that row, so b from Cheese (4) finds 5, then wraps to 1, then 2. Two letters may match the
    // selected row itself, so "bu" stays on Butter.
    const TypeCase kCases[] = {
        {"c finds Cheese", u"c", true, 4},
        {"b from there: Büro, the next that begins with it", u"b", true, 5},
        {"b again wraps to bread", u"b", false, 1},
        {"and again to Butter", u"b", false, 2},
        {"bu after a pause: Butter begins with it and stays", u"bu", true, 2},
        {"a letter no row begins with changes nothing", u"z", true, 2},
    };
    for (const TypeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.pause) dev::AdvanceDeviceClock(1500);
        type(c.typed);
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), c.selected);
    }
    EXPECT_EQ(search(), u"z");
    // The clock has not moved since "z" was typed, so this letter joins the old string even though
    // "z" matched no row.
    type(u"\u00FC");  // within the pause: the search goes on
    EXPECT_EQ(search(), u"z\u00FC");
}

// Plain keys leave one row selected and focused, SHIFT extends from the row last selected that
// way. The key itself is told first, and the old row lets go before the new one is selected.
TEST_F(ListViewTest, DownMovesTheFocusedRowAndShiftDownExtends) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    FillRows(list, 5);
    SetFocus(list);
    SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PumpMessages();
    Log().told.clear();

    PostKey(VK_DOWN, {});
    PumpMessages();
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_KEYDOWN, LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING,
                                          LVN_ITEMCHANGED}));
    EXPECT_EQ(Log().told[0].item, VK_DOWN);
    auto changed = ToldOf(LVN_ITEMCHANGED);
    EXPECT_EQ(changed[0].item, 1);
    EXPECT_EQ(changed[0].newState, 0u);
    EXPECT_EQ(changed[1].item, 2);
    EXPECT_EQ(changed[1].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));

    KeyModifiers shift;
    shift.shift = true;
    // From row 2 two steps select rows 2 to 4 and bring the focus to 4, while row 2 stays the
    // fixed end of the range.
    PostKey(VK_DOWN, shift);
    PostKey(VK_DOWN, shift);
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 4);

    struct KeyCase {
        UINT vk;
        int focused;
    };
    // The first key also has to undo the range of three rows, hence the count of 1 after each.
    // DOWN on the last of the five rows keeps the focus on 4.
    const KeyCase kCases[] = {{VK_HOME, 0}, {VK_DOWN, 1}, {VK_END, 4}, {VK_DOWN, 4}, {VK_UP, 3}};
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "vk " << c.vk);
        PostKey(c.vk, {});
        PumpMessages();
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), c.focused);
        EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    }
}

TEST_F(ListViewTest, FocusNotificationsFollowTheFocusMessages) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    // Made after the list, so that the messages of its creation are not in the recorded sequence.
    Recorder rec;
    SetFocus(list);
    SetFocus(other);
    SetFocus(other);  // the list no longer has it: nothing more
    EXPECT_SEQUENCE(rec, {{WM_SETFOCUS, To(list)},
                          {WM_NOTIFY, To(parent)},
                          {WM_KILLFOCUS, To(list)},
                          {WM_NOTIFY, To(parent)}});
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_SETFOCUS, NM_KILLFOCUS}));
    // In a dialog this answer is what lets arrow keys and typed characters reach the list; the
    // dialog would otherwise use them for moving between its controls.
    EXPECT_EQ(SendMessageW(list, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
}

// Follows custom draw from the question to the colours kept per row and on to the pixels. It first
// paints with no answer, then with an answer for each row, and at the end with the selection
// hidden, grey and highlighted.
TEST_F(ListViewTest, CustomDrawAsksRowsWhenPrepaintSays) {
    // The list is exactly three rows high, so rows 0 to 2 of 6 show.
    HWND probe = MakeList(LVS_NOCOLUMNHEADER);
    int rh = ListViewRowHeight(probe);
    EXPECT_EQ(rh, FontLineHeight(SystemFont()) + 2);
    DestroyWindow(probe);

    HWND list = MakeList(LVS_NOCOLUMNHEADER, 3 * rh);
    AddColumns(list, 4);
    FillRows(list, 6);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    const COLORREF kText = RGB(1, 2, 3), kBack = RGB(250, 240, 230);
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, kText);
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, kBack);
    EXPECT_EQ(COLORREF(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0)), kText);
    EXPECT_EQ(COLORREF(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0)), kBack);

    // A prepaint answer without 0x20: the prepaint alone.
    PaintInvalidWindows();
    Log().told.clear();
    InvalidateRect(list, nullptr, TRUE);
    PaintInvalidWindows();
    // No answer is set, so the parent returns 0, which is CDRF_DODEFAULT. The count of one covers
    // the whole log, so nothing else was told while painting.
    ASSERT_EQ(Log().told.size(), 1u);
    EXPECT_EQ(Log().told[0].stage, DWORD(CDDS_PREPAINT));
    EXPECT_EQ(Log().told[0].spec, 0u);
    RECT client;
    GetClientRect(list, &client);
    EXPECT_TRUE(EqualRect(&Log().told[0].rc, &client));
    // Painted without a custom-draw answer per row: kept in the list's own colours.
    EXPECT_TRUE(ListViewRowColors(list, 0).painted);
    EXPECT_EQ(ListViewRowColors(list, 0).text, kText);
    EXPECT_EQ(ListViewRowColors(list, 0).back, kBack);
    EXPECT_FALSE(ListViewRowColors(list, 3).painted);

    // 0x20: one item prepaint per row shown, colours preset to the list's; row 0 is recoloured
    // by its answer, row 1 answers CDRF_DODEFAULT after changing them (not taken).
    const COLORREF kRowText = RGB(255, 255, 255), kRowBack = RGB(0, 0, 180);
    Log().answer = [&](NMHDR* h) -> LRESULT {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
        if (h->code != NM_CUSTOMDRAW) return 0;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
        cd->clrText = kRowText;
        cd->clrTextBk = kRowBack;
        // Rows 0 and 2 return CDRF_NEWFONT, which makes their colours count. Row 1 writes the same
        // colours but returns CDRF_DODEFAULT, so the list must ignore what it finds in the
        // structure.
        return cd->nmcd.dwItemSpec == 0 || cd->nmcd.dwItemSpec == 2 ? CDRF_NEWFONT : CDRF_DODEFAULT;
    };
    // Done before the log is cleared, so that its change notifications stay out of what is
    // examined.
    SetState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Log().told.clear();
    InvalidateRect(list, nullptr, TRUE);
    PaintInvalidWindows();
    std::vector<Told> draws = ToldOf(NM_CUSTOMDRAW);
    ASSERT_EQ(draws.size(), 4u);  // no sub-item, post-paint or item post-paint stages
    EXPECT_EQ(draws[0].stage, DWORD(CDDS_PREPAINT));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        const Told& t = draws[size_t(i) + 1];
        EXPECT_EQ(t.stage, DWORD(CDDS_ITEMPREPAINT));
        EXPECT_EQ(t.spec, DWORD_PTR(i));
        EXPECT_EQ(t.lParam, 100 + i);
        // Each row must find the list's own colours here. Row 0's answer has written others by the
        // time row 1 is asked, so the list has to set them afresh for each row.
        EXPECT_EQ(t.text, kText);
        EXPECT_EQ(t.back, kBack);
        EXPECT_EQ(t.subItem, 0);
        EXPECT_EQ(t.itemState, i == 2 ? UINT(CDIS_SELECTED | CDIS_FOCUS) : 0u);
        EXPECT_EQ(t.rc.top, i * rh);
        EXPECT_EQ(t.rc.bottom, (i + 1) * rh);
    }

    struct KeptCase {
        int row;
        bool painted;
        COLORREF text, back;
    };
    const KeptCase kKept[] = {
        {0, true, kRowText, kRowBack},  // the answer's colours
        {1, true, kText, kBack},        // CDRF_DODEFAULT: the list's own
        {2, true, kRowText, kRowBack},  // selected: kept as answered though drawn highlighted
        {3, false, 0, 0},               // not shown
    };
    for (const KeptCase& c : kKept) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row);
        ListViewRowPaint p = ListViewRowColors(list, c.row);
        EXPECT_EQ(p.painted, c.painted);
        if (!c.painted) continue;
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.back, c.back);
    }

    // On the screen: row 0 in its answered background, row 1 in the list's text background,
    // row 2 (selected, the list without the focus, LVS_SHOWSELALWAYS absent) with its selection
    // hidden: in its answered colours; with LVS_SHOWSELALWAYS, on the unfocused light grey.
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    // Column 2 covers 100 to 149 and the rows have text in column 0 only, so the point shows plain
    // background. Adding rh / 2 to a row's top takes the middle of that row.
    int x = origin.x + 120;  // inside column 2, right of any text
    EXPECT_EQ(PixelAt(x, origin.y + rh / 2), PixelOf(kRowBack));
    EXPECT_EQ(PixelAt(x, origin.y + rh + rh / 2), PixelOf(kBack));
    EXPECT_EQ(PixelAt(x, origin.y + 2 * rh + rh / 2), PixelOf(kRowBack));
    SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LVS_SHOWSELALWAYS);
    InvalidateRect(list, nullptr, TRUE);
    PaintInvalidWindows();
    EXPECT_EQ(PixelAt(x, origin.y + 2 * rh + rh / 2), PixelOf(GetSysColor(COLOR_BTNFACE)));

    // With the focus the selected row shows in the highlight colours.
    SetFocus(list);
    // There is no InvalidateRect here: gaining the focus must itself mark the selected row for
    // painting, or its grey would stay on the screen.
    PaintInvalidWindows();
    EXPECT_EQ(PixelAt(x, origin.y + 2 * rh + rh / 2), PixelOf(GetSysColor(COLOR_HIGHLIGHT)));
}

// In a dialog the answer travels as the dialog's message result: the list takes the colours a
// dialog procedure left when it returned TRUE with CDRF_NEWFONT in DWL_MSGRESULT.
BOOL CALLBACK ColouringDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A dialog procedure returns whether it handled the message, so the real answer goes into
    // DWL_MSGRESULT before it returns TRUE. Rows whose item data is 0 are coloured; for the others
    // FALSE leaves the default, and the list uses its own colours.
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != NM_CUSTOMDRAW) return FALSE;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    LONG_PTR answer = CDRF_DODEFAULT;
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) answer = CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.lItemlParam == 0) {
        cd->clrTextBk = RGB(0, 0, 180);
        cd->clrText = RGB(255, 255, 255);
        answer = CDRF_NEWFONT;
    }
    if (answer == CDRF_DODEFAULT) return FALSE;
    SetWindowLongPtrW(hDlg, DWL_MSGRESULT, answer);
    return TRUE;
}

TEST_F(ListViewTest, InADialogTheAnswerIsTheResult) {
    // The control classes have to exist before the dialog is created, since its template names its
    // controls by class.
    RegisterCommonControlClasses(ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES);
    HINSTANCE module = RegisterModule("/tmp/listview_test", platform_test_resources, platform_test_resources_size);
    ASSERT_NE(module, nullptr);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(100), RT_DIALOG);
    ASSERT_NE(res, nullptr);
    auto* tpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, res)));
    HWND dlg = CreateDialogIndirectParamW(module, tpl, nullptr, ColouringDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND list = GetDlgItem(dlg, 1006);
    ASSERT_NE(list, nullptr);
    AddColumns(list, 4);
    Insert(list, 0, u"Work", 0);      // a header row: item data 0
    Insert(list, 1, u" Task", 1234);  // a task row: the list's own colours
    ShowWindow(dlg, SW_SHOW);
    PaintInvalidWindows();

    ListViewRowPaint header = ListViewRowColors(list, 0), task = ListViewRowColors(list, 1);
    EXPECT_TRUE(header.painted);
    EXPECT_EQ(header.back, RGB(0, 0, 180));
    EXPECT_EQ(header.text, RGB(255, 255, 255));
    EXPECT_TRUE(task.painted);
    EXPECT_EQ(task.back, COLORREF(SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0)));
    EXPECT_EQ(task.text, COLORREF(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0)));

    // The row shows in its colours on the screen, right of its text.
    RECT rc{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, LPARAM(&rc));
    // Three pixels inside the right edge of the last column, where the row has no text, so the
    // pixel is its background.
    POINT pt{rc.right - 3, (rc.top + rc.bottom) / 2};
    ClientToScreen(list, &pt);
    EXPECT_EQ(PixelAt(pt.x, pt.y), PixelOf(RGB(0, 0, 180)));
    DestroyWindow(dlg);
}

// The list keeps its columns in a header control that exists even with LVS_NOCOLUMNHEADER, only
// hidden. A width set through either window must be read back from the other, and both kinds of
// list go through the same steps.
TEST_F(ListViewTest, ColumnsLiveInTheHeader) {
    struct HeaderCase {
        DWORD style;
        bool visible;
    };
    const HeaderCase kCases[] = {{LVS_NOCOLUMNHEADER, false}, {0, true}};
    for (const HeaderCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style);
        HWND list = MakeList(c.style);
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(GetParent(header), list);
        EXPECT_EQ(bool(IsWindowVisible(header)), c.visible);
        EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 0);
        AddColumns(list, 4);
        EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);

        // The width travels in the low word; 0xFFFF is LVSCW_AUTOSIZE (the text width), another
        // negative word is no width.
        struct WidthCase {
            LPARAM lParam;
            int width;
        };
        // Only the low word counts, read as a signed number: 0x7FFF0050 gives 0x50, which is 80,
        // and 0xFFF0 is -16 and gives 0.
        const WidthCase kWidths[] = {
            {MAKELPARAM(120, 0), 120}, {LPARAM(0x7FFF0050), 0x50}, {MAKELPARAM(0xFFF0, 0), 0}, {LVSCW_AUTOSIZE, 0},
        };
        for (const WidthCase& w : kWidths) {
            SCOPED_TRACE(::testing::Message() << "lParam " << w.lParam);
            EXPECT_TRUE(SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, w.lParam));
            int expected = w.width;
            // An inset of 2 pixels on each side, so 4 for a column without texts.
            if (w.lParam == LVSCW_AUTOSIZE) expected = 2 * 2;  // no row yet: the insets alone
            EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0), expected);
        }
        // Puts column 2 back to 50 after the width cases, because the row's right edge is checked
        // further down.
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, 50);
        EXPECT_TRUE(SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, 0));
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 0);
        HDITEMW hdi{};
        hdi.mask = HDI_WIDTH;
        SendMessageW(header, HDM_GETITEMW, 1, LPARAM(&hdi));
        EXPECT_EQ(hdi.cxy, 0);
        hdi.cxy = 77;
        // Written to the header only; the list has no copy of its own that could still say 50.
        SendMessageW(header, HDM_SETITEMW, 3, LPARAM(&hdi));
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), 77);

        LVCOLUMNW col{};
        WCHAR buf[8];
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = buf;
        col.cchTextMax = 8;
        EXPECT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 0, LPARAM(&col)));
        EXPECT_EQ(std::u16string(buf), u"Col");
        EXPECT_EQ(col.cx, 50);

        // Rows start below a shown header.
        FillRows(list, 1);
        RECT rc{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, 0, LPARAM(&rc));
        EXPECT_EQ(rc.top, c.visible ? FontLineHeight(SystemFont()) + 4 : 0);
        // The row ends where its columns end, with column 1 set to 0 and column 3 to 77: 50 + 0 +
        // 50 + 77 = 177.
        EXPECT_EQ(rc.right, 50 + 0 + 50 + 77);
        DestroyWindow(list);
    }
}

// Setting the extended style returns the style before the change. One list goes through the cases,
// so the `old` of each is the `now` of the one before.
TEST_F(ListViewTest, ExtendedStyleMaskZeroMeansEveryBit) {
    HWND list = MakeList(LVS_NOCOLUMNHEADER);
    struct StyleCase {
        WPARAM mask;
        LPARAM style;
        DWORD old, now;
    };
    // With a mask only its bits change: the second case asks for check boxes too, but they lie
    // outside the mask and are not set. With mask 0 the style is replaced as a whole, so the last
    // case clears it.
    const StyleCase kCases[] = {
        {0, LVS_EX_FULLROWSELECT, 0, LVS_EX_FULLROWSELECT},
        {LVS_EX_GRIDLINES, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES, LVS_EX_FULLROWSELECT,
         LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES},
        {LVS_EX_FULLROWSELECT, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, LVS_EX_GRIDLINES},
        {0, 0, LVS_EX_GRIDLINES, 0},
    };
    for (const StyleCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " style " << c.style);
        EXPECT_EQ(DWORD(SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, c.mask, c.style)), c.old);
        EXPECT_EQ(DWORD(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)), c.now);
    }
}

// A tap on the scroll bar's track pages by where the thumb is: below it a page down, even above
// the track's middle, and above it a page up.
TEST_F(ListViewTest, ATapOnTheTrackPagesByTheThumb) {
    HWND probe = MakeList(LVS_NOCOLUMNHEADER);
    int rh = ListViewRowHeight(probe);
    DestroyWindow(probe);
    HWND list = MakeList(LVS_NOCOLUMNHEADER, 4 * rh);
    FillRows(list, 10);
    RECT client;
    GetClientRect(list, &client);
    // The bar lies outside the client area, from its right edge on, so the points below have an x
    // beyond client.right and still go through ClientToScreen.
    const RECT bar{client.right, 0, client.right + ScrollBarWidth(list), client.bottom};
    const ScrollBarLayout l = LayOutScrollBar(bar, 10, 4, 0);
    // With 10 rows and 4 to a page the thumb at the top ends above the middle. A point just below
    // it is then in the upper half, where a list that went by the middle would page up and stay at
    // 0.
    ASSERT_LT(l.thumbBottom + 1, (bar.top + bar.bottom) / 2) << "the tap must fall above the middle";
    POINT below{bar.left + 2, l.thumbBottom + 1};
    ClientToScreen(list, &below);
    PostTap(below);
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4);
    const ScrollBarLayout after = LayOutScrollBar(bar, 10, 4, 4);
    POINT above{bar.left + 2, after.thumbTop - 1};
    ClientToScreen(list, &above);
    PostTap(above);
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
}

// The scroll bar appears when the rows no longer fit and takes its width from the client area. The
// first row shown then moves by keys, by taps on the bar and by LVM_ENSUREVISIBLE, each step
// starting where the last one stopped.
TEST_F(ListViewTest, RowsScrollToKeepTheFocusedRowShown) {
    HWND probe = MakeList(LVS_NOCOLUMNHEADER);
    int rh = ListViewRowHeight(probe);
    DestroyWindow(probe);
    HWND list = MakeList(LVS_NOCOLUMNHEADER, 4 * rh);
    FillRows(list, 3);
    EXPECT_EQ(ScrollBarWidth(list), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 4);
    FillRows(list, 7);  // 10 rows
    EXPECT_GT(ScrollBarWidth(list), 0);
    RECT client;
    GetClientRect(list, &client);
    EXPECT_EQ(client.right, 200 - ScrollBarWidth(list));

    SetFocus(list);
    SetState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i = 0; i < 5; ++i) PostKey(VK_DOWN, {});
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 5);
    // Four rows fit, so with row 5 at the bottom the first one shown is 5 - 4 + 1 = 2. The list
    // scrolls no further than it needs to.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 2);  // row 5 is the last one shown

    // A tap on the scroll bar's lower end scrolls one row; on its upper end back.
    POINT low{client.right + 2, 4 * rh - 2}, high{client.right + 2, 2};
    ClientToScreen(list, &low);
    ClientToScreen(list, &high);
    PostTap(low);
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 3);
    // Two taps on the upper end take two rows back, from 3 to 1.
    PostTap(high);
    PostTap(high);
    PumpMessages();
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);

    EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 9, FALSE));
    // Row 9 has to show at the bottom, so the rows in view are 6 to 9.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 6);

    LVHITTESTINFO hit{};
    // One pixel into the second row shown. With row 6 at the top that is row 7: a hit test has to
    // add the scroll position.
    hit.pt = {5, rh + 1};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, LPARAM(&hit)), 7);
    EXPECT_EQ(hit.iItem, 7);
    EXPECT_TRUE(hit.flags & LVHT_ONITEM);

    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(ScrollBarWidth(list), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
}

// A list shown and then changed repaints only what the change moved: what shows then is what
// the whole list drawn again shows, wherever the row goes, and when it brings the scroll bar.
TEST_F(ListViewTest, ARowInsertedWhenShownDrawsAsAWhole) {
    HWND probe = MakeList(0);
    const int rh = ListViewRowHeight(probe);
    DestroyWindow(probe);
    struct Case {
        const char* name;
        int rows;
        int shown;  // a row to be made visible first, scrolling the list
        int at;
    };
    const Case cases[] = {
        {"in view, no scroll bar", 2, 0, 1},
        {"the row that brings the scroll bar", 4, 0, 4},
        {"in view, with the scroll bar", 8, 0, 2},
        {"below the last row shown", 8, 0, 8},
        {"above the first row shown", 8, 7, 1},
    };
    // Reads the whole window from the screen, with its header and scroll bar, so that a stale part
    // of either counts as a difference too.
    auto pixels = [](HWND hwnd) {
        const RECT r = WindowRectOnScreen(hwnd);
        std::vector<uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(PixelAt(x, y));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND list = MakeList(0, 4 * rh + rh / 2);
        AddColumns(list, 2);
        for (int i = 0; i < c.rows; ++i) {
            const std::u16string text = u"row " + std::u16string(1, char16_t(u'A' + i));
            Insert(list, i, text.c_str(), i);
        }
        SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(c.shown), FALSE);
        // Paints the list before the change. Without it the whole list would still be waiting to
        // be drawn, and both pictures would come from a full repaint.
        PaintInvalidWindows();
        Insert(list, c.at, u"new row", 99);
        // The second text is set after the insert and before painting, so the row changes twice
        // and both changes must end up in the one partial repaint.
        LVITEMW sub{};
        sub.mask = LVIF_TEXT;
        sub.iItem = c.at;
        sub.iSubItem = 1;
        sub.pszText = const_cast<LPWSTR>(u"its second");
        SendMessageW(list, LVM_SETITEMW, 0, LPARAM(&sub));
        PaintInvalidWindows();
        const std::vector<uint32_t> changed = pixels(list);
        InvalidateRect(list, nullptr, TRUE);
        PaintInvalidWindows();
        // The first picture came from repainting what the list had marked, the second from drawing
        // all of it. A row moved but not marked would still show its old pixels in the first.
        EXPECT_TRUE(changed == pixels(list));
        DestroyWindow(list);
    }
}

// The list has a shown header, so one WM_SETFONT must change the row height, the header's font and
// the header's height together: line height + 2 for rows and + 4 for the header.
TEST_F(ListViewTest, RowHeightFollowsTheFont) {
    HWND list = MakeList(0);
    HFONT big = PlatformFont(24);
    SendMessageW(list, WM_SETFONT, WPARAM(big), TRUE);
    EXPECT_EQ(ListViewRowHeight(list), FontLineHeight(big) + 2);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), big);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    RECT rc;
    GetClientRect(header, &rc);
    EXPECT_EQ(rc.bottom, FontLineHeight(big) + 4);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)), big);
}

}  // namespace
}  // namespace dev::testing
