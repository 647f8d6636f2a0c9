// The layout pass: every control where the placement rules put it, for several screens, input
// panel states and settings; the debug boxes; one layout font after any number of passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "gdi/gdi_object.h"
#include "shell/shell_state.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Runs the program under several screens and settings and compares where its controls really are
// with positions worked out again here. Each test writes settings, queues checks with Step, and
// expects Run to return 0. ExpectPlacedByTheRules needs the text size the layout pass used;
// MeasuresFromDebugBoxes reads it from message boxes, so those runs must have DebugMode=TRUE.
// RectOn and CornerOn turn screen positions into positions on the form, and the rules are then
// followed from control to control, top to bottom.
struct Measures {
    int cx = 0, cy = 0;
};

// cx and cy as the pass measured them: the first two debug boxes of the latest pass.
Measures MeasuresFromDebugBoxes() {
    Measures m;
    const auto& log = MessageBoxLog();
    // The loop goes on to the end because a later box with the same caption must overwrite an
    // earlier one. Without such boxes both measures stay 0.
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].caption == u"fontsize.cx") m.cx = std::stoi(Utf8(log[i].text.c_str()));
        if (log[i].caption == u"fontsize.cy") m.cy = std::stoi(Utf8(log[i].text.c_str()));
    }
    return m;
}

// GetWindowRect answers in screen coordinates, so the screen position of the form's client origin
// is taken off. With that origin at (0, 26), a control at screen top 27 has top 1.
RECT RectOn(HWND form, int id) {
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    RECT r;
    GetWindowRect(GetDlgItem(form, id), &r);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

// The callers use y as the control's bottom edge: the subject is category.y high, and the alarm's
// top is deadline.y - K.
POINT CornerOn(HWND form, int id) {
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    return GetControlCorner(GetDlgItem(form, id), origin.x, origin.y);
}

// Checks every control against the placement rules, worked from W, M, B, cx and cy.
void ExpectPlacedByTheRules(HWND form, const Measures& m, bool viewDueDate) {
    SIPINFO si{};
    si.cbSize = sizeof(si);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
    RECT bar{};
    GetWindowRect(SHFindMenuBar(form), &bar);
    const int W = si.rcVisibleDesktop.right;
    const int M = bar.bottom - bar.top;
    const int B = si.fdwFlags == 3 ? si.rcVisibleDesktop.bottom : si.rcVisibleDesktop.bottom - M;
    // K is cy + 3 but at least 17: cy 12 and cy 14 both give 17, cy 15 gives 18.
    const int K = m.cy > 14 ? m.cy + 3 : 17;
    // All checks are EXPECT, so one run reports each wrong edge, with the control's name from the
    // trace. A negative h skips the height.
    auto expectRect = [&](int id, int x, int y, int w, int h, const char* name) {
        SCOPED_TRACE(name);
        RECT r = RectOn(form, id);
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.top, y);
        EXPECT_EQ(r.right - r.left, w);
        if (h >= 0) {
            EXPECT_EQ(r.bottom - r.top, h);
        }
    };
    // The real corner is read first because the combo box settles its own height, and the subject
    // and the deadline row depend on it. The later rows likewise start from measured corners.
    POINT category = CornerOn(form, IDC_CATEGORY);
    expectRect(IDC_SUBJECT, 1, 1, int(W / 1.5), category.y, "subject");
    // The combo box is as high as its selection field, whatever height it was given.
    expectRect(IDC_CATEGORY, int(W / 1.5 + 3.0), 1, int(W - ((W / 1.5 + 3.0) + 1.0)), m.cy + 6, "category");
    expectRect(IDC_DEADLINE, 1, category.y + 3, int(W / 3.2), K, "deadline");
    POINT deadline = CornerOn(form, IDC_DEADLINE);
    expectRect(IDC_ALARM, deadline.x + 1, deadline.y - K, int(W / 3.2), K, "alarm");
    POINT alarm = CornerOn(form, IDC_ALARM);
    // The top is set by K but the height by cy. With cy 12 the picker is 15 high and K is 17, so
    // it ends 2 pixels above the alarm.
    expectRect(IDC_DATEPICK, alarm.x + 1, alarm.y - K, W - alarm.x - 2, m.cy + 3, "date picker");
    POINT picker = CornerOn(form, IDC_DATEPICK);
    // The list starts below whichever of the two reaches lower. Its top q.y + 3 and height B - M -
    // q.y - 2 put its bottom at B - M + 1, whatever q.y is.
    POINT q = picker.y < alarm.y ? alarm : picker;
    expectRect(IDC_TASKLIST, 1, q.y + 3, W - 2, B - M - q.y - 2, "list");

    HWND list = GetDlgItem(form, IDC_TASKLIST);
    RECT client;
    GetClientRect(list, &client);
    int R = client.right;
    if (viewDueDate) {
        // With cx 10, D is 31.5, so column 3 is 31 wide. A client width of 236 leaves int(204.5) =
        // 204 for column 0, and the maximum with 0 covers a list narrower than D.
        double D = m.cx * 0.85 + 23.0;
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), int(D));
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), std::max(0, int(R - D)));
    } else {
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), 0);
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), R - 4);
    }
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0), 0);
}

TEST(Layout, WorkedValuesOfTheFirstRow) {
    struct Case {
        int width, height, dpi;
        int subjectWidth, categoryX, categoryWidth, checkWidth;
    };
    // Fixed numbers check the rules without repeating the formulas. For 640, 640 / 1.5 = 426.67
    // gives 426, the category starts at int(429.67) = 429 and is int(209.33) = 209 wide, and 640 /
    // 3.2 is 200.
    const Case kCases[] = {
        {240, 320, 96, 160, 163, 76, 75},
        {320, 240, 96, 213, 216, 102, 100},
        {480, 640, 192, 320, 323, 156, 150},
        {640, 480, 192, 426, 429, 209, 200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.width);
        DeviceOptions options;
        options.screenWidth = c.width;
        options.screenHeight = c.height;
        options.dpi = c.dpi;
        ProgramRun run = NewProgramRun(options);
        run.WriteSettings("");
        run.Step([&] {
            HWND form = run.Form();
            RECT subject = RectOn(form, IDC_SUBJECT), category = RectOn(form, IDC_CATEGORY),
                 deadline = RectOn(form, IDC_DEADLINE);
            EXPECT_EQ(subject.right - subject.left, c.subjectWidth);
            EXPECT_EQ(category.left, c.categoryX);
            EXPECT_EQ(category.right - category.left, c.categoryWidth);
            EXPECT_EQ(deadline.right - deadline.left, c.checkWidth);
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(Layout, ControlsFollowTheRulesOnEveryScreen) {
    struct Case {
        const char* name;
        int width, height, dpi;
        bool sip;
        bool viewDueDate;
        bool rotate;
    };
    const Case kCases[] = {
        {"240x320 panel down", 240, 320, 96, false, true, false},
        {"240x320 panel up", 240, 320, 96, true, false, false},
        {"480x640/192 panel down", 480, 640, 192, false, true, false},
        {"480x640/192 panel up", 480, 640, 192, true, true, false},
        {"240x320 rotated", 240, 320, 96, false, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DeviceOptions options;
        options.screenWidth = c.width;
        options.screenHeight = c.height;
        options.dpi = c.dpi;
        ProgramRun run = NewProgramRun(options);
        // DebugMode is on in each case because cx and cy come from its boxes.
        run.WriteSettings(std::string("DebugMode=TRUE\n") + (c.viewDueDate ? "ViewDueDate=TRUE\n" : ""));
        // The panel or screen changes in a step of its own, so that the layout pass can run before
        // the next step measures.
        run.Step([&] {
            if (c.sip) SetSipShown(true);
            if (c.rotate) RotateScreen();
        });
        run.Step([&] {
            // The change arrived as a settings change and the pass ran again for it.
            ExpectPlacedByTheRules(run.Form(), MeasuresFromDebugBoxes(), c.viewDueDate);
            // The list ends at the menu bar, or just above the input panel.
            RECT list;
            GetWindowRect(GetDlgItem(run.Form(), IDC_TASKLIST), &list);
            SIPINFO si{};
            si.cbSize = sizeof(si);
            SHSipInfo(SPI_GETSIPINFO, 0, &si, 0);
            int limit = c.sip ? si.rcSipRect.top : CurrentScreen().height - MenuBarHeight();
            EXPECT_LE(std::abs(list.bottom - limit), 1);
            EXPECT_EQ(LiveFontCount(), 1);
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(Layout, DebugBoxesComeInOrderAndChangeNoPosition) {
    std::vector<std::vector<RECT>> placed;
    for (const char* settings : {"DebugMode=TRUE\nViewDueDate=TRUE\n", "ViewDueDate=TRUE\n", "DebugMode=TRUE\n"}) {
        SCOPED_TRACE(settings);
        ProgramRun run = NewProgramRun();
        run.WriteSettings(settings);
        std::vector<std::u16string> captions;
        run.Step([&] {
            // The captions are copied during the first step and compared exactly, order included,
            // so a second pass before that step would fail the test.
            for (const MessageBoxRecord& r : MessageBoxLog()) {
                captions.push_back(r.caption);
                EXPECT_EQ(r.type, UINT(MB_ICONINFORMATION));
            }
            std::vector<RECT> rects;
            for (int id : {IDC_SUBJECT, IDC_CATEGORY, IDC_DEADLINE, IDC_ALARM, IDC_DATEPICK, IDC_TASKLIST})
                rects.push_back(RectOn(run.Form(), id));
            placed.push_back(rects);
        });
        EXPECT_EQ(run.Run(), 0);
        std::vector<std::u16string> expected;
        bool debug = std::string(settings).find("DebugMode=TRUE") != std::string::npos;
        bool due = std::string(settings).find("ViewDueDate=TRUE") != std::string::npos;
        if (debug) {
            expected = {u"fontsize.cx", u"fontsize.cy", u"iFontPic",   u"EditBox.Y",
                        u"EditBox.X",   u"DeviceX",     u"ComboBox.Y", u"ComboBox.X"};
            if (due) expected.push_back(u"3rdColumn.x");
        }
        EXPECT_EQ(captions, expected);
    }
    // The step lambdas fill placed, so its size is checked before it is indexed. Entry 0 has both
    // settings on, entry 1 lacks debug mode and entry 2 lacks the due date.
    ASSERT_EQ(placed.size(), 3u);
    for (size_t i = 0; i < placed[0].size(); ++i) {
        EXPECT_TRUE(EqualRect(&placed[0][i], &placed[1][i])) << i;
        EXPECT_TRUE(EqualRect(&placed[0][i], &placed[2][i])) << i;
    }
}

TEST(Layout, ThirdColumnBoxShowsCxPlusThree) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("DebugMode=TRUE\nViewDueDate=TRUE\n");
    // The empty step gives the program a turn with its form up before the run ends; the boxes are
    // read from the log afterwards.
    run.Step([] {});
    EXPECT_EQ(run.Run(), 0);
    Measures m = MeasuresFromDebugBoxes();
    bool found = false;
    for (const MessageBoxRecord& r : MessageBoxLog())
        if (r.caption == u"3rdColumn.x") {
            found = true;
            // The box's number is not the column's width: cx 10 shows 13, while the column is
            // int(31.5) = 31 wide.
            EXPECT_EQ(Utf8(r.text.c_str()), std::to_string(m.cx + 3));
        }
    // Without this the test would pass when no such box came up.
    EXPECT_TRUE(found);
}

TEST(Layout, PassesInARowLeaveOneLayoutFont) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    run.Step([&] {
        EXPECT_EQ(LiveFontCount(), 1);
        // SendMessageW returns only after the form has handled the message, so the passes are over
        // before the fonts are counted again.
        for (int i = 0; i < 5; ++i) SendMessageW(run.Form(), WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
        EXPECT_EQ(LiveFontCount(), 1);
        // Every control has the layout's font.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(run.Form(), IDC_SUBJECT), WM_GETFONT, 0, 0));
        for (int id : {IDC_CATEGORY, IDC_DEADLINE, IDC_ALARM, IDC_DATEPICK, IDC_TASKLIST})
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(run.Form(), id), WM_GETFONT, 0, 0)), font) << id;
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(LiveFontCount(), 0);  // the last one goes with the form
}

}  // namespace
