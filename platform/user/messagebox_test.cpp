// Message boxes: answers queued, default and wrong; the log and the listener; and the box's own
// window answered by keys while its owner is disabled.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/device_fixture.h"
#include "user/message_box.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Leaves its messages to the default procedure: the owner window has no behaviour of its own, it
// only has to exist and be enabled or disabled.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Gives each test a visible top-level window to own its boxes, and takes the test's callbacks away
// again afterwards.
class MessageBoxTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"BoxOwner";
        RegisterClassW(&wc);
        owner = CreateWindowExW(0, u"BoxOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        // The tests' hooks capture locals of the test body by reference, and those are gone once
        // the body returns. Emptying the setters here keeps a later box from calling into them.
        SetMessageBoxAnswerer(nullptr);
        SetMessageBoxListener(nullptr);
        SetMessageBoxErrorHook(nullptr);
        DeviceTest::TearDown();
    }
    HWND owner = nullptr;
};

TEST_F(MessageBoxTest, ButtonSetsAndDefaults) {
    struct TypeCase {
        UINT type;
        std::vector<int> buttons;
        int byDefault;
    };
    // Style bits are masked apart, so the icon in the Yes/No/Cancel row changes neither its
    // buttons nor its default. For MB_OK with MB_DEFBUTTON2 the index is 1 but there is one
    // button, so the first is taken.
    const TypeCase kCases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK},  // past the last button: the first
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
    };
    for (const TypeCase& c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxButtons(c.type), c.buttons);
        EXPECT_EQ(DefaultMessageBoxButton(c.type), c.byDefault);
        // No queued answer and no answerer: the default button answers at once.
        EXPECT_EQ(MessageBoxW(owner, u"Text", u"Caption", c.type), c.byDefault);
    }
}

TEST_F(MessageBoxTest, QueuedAnswersGoInOrderWrongOnesTold) {
    std::vector<std::string> errors;
    std::vector<MessageBoxRecord> heard;
    SetMessageBoxErrorHook([&](const std::string& e) { errors.push_back(e); });
    SetMessageBoxListener([&](const MessageBoxRecord& r) { heard.push_back(r); });
    // Each box takes one entry from the front, whether it fits or not. The misfit IDRETRY is used
    // up by the second box, which is why IDCANCEL reaches the third.
    QueueMessageBoxAnswer(IDNO);
    QueueMessageBoxAnswer(IDRETRY);  // not a button of the OK/Cancel box it meets
    QueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(QueuedMessageBoxAnswers(), 3u);

    struct BoxCase {
        const char16_t* text;
        const char16_t* caption;
        UINT type;
        int answer;
        // A running total over the boxes so far, not a count for this box: it stays 1 after the
        // one misfit.
        size_t errorsAfter;
    };
    // The two IDCANCEL results come about differently. The second box refuses IDRETRY and falls
    // back to its second button; the third would default to IDOK, so its IDCANCEL can only be the
    // queued answer.
    const BoxCase kCases[] = {
        {u"Delete it?", u"Confirm", MB_YESNO, IDNO, 0},
        {u"Try again?", u"Store", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, 1},  // wrong answer: the default
        {u"\u30E1\u30CB\u30E5\u30FC\u4F5C\u6210\u30A8\u30E9\u30FC", u"\u30A8\u30E9\u30FC", MB_OKCANCEL | MB_ICONERROR,
         IDCANCEL, 1},
        {nullptr, nullptr, MB_OK, IDOK, 1},  // queue empty: the default
    };
    for (const BoxCase& c : kCases) {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(MessageBoxW(owner, c.text, c.caption, c.type), c.answer);
        EXPECT_EQ(errors.size(), c.errorsAfter);
    }
    // Stops the test here if the count is wrong, since the next lines index the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("IDRETRY"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Store"), std::string::npos) << errors[0];

    // A reference to the live log, not a copy: ClearMessageBoxes below empties it too, so the
    // entries have to be checked before that call.
    const std::vector<MessageBoxRecord>& log = MessageBoxLog();
    ASSERT_EQ(log.size(), 4u);
    ASSERT_EQ(heard.size(), 4u);
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].owner, owner);
        EXPECT_EQ(log[i].type, kCases[i].type);
        EXPECT_EQ(log[i].answer, kCases[i].answer);
        // The listener is called after the answer is filled in, so it hears the same result the
        // log keeps.
        EXPECT_EQ(heard[i].answer, kCases[i].answer);
        EXPECT_EQ(heard[i].text, log[i].text);
    }
    EXPECT_EQ(log[0].text, u"Delete it?");
    EXPECT_EQ(log[0].caption, u"Confirm");
    EXPECT_EQ(log[3].text, u"");      // no text: empty
    EXPECT_EQ(log[3].caption, u"Error");  // no caption: "Error"

    ClearMessageBoxes();
    EXPECT_TRUE(MessageBoxLog().empty());
    // The three earlier answers were used up by the boxes, so a fresh one is queued to show that
    // clearing drops pending answers as well as the log.
    QueueMessageBoxAnswer(IDOK);
    ClearMessageBoxes();
    EXPECT_EQ(QueuedMessageBoxAnswers(), 0u);
}

TEST_F(MessageBoxTest, AnAnswererDecidesOrLetsItRun) {
    std::vector<std::string> errors;
    SetMessageBoxErrorHook([&](const std::string& e) { errors.push_back(e); });
    // A non-zero id answers at once without a window; 0 makes MessageBoxW open the box and run its
    // modal loop.
    SetMessageBoxAnswerer([](const MessageBoxRecord& r) { return r.caption == u"Decided" ? IDNO : 0; });
    EXPECT_EQ(MessageBoxW(owner, u"Text", u"Decided", MB_YESNO), IDNO);

    struct KeyCase {
        const char* name;
        UINT type;
        std::vector<UINT> keys;
        int answer;
    };
    // Focus starts on the default button and moves modulo the button count. LEFT from button 0 of
    // three gives (0 + 2) % 3 = 2, IDIGNORE; DOWN then UP from button 1 of two goes to 0 and back
    // to 1, IDNO. An ignored ESCAPE leaves the answer 0 and the box open, so those rows need a
    // further ENTER.
    const KeyCase kCases[] = {
        {"ENTER: the default button", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {"ESCAPE: Cancel", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
        {"ESCAPE on a plain OK box: OK", MB_OK | MB_ICONINFORMATION, {VK_ESCAPE}, IDOK},
        {"ESCAPE is ignored by Yes/No", MB_YESNO, {VK_ESCAPE, VK_RETURN}, IDYES},
        {"ESCAPE is ignored by Abort/Retry/Ignore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {VK_ESCAPE, VK_RETURN}, IDRETRY},
        // Push buttons, the focus on the default one: SPACE presses it, TAB and the arrows move it.
        {"SPACE: the focused button", MB_OKCANCEL | MB_DEFBUTTON2, {VK_SPACE}, IDCANCEL},
        {"TAB to the next button, ENTER", MB_YESNO, {VK_TAB, VK_RETURN}, IDNO},
        {"RIGHT twice, SPACE", MB_YESNOCANCEL, {VK_RIGHT, VK_RIGHT, VK_SPACE}, IDCANCEL},
        {"LEFT from the first wraps to the last", MB_ABORTRETRYIGNORE, {VK_LEFT, VK_RETURN}, IDIGNORE},
        {"DOWN and UP come back", MB_YESNO | MB_DEFBUTTON2, {VK_DOWN, VK_UP, VK_RETURN}, IDNO},
    };
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND box = nullptr;
        // Starts as true so that the check after the box fails if no step ever ran.
        bool ownerEnabledMeanwhile = true;
        std::vector<std::function<void()>> steps;
        // One step per key. The key is captured by value because the loop variable is gone by the
        // time the step runs; the other locals outlive the call and are written through
        // references.
        for (UINT vk : c.keys)
            steps.push_back([&, vk] {
                // MessageBoxW does not return until the box is answered and never hands out its
                // handle, so the step looks the window up by class name while it is open.
                for (HWND h : TopLevelWindows()) {
                    Window* w = WindowFromHandle(h);
                    if (w && w->cls->name == u"MessageBox") box = h;
                }
                ownerEnabledMeanwhile = IsWindowEnabled(owner) != 0;
                PostKey(vk, KeyModifiers{});
            });
        StepInput input(steps);
        EXPECT_EQ(MessageBoxW(owner, u"A longer text that the box wraps over more than one line of its width.",
                              u"Shown", c.type),
                  c.answer);
        // Without this the next check would prove nothing, as a null handle is not a window
        // either.
        EXPECT_NE(box, nullptr);
        EXPECT_FALSE(IsWindow(box));
        EXPECT_FALSE(ownerEnabledMeanwhile);  // modal: the owner was disabled
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    // Still no errors, so the single one counted at the end must come from the last box.
    EXPECT_TRUE(errors.empty());

    // A tap on a button answers with it: "No", the right one of two buttons centred at the bottom.
    StepInput tap({[] {
        for (HWND h : TopLevelWindows()) {
            Window* w = WindowFromHandle(h);
            if (!w || w->cls->name != u"MessageBox") continue;
            RECT r;
            GetWindowRect(h, &r);
            // At 96 dpi two buttons of the minimum width 56 with a gap of 6 make a row of 118, so
            // "No" spans 3 to 59 pixels right of the centre and 30 falls inside it. The row ends 8
            // pixels above the bottom edge, which puts 14 up within the button's height.
            POINT no{(r.left + r.right) / 2 + 30, r.bottom - 14};
            PostTap(no);
        }
    }});
    EXPECT_EQ(MessageBoxW(owner, u"Tap", u"Shown", MB_YESNO), IDNO);
    // An answerer's answer that is not a button is reported like a wrong queued one.
    SetMessageBoxAnswerer([](const MessageBoxRecord&) { return IDRETRY; });
    // IDRETRY is not in the OK/Cancel set and no default flag is given, so the first button, IDOK,
    // answers.
    EXPECT_EQ(MessageBoxW(owner, u"Text", u"Odd", MB_OKCANCEL), IDOK);
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
