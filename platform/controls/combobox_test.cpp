// The combo box: its sorted entries, the searches, heights (the box as high as its field, the
// asked height kept for the list), the edit field and its notifications, and the drop-down list
// worked by keys and taps inside the modal loop.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/scroll_bar.h"
#include "gdi/gdi_object.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

constexpr int kComboId = 1002;
constexpr DWORD kCategoryStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL |
                                 CBS_SORT | CBS_NOINTEGRALHEIGHT;


std::u16string EntryOf(HWND combo, int index) {
    LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    if (n < 0) return u"<none>";
    std::u16string text(size_t(n) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(n));
    return text;
}

std::vector<std::string> EntriesOf(HWND combo) {
    std::vector<std::string> out;
    LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) out.push_back(Utf8(EntryOf(combo, i).c_str()));
    return out;
}

int Height(HWND hwnd) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    return rc.bottom - rc.top;
}

class ComboBoxTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RegisterComboBoxClass();
        if (!FindClass(u"ComboTestParent")) RegisterSystemClass(u"ComboTestParent", DefWindowProcW);
        parent = CreateWindowExW(0, u"ComboTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        combo = MakeCombo(kCategoryStyle);
        told = std::make_unique<Recorder>();
    }
    void TearDown() override {
        told.reset();
        DeviceTest::TearDown();
    }
    // The combo box's notification codes that its parent was sent since the last ClearCodes, as
    // the recorder took them.
    std::vector<WORD> Codes() const {
        std::vector<WORD> codes;
        for (const RecordedEvent& e : told->Events())
            if (e.kind == RecordedEvent::Kind::Sent && e.hwnd == parent && e.message == WM_COMMAND &&
                LOWORD(e.wParam) == kComboId)
                codes.push_back(WORD(e.code));
        return codes;
    }
    void ClearCodes() { told->Clear(); }
    std::unique_ptr<Recorder> told;
    HWND MakeCombo(DWORD style) {
        HWND c = CreateWindowExW(0, u"ComboBox", u"", style, 100, 10, 100, 61, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboId)), nullptr, nullptr);
        EXPECT_NE(c, nullptr);
        return c;
    }
    void Add(std::initializer_list<const char16_t*> texts) {
        for (const char16_t* t : texts) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
public:
    HWND EditOf(HWND c) const { return GetDlgItem(c, 1001); }
    HWND List() const {
        for (HWND top : TopLevelWindows()) {
            const Window* w = WindowFromHandle(top);
            if (w && w->cls && w->cls->name == u"ComboLBox" && (w->style & WS_VISIBLE)) return top;
        }
        return nullptr;
    }
    POINT EntryOnScreen(int index) const {
        HWND list = List();
        RECT rc{};
        GetClientRect(list, &rc);
        int h = int(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
        POINT pt{rc.right / 3, 1 + index * h + h / 2};
        ClientToScreen(list, &pt);
        return pt;
    }

protected:
    HWND parent = nullptr;
    HWND combo = nullptr;
};

TEST_F(ComboBoxTest, SortedInsertion) {
    struct SortCase {
        const char* name;
        std::vector<const char16_t*> added;
        std::vector<int> indexes;  // what each CB_ADDSTRING returned
        std::vector<std::string> order;
    };
    const std::vector<SortCase> kCases = {
        {"ascending", {u"apple", u"banana", u"cherry"}, {0, 1, 2}, {"apple", "banana", "cherry"}},
        {"descending", {u"cherry", u"banana", u"apple"}, {0, 0, 0}, {"apple", "banana", "cherry"}},
        {"case does not count", {u"beta", u"Alpha", u"gamma", u"Delta"}, {0, 0, 2, 2},
         {"Alpha", "beta", "Delta", "gamma"}},
        {"an equal entry goes before its equal", {u"Work", u"work", u"WORK"}, {0, 0, 0}, {"WORK", "work", "Work"}},
        {"a prefix sorts first", {u"Home2", u"Home", u"Ho"}, {0, 0, 0}, {"Ho", "Home", "Home2"}},
        // Folded units compare by value: the accented letters come after z, capitals with their small letters.
        {"Latin-1 letters fold", {u"\u00E9t\u00E9", u"\u00C9cole", u"zoo", u"abc"}, {0, 0, 0, 0},
         {"abc", "zoo", "\xC3\x89" "cole", "\xC3\xA9t\xC3\xA9"}},
        {"digits and Japanese", {u"\u4ED5\u4E8B", u"2024", u"Private"}, {0, 0, 1}, {"2024", "Private", "\xE4\xBB\x95\xE4\xBA\x8B"}},
    };
    for (const SortCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        std::vector<int> indexes;
        for (const char16_t* t : c.added)
            indexes.push_back(int(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t))));
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(EntriesOf(combo), c.order);
    }
}

TEST_F(ComboBoxTest, UnsortedBoxKeepsTheOrderGiven) {
    HWND plain = MakeCombo(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN);
    for (const char16_t* t : {u"b", u"a", u"c"}) SendMessageW(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    EXPECT_EQ(SendMessageW(plain, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"x")), 1);
    EXPECT_EQ(SendMessageW(plain, CB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"z")), 4);
    EXPECT_EQ(SendMessageW(plain, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"q")), CB_ERR);
    EXPECT_EQ(EntriesOf(plain), (std::vector<std::string>{"b", "x", "a", "c", "z"}));
    EXPECT_EQ(SendMessageW(plain, CB_DELETESTRING, 0, 0), 4);
    EXPECT_EQ(SendMessageW(plain, CB_DELETESTRING, 4, 0), CB_ERR);
    EXPECT_EQ(EntriesOf(plain), (std::vector<std::string>{"x", "a", "c", "z"}));
}

TEST_F(ComboBoxTest, Searches) {
    Add({u"Home", u"home office", u"Work", u"work"});
    ASSERT_EQ(EntriesOf(combo), (std::vector<std::string>{"Home", "home office", "work", "Work"}));
    struct FindCase {
        UINT msg;
        int start;
        const char16_t* text;
        LRESULT found;
    };
    const FindCase kCases[] = {
        {CB_FINDSTRINGEXACT, -1, u"WORK", 2},          // case-insensitive, from the first
        {CB_FINDSTRINGEXACT, 2, u"work", 3},           // starts after wParam
        {CB_FINDSTRINGEXACT, 3, u"work", 2},           // wraps round
        {CB_FINDSTRINGEXACT, -1, u"hom", CB_ERR},      // exact means whole
        {CB_FINDSTRINGEXACT, -1, u"Holiday", CB_ERR},  // not there
        {CB_FINDSTRING, -1, u"HOM", 0},                // a prefix
        {CB_FINDSTRING, 0, u"hom", 1},
        {CB_FINDSTRING, 1, u"hom", 0},
        {CB_FINDSTRING, -1, u"x", CB_ERR},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(SendMessageW(combo, c.msg, WPARAM(INT_PTR(c.start)), reinterpret_cast<LPARAM>(c.text)), c.found);
    }
    EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"wo")), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Utf8(WindowText(combo).c_str()), "work");
    EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"zz")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
}

// The box folds case by the same rule as the store's sorts, so that a category found in one is
// found in the other: Latin Extended-A to its end (Ž, ž) and the dotted capital I left alone.
TEST_F(ComboBoxTest, FoldsCaseByTheStoresRule) {
    Add({u"\u017Dal", u"\u0130stanbul"});
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"\u017Eal")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"\u0131stanbul")),
              CB_ERR);
}

TEST_F(ComboBoxTest, CurrentEntryAndItemData) {
    Add({u"a", u"b", u"c"});
    ClearCodes();
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Utf8(WindowText(EditOf(combo)).c_str()), "b");
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, WPARAM(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(WindowText(combo), u"");
    EXPECT_TRUE(Codes().empty());  // the program's own changes are not reported

    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 2, 77), CB_OKAY);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 77);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 5, 0), CB_ERR);
    // Inserting before the current entry keeps it current.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    Add({u"0"});
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 3, 0), 77);

    SetWindowTextW(combo, u"typed");
    EXPECT_EQ(Utf8(WindowText(EditOf(combo)).c_str()), "typed");
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(WindowText(combo), u"");  // the edit field is emptied with the list
    EXPECT_TRUE(Codes().empty());
}

TEST_F(ComboBoxTest, HeightsOfTheBoxAndTheList) {
    const int field = int(SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    EXPECT_EQ(field, FontLineHeight(SystemFont()) + 2);
    EXPECT_EQ(Height(combo), field + 6);  // created 61 high: that was the list's height

    MoveWindow(combo, 163, 1, 76, 16, TRUE);
    EXPECT_EQ(Height(combo), field + 6);
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, WPARAM(-1), 20), CB_OKAY);
    EXPECT_EQ(Height(combo), 26);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0), 20);
    RECT client{};
    GetClientRect(combo, &client);
    EXPECT_EQ(client.bottom, 26);  // no border of its own: the corner the layout takes is 6 below the field

    // The edit field fills the selection field.
    RECT edit{};
    GetWindowRect(EditOf(combo), &edit);
    EXPECT_EQ(edit.bottom - edit.top, 20);

    // The list keeps the last height asked for: 180, room for ten entries.
    MoveWindow(combo, 163, 1, 76, 180, TRUE);
    EXPECT_EQ(Height(combo), 26);
    for (int i = 0; i < 10; ++i) Add({u"entry"});
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    RECT box{};
    GetWindowRect(combo, &box);
    EXPECT_EQ(dropped.top, box.top);
    EXPECT_EQ(dropped.bottom, box.bottom + 10 * int(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0)) + 2);
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, WPARAM(-1), 0), CB_ERR);

    // A new font sets both item heights from the font again.
    HFONT big = PlatformFont(24);
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0), FontLineHeight(big) + 2);
    EXPECT_EQ(Height(combo), FontLineHeight(big) + 8);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(EditOf(combo), WM_GETFONT, 0, 0)), big);
}

// The list drops below the box (above it when it does not fit), as high as its entries within
// the height asked for, but never fewer than a usable number of entries high: one more than its
// entries up to five, six from five on, one when it has none.
TEST_F(ComboBoxTest, WhereTheListDrops) {
    struct DropPlace {
        const char* name;
        int y;        // the box's top in its parent, which starts 26 pixels down the screen
        int entries;
        int asked;    // the height the box was given, its list's
        bool above;
        int shown;    // the entries the list is high
    };
    const int item = int(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    const DropPlace kCases[] = {
        {"room asked for all ten: as high as they are", 10, 10, 12 * item, false, 10},
        {"less than six asked for ten: six high", 10, 10, 61, false, 6},
        {"the height of one asked for two: three high", 10, 2, item + 2, false, 3},
        {"one entry in the height of a field: two high", 10, 1, 16, false, 2},
        {"none: one high", 10, 0, 16, false, 1},
        {"room for three asked for two: as high as the two", 10, 2, 3 * item + 2, false, 2},
        {"above when it does not fit below", 250, 10, 61, true, 6},
    };
    for (const DropPlace& c : kCases) {
        SCOPED_TRACE(c.name);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < c.entries; ++i) Add({u"entry"});
        MoveWindow(combo, 100, c.y, 100, c.asked, TRUE);
        RECT box{}, dropped{};
        GetWindowRect(combo, &box);
        SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        const int list = c.shown * item + 2;
        if (c.above) {
            EXPECT_EQ(dropped.top, box.top - list);
            EXPECT_EQ(dropped.bottom, box.bottom);
        } else {
            EXPECT_EQ(dropped.top, box.top);
            EXPECT_EQ(dropped.bottom, box.bottom + list);
        }
    }
}

TEST_F(ComboBoxTest, EditFieldAndFocusNotifications) {
    HWND edit = EditOf(combo);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetWindowLongW(edit, GWL_STYLE) & ES_AUTOHSCROLL, ES_AUTOHSCROLL);
    EXPECT_EQ(SendMessageW(combo, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
    SetFocus(combo);
    EXPECT_EQ(GetFocus(), edit);
    for (char16_t ch : std::u16string(u"Hi")) SendMessageW(edit, WM_CHAR, ch, 0);
    EXPECT_EQ(Utf8(WindowText(combo).c_str()), "Hi");
    EXPECT_EQ(SendMessageW(combo, WM_GETTEXTLENGTH, 0, 0), 2);
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, 0, 0), MAKELRESULT(0, 2));
    SetFocus(parent);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SETFOCUS, CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_KILLFOCUS}));
}

TEST_F(ComboBoxTest, ArrowsStepThroughAClosedBox) {
    Add({u"a", u"b", u"c"});
    SetFocus(combo);
    ClearCodes();
    struct StepCase {
        UINT vk;
        int current;
    };
    const StepCase kSteps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}};
    for (const StepCase& s : kSteps) {
        PostKey(s.vk, {});
        PumpMessages();
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), s.current);
    }
    EXPECT_EQ(Utf8(WindowText(combo).c_str()), "b");
    // One CBN_SELCHANGE per step that moved; none at the end of the list.
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}));
}

// While the list is dropped down, each arrow key moves the highlight, the selection and the
// edit box's text together, and the parent hears CBN_SELCHANGE at once, before the next key.
TEST_F(ComboBoxTest, TheEditBoxFollowsTheKeysInTheDroppedList) {
    Add({u"Work", u"Home", u"Errands"});
    SendMessageW(combo, CB_SETCURSEL, 2, 0);  // "Work"
    SetFocus(combo);
    struct Step {
        UINT vk;
        const char* text;
        int current;
        size_t selChanges;  // CBN_SELCHANGE heard so far
    };
    const Step kSteps[] = {{VK_UP, "Home", 1, 1},     {VK_UP, "Errands", 0, 2}, {VK_UP, "Errands", 0, 2},
                           {VK_DOWN, "Home", 1, 3},   {VK_END, "Work", 2, 4},   {VK_HOME, "Errands", 0, 5},
                           {VK_RETURN, "Errands", 0, 5}};
    std::vector<std::function<void()>> steps;
    for (const Step& step : kSteps)
        steps.push_back([&, step] {
            SCOPED_TRACE(step.vk);
            ASSERT_NE(List(), nullptr) << "the list is still open";
            PostKey(step.vk, {});
        });
    std::vector<std::string> seen;
    std::vector<size_t> heard;
    // After each key is handled, what the box shows and what its parent heard.
    std::vector<std::function<void()>> checked;
    for (size_t i = 0; i < steps.size(); ++i) {
        checked.push_back([&, i] {
            if (i > 0) {
                seen.push_back(Utf8(WindowText(combo).c_str()));
                std::vector<WORD> codes = Codes();
                heard.push_back(size_t(std::count(codes.begin(), codes.end(), WORD(CBN_SELCHANGE))));
            }
            steps[i]();
        });
    }
    ClearCodes();
    StepInput input(checked);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    seen.push_back(Utf8(WindowText(combo).c_str()));
    std::vector<WORD> codes = Codes();
    heard.push_back(size_t(std::count(codes.begin(), codes.end(), WORD(CBN_SELCHANGE))));
    ASSERT_EQ(seen.size(), std::size(kSteps));
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], kSteps[i].text);
        EXPECT_EQ(heard[i], kSteps[i].selChanges);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Codes().back(), WORD(CBN_CLOSEUP));
}

TEST_F(ComboBoxTest, DropDownWorkedByKeysAndTaps) {
    enum class Open { ShowDropDown, F4, TapArrow };
    struct DropCase {
        const char* name;
        Open open;
        std::function<void(ComboBoxTest&)> work;  // runs while the list is open
        const char* text;
        int current;
        std::vector<WORD> codes;
    };
    const std::vector<DropCase> kCases = {
        {"up, up, down, enter", Open::ShowDropDown,
         [](ComboBoxTest&) { PostKey(VK_UP, {}), PostKey(VK_UP, {}), PostKey(VK_DOWN, {}), PostKey(VK_RETURN, {}); },
         "Home", 1,
         // Each key that moves the highlight moves the selection: one CBN_SELCHANGE a key.
         {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
        {"F4 opens, up, up, enter", Open::F4,
         [](ComboBoxTest&) { PostKey(VK_UP, {}), PostKey(VK_UP, {}), PostKey(VK_RETURN, {}); },
         "Errands", 0, {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
        {"escape", Open::ShowDropDown, [](ComboBoxTest&) { PostKey(VK_DOWN, {}), PostKey(VK_ESCAPE, {}); }, "Work", 2,
         {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}},
        {"tap an entry", Open::TapArrow, [](ComboBoxTest& t) { PostTap(t.EntryOnScreen(0)); }, "Errands", 0,
         {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
        {"typing goes to the field, the list follows", Open::ShowDropDown,
         [](ComboBoxTest&) { PostChar(u'h'), PostKey(VK_RETURN, {}); }, "Home", 1,
         {CBN_DROPDOWN, CBN_EDITCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
        {"tap outside", Open::TapArrow, [](ComboBoxTest&) { PostTap(POINT{5, 280}); }, "Work", 2,
         {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}},
    };
    Add({u"Work", u"Home", u"Errands"});
    for (const DropCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SendMessageW(combo, CB_SETCURSEL, 2, 0);  // "Work"
        SetFocus(combo);
        ClearCodes();
        bool sawOpen = false;
        RECT listRect{}, boxRect{};
        // The list takes neither the focus nor the activation: they stay where they were.
        const HWND activeBefore = GetActiveWindow();
        HWND focusWhileOpen = nullptr, activeWhileOpen = nullptr;
        StepInput input({[&] {
            HWND list = List();
            sawOpen = list && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
            focusWhileOpen = GetFocus();
            activeWhileOpen = GetActiveWindow();
            if (list) GetWindowRect(list, &listRect);
            GetWindowRect(combo, &boxRect);
            c.work(*this);
        }});
        switch (c.open) {
        case Open::ShowDropDown: SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0); break;
        case Open::F4:
            PostKey(VK_F4, {});  // to the edit field, which has the focus
            PumpMessages();
            break;
        case Open::TapArrow: {
            RECT rc{};
            GetClientRect(combo, &rc);
            POINT pt{rc.right - 4, rc.bottom / 2};
            ClientToScreen(combo, &pt);
            PostTap(pt);
            PumpMessages();
            break;
        }
        }
        EXPECT_TRUE(sawOpen);
        EXPECT_EQ(focusWhileOpen, EditOf(combo));
        EXPECT_EQ(activeWhileOpen, activeBefore);
        EXPECT_EQ(listRect.top, boxRect.bottom);  // below the box, as wide as it
        EXPECT_EQ(listRect.left, boxRect.left);
        EXPECT_EQ(listRect.right, boxRect.right);
        EXPECT_EQ(List(), nullptr);
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(Utf8(WindowText(combo).c_str()), c.text);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.current);
        EXPECT_EQ(Codes(), c.codes);  // no focus notifications while the list had the keys
        EXPECT_EQ(GetFocus(), EditOf(combo));
        PumpMessages();
    }
}

// The drop-down list's scroll bar is the list view's: a tap on its track below the thumb pages
// down, even above the track's middle; the entry tapped next is the first of the next page.
TEST_F(ComboBoxTest, ATapOnTheListsTrackPagesByTheThumb) {
    for (int i = 0; i < 40; ++i) {
        const std::u16string entry = u"entry " + std::u16string(1, char16_t(u'A' + i / 10)) +
                                     std::u16string(1, char16_t(u'0' + i % 10));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SetFocus(combo);
    int visible = 0;
    StepInput input({[&] {
                         HWND list = List();
                         ASSERT_NE(list, nullptr);
                         RECT rc{};
                         GetClientRect(list, &rc);
                         const int h = int(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
                         visible = (rc.bottom - 2) / h;
                         const RECT bar{rc.right - 1 - ScrollBarWidthForScreen(), 1, rc.right - 1, rc.bottom - 1};
                         const ScrollBarLayout l = LayOutScrollBar(bar, 40, visible, 0);
                         ASSERT_LT(l.thumbBottom + 1, (bar.top + bar.bottom) / 2);
                         POINT below{bar.left + 2, l.thumbBottom + 1};
                         ClientToScreen(list, &below);
                         PostTap(below);
                     },
                     [&] { PostTap(EntryOnScreen(0)); }});
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(input.StepsRun(), 2u);
    ASSERT_GT(visible, 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), visible);
}

TEST_F(ComboBoxTest, DropDownListShowsTheCurrentEntry) {
    HWND box = MakeCombo(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST);
    EXPECT_EQ(GetDlgItem(box, 1001), nullptr);
    for (const char16_t* t : {u"one", u"two"}) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessageW(box, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(Utf8(WindowText(box).c_str()), "two");
    EXPECT_EQ(SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"ONE")), TRUE);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"three")), CB_ERR);
    SetFocus(box);
    EXPECT_EQ(GetFocus(), box);
    SendMessageW(box, WM_CHAR, 't', 0);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
}

}  // namespace
}  // namespace dev::testing
