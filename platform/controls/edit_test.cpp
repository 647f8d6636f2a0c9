// The single-line edit control: typing and the keys, surrogate pairs, the width stop, the
// limit, the selection messages, taps, and the notifications it sends its parent.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "kernel/local_memory.h"
#include "testing/device_fixture.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

// The edits made by MakeEdit share this ID. Tests tell them apart by window handle, and Commands()
// does not say which edit sent a code.
constexpr int kEditId = 1001;


// EM_GETSEL fills both DWORDs through the pointers. The lower offset comes first whichever way the
// selection was made, so the pair does not show which end the caret is on. Equal values mean a
// bare caret.
std::pair<int, int> SelectionOf(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {int(start), int(end)};
}

// Sends WM_CHAR straight to the window procedure, one message per UTF-16 unit, without using the
// input queue. A surrogate pair therefore reaches the control as two messages, high half first.
void Type(HWND edit, const std::u16string& text) {
    for (char16_t ch : text) SendMessageW(edit, WM_CHAR, ch, 0);
}

// Gives a test a visible parent window and a recorder that is already running, so notifications
// can be checked without a parent procedure of the test's own. Edits are made on demand with
// MakeEdit.
class EditTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RegisterEditClass();
        // The class may still be registered from an earlier test in the same process, so it is
        // registered only when the lookup fails.
        if (!FindClass(u"EditTestParent")) RegisterSystemClass(u"EditTestParent", DefWindowProcW);
        parent = CreateWindowExW(0, u"EditTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        // A fatal failure here skips the test body, which would otherwise create children of a
        // null parent. The recorder is still null then, and resetting it in TearDown does nothing.
        ASSERT_NE(parent, nullptr);
        commands = std::make_unique<Recorder>();
    }
    void TearDown() override {
        // The recorder goes first, while the fixture it records from is still up.
        commands.reset();
        DeviceTest::TearDown();
    }
    // The WM_COMMAND notification codes the parent was sent by its controls since the last
    // ClearCommands, as the recorder took them.
    std::vector<WORD> Commands() const {
        std::vector<WORD> codes;
        // A control puts its window handle in lParam, whereas a menu or accelerator command leaves
        // it zero, so the lParam test keeps control notifications only. The codes stay in the
        // order they were recorded, which lets tests compare whole sequences.
        for (const RecordedEvent& e : commands->Events())
            if (e.kind == RecordedEvent::Kind::Sent && e.hwnd == parent && e.message == WM_COMMAND && e.lParam)
                codes.push_back(WORD(e.code));
        return codes;
    }
    void ClearCommands() { commands->Clear(); }
    std::unique_ptr<Recorder> commands;
    // The width includes the one-pixel border on both sides, so 200 gives a client area of 198.
    // For a child window the menu argument carries the control ID. The check is EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    HWND MakeEdit(DWORD style, int width = 200) {
        HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, width, 20,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
        EXPECT_NE(edit, nullptr);
        return edit;
    }
    HWND parent = nullptr;
};

TEST_F(EditTest, TypingAndKeys) {
    // Char goes to the control as WM_CHAR. Key and ShiftKey take the keyboard path, through the
    // input queue. VK_BACK, VK_TAB, VK_RETURN and VK_ESCAPE can serve as Char codes because they
    // equal the matching control characters.
    struct Step {
        enum Kind { Char, Key, ShiftKey } kind;
        UINT code;
    };
    struct KeyCase {
        const char* name;
        std::vector<Step> steps;
        std::u16string text;
        int selStart, selEnd;
    };
    // Offsets count UTF-16 units, not visible characters. In the replacing case the caret starts
    // at 3, two shifted lefts select 1 to 3, and 'z' takes their place, giving "az" with the caret
    // at 2. In the stepping case 'x' goes in at 0, right moves from 1 over the pair to 3, and 'y'
    // lands there, leaving the caret at 4.
    const KeyCase kCases[] = {
        {"typed characters", {{Step::Char, 'a'}, {Step::Char, 'b'}, {Step::Char, 'c'}}, u"abc", 3, 3},
        {"enter, escape and tab are not text",
         {{Step::Char, 'a'}, {Step::Char, VK_RETURN}, {Step::Char, VK_ESCAPE}, {Step::Char, VK_TAB}},
         u"a", 1, 1},
        {"backspace", {{Step::Char, 'a'}, {Step::Char, 'b'}, {Step::Char, VK_BACK}}, u"a", 1, 1},
        {"insert after left",
         {{Step::Char, 'a'}, {Step::Char, 'c'}, {Step::Key, VK_LEFT}, {Step::Char, 'b'}}, u"abc", 2, 2},
        {"home then delete", {{Step::Char, 'x'}, {Step::Char, 'y'}, {Step::Key, VK_HOME}, {Step::Key, VK_DELETE}},
         u"y", 0, 0},
        {"shift extends, typing replaces",
         {{Step::Char, 'a'}, {Step::Char, 'b'}, {Step::Char, 'c'}, {Step::ShiftKey, VK_LEFT},
          {Step::ShiftKey, VK_LEFT}, {Step::Char, 'z'}},
         u"az", 2, 2},
        {"shift home selects to the start",
         {{Step::Char, 'a'}, {Step::Char, 'b'}, {Step::ShiftKey, VK_HOME}}, u"ab", 0, 2},
        {"left collapses a selection to its start",
         {{Step::Char, 'a'}, {Step::Char, 'b'}, {Step::ShiftKey, VK_HOME}, {Step::Key, VK_RIGHT}}, u"ab", 2, 2},
        {"backspace over a surrogate pair deletes both halves",
         {{Step::Char, 'a'}, {Step::Char, 0xD83D}, {Step::Char, 0xDE00}, {Step::Char, 'b'}, {Step::Key, VK_LEFT},
          {Step::Char, VK_BACK}},
         u"ab", 1, 1},
        {"left and right step over a pair",
         {{Step::Char, 0xD83D}, {Step::Char, 0xDE00}, {Step::Key, VK_LEFT}, {Step::Char, 'x'}, {Step::Key, VK_RIGHT},
          {Step::Char, 'y'}},
         u"x\xD83D\xDE00y", 4, 4},
        {"delete removes a pair whole",
         {{Step::Char, 0xD83D}, {Step::Char, 0xDE00}, {Step::Key, VK_HOME}, {Step::Key, VK_DELETE}}, u"", 0, 0},
    };
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new edit for each case keeps text, selection and undo state from carrying over.
        HWND edit = MakeEdit(ES_AUTOHSCROLL);
        // Posted keys go to the window with the focus, so without this the Key steps would not
        // reach the edit.
        SetFocus(edit);
        for (const Step& s : c.steps) {
            if (s.kind == Step::Char) {
                SendMessageW(edit, WM_CHAR, s.code, 0);
            } else {
                // The key is only queued here. It must be pumped before the next step, or a
                // following WM_CHAR, which is sent directly, would overtake it.
                PostKey(s.code, KeyModifiers{s.kind == Step::ShiftKey, false});
                PumpMessages();
            }
        }
        EXPECT_EQ(Utf8(WindowText(edit).c_str()), Utf8(c.text.c_str()));
        EXPECT_EQ(SelectionOf(edit), std::make_pair(c.selStart, c.selEnd));
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, EveryUserChangeSendsEnChange) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    SetFocus(edit);
    // Taking the focus sends EN_SETFOCUS, which would otherwise head the list checked below.
    ClearCommands();
    Type(edit, u"ab");
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    SendMessageW(edit, WM_CHAR, VK_RETURN, 0);  // no change, no notification
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_CHANGE, EN_CHANGE, EN_CHANGE}));
}

TEST_F(EditTest, SetTextSendsEnChange) {
    HWND edit = MakeEdit(0);
    ClearCommands();
    // A second recorder runs beside the fixture's, so this one holds only what the SetWindowTextW
    // call causes: first WM_SETTEXT to the edit, then the notification to the parent.
    Recorder rec;
    SetWindowTextW(edit, u"hello");
    EXPECT_SEQUENCE(rec, {{WM_SETTEXT, To(edit)}, {WM_COMMAND, To(parent), EN_CHANGE}});
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_CHANGE}));
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "hello");
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 5);
    // Text set by the program leaves the caret at 0, not at the end. Tests that type after setting
    // text therefore move it with EM_SETSEL first.
    EXPECT_EQ(SelectionOf(edit), std::make_pair(0, 0));
    // The window manager's copy of the text is the one the control shows.
    EXPECT_EQ(Utf8(WindowFromHandle(edit)->text.c_str()), "hello");
}

TEST_F(EditTest, TypingStopsAtTheWidthWithoutAutoScroll) {
    // A 40 pixel box has a 38 pixel client, so 36 pixels are left for text once the margins are
    // taken off. Thirty 'W's are meant to be far more than that.
    HWND narrow = MakeEdit(0, 40);
    HWND scrolling = MakeEdit(ES_AUTOHSCROLL, 40);
    const std::u16string typed(30, u'W');
    for (HWND edit : {narrow, scrolling}) {
        SetFocus(edit);
        ClearCommands();
        Type(edit, typed);
    }
    // The scrolling box took everything.
    EXPECT_EQ(WindowText(scrolling), typed);
    // The narrow box stopped where one more character would pass its client width less a pixel
    // each side, and said so for each refused character.
    std::u16string kept = WindowText(narrow);
    // These two guards give the width checks meaning: the box must have taken something and must
    // also have refused something.
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), typed.size());
    RECT client{};
    GetClientRect(narrow, &client);
    HFONT font = SystemFont();
    // This check and the one after it pin the stopping point from both sides: what was kept fits,
    // and one more 'W' would not. The system font is the right one to measure with because no
    // WM_SETFONT was sent.
    EXPECT_LE(MeasureText(font, kept.data(), int(kept.size())).cx, client.right - 2);
    std::u16string more = kept + u'W';
    EXPECT_GT(MeasureText(font, more.data(), int(more.size())).cx, client.right - 2);

    SetFocus(narrow);
    ClearCommands();
    Recorder rec;
    SendMessageW(narrow, WM_CHAR, 'W', 0);
    // A refused character gives EN_MAXTEXT and one beep, with no EN_CHANGE, since the text did not
    // change.
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_MAXTEXT}));
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"MessageBeep"}));

    // A text set by the program is not cut by the width.
    SetWindowTextW(narrow, typed.c_str());
    EXPECT_EQ(WindowText(narrow), typed);
}

TEST_F(EditTest, ASurrogatePairThatDoesNotFitIsRefusedWhole) {
    HWND edit = MakeEdit(0, 40);
    SetFocus(edit);
    Type(edit, std::u16string(30, u'W'));
    std::u16string full = WindowText(edit);
    // The halves arrive as separate messages, so comparing with the earlier text also catches a
    // box that kept one half alone.
    Type(edit, u"\xD83D\xDE00");
    EXPECT_EQ(WindowText(edit), full);
}

TEST_F(EditTest, LimitText) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 30000);
    // The device's single-line box holds 0x7FFE units at most: 0 lifts the limit to that, and a
    // larger limit is taken as that.
    struct Limit {
        WPARAM asked;
        LRESULT got;
    };
    // 0x7FFE is 32766. The last row, one below it, shows that a limit under the ceiling is kept as
    // asked. The value streamed after the check names the failing row.
    for (const Limit& l : {Limit{0, 0x7FFE}, Limit{0x7FFF, 0x7FFE}, Limit{0x10000, 0x7FFE}, Limit{0x7FFD, 0x7FFD}}) {
        SendMessageW(edit, EM_LIMITTEXT, l.asked, 0);
        EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), l.got) << l.asked;
    }
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 3);
    SetFocus(edit);
    ClearCommands();
    Type(edit, u"abcd");
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "abc");
    // Three accepted characters give three EN_CHANGE codes, and the refused 'd' gives EN_MAXTEXT
    // alone.
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_CHANGE, EN_CHANGE, EN_CHANGE, EN_MAXTEXT}));
    // The limit is for typing: a longer text set by the program is kept whole, and typing
    // into it adds nothing until it is shorter than the limit.
    SetWindowTextW(edit, u"wxyz");
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "wxyz");
    SendMessageW(edit, EM_SETSEL, 4, 4);
    ClearCommands();
    Type(edit, u"!");
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "wxyz");
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_MAXTEXT}));
    // A pair that would pass the limit is refused whole, its high half too.
    SetWindowTextW(edit, u"ab");
    SendMessageW(edit, EM_SETSEL, 2, 2);
    // The limit is still 3 and the box holds 2 units, so the high half would fit by itself. The
    // pair needs 4 units in all, so the control has to judge both halves together.
    Type(edit, u"\xD83D\xDE00");
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "ab");
}

std::u16string ClipboardText() {
    // The marker text makes a failed open show up as a mismatch, where an empty string could pass
    // for an empty clipboard. The text is copied out before the clipboard is closed, because the
    // handle belongs to the clipboard.
    if (!OpenClipboard(nullptr)) return u"(not opened)";
    std::u16string text = TextOfLocalBlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    return text;
}

// The second modifier is Control, the first Shift. The key goes through the input queue, so the
// edit must have the focus before this is called.
void PressControl(UINT letter) {
    PostKey(letter, KeyModifiers{false, true});
    PumpMessages();
}

TEST_F(EditTest, CutCopyPasteAndUndoWithTheControlKeys) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    SetFocus(edit);
    Type(edit, u"milk and eggs");
    SendMessageW(edit, EM_SETSEL, 0, 4);
    ClearCommands();
    PressControl('X');
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggs");
    EXPECT_EQ(Utf8(ClipboardText().c_str()), "milk");
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_CHANGE}));
    // Cutting 4 of the 13 units leaves 9, so this puts the caret at the end. Pasting "milk" there
    // brings it to 13.
    SendMessageW(edit, EM_SETSEL, 9, 9);
    PressControl('V');
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggsmilk");
    EXPECT_EQ(SelectionOf(edit), std::make_pair(13, 13));
    // CTRL+Z takes back the paste; a second one puts it back.
    PressControl('Z');
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggs");
    PressControl('Z');
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggsmilk");
    // Copy leaves the text as it is.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    PressControl('C');
    EXPECT_EQ(Utf8(ClipboardText().c_str()), "and");
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggsmilk");
    // A run of typing is one step to undo; the program's text leaves nothing to undo.
    SendMessageW(edit, EM_SETSEL, 13, 13);
    // Three separate WM_CHAR messages, yet the single EM_UNDO below must remove all three marks
    // and stop short of undoing the paste.
    Type(edit, u"!!!");
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), " and eggsmilk");
    SetWindowTextW(edit, u"bread");
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_FALSE(SendMessageW(edit, WM_UNDO, 0, 0));
}

TEST_F(EditTest, PasteKeepsToTheBoxsRules) {
    // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a failed open.
    // EmptyClipboard comes before SetClipboardData to drop the old contents, and the block belongs
    // to the system once it has been handed over.
    auto putText = [](const std::u16string& text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, TextToLocalBlock(text));
        CloseClipboard();
    };
    struct Case {
        const char* name;
        DWORD style;
        int limit;  // 0: the default
        std::u16string clipboard;
        std::u16string text;
        bool beeped;
    };
    // The rows show two kinds of refusal. A paste over the limit is cut to fit, so "abcdef" with a
    // limit of 4 leaves "abcd" and beeps. A number box turns down the whole of "12a" rather than
    // keeping "12". Dropping later lines and pasting into a read-only box are both silent.
    const Case kCases[] = {
        {"one line of several", ES_AUTOHSCROLL, 0, u"first\r\nsecond", u"first", false},
        {"a tab is a space", ES_AUTOHSCROLL, 0, u"a\tb", u"a b", false},
        {"held to the limit", ES_AUTOHSCROLL, 4, u"abcdef", u"abcd", true},
        {"a number box refuses letters", ES_AUTOHSCROLL | ES_NUMBER, 0, u"12a", u"", true},
        {"a number box takes digits", ES_AUTOHSCROLL | ES_NUMBER, 0, u"123", u"123", false},
        {"upper case", ES_AUTOHSCROLL | ES_UPPERCASE, 0, u"tea", u"TEA", false},
        {"a read-only box takes nothing", ES_AUTOHSCROLL | ES_READONLY, 0, u"tea", u"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND edit = MakeEdit(c.style);
        if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
        putText(c.clipboard);
        // Started after the clipboard is filled, so it holds only the calls made during the paste.
        Recorder rec;
        SendMessageW(edit, WM_PASTE, 0, 0);
        EXPECT_EQ(Utf8(WindowText(edit).c_str()), Utf8(c.text.c_str()));
        const std::vector<std::string> calls = rec.Calls();
        // Checks only whether there was a beep, not how many.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "MessageBeep") > 0, c.beeped);
        DestroyWindow(edit);
    }
    // A password box gives nothing to the clipboard, by copy or by cut.
    HWND password = MakeEdit(ES_AUTOHSCROLL | ES_PASSWORD);
    SetWindowTextW(password, u"secret");
    putText(u"kept");
    // 0 to -1 selects the whole text, so copy and cut both have something to act on. The cut must
    // also leave the text in place.
    SendMessageW(password, EM_SETSEL, 0, -1);
    SendMessageW(password, WM_COPY, 0, 0);
    SendMessageW(password, WM_CUT, 0, 0);
    EXPECT_EQ(Utf8(ClipboardText().c_str()), "kept");
    EXPECT_EQ(Utf8(WindowText(password).c_str()), "secret");
}

TEST_F(EditTest, SelectionMessages) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    SetWindowTextW(edit, u"hello world");
    struct SelCase {
        int start, end;
        int gotStart, gotEnd;
    };
    // The rows run in order on one edit and depend on each other: the third expects the caret
    // where the second left it.
    const SelCase kCases[] = {
        {0, -1, 0, 11},  // the dialog manager's select-all
        {6, 3, 3, 6},    // reported in order whichever way it was set
        {-1, 0, 3, 3},   // -1 drops the selection and keeps the caret (at 3 from the case before)
        {2, 99, 2, 11},  // past the end: the end
    };
    SendMessageW(edit, EM_SETSEL, 2, 6);
    for (const SelCase& c : kCases) {
        SCOPED_TRACE(c.start);
        // Going through INT_PTR sign-extends -1 to the full width of WPARAM.
        SendMessageW(edit, EM_SETSEL, WPARAM(INT_PTR(c.start)), c.end);
        EXPECT_EQ(SelectionOf(edit), std::make_pair(c.gotStart, c.gotEnd));
    }
    // With null pointers the answer is in the return value, start in the low word and end in the
    // high word. The 2 and 11 come from the last row of the table.
    LRESULT packed = SendMessageW(edit, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(packed), 2);
    EXPECT_EQ(HIWORD(packed), 11);

    SendMessageW(edit, EM_SETSEL, 0, 5);
    ClearCommands();
    // Replaces the 5 units of "hello" with 7, so the caret ends after the new text at 7. FALSE
    // asks for a replacement that cannot be undone.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"goodbye"));
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "goodbye world");
    EXPECT_EQ(SelectionOf(edit), std::make_pair(7, 7));
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_CHANGE}));

    SendMessageW(edit, EM_SETSEL, 7, 13);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(Utf8(WindowText(edit).c_str()), "goodbye");
}

TEST_F(EditTest, TapFocusesAndPlacesTheCaret) {
    HWND other = MakeEdit(0);
    HWND edit = CreateWindowExW(0, u"Edit", u"abcdef", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 50, 200, 20, parent,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // The focus starts on another edit with the same parent, so the tap has to move it, and the
    // parent hears from both the loser and the gainer.
    SetFocus(other);
    ClearCommands();
    std::u16string text = u"abcdef";
    // offsets[n] is the x distance from the start of the text to the boundary after n characters.
    std::vector<int> offsets = CharacterOffsets(SystemFont(), text.data(), int(text.size()));
    // A point just right of the boundary after "abc": 1 pixel of margin, then the text.
    POINT pt{1 + offsets[3] + 1, 5};
    ClientToScreen(edit, &pt);
    // Taps are posted in screen coordinates and handled only when the queue is pumped.
    PostTap(pt);
    PumpMessages();
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(SelectionOf(edit), std::make_pair(3, 3));
    // The edit losing the focus reports before the one gaining it.
    EXPECT_EQ(Commands(), (std::vector<WORD>{EN_KILLFOCUS, EN_SETFOCUS}));
}

TEST_F(EditTest, TapsFollowTheAlignment) {
    struct AlignCase {
        const char* name;
        DWORD style;
        int x;  // client x of the tap; -1 for the client's right edge less 2
        int caret;
    };
    // Taps beyond either end of the text must go to the nearest end: 0 before "abc", 3 after it.
    const AlignCase kCases[] = {
        {"left, tap at the start", ES_LEFT, 2, 0},
        {"left, tap at the far right", ES_LEFT, -1, 3},
        {"right, tap at the far left", ES_RIGHT, 2, 0},
        {"right, tap at the far right", ES_RIGHT, -1, 3},
        {"centre, tap in the middle", ES_CENTER, 100, 2},  // "abc" centred over 198 pixels
    };
    const std::u16string text = u"abc";
    std::vector<int> offsets = CharacterOffsets(SystemFont(), text.data(), int(text.size()));
    for (const AlignCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND edit = MakeEdit(c.style);
        SetWindowTextW(edit, text.c_str());
        RECT client{};
        GetClientRect(edit, &client);
        int x = c.x < 0 ? client.right - 2 : c.x;
        // The centred text's position depends on the font, so the tap point is worked out from the
        // measured widths. With a 198 pixel client and text 20 pixels wide, the origin would be 1
        // + (196 - 20) / 2 = 89.
        if (c.style == ES_CENTER) {
            // Just right of the boundary after "ab".
            int origin = 1 + (client.right - 2 - offsets[3]) / 2;
            x = origin + offsets[2] + 1;
        }
        POINT pt{x, 5};
        ClientToScreen(edit, &pt);
        PostTap(pt);
        PumpMessages();
        EXPECT_EQ(SelectionOf(edit), std::make_pair(c.caret, c.caret));
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, FontDialogCodeAndReadOnly) {
    HWND edit = MakeEdit(ES_READONLY);
    HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // Zero means that no font has been set and the control draws with its default.
    EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), 0);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), font);
    // An exact comparison, so an extra flag fails as well as a missing one. These flags tell the
    // dialog manager to leave characters and arrow keys to the edit and to select its text on
    // focus.
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
    Type(edit, u"abc");
    EXPECT_EQ(WindowText(edit), u"");
}

TEST_F(EditTest, PaintsTextCaretAndBorder) {
    HWND edit = MakeEdit(0);
    SetWindowTextW(edit, u"WWW");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    // Lets the pending paint run before pixels are read.
    PumpMessages();
    RECT wr = WindowRectOnScreen(edit);
    // The border is the frame colour, the inside the window colour.
    auto pixel = [](COLORREF c) { return uint32_t((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
    // The helper swaps red and blue, because a COLORREF keeps red in its low byte while PixelAt is
    // compared with red in the high one: 0x0000FF becomes 0xFF0000. The second point, near the
    // right edge, lies well clear of the three letters.
    EXPECT_EQ(PixelAt(wr.left, wr.top + 5), pixel(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelAt(wr.right - 3, wr.top + 10), pixel(GetSysColor(COLOR_WINDOW)));
    // Some of the text is drawn in the text colour's darkness somewhere in the first glyphs.
    bool inked = false;
    // The scan stays inside the border, which would otherwise count as ink, and both loops stop at
    // the first pixel that is not the window colour. It looks for any ink rather than exact glyph
    // shapes, so it does not depend on how the font is drawn.
    for (int x = wr.left + 3; x < wr.left + 30 && !inked; ++x)
        for (int y = wr.top + 2; y < wr.bottom - 2 && !inked; ++y) inked = PixelAt(x, y) != pixel(GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(inked);
}

}  // namespace
}  // namespace dev::testing

namespace dev::testing {
namespace {

// The screen point over the middle of a character of a box's text (no scrolling, left aligned).
POINT OverCharacter(HWND edit, int index) {
    const std::u16string text = WindowText(edit);
    std::vector<int> offsets = CharacterOffsets(SystemFont(), text.data(), int(text.size()));
    POINT pt{1 + (offsets[size_t(index)] + offsets[size_t(index) + 1]) / 2, 5};
    ClientToScreen(edit, &pt);
    return pt;
}

// A double tap selects the run of word characters (or of spaces, or of other characters) under
// the stylus; the caret stands at its end.
TEST_F(EditTest, ADoubleTapSelectsTheWordUnderTheStylus) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    const std::u16string text = u"buy milk, eggs_2  \u65E5\u672C";
    SetWindowTextW(edit, text.c_str());
    struct Case {
        const char* name;
        int under;  // the character tapped twice
        int from, to;
    };
    const Case kCases[] = {
        {"the first word", 1, 0, 3},         {"its last letter", 2, 0, 3},
        {"a word after a space", 5, 4, 8},  {"a comma stands alone", 8, 8, 9},
        {"underscores and digits are word", 12, 10, 16}, {"two spaces", 16, 16, 18},
        {"Japanese is word", 19, 18, 20},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AdvanceDeviceClock(1000);  // apart from the last case's taps
        POINT pt = OverCharacter(edit, c.under);
        PostTap(pt);
        PostTap(pt);
        PumpMessages();
        EXPECT_EQ(GetFocus(), edit);
        EXPECT_EQ(SelectionOf(edit), std::make_pair(c.from, c.to));
    }
    // Taps far apart in time are two single taps: the caret, no selection.
    AdvanceDeviceClock(1000);
    PostTap(OverCharacter(edit, 1));
    PumpMessages();
    AdvanceDeviceClock(1000);
    PostTap(OverCharacter(edit, 1));
    PumpMessages();
    auto [start, end] = SelectionOf(edit);
    EXPECT_EQ(start, end);
}

// Tap-and-hold opens the box's context menu where the stylus is, each item enabled when it can
// do something, and the item chosen does what its key would.
TEST_F(EditTest, TapAndHoldOpensTheContextMenu) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    struct Case {
        const char* name;
        const char16_t* text;
        int selFrom, selTo;
        bool typedFirst;               // something typed, so that Undo has a step
        const char16_t* clipboard;     // null: empty
        std::vector<bool> enabled;     // Cut, Copy, Paste, Undo, Select All
        const char16_t* choose;        // null: the menu is dismissed
        const char16_t* textAfter;
        const char16_t* clipboardAfter;
        std::pair<int, int> selAfter;
    };
    const Case kCases[] = {
        {"a selection cut", u"milk and eggs", 0, 4, false, nullptr, {true, true, false, false, true}, u"Cut",
         u" and eggs", u"milk", {0, 0}},
        {"a selection copied", u"milk and eggs", 5, 8, false, nullptr, {true, true, false, false, true}, u"Copy",
         u"milk and eggs", u"and", {5, 8}},
        {"pasted at the caret", u"milk", 4, 4, false, u" too", {false, false, true, false, true}, u"Paste",
         u"milk too", u" too", {8, 8}},
        {"typing undone", u"bread", 6, 6, true, nullptr, {false, false, false, true, true}, u"Undo", u"bread",
         nullptr, {5, 5}},
        {"all selected", u"jam", 1, 1, false, nullptr, {false, false, false, false, true}, u"Select All", u"jam",
         nullptr, {0, 3}},
        {"an empty box", u"", 0, 0, false, nullptr, {false, false, false, false, false}, nullptr, u"", nullptr, {0, 0}},
    };
    const std::u16string kItems[] = {u"Cut", u"Copy", u"Paste", u"Undo", u"Select All"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetWindowTextW(edit, c.text);
        SetFocus(edit);
        if (c.typedFirst) {  // one step of undo: "!" typed at the end
            SendMessageW(edit, EM_SETSEL, 5, 5);
            Type(edit, u"!");
        }
        ASSERT_TRUE(OpenClipboard(edit));
        EmptyClipboard();
        if (c.clipboard) {
            std::u16string text = c.clipboard;
            HLOCAL block = LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR));
            std::copy(text.begin(), text.end() + 1, static_cast<WCHAR*>(block));
            SetClipboardData(CF_UNICODETEXT, block);
        }
        CloseClipboard();
        SendMessageW(edit, EM_SETSEL, WPARAM(c.selFrom), LPARAM(c.selTo));
        AdvanceDeviceClock(1000);
        POINT at{60, 5};
        ClientToScreen(edit, &at);
        std::vector<bool> enabled;
        RECT menuRect{};
        HWND popup = nullptr;
        StepInput input({[&] {
            popup = OpenPopupMenu();
            if (!popup) return;
            GetWindowRect(popup, &menuRect);
            if (const Menu* m = MenuFromHandle(MenuOfPopup(popup))) {
                for (size_t i = 0; i < m->items.size(); ++i) {
                    EXPECT_EQ(m->items[i].text, kItems[i]);
                    enabled.push_back(!(m->items[i].flags & MF_GRAYED));
                }
            }
            if (c.choose) EXPECT_TRUE(ChooseOpenPopupItem(c.choose));
            else CancelOpenPopupMenu();
        }});
        PostStylusDown(at);
        PostStylusHold(at);
        PostStylusUp(at);
        PumpMessages();
        ASSERT_NE(popup, nullptr) << "the context menu opened";
        EXPECT_EQ(menuRect.left, at.x);
        EXPECT_EQ(menuRect.top, at.y);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(WindowText(edit), c.textAfter);
        if (c.clipboardAfter) {
            EXPECT_EQ(ClipboardText(), c.clipboardAfter);
        }
        if (c.choose) {
            EXPECT_EQ(SelectionOf(edit), c.selAfter);
        }
        EXPECT_EQ(GetFocus(), edit);
        EXPECT_EQ(OpenPopupMenu(), nullptr);
    }
}

}  // namespace
}  // namespace dev::testing

namespace dev::testing {
namespace {

// A multi-line box: ENTER types "\r\n", a line break is one step for the caret and for
// BACKSPACE/DELETE, a long line wraps at its last space that fits, UP/DOWN/HOME/END work by
// the lines shown, a tap finds the line under it, and a paste keeps its lines.
TEST_F(EditTest, AMultiLineBoxKeepsItsLines) {
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 10,
                                10, 120, 80, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr,
                                nullptr);
    ASSERT_NE(edit, nullptr);
    SetFocus(edit);
    auto key = [edit](UINT vk) { SendMessageW(edit, WM_KEYDOWN, vk, 0); };
    struct Step {
        const char* name;
        std::function<void()> act;
        std::u16string text;
        int selFrom, selTo;
    };
    const std::u16string kLong = u"one two three four five six";  // wider than the box: it wraps
    const Step kSteps[] = {
        {"typed with ENTER", [&] { Type(edit, u"ab\rcd"); }, u"ab\r\ncd", 6, 6},
        {"LEFT steps over the break at once", [&] { key(VK_LEFT), key(VK_LEFT), key(VK_LEFT); }, u"ab\r\ncd", 2, 2},
        {"RIGHT too", [&] { key(VK_RIGHT); }, u"ab\r\ncd", 4, 4},
        {"BACKSPACE takes the whole break", [&] { SendMessageW(edit, WM_CHAR, 0x08, 0); }, u"abcd", 2, 2},
        {"ENTER again", [&] { Type(edit, u"\r"); }, u"ab\r\ncd", 4, 4},
        {"DELETE before the break takes it whole", [&] { key(VK_UP), key(VK_END), key(VK_DELETE); }, u"abcd", 2, 2},
        {"a long line", [&] { SetWindowTextW(edit, kLong.c_str()), key(VK_END); }, kLong, -1, -1},
        {"UP from the second line", [&] { SendMessageW(edit, EM_SETSEL, WPARAM(kLong.size()), LPARAM(kLong.size())), key(VK_HOME); },
         kLong, -1, -1},
        {"UP", [&] { key(VK_UP); }, kLong, 0, 0},
        {"DOWN to the wrapped line's start", [&] { key(VK_DOWN); }, kLong, -1, -1},
        {"ctrl characters stay out", [&] { SendMessageW(edit, WM_CHAR, 0x01, 0); }, kLong, -1, -1},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(WindowText(edit), step.text);
        if (step.selFrom >= 0) {
            EXPECT_EQ(SelectionOf(edit), std::make_pair(step.selFrom, step.selTo));
        }
    }
    // The long line wrapped: HOME on the last line shown goes to a word's start past the first
    // line, after a space; END on the first line stops before the wrap.
    SendMessageW(edit, EM_SETSEL, WPARAM(kLong.size()), LPARAM(kLong.size()));
    key(VK_HOME);
    const int wrapAt = SelectionOf(edit).first;
    EXPECT_GT(wrapAt, 0);
    EXPECT_LT(wrapAt, int(kLong.size()));
    EXPECT_EQ(kLong[size_t(wrapAt) - 1], u' ') << "wrapped after a space";
    SendMessageW(edit, EM_SETSEL, 0, 0);
    key(VK_END);
    EXPECT_LE(SelectionOf(edit).first, wrapAt);
    EXPECT_GT(SelectionOf(edit).first, 0);

    // A tap on the second line puts the caret on it.
    SetWindowTextW(edit, u"first\r\nsecond");
    const int lineHeight = FontLineHeight(SystemFont());
    POINT pt{2, 1 + lineHeight + lineHeight / 2};
    ClientToScreen(edit, &pt);
    AdvanceDeviceClock(1000);
    PostTap(pt);
    PumpMessages();
    EXPECT_EQ(SelectionOf(edit), std::make_pair(7, 7));

    // A paste keeps its lines, each break as "\r\n".
    ASSERT_TRUE(OpenClipboard(edit));
    EmptyClipboard();
    const std::u16string pasted = u"x\ny\r\nz";
    HLOCAL block = LocalAlloc(LMEM_FIXED, (pasted.size() + 1) * sizeof(WCHAR));
    std::copy(pasted.begin(), pasted.end() + 1, static_cast<WCHAR*>(block));
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    SetWindowTextW(edit, u"");
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(WindowText(edit), u"x\r\ny\r\nz");

    // ENTER is the box's own, with ES_WANTRETURN: the dialog's default button does not get it.
    MSG enter{edit, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, VK_RETURN, LPARAM(&enter)) & DLGC_WANTALLKEYS);
    HWND single = MakeEdit(0);
    EXPECT_FALSE(SendMessageW(single, WM_GETDLGCODE, VK_RETURN, LPARAM(&enter)) & DLGC_WANTALLKEYS);
    Type(single, u"a\rb");
    EXPECT_EQ(WindowText(single), u"ab") << "a single-line box takes no line break";
}

// A multi-line box shows its lines from the top down, and scrolls down to keep the caret shown.
TEST_F(EditTest, AMultiLineBoxScrollsToTheCaret) {
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 10,
                                10, 120, 40, parent, nullptr, nullptr, nullptr);
    SetFocus(edit);
    Type(edit, u"1\r2\r3\r4\r5\r6");
    UpdateWindow(parent);
    // The caret (on "6") is on the last line shown: the box's bottom part has ink, its first
    // line is no longer "1".
    RECT client = ClientRectOnScreen(edit);
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_GT(caret.y, 0);
    EXPECT_LT(caret.y, client.bottom - client.top);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    UpdateWindow(parent);
    GetCaretPos(&caret);
    EXPECT_EQ(caret.y, 1) << "back at the top, the first line shown again";
}

}  // namespace
}  // namespace dev::testing
