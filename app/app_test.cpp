// The program's resources, its start-up and its shutdown.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/murrelin.h"
#include "kernel/module.h"
#include "kernel/recorder.h"
#include "shell/shell_state.h"
#include "testing/device_fixture.h"
#include "testing/program_run.h"
#include "app/program_test_support.h"
#include "user/dialog_template.h"
#include "user/message_box.h"

// Checks the program in two ways. The resource tests register the embedded resource bytes as a
// module, look single resources up in it and compare them field by field with tables of expected
// values. The other tests play whole runs: BeforeStart and Step store callbacks, Run then takes
// the program through them and returns its exit code, and the checks follow. Handles, flags and
// recorders that the callbacks fill are therefore locals declared before Run and read after it. A
// Recorder supplies the order of calls and messages, and the message box log supplies what the
// user was shown.
extern "C" const unsigned char murrelin_program_resources[];
extern "C" const size_t murrelin_program_resources_size;

using namespace dev;
using namespace dev::testing;

namespace {

// The language identifier 0x0411, Japanese (Japan), under which every lookup here asks for its
// resource.
constexpr WORD kJapanese = 1041;

ProgramRun NewRun(DeviceOptions options = {}) { return NewProgramRun(std::move(options)); }

// Gives each test a freshly registered module. A fatal failure in SetUp makes GoogleTest skip the
// test body, so the tests can use the module without checking it again.
class ResourceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Clears earlier registrations first, so that the module registered next is the one this
        // test looks at.
        ResetModules();
        module = RegisterModule("/tmp/murrelin", murrelin_program_resources, murrelin_program_resources_size);
        ASSERT_NE(module, nullptr) << ModuleError();
    }
    // Copies a resource out of the module. A resource that is not found gives an empty vector, so
    // callers assert the size before they index into the bytes.
    std::vector<BYTE> Resource(LPCWSTR type, LPCWSTR name) {
        HRSRC found = FindResourceExW(module, type, name, kJapanese);
        if (!found) return {};
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
        return std::vector<BYTE>(data, data + SizeofResource(module, found));
    }
    HINSTANCE module = nullptr;
};

TEST_F(ResourceTest, DialogTemplateIsTheMainFormAsDesigned) {
    std::vector<BYTE> bytes = Resource(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAIN));
    ASSERT_FALSE(bytes.empty());
    DialogTemplate t;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &t, &error)) << error;
    EXPECT_EQ(t.style, 0x80C80840u);
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 147);
    EXPECT_EQ(t.cy, 182);
    EXPECT_FALSE(t.menu.present);
    EXPECT_FALSE(t.windowClass.present);
    EXPECT_EQ(t.title, u"Murrelin");
    EXPECT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, 9);
    // The question marks are literal characters of the stored name. It is compared as it stands,
    // all 15 UTF-16 units of it.
    EXPECT_EQ(t.faceName, u"?l?r ?o?S?V?b?N");
    EXPECT_EQ(t.faceName.size(), 15u);

    // One expected control. A nonzero atom means that the class is stored as an ordinal and name
    // stays null; with atom 0 the class is stored as text and name holds it.
    struct Control {
        WORD id;
        WORD atom;             // the predefined class, or 0
        const char16_t* name;  // the class name when there is no atom
        const char16_t* text;
        DWORD style, exStyle;
        short x, y, cx, cy;
    };
    // The rows stand in the template's own order, because the loop below pairs them with the
    // parsed items by index. A control moved in the template must move here too.
    const Control kControls[] = {
        {IDC_SUBJECT, 0x0081, nullptr, u"", 0x50810000, 0, 7, 7, 83, 14},
        {IDC_CATEGORY, 0x0085, nullptr, u"", 0x50210542, 0, 92, 7, 48, 61},
        {IDC_DEADLINE, 0x0080, nullptr, u"Deadline", 0x50010003, 0, 7, 22, 39, 12},
        {IDC_ALARM, 0x0080, nullptr, u"Alarm", 0x50010003, 0, 52, 22, 52, 11},
        {IDC_TASKLIST, 0, u"SysListView32", u"", 0x5081C801, 0, 7, 36, 133, 139},
        {IDC_DATEPICK, 0, u"SysDateTimePick32", u"", 0x50010030, 0x00020200, 90, 23, 50, 12},
    };
    // Fatal on purpose: the loop runs over the parsed items and would read past kControls if the
    // template held more of them.
    ASSERT_EQ(t.items.size(), std::size(kControls));
    for (size_t i = 0; i < t.items.size(); ++i) {
        const DialogItemTemplate& item = t.items[i];
        const Control& c = kControls[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(item.id, c.id);
        if (c.atom) {
            EXPECT_TRUE(item.windowClass.isOrdinal);
            EXPECT_EQ(item.windowClass.ordinal, c.atom);
        } else {
            EXPECT_FALSE(item.windowClass.isOrdinal);
            EXPECT_EQ(item.windowClass.text, c.name);
        }
        EXPECT_EQ(item.title.text, c.text);
        EXPECT_EQ(item.style, c.style);
        EXPECT_EQ(item.exStyle, c.exStyle);
        EXPECT_EQ(item.x, c.x);
        EXPECT_EQ(item.y, c.y);
        EXPECT_EQ(item.cx, c.cx);
        EXPECT_EQ(item.cy, c.cy);
        EXPECT_TRUE(item.creationData.empty());
    }
}

// Reads the menu template as one stream of 16-bit words, so each check depends on the ones before
// it having consumed exactly their own words.
TEST_F(ResourceTest, MenuHasThePopupAndTheActionKey) {
    std::vector<BYTE> bytes = Resource(RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU));
    ASSERT_GE(bytes.size(), 4u);
    size_t pos = 0;
    // Takes the next word and moves on by two bytes. Past the end it returns 0 but still advances,
    // so an overrun leaves pos beyond the size, where the last check of the test sees it.
    auto word = [&] {
        WORD w = 0;
        if (pos + 2 <= bytes.size()) std::memcpy(&w, &bytes[pos], 2);
        pos += 2;
        return w;
    };
    // Reads up to and including the terminating zero. "Add" takes four words, so pos moves on by 8
    // bytes. At the end of the data word() returns 0, which also ends the loop.
    auto text = [&] {
        std::u16string s;
        for (WORD c = word(); c && pos <= bytes.size(); c = word()) s += char16_t(c);
        return s;
    };
    EXPECT_EQ(word(), 0);  // version
    EXPECT_EQ(word(), 0);  // header size
    struct Item {
        WORD flags;
        WORD id;  // none for the popup
        const char16_t* text;
    };
    // The entries in stored order. MF_END marks the last entry of its level: Exit closes the
    // popup, and Complete, which follows it, closes the top level.
    const Item kItems[] = {
        {MF_POPUP, 0, u"Menu"},
        {0, IDM_ADD, u"Add"},
        {0, IDM_DETAILS, u"Details"},
        {0, IDM_REFRESH, u"Refresh"},
        {0, IDM_DELETE, u"Delete"},
        {0, IDM_VIEWCOMPLETE, u"ViewComplete"},
        {0, IDM_VERINFO, u"Ver. Info"},
        {MF_END, IDM_EXIT, u"Exit"},
        {MF_END, IDM_ACTION, u"Complete"},
    };
    for (const Item& item : kItems) {
        SCOPED_TRACE(Utf8(item.text));
        EXPECT_EQ(word(), item.flags);
        // A popup entry has no id word; its text follows the flags directly. Reading an id here
        // would take the first letter of "Menu" and shift everything after it.
        if (!(item.flags & MF_POPUP)) {
            EXPECT_EQ(word(), item.id);
        }
        EXPECT_EQ(text(), item.text);
    }
    // Equal only if nothing follows the last entry and no read ran past the end.
    EXPECT_EQ(pos, bytes.size());
}

TEST_F(ResourceTest, IconIsOne32PixelImageIn256Colours) {
    std::vector<BYTE> group = Resource(RT_GROUP_ICON, u"IDI_ICON1");
    // A 6-byte header and one 14-byte entry make 20. The assertion is fatal because the helpers
    // below index without a bounds check.
    ASSERT_EQ(group.size(), 20u);
    // Puts the value together from single bytes, low byte first, so the offset needs no alignment.
    auto w16 = [&](const std::vector<BYTE>& b, size_t at) { return WORD(b[at] | (b[at + 1] << 8)); };
    auto w32 = [&](const std::vector<BYTE>& b, size_t at) { return DWORD(w16(b, at) | (DWORD(w16(b, at + 2)) << 16)); };
    EXPECT_EQ(w16(group, 2), 1);   // icons
    EXPECT_EQ(w16(group, 4), 1);   // one image
    EXPECT_EQ(group[6], 32);       // width
    EXPECT_EQ(group[7], 32);       // height
    EXPECT_EQ(group[8], 0);        // 256 colours
    EXPECT_EQ(w16(group, 10), 1);  // planes
    EXPECT_EQ(w16(group, 12), 8);  // bits per pixel
    // The size of the image data: 40 bytes of header, 256 * 4 of colour table, 32 * 32 of pixels
    // and 32 * 4 of mask make 2216. The RT_ICON resource read below must have the same size.
    EXPECT_EQ(w32(group, 14), 2216u);
    EXPECT_EQ(w16(group, 18), 1);  // image id
    std::vector<BYTE> image = Resource(RT_ICON, MAKEINTRESOURCEW(1));
    ASSERT_EQ(image.size(), 2216u);
    EXPECT_EQ(w32(image, 0), 40u);   // BITMAPINFOHEADER
    EXPECT_EQ(w32(image, 4), 32u);   // width
    EXPECT_EQ(w32(image, 8), 64u);   // height: the image and its mask
    EXPECT_EQ(w16(image, 12), 1);    // planes
    EXPECT_EQ(w16(image, 14), 8);    // bits per pixel
    // The icon is a text name, not a number.
    EXPECT_EQ(FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(1), kJapanese), nullptr);
}

// ---- Start-up and shutdown.

std::vector<std::string> Captions() {
    // One "caption|text" string for each box, in the order of the log.
    std::vector<std::string> out;
    for (const MessageBoxRecord& r : MessageBoxLog()) out.push_back(Utf8(r.caption.c_str()) + "|" + Utf8(r.text.c_str()));
    return out;
}

TEST(StartUp, TheFormIsShownOnlyAfterItsInit) {
    ProgramRun run = NewRun();
    std::vector<bool> ownerVisible;
    run.BeforeStart([&] {
        // Notes whether the owner is visible at the moment each box opens; after the run the form
        // is gone and could not be asked.
        SetMessageBoxListener([&](const MessageBoxRecord& r) { ownerVisible.push_back(IsWindowVisible(r.owner) != 0); });
    });
    HWND form = nullptr;
    run.Step([&] {
        form = run.Form();
        // A fatal assertion inside a step returns from that lambda only, not from the test.
        ASSERT_TRUE(form);
        EXPECT_TRUE(IsWindowVisible(form));
        RECT rc;
        GetWindowRect(form, &rc);
        // The form must fill the 240 by 320 screen between the task bar at the top and the menu
        // bar at the bottom.
        EXPECT_EQ(rc.left, 0);
        EXPECT_EQ(rc.top, TaskBarHeight());
        EXPECT_EQ(rc.right, 240);
        EXPECT_EQ(rc.bottom, 320 - MenuBarHeight());
        for (int id : {IDC_SUBJECT, IDC_CATEGORY, IDC_DEADLINE, IDC_ALARM, IDC_TASKLIST, IDC_DATEPICK})
            EXPECT_TRUE(GetDlgItem(form, id)) << id;
        HWND bar = SHFindMenuBar(form);
        ASSERT_TRUE(bar);
        EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
    });
    EXPECT_EQ(run.Run(), 0);
    // The listener refers to the local ownerVisible, so it is removed before that vector goes out
    // of scope.
    SetMessageBoxListener(nullptr);
    // The settings file is missing: its box came first, while the form was still hidden.
    ASSERT_FALSE(MessageBoxLog().empty());
    EXPECT_EQ(Captions()[0], "ERROR|Setteing file is not found!");
    for (bool visible : ownerVisible) EXPECT_FALSE(visible);
    EXPECT_FALSE(IsWindow(form));
}

TEST(StartUp, WithoutAMenuBarTheFormStartsAfterItsErrorBox) {
    DeviceOptions options;
    // Makes the creation of the menu bar fail in this run.
    options.faults = {"menubar"};
    ProgramRun run = NewRun(options);
    run.Step([&] {
        HWND form = run.Form();
        ASSERT_TRUE(form);
        EXPECT_TRUE(IsWindowVisible(form));
        EXPECT_EQ(SHFindMenuBar(form), nullptr);
        // The action soft key command reads the key's label: without a menu bar it does nothing.
        SendMessageW(form, WM_COMMAND, IDM_ACTION, 0);
        // Moves the focus to the list and back while there is no menu bar; the run must still end
        // with 0.
        SetFocus(GetDlgItem(form, IDC_TASKLIST));
        SetFocus(GetDlgItem(form, IDC_SUBJECT));
    });
    EXPECT_EQ(run.Run(), 0);
    ASSERT_FALSE(MessageBoxLog().empty());
    const MessageBoxRecord& first = MessageBoxLog().front();
    EXPECT_EQ(first.text, u"メニュー作成エラー");
    EXPECT_EQ(first.caption, u"エラー");
    EXPECT_EQ(first.type, UINT(MB_ICONERROR));
}

TEST(StartUp, TheShowStateHasNoEffect) {
    ProgramRun run = NewRun();
    bool visible = false;
    // Visibility is read inside the step, because the form no longer exists once Run has returned.
    run.Step([&] { visible = IsWindowVisible(run.Form()) != 0; });
    EXPECT_EQ(run.Run(SW_HIDE), 0);
    EXPECT_TRUE(visible);
}

TEST(StartUp, InitialisationRunsInsideCreationInItsOrder) {
    ProgramRun run = NewRun();
    std::unique_ptr<Recorder> rec;
    // Recording starts before the program does, so that the creation of the form is in the events
    // too.
    run.BeforeStart([&] { rec = std::make_unique<Recorder>(); });
    run.Step([&] {
        HWND form = run.Form();
        const std::vector<RecordedEvent>& events = rec->Events();
        // The index of the first call with that name, or -1 if there was none.
        auto call = [&](const std::string& name) {
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].kind == RecordedEvent::Kind::Call && events[i].call == name) return int(i);
            return -1;
        };
        auto message = [&](UINT msg, WPARAM wParam) {
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].hwnd == form && events[i].message == msg && events[i].wParam == wParam) return int(i);
            return -1;
        };
        int initDialog = -1;
        for (size_t i = 0; i < events.size() && initDialog < 0; ++i)
            if (events[i].hwnd == form && events[i].message == WM_INITDIALOG) initDialog = int(i);
        // Created, then initialised: settings, the store, the first fill, the layout; shown last.
        EXPECT_LT(call("CreateDialogIndirectParamW"), initDialog);
        // From here on each index must be greater than the one before it. With initDialog at 0 or
        // more, a call that never happened would give -1 and fail its comparison.
        EXPECT_LT(initDialog, call("_wfopen"));
        EXPECT_LT(call("_wfopen"), call("CoInitializeEx"));
        EXPECT_LT(call("CoInitializeEx"), call("IFolder::get_Items"));
        EXPECT_LT(call("IFolder::get_Items"), call("CreateFontIndirectW"));
        EXPECT_LT(call("CreateFontIndirectW"), message(WM_SHOWWINDOW, TRUE));
        EXPECT_GE(initDialog, 0);
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(Shutdown, EveryCloseCommandClosesOnceAndExitsWithZero) {
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    // The commands are sent, so they are handled inside the step, while WM_CLOSE is posted and
    // handled once the program takes it from its queue.
    const Case kCases[] = {
        {"IDOK", [](HWND f) { SendMessageW(f, WM_COMMAND, IDOK, 0); }},
        {"IDCANCEL", [](HWND f) { SendMessageW(f, WM_COMMAND, IDCANCEL, 0); }},
        {"IDCLOSE", [](HWND f) { SendMessageW(f, WM_COMMAND, IDCLOSE, 0); }},
        {"Exit", [](HWND f) { SendMessageW(f, WM_COMMAND, IDM_EXIT, 0); }},
        {"Done button", [](HWND) { PressDoneButton(); }},
        {"WM_CLOSE", [](HWND f) { PostMessageW(f, WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each way of closing ends the program, so each needs a run of its own.
        ProgramRun run = NewRun();
        std::unique_ptr<Recorder> rec;
        HWND form = nullptr;
        run.Step([&] {
            form = run.Form();
            // Made only now, so that the calls of start-up stay out of the list, and before the
            // close, because a sent command does its work before it returns.
            rec = std::make_unique<Recorder>();
            c.close(form);
        });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_FALSE(IsWindow(form));
        std::vector<std::string> calls = rec->Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CoUninitialize"), 1);
        auto uninit = std::find(calls.begin(), calls.end(), "CoUninitialize");
        auto destroy = std::find(calls.begin(), calls.end(), "DestroyWindow");
        auto fontGone = std::find(calls.begin(), calls.end(), "DeleteObject");
        auto quit = std::find(calls.begin(), calls.end(), "PostQuitMessage");
        // Iterators into one list compare by position. A call that is missing gives end(), which
        // is less than nothing, so a missing CoUninitialize, DestroyWindow or DeleteObject fails
        // here.
        EXPECT_LT(uninit, destroy);
        EXPECT_LT(destroy, fontGone);
        EXPECT_LT(fontGone, quit);
        // The comparisons above would accept a missing PostQuitMessage, since end() lies after
        // every found call; this check rules that out.
        EXPECT_NE(quit, calls.end());
    }
}

}  // namespace

namespace {

// The messages a control was sent and dropped: what the recorder named "<class> drops …".
std::vector<std::string> DroppedMessages(const Recorder& rec) {
    // The recorder lists dropped messages among its calls, so they are picked out by their
    // wording.
    std::vector<std::string> dropped;
    for (const std::string& call : rec.Calls())
        if (call.find(" drops 0x") != std::string::npos) dropped.push_back(call);
    return dropped;
}

}  // namespace

// Everything the program asks of a control, through the list, its menu, a message box, the task
// form, an added task, a refresh and the view of completed ones, is something the
// control does: no control drops a message of its own class.
TEST(Controls, TheProgramSendsNoControlAMessageItDrops) {
    ProgramRun run = NewRun();
    SeedStore(run.StorePath(), {Task(1, u"Buy milk", u"Home", Day(2026, 12, 20)), Task(2, u"Book flights", u"Work")});
    std::unique_ptr<Recorder> rec;
    run.BeforeStart([&] { rec = std::make_unique<Recorder>(); });
    HWND form = nullptr;
    run.Step([&] {
        form = run.Form();
        RECT r{};
        // LVM_GETITEMRECT reads the wanted kind of rectangle from left before it overwrites the
        // structure.
        r.left = LVIR_BOUNDS;
        SendDlgItemMessageW(form, IDC_TASKLIST, LVM_GETITEMRECT, 1, LPARAM(&r));
        POINT row{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The rectangle is in the list's client coordinates, and the tap is given in screen
        // coordinates.
        ClientToScreen(GetDlgItem(form, IDC_TASKLIST), &row);
        PostTap(row);
    });
    run.Step([&] { PressSoftKey(0); });
    run.Step([&] { PostKey(VK_ESCAPE, {}); });
    // Posted rather than sent: the message box keeps its caller waiting until it is answered, and
    // the answer comes from the next step.
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_VERINFO, 0); });
    run.Step([&] {
        if (OpenMessageBoxType()) AnswerOpenMessageBox(DefaultMessageBoxButton(*OpenMessageBoxType()));
    });
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_DETAILS, 0); });
    run.Step([&] { PostKey(VK_ESCAPE, {}); });
    run.Step([&] {
        SetFocus(GetDlgItem(form, IDC_SUBJECT));
        SetDlgItemTextW(form, IDC_SUBJECT, u"Call the bank");
        SendDlgItemMessageW(form, IDC_DEADLINE, BM_CLICK, 0, 0);
    });
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_ADD, 0); });
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_REFRESH, 0); });
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_VIEWCOMPLETE, 0); });
    run.Step([&] { PostMessageW(form, WM_COMMAND, IDM_EXIT, 0); });
    EXPECT_EQ(run.Run(), 0);
    ASSERT_TRUE(rec);
    // Compared with an empty list rather than by size, so that a failure prints the dropped
    // messages themselves.
    EXPECT_EQ(DroppedMessages(*rec), std::vector<std::string>{});
    // Two seeded tasks and the added one.
    EXPECT_EQ(StoredTasks(run.StorePath()).size(), 3u) << "the task typed in was added";
    // True for one call or more, whatever the name suggests.
    auto calledOnce = [&](const char* name) {
        // Kept in a local so that begin and end belong to the same vector.
        const std::vector<std::string> calls = rec->Calls();
        return std::count(calls.begin(), calls.end(), name) >= 1;
    };
    EXPECT_TRUE(calledOnce("MessageBoxW")) << "the about box was shown";
    EXPECT_TRUE(calledOnce("IItem::Edit")) << "the task form was shown";
}
