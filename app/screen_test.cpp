// The program's screen as the device paints it, read back from the framebuffer at the rectangles
// where the program's rows and controls lie; and taps at points of the screen reaching the window
// under them, with the effect each has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "gdi/gdi_object.h"
#include "shell/chrome.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Colours here are 0xRRGGBB, the order in which ReadText takes a framebuffer pixel apart, and not
// the COLORREF order that GetSysColor returns; Pixel converts the latter.
constexpr uint32_t kHeaderBack = 0x0000B4;
constexpr uint32_t kCompleteBack = 0xAFAFAF;
constexpr uint32_t kWhite = 0xFFFFFF;

struct ScreenSize {
    const char* name;
    int width, height, dpi;
};
// The second screen doubles width, height and dpi together, so a length scaled by MulDiv(n, dpi,
// 96) doubles with it: 4 pixels become 8.
const ScreenSize kSizes[] = {{"240x320 at 96 dpi", 240, 320, 96}, {"480x640 at 192 dpi", 480, 640, 192}};

// The clock is fixed at 21 December 2026, 10:00, because row colours depend on today's date: a
// task due on the 20th is overdue and one due on the 28th is not. Moving this date means moving
// the due dates in Tasks as well.
DeviceOptions OptionsFor(const ScreenSize& size) {
    DeviceOptions o;
    o.screenWidth = size.width;
    o.screenHeight = size.height;
    o.dpi = size.dpi;
    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 12, now.wDay = 21, now.wHour = 10;
    o.clock = now;
    return o;
}

// Completed tasks shown, due dates shown.
const char kSettings[] = "DefaultViewComplete=TRUE\r\nViewDueDate=TRUE\r\n";

// Listed as: Home | Water plants (due later) | Buy milk (overdue) | Pay rent (complete) | Work |
// Book flights (no due date).
std::vector<TaskRecord> Tasks() {
    // Pay rent is both past its date and complete, which lets the colour test show that grey wins
    // over red. Its number, 3, is the oid that the soft key tap looks up in the store.
    return {Task(1, u"Buy milk", u"Home", Day(2026, 12, 20)), Task(2, u"Water plants", u"Home", Day(2026, 12, 28)),
            Task(3, u"Pay rent", u"Home", Day(2026, 12, 1), true), Task(4, u"Book flights", u"Work")};
}

RECT ScreenRect(HWND hwnd, RECT r) {
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ClientToScreen(hwnd, &a);
    ClientToScreen(hwnd, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

RECT WindowRectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// A row of the list on the screen, its focus frame and edges left out.
RECT RowOnScreen(HWND list, int row) {
    RECT r{};
    // LVM_GETITEMRECT reads the wanted kind of rectangle from the left field before it overwrites
    // the structure, so this must be set ahead of the message.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    RECT client;
    GetClientRect(list, &client);
    // The bounds of a row span all its columns and may run past the visible part of the list;
    // without the clip, pixels beyond the list would be read as part of the row.
    r.right = std::min(r.right, client.right);
    RECT s = ScreenRect(list, r);
    return RECT{s.left + 2, s.top + 2, s.right - 2, s.bottom - 2};
}

// The match is on the whole text of the first column, so a task needs its leading space (" Buy
// milk") while a category header has none ("Home"). A missing row records a failure but does not
// stop the caller, which goes on with -1.
int RowOf(HWND list, const char* subject) {
    int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (RowText(list, i, 0) == subject) return i;
    ADD_FAILURE() << "no row " << subject;
    return -1;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The pixels of a rectangle read as text of one colour drawn anti-aliased on one background:
// every pixel is the background, or a blend of the two by one coverage in every channel.
struct TextPixels {
    int background = 0;  // exactly the background
    int text = 0;        // a blend of background and text colour
    int stray = 0;       // any other colour
    double strongest = 0;  // the highest coverage seen: near 1 where a stroke covers a pixel
};

// Each pixel is solved for how much text colour it holds. For red on white, 0xFF8080 has red
// unchanged at 255, while green and blue both give (128 - 255) / (0 - 255), about 0.5: the
// channels agree, so it counts as text of coverage 0.5. A pixel of 0xFF80FF would give 0.5 and 0
// and count as stray.
TextPixels ReadText(const RECT& r, uint32_t background, uint32_t textColour) {
    TextPixels t;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t p = PixelAt(x, y);
            if (p == background) {
                ++t.background;
                continue;
            }
            // Negative means that no channel has yet given a coverage.
            double coverage = -1;
            bool blend = true;
            for (int shift : {16, 8, 0}) {
                int bg = int(background >> shift) & 0xFF, fg = int(textColour >> shift) & 0xFF, v = int(p >> shift) & 0xFF;
                // A channel that is the same in both colours says nothing about coverage and would
                // divide by zero below, so it only has to stay within 2 of that shared value.
                if (bg == fg) {
                    blend = blend && std::abs(v - bg) <= 2;
                    continue;
                }
                double c = double(v - bg) / double(fg - bg);
                // The slack allows for channels rounded to whole numbers. It matters most where
                // the two colours are close: blue in a header row runs only from 180 to 255, so
                // one step there is already 1/75, about 0.013.
                if (c < -0.02 || c > 1.02) blend = false;
                // The first channel that differs sets the coverage, and the later ones must agree
                // with it within 0.06.
                if (coverage < 0) coverage = c;
                else if (std::abs(coverage - c) > 0.06) blend = false;
            }
            if (blend) {
                ++t.text;
                t.strongest = std::max(t.strongest, coverage);
            } else {
                ++t.stray;
            }
        }
    return t;
}

int Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

// Text of that colour is there, on that background, and nothing else is.
void ExpectText(const RECT& r, uint32_t background, uint32_t textColour) {
    // The four checks work together: mostly background rules out a wrong fill, more than 10
    // blended pixels shows that something is drawn, a coverage above 0.8 shows that the strokes
    // reach the text colour itself and not just a pale tint of it, and no stray pixel rules out a
    // second colour.
    TextPixels t = ReadText(r, background, textColour);
    EXPECT_GT(t.background, Area(r) / 2);
    EXPECT_GT(t.text, 10);
    EXPECT_GT(t.strongest, 0.8);
    EXPECT_EQ(t.stray, 0);
}

// A COLORREF keeps red in its lowest byte, so red and blue change places: 0x0000FF, pure red,
// becomes 0xFF0000.
uint32_t Pixel(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

}  // namespace

TEST(Screen, RowsArePaintedInTheirColoursAtEverySize) {
    for (const ScreenSize& size : kSizes) {
        SCOPED_TRACE(size.name);
        ProgramRun run = NewProgramRun(OptionsFor(size));
        run.WriteSettings(kSettings);
        SeedStore(run.StorePath(), Tasks());
        run.Step([&] {
            HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
            // Two category headers and four tasks. A failed ASSERT leaves only this lambda, not
            // the whole test.
            ASSERT_EQ(ListRows(list).size(), 6u);
            SetFocus(GetDlgItem(run.Form(), IDC_SUBJECT));  // no row focused or selected
        });
        run.Step([&] {
            HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
            {
                SCOPED_TRACE("a header row: white text on dark blue, and dark blue where no text is");
                RECT row = RowOnScreen(list, RowOf(list, "Home"));
                ExpectText(row, kHeaderBack, kWhite);
                // The last third of the row lies beyond the short header text, so every pixel
                // there must be exactly the background; this shows that the colour fills the row
                // and not just the area behind the text.
                RECT right{row.right - (row.right - row.left) / 3, row.top, row.right, row.bottom};
                EXPECT_EQ(ReadText(right, kHeaderBack, kWhite).background, Area(right));
            }
            {
                SCOPED_TRACE("an overdue task: red text on white");
                ExpectText(RowOnScreen(list, RowOf(list, " Buy milk")), kWhite, 0xFF0000);
            }
            for (const char* subject : {" Water plants", " Book flights"}) {
                SCOPED_TRACE(std::string("a task due later, or without a date: black text on white:") + subject);
                ExpectText(RowOnScreen(list, RowOf(list, subject)), kWhite, 0x000000);
            }
            {
                SCOPED_TRACE("a completed task: black text on grey, even though it is overdue");
                ExpectText(RowOnScreen(list, RowOf(list, " Pay rent")), kCompleteBack, 0x000000);
            }
            // A tap selects a row: with the list focused it shows in the highlight colours.
            PostTap(Centre(RowOnScreen(list, RowOf(list, " Buy milk"))));
        });
        run.Step([&] {
            HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
            SCOPED_TRACE("the selected row");
            int row = RowOf(list, " Buy milk");
            // Starting from -1 searches from the first row, and the answer is the index of the
            // first selected row.
            ASSERT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), row);
            ASSERT_EQ(GetFocus(), list);
            uint32_t highlight = Pixel(GetSysColor(COLOR_HIGHLIGHT));
            // If the highlight were white, the next check could not tell the selected row's
            // background from that of an ordinary one.
            EXPECT_NE(highlight, kWhite);
            ExpectText(RowOnScreen(list, row), highlight, Pixel(GetSysColor(COLOR_HIGHLIGHTTEXT)));
            // The rows beside it keep their own colours.
            ExpectText(RowOnScreen(list, RowOf(list, " Pay rent")), kCompleteBack, 0x000000);
            ExpectText(RowOnScreen(list, RowOf(list, " Water plants")), kWhite, 0x000000);
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(Screen, TheChromeIsPaintedAroundTheForm) {
    for (const ScreenSize& size : kSizes) {
        SCOPED_TRACE(size.name);
        ProgramRun run = NewProgramRun(OptionsFor(size));
        run.WriteSettings(kSettings);
        SeedStore(run.StorePath(), Tasks());
        run.Step([&] {
            RECT bar = TaskBarRect(), menu = MenuBarRect();
            // The task bar: the form's caption on the caption colour, left of the ok button.
            RECT caption{bar.left, bar.top, bar.right - MulDiv(40, CurrentScreen().dpi, 96), bar.bottom};
            ExpectText(caption, Pixel(GetSysColor(COLOR_ACTIVECAPTION)), Pixel(GetSysColor(COLOR_CAPTIONTEXT)));
            // The menu bar: two soft keys, each with its label, split by a line between them.
            int inset = MulDiv(4, CurrentScreen().dpi, 96);
            // The inset keeps the bar's top and bottom edges and the line in the middle out of
            // both rectangles, as their pixels would count as stray. On a bar 240 wide at 96 dpi
            // the left key ends at 116 and the right one starts at 124.
            RECT left{menu.left, menu.top + inset, menu.right / 2 - inset, menu.bottom - inset};
            RECT right{menu.right / 2 + inset, menu.top + inset, menu.right, menu.bottom - inset};
            for (const RECT& key : {left, right})
                ExpectText(key, Pixel(GetSysColor(COLOR_BTNFACE)), Pixel(GetSysColor(COLOR_BTNTEXT)));
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

// Each tap is made at a point found from the windows on the screen; the next step sees what the
// tap did, once the program has handled it.
TEST(Screen, TapsReachTheWindowUnderThePoint) {
    // The point is a function because the table is built before any form exists and serves both
    // screen sizes; it is worked out just before the tap.
    struct Tap {
        const char* name;
        std::function<POINT(HWND form)> point;
        std::function<void(HWND form)> effect;
    };
    auto control = [](int id) { return [id](HWND form) { return Centre(WindowRectOf(GetDlgItem(form, id))); }; };
    auto row = [](const char* subject) {
        return [subject](HWND form) {
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            return Centre(RowOnScreen(list, RowOf(list, subject)));
        };
    };
    auto selectedRow = [](HWND form) {
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        int selected = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        return selected < 0 ? std::string() : RowText(list, selected, 0);
    };
    // The popup's height, less the padding at top and bottom, is shared equally among count items,
    // so count must match the menu or the tap lands on another item. With items 20 high at 96 dpi,
    // index 4 gives 2 + 80 + 10 = 92 pixels below the top.
    auto popupItem = [](int index, int count) {
        return [index, count](HWND) {
            RECT r = WindowRectOf(OpenPopupMenu());
            int pad = MulDiv(2, CurrentScreen().dpi, 96);
            int h = (r.bottom - r.top - 2 * pad) / count;
            return POINT{(r.left + r.right) / 2, r.top + pad + h * index + h / 2};
        };
    };
    // Filled in for each screen size before its steps are added; the soft key's effect captures it
    // by reference and so reads the store of the current run.
    std::string storePath;
    // The order matters, as each tap starts from the state the one before it left: the second
    // Deadline tap clears the first, the right soft key acts on the row just selected, and the
    // menu item needs the menu opened before it.
    const Tap kTaps[] = {
        {"the subject field takes the focus", control(IDC_SUBJECT),
         [](HWND form) { EXPECT_EQ(GetFocus(), GetDlgItem(form, IDC_SUBJECT)); }},
        {"the Deadline check box is ticked", control(IDC_DEADLINE),
         [](HWND form) { EXPECT_EQ(SendMessageW(GetDlgItem(form, IDC_DEADLINE), BM_GETCHECK, 0, 0), BST_CHECKED); }},
        {"a tap again clears it", control(IDC_DEADLINE),
         [](HWND form) { EXPECT_EQ(SendMessageW(GetDlgItem(form, IDC_DEADLINE), BM_GETCHECK, 0, 0), BST_UNCHECKED); }},
        {"a task row is selected and the action key offers Complete", row(" Buy milk"),
         [=](HWND form) {
             EXPECT_EQ(GetFocus(), GetDlgItem(form, IDC_TASKLIST));
             EXPECT_EQ(selectedRow(form), " Buy milk");
             EXPECT_EQ(ActionKeyLabel(form), u"Complete");
         }},
        {"a completed row: Uncomplete", row(" Pay rent"),
         [=](HWND form) {
             EXPECT_EQ(selectedRow(form), " Pay rent");
             EXPECT_EQ(ActionKeyLabel(form), u"Uncomplete");
         }},
        {"the right soft key marks the selected task not complete",
         [](HWND) {
             // A quarter of the bar's width in from the right is the middle of the right key: 180
             // on a bar 240 wide.
             RECT m = MenuBarRect();
             return POINT{m.right - (m.right - m.left) / 4, (m.top + m.bottom) / 2};
         },
         [&](HWND) {
             // The store is read instead of the list, so the change must have been saved and not
             // merely shown.
             for (const TaskRecord& t : StoredTasks(storePath))
                 if (t.oid == 3) {
                     EXPECT_FALSE(t.complete);
                 }
         }},
        {"the left soft key opens its menu",
         [](HWND) {
             RECT m = MenuBarRect();
             return POINT{m.left + (m.right - m.left) / 4, (m.top + m.bottom) / 2};
         },
         [](HWND) { EXPECT_NE(OpenPopupMenu(), nullptr); }},
        {"its HideComplete item hides the completed tasks", popupItem(4, 7),
         [](HWND form) {
             EXPECT_EQ(OpenPopupMenu(), nullptr);
             EXPECT_EQ(g_bViewComplete, 0);
             // ListRows joins the columns with bars, and the bar in front of the word keeps
             // "|UnComplete|" from matching.
             for (const std::string& r : ListRows(GetDlgItem(form, IDC_TASKLIST)))
                 EXPECT_EQ(r.find("|Complete|"), std::string::npos) << r;
         }},
        {"a tap on the list where no row is selects nothing",
         [](HWND form) {
             // Ten pixels above the list's lower edge has to be below the last row for this tap to
             // miss them all; more seeded tasks could fill that space.
             RECT r = WindowRectOf(GetDlgItem(form, IDC_TASKLIST));
             return POINT{(r.left + r.right) / 2, r.bottom - 10};
         },
         [=](HWND form) { EXPECT_EQ(selectedRow(form), ""); }},
        {"the task bar's ok closes the form",
         [](HWND) {
             RECT bar = TaskBarRect();
             int inset = MulDiv(3, CurrentScreen().dpi, 96);
             // The point is 16 + 3 pixels in from the right edge at 96 dpi, so 221 on a bar 240
             // wide. This tap must stay last, since it destroys the form that the others need.
             return POINT{bar.right - MulDiv(16, CurrentScreen().dpi, 96) - inset, (bar.top + bar.bottom) / 2};
         },
         [](HWND form) { EXPECT_FALSE(IsWindow(form)); }},
    };
    for (const ScreenSize& size : kSizes) {
        SCOPED_TRACE(size.name);
        ProgramRun run = NewProgramRun(OptionsFor(size));
        run.WriteSettings(kSettings);
        SeedStore(run.StorePath(), Tasks());
        storePath = run.StorePath();
        HWND form = nullptr;
        for (const Tap& tap : kTaps) {
            run.Step([&] {
                // The handle is fetched once and kept, so the last effect can still ask whether
                // that window exists after it has closed.
                if (!form) form = run.Form();
                POINT pt = tap.point(form);
                SCOPED_TRACE(tap.name);
                const ScreenConfig& screen = CurrentScreen();
                // The right and lower limits are exclusive: on a screen 240 wide the last valid x
                // is 239. A point outside ends this step before the tap is posted.
                ASSERT_TRUE(pt.x >= 0 && pt.y >= 0 && pt.x < screen.width && pt.y < screen.height);
                PostTap(pt);
            });
            run.Step([&] {
                SCOPED_TRACE(tap.name);
                tap.effect(form);
            });
        }
        EXPECT_EQ(run.Run(), 0);
    }
}
