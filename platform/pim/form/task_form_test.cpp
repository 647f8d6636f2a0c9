// The store's task form, opened by IItem::Edit on a stored task and driven as a user drives it:
// keys to the focused field, the task bar's "ok", the Cancel soft key.
#include <gtest/gtest.h>
#include <aygshell.h>
#include <commctrl.h>
#include <pimstore.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>

#include "com/com_runtime.h"
#include "controls/datetime.h"
#include "gdi/gdi_object.h"
#include "kernel/module.h"
#include "kernel/recorder.h"
#include "pim/pim_objects.h"
#include "testing/store_test_support.h"
#include "pim/task_form.h"
#include "pim/form/task_form_dialog.h"
#include "pim/form/task_form_resource.h"
#include "shell/shell_state.h"
#include "testing/device_fixture.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace {

using dev::testing::Day;
using dev::testing::ScratchFolder;
using dev::testing::StoreConnection;
using dev::testing::TakeBstr;
using dev::testing::Utf8;

// A task as the store holds it, read back through a connection of its own.
struct StoredTask {
    std::u16string subject, categories, note;
    // Starts at -1, which is none of the importance values 0 to 2, so a read that fails cannot
    // pass for a real importance.
    LONG importance = -1;
    bool complete = false;
    DATE due = 0;
    bool reminderSet = false;
    DATE reminder = 0;
};

// The form as a user sees it: a device, a form of the user's own under the task form, and the
// steps that the device's input runs while the task form waits for input.
class TaskForm : public dev::testing::DeviceTest, public dev::InputSource {
protected:
    // The path and the clock go into the options before the base class starts the device. The
    // live-object count is taken before the connection opens, so the objects of that connection
    // must be gone again when TearDown compares.
    void SetUp() override {
        options.storePath = store;
        options.clock = Clock();
        DeviceTest::SetUp();
        liveAtStart = dev::LiveStoreObjects();
        // From here on, a wait for input on the device calls this object's WaitForInput, which is
        // how the queued steps get to run inside the modal form.
        dev::SetInputSource(this);
        // The form the user was working in when the task form opened.
        userForm = CreateWindowExW(0, u"Static", u"user's form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr,
                                   nullptr, nullptr, nullptr);
        connection = std::make_unique<StoreConnection>(store);
        ASSERT_TRUE(connection->Ok());
    }
    // The connection is dropped first because its own store objects count as live. A test that
    // forgets a Release on a task or item fails here, not where the mistake was made.
    void TearDown() override {
        connection.reset();
        EXPECT_EQ(dev::LiveStoreObjects(), liveAtStart) << "a store object was not released";
        dev::SetInputSource(nullptr);
        DeviceTest::TearDown();
    }
    // Fixes "today" at 10 March 2026, 09:00, so that dates do not depend on the day the tests run.
    // AddTask's due date of 12 March is then two days ahead, and a task without a due date opens
    // with 10 March in its picker.
    static SYSTEMTIME Clock() {
        SYSTEMTIME st{};
        st.wYear = 2026, st.wMonth = 3, st.wDay = 10, st.wHour = 9;
        return st;
    }

    // Runs one queued step per wait. Returning false says that no more input will come, which ends
    // a form still open as a cancel (see InputRunningOutClosesTheFormUnsaved).
    bool WaitForInput() override {
        if (steps.empty()) return false;
        // The step is moved out and removed before it runs, so a wait for input inside the step
        // would go on to the next one instead of running the same step again.
        std::function<void()> step = std::move(steps.front());
        steps.pop_front();
        step();
        return true;
    }
    // Steps must be queued before Edit is called, since Edit does not return until the form is
    // closed. They may capture a test's locals by reference because they run during that call.
    void Step(std::function<void()> step) { steps.push_back(std::move(step)); }

    // Every task starts in the category "Home" and is due on 12 March 2026. The optional callback
    // changes further properties on a second pointer to the same task, and the Save after it is
    // what puts them in the store.
    LONG AddTask(const std::u16string& subject, const std::function<void(ITask*)>& more = {}) {
        LONG oid = connection->Add(subject, u"Home", Day(2026, 3, 12));
        if (more) {
            ITask* t = Task(oid);
            more(t);
            EXPECT_EQ(t->Save(), S_OK);
            t->Release();
        }
        return oid;
    }
    // The caller owns the returned reference and must release it, or the count in TearDown no
    // longer matches.
    ITask* Task(LONG oid) {
        ITask* t = nullptr;
        EXPECT_EQ(connection->app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
        return t;
    }
    // Opens the task's form through IItem::Edit, as the program does; the steps run meanwhile.
    HRESULT Edit(LONG oid) {
        IItem* item = nullptr;
        EXPECT_EQ(connection->app->GetItemFromOidEx(oid, 0, &item), S_OK);
        if (!item) return E_FAIL;
        // Blocks until the form closes and passes on its result: S_OK for "ok", S_FALSE for a
        // cancel. The item is released only afterwards, because the form works on the task without
        // holding a reference of its own.
        HRESULT hr = item->Edit(nullptr);
        item->Release();
        return hr;
    }
    StoredTask Read(LONG oid) {
        // A new connection makes the values come from the store and not from an object that the
        // test already holds. It closes on return, so it leaves nothing live for TearDown to
        // count.
        StoreConnection fresh(store);
        StoredTask s;
        ITask* t = nullptr;
        EXPECT_EQ(fresh.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
        // A task that is not found gives the defaults of StoredTask, on top of the failed
        // expectation above.
        if (!t) return s;
        BSTR text = nullptr;
        t->get_Subject(&text);
        s.subject = TakeBstr(text);
        t->get_Categories(&text);
        s.categories = TakeBstr(text);
        t->get_Body(&text);
        s.note = TakeBstr(text);
        t->get_Importance(&s.importance);
        VARIANT_BOOL flag = 0;
        t->get_Complete(&flag);
        // VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE.
        s.complete = flag != VARIANT_FALSE;
        t->get_ReminderSet(&flag);
        s.reminderSet = flag != VARIANT_FALSE;
        t->get_DueDate(&s.due);
        t->get_ReminderTime(&s.reminder);
        t->Release();
        return s;
    }

    // The task form while it is open, the user's form once it has closed. Field and the helpers
    // built on it therefore work only inside a step.
    static HWND Form() { return dev::ActiveForm(); }
    static HWND Field(int id) { return GetDlgItem(Form(), id); }
    // The characters are posted, not handled at once: they reach the focused field after the step
    // has returned. A check of the typed text belongs in a later step.
    static void Type(const std::u16string& text) {
        for (char16_t c : text) dev::PostChar(c);
    }
    // Focuses a field as the TAB key would, then replaces its text by typing.
    static void Retype(int id, const std::u16string& text) {
        SendMessageW(Form(), WM_NEXTDLGCTL, WPARAM(Field(id)), TRUE);
        // Selects the whole text, so the first typed character replaces it instead of adding to
        // it.
        SendMessageW(Field(id), EM_SETSEL, 0, -1);
        Type(text);
    }
    static void Press(int id, UINT vk) {
        // The focus moves at once but the key waits in the queue. Two presses on different fields
        // in one step would both go to the second field.
        SendMessageW(Form(), WM_NEXTDLGCTL, WPARAM(Field(id)), TRUE);
        dev::PostKey(vk, {});
    }
    // Sets the picker by a direct message, so it takes effect immediately and needs neither the
    // focus nor an enabled picker. That allows several picks in one step.
    static void Pick(int id, DATE date) {
        SYSTEMTIME st{};
        VariantTimeToSystemTime(date, &st);
        SendMessageW(Field(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    }
    static std::u16string Text(int id) {
        // Holds at most 299 characters and the terminator; longer texts come back cut, so the test
        // of long texts compares lengths instead.
        WCHAR buf[300] = {};
        GetWindowTextW(Field(id), buf, 300);
        return buf;
    }
    static bool Checked(int id) { return SendMessageW(Field(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    // Must stay declared before the store path, whose initializer uses it, and before the
    // connection, so that the folder is destroyed after both.
    ScratchFolder folder;
    std::string store = folder.File("tasks.db");
    std::unique_ptr<StoreConnection> connection;
    std::deque<std::function<void()>> steps;
    HWND userForm = nullptr;
    int liveAtStart = 0;  // store objects that an earlier test left alive are not this test's
};

TEST_F(TaskForm, ShowsTheTaskFullScreenOverTheDisabledForm) {
    LONG oid = AddTask(u"Paint the fence", [](ITask* t) {
        t->put_Body(const_cast<BSTR>(u"white\r\ntwo coats"));
        t->put_Importance(olImportanceHigh);
        t->put_ReminderSet(VARIANT_TRUE);
        t->put_ReminderTime(Day(2026, 3, 11, 14, 30));
    });
    // Set only after Edit has returned. The step reads it as false, which proves that the form
    // runs within the call.
    bool returned = false;
    HWND form = nullptr;
    Step([&] {
        form = Form();
        // A failed ASSERT leaves just this step. The form is then closed by the input running out,
        // and Edit gives S_FALSE instead of hanging.
        ASSERT_NE(form, userForm);
        EXPECT_FALSE(returned);
        EXPECT_FALSE(IsWindowEnabled(userForm)) << "the user's form takes no input under the task form";
        WCHAR caption[40] = {};
        GetWindowTextW(form, caption, 40);
        EXPECT_EQ(std::u16string(caption), u"Tasks");
        RECT r{};
        GetWindowRect(form, &r);
        EXPECT_EQ(r.left, 0);
        // The form fills the 240 wide screen between the task bar at the top and the soft key bar
        // at the bottom.
        EXPECT_EQ(r.top, dev::TaskBarHeight());
        EXPECT_EQ(r.right, 240);
        EXPECT_EQ(r.bottom, 320 - dev::MenuBarHeight());
        EXPECT_NE(dev::MenuBarOf(form), nullptr);
        EXPECT_EQ(GetFocus(), Field(IDC_TASKFORM_SUBJECT));

        EXPECT_EQ(Text(IDC_TASKFORM_SUBJECT), u"Paint the fence");
        EXPECT_EQ(Text(IDC_TASKFORM_CATEGORIES), u"Home");
        // Only the first line's text is compared here; the whole note, line break included, is
        // compared in the store after the form has closed.
        EXPECT_EQ(Text(IDC_TASKFORM_NOTE).substr(0, 5), u"white");
        EXPECT_EQ(SendMessageW(Field(IDC_TASKFORM_IMPORTANCE), CB_GETCURSEL, 0, 0), olImportanceHigh);
        WCHAR importance[20] = {};
        SendMessageW(Field(IDC_TASKFORM_IMPORTANCE), CB_GETLBTEXT, olImportanceHigh, LPARAM(importance));
        EXPECT_EQ(std::u16string(importance), u"High");
        EXPECT_FALSE(Checked(IDC_TASKFORM_COMPLETE));
        EXPECT_FALSE(Checked(IDC_TASKFORM_NODUE));
        EXPECT_TRUE(IsWindowEnabled(Field(IDC_TASKFORM_DUE)));
        SYSTEMTIME st{};
        EXPECT_EQ(SendMessageW(Field(IDC_TASKFORM_DUE), DTM_GETSYSTEMTIME, 0, LPARAM(&st)), GDT_VALID);
        // Folds the date into one number for a readable failure: 2026 * 10000 + 3 * 100 + 12 =
        // 20260312.
        EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20260312);
        EXPECT_TRUE(Checked(IDC_TASKFORM_REMIND));
        EXPECT_TRUE(IsWindowEnabled(Field(IDC_TASKFORM_REMINDER)));
        EXPECT_EQ(SendMessageW(Field(IDC_TASKFORM_REMINDER), DTM_GETSYSTEMTIME, 0, LPARAM(&st)), GDT_VALID);
        EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20260311);
        EXPECT_TRUE(dev::PressDoneButton());
    });
    // Created after AddTask, whose own put_ calls and Save would otherwise be among the calls
    // checked below.
    dev::Recorder rec;
    EXPECT_EQ(Edit(oid), S_OK);
    returned = true;
    for (const std::string& call : rec.Calls()) {
        EXPECT_EQ(call.find("::put_"), std::string::npos) << "an untouched form writes nothing: " << call;
        EXPECT_NE(call, "ITask::Save");
    }
    EXPECT_FALSE(IsWindow(form)) << "Edit returns once the form is gone";
    EXPECT_EQ(dev::MenuBarOf(form), nullptr);
    EXPECT_TRUE(IsWindowEnabled(userForm));
    EXPECT_EQ(dev::ActiveForm(), userForm);
    EXPECT_TRUE(steps.empty());
    StoredTask s = Read(oid);
    EXPECT_EQ(s.subject, u"Paint the fence");  // nothing changed, nothing written
    EXPECT_EQ(s.note, u"white\r\ntwo coats");    // the note's lines as they were, untouched
    // The picker handles just the day, so 14:30 survives because an unchanged day leaves the
    // stored reminder as it was.
    EXPECT_EQ(s.reminder, Day(2026, 3, 11, 14, 30));
}

TEST_F(TaskForm, OkSavesEveryChangedField) {
    LONG oid = AddTask(u"Paint the fence");
    // One field a step: typed keys reach the field that has the focus when they are handled.
    Step([&] { Retype(IDC_TASKFORM_SUBJECT, u"Paint the gate"); });
    Step([&] { Retype(IDC_TASKFORM_CATEGORIES, u"Garden"); });
    Step([&] { Retype(IDC_TASKFORM_NOTE, u"two coats"); });
    Step([&] { Press(IDC_TASKFORM_COMPLETE, VK_SPACE); });
    // The click makes the form enable the reminder's picker, which the later step checks; the task
    // starts without a reminder.
    Step([&] { Press(IDC_TASKFORM_REMIND, VK_SPACE); });
    Step([&] {
        // Low, Normal, High: the list shows the task's importance by its position.
        SendMessageW(Field(IDC_TASKFORM_IMPORTANCE), CB_SETCURSEL, olImportanceLow, 0);
        Pick(IDC_TASKFORM_DUE, Day(2026, 4, 1));
        EXPECT_TRUE(IsWindowEnabled(Field(IDC_TASKFORM_REMINDER))) << "ticking Remind enables its date";
        Pick(IDC_TASKFORM_REMINDER, Day(2026, 3, 31));
        EXPECT_EQ(Text(IDC_TASKFORM_SUBJECT), u"Paint the gate");
        EXPECT_TRUE(dev::PressDoneButton());
    });
    EXPECT_EQ(Edit(oid), S_OK);
    StoredTask s = Read(oid);
    EXPECT_EQ(s.subject, u"Paint the gate");
    EXPECT_EQ(s.categories, u"Garden");
    EXPECT_EQ(s.note, u"two coats");
    EXPECT_EQ(s.importance, olImportanceLow);
    EXPECT_TRUE(s.complete);
    EXPECT_EQ(s.due, Day(2026, 4, 1));
    EXPECT_TRUE(s.reminderSet);
    // A task without a reminder time gets the picked day at 08:00.
    EXPECT_EQ(s.reminder, Day(2026, 3, 31, 8, 0));
}

// The form shows and keeps the store's whole texts, however long: its boxes' limits are for
// typing only. One character typed at the end of each box is the only change saved.
TEST_F(TaskForm, LongStoredTextsAreKeptWhole) {
    // 400 and 200 characters lie above the form's typing limits of 255 for the subject and 127 for
    // the categories.
    const std::u16string note(100000, u'n'), subject(400, u's'), categories(200, u'c');
    LONG oid = AddTask(u"short", [&](ITask* t) {
        t->put_Body(const_cast<BSTR>(note.c_str()));
        t->put_Subject(const_cast<BSTR>(subject.c_str()));
        t->put_Categories(const_cast<BSTR>(categories.c_str()));
    });
    // Deletes the last character with a backspace. A box already over its limit takes no more
    // typed characters, but it still allows deleting.
    auto appendTo = [](int id) {
        SendMessageW(Form(), WM_NEXTDLGCTL, WPARAM(Field(id)), TRUE);
        // A start of -1 removes the selection that came with the focus. With the text still
        // selected, the backspace would delete all of it.
        SendMessageW(Field(id), EM_SETSEL, WPARAM(-1), -1);
        dev::PostKey(VK_BACK, {});
    };
    Step([&] {
        EXPECT_EQ(GetWindowTextLengthW(Field(IDC_TASKFORM_NOTE)), int(note.size()));
        EXPECT_EQ(GetWindowTextLengthW(Field(IDC_TASKFORM_SUBJECT)), int(subject.size()));
        EXPECT_EQ(GetWindowTextLengthW(Field(IDC_TASKFORM_CATEGORIES)), int(categories.size()));
        appendTo(IDC_TASKFORM_NOTE);
    });
    Step([&] { appendTo(IDC_TASKFORM_SUBJECT); });
    Step([&] { appendTo(IDC_TASKFORM_CATEGORIES); });
    Step([&] { EXPECT_TRUE(dev::PressDoneButton()); });
    EXPECT_EQ(Edit(oid), S_OK);
    StoredTask s = Read(oid);
    // One character less in each text: 99999, 399 and 199. A text cut to its limit on the way in
    // or out would show up here as a much shorter one.
    EXPECT_EQ(s.note.size(), note.size() - 1);
    EXPECT_EQ(s.subject.size(), subject.size() - 1);
    EXPECT_EQ(s.categories.size(), categories.size() - 1);
}

// The dialog manager gives the first field the focus with its text selected: what is typed
// first replaces the subject, as after a TAB into it.
TEST_F(TaskForm, TheFirstFocusSelectsTheSubject) {
    LONG oid = AddTask(u"Buy milk");
    // Types without setting focus or selection first. Were the text not selected, the X would be
    // added to "Buy milk" instead of replacing it.
    Step([&] { Type(u"X"); });
    Step([&] {
        EXPECT_EQ(Text(IDC_TASKFORM_SUBJECT), u"X");
        EXPECT_TRUE(dev::PressDoneButton());
    });
    EXPECT_EQ(Edit(oid), S_OK);
    EXPECT_EQ(Read(oid).subject, u"X");
}

TEST_F(TaskForm, CancelWritesNothing) {
    LONG oid = AddTask(u"Paint the fence");
    StoredTask before = Read(oid);
    // Starts after the task is stored and read, so that the calls checked below are those made
    // while the form was open.
    dev::Recorder rec;
    Step([&] { Retype(IDC_TASKFORM_SUBJECT, u"changed"); });
    Step([&] { Press(IDC_TASKFORM_COMPLETE, VK_SPACE); });
    // With "ok" this would write "no date" as the due date, so the comparison of due dates at the
    // end has something to catch.
    Step([&] { Press(IDC_TASKFORM_NODUE, VK_SPACE); });
    Step([&] {
        EXPECT_TRUE(Checked(IDC_TASKFORM_COMPLETE));
        EXPECT_TRUE(dev::PressSoftKey(0));  // Cancel
    });
    EXPECT_EQ(Edit(oid), S_FALSE);
    for (const std::string& call : rec.Calls()) {
        EXPECT_EQ(call.find("::put_"), std::string::npos) << call;
        EXPECT_NE(call, "ITask::Save");
    }
    StoredTask after = Read(oid);
    EXPECT_EQ(after.subject, before.subject);
    EXPECT_EQ(after.complete, before.complete);
    EXPECT_EQ(after.due, before.due);
}

TEST_F(TaskForm, EscapeCancelsAsTheSoftKeyDoes) {
    LONG oid = AddTask(u"Paint the fence");
    Step([&] {
        Retype(IDC_TASKFORM_SUBJECT, u"changed");
        // Queued behind the typed characters, so the subject has already changed in the form when
        // the cancel arrives.
        dev::PostKey(VK_ESCAPE, {});
    });
    EXPECT_EQ(Edit(oid), S_FALSE);
    EXPECT_EQ(Read(oid).subject, u"Paint the fence");
}

TEST_F(TaskForm, NoneClearsTheDueDateAndGivesOneBack) {
    struct Case {
        const char* name;
        bool startsWithDue;
        DATE expected;
    };
    const Case kCases[] = {
        {"a due date ticked None becomes no date", true, POOM_NO_DATE},
        {"no due date with None cleared takes the picked day", false, Day(2026, 5, 6)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LONG oid = AddTask(u"task", [&](ITask* t) {
            // AddTask gives every task a due date, so the case without one has to take it away
            // again.
            if (!c.startsWithDue) t->put_DueDate(POOM_NO_DATE);
        });
        Step([&] {
            EXPECT_EQ(Checked(IDC_TASKFORM_NODUE), !c.startsWithDue);
            EXPECT_EQ(IsWindowEnabled(Field(IDC_TASKFORM_DUE)) != FALSE, c.startsWithDue);
            // Toggles "None" either way: ticked for the task with a due date, cleared for the one
            // without. The effect on the picker is checked in the next step, once the key has been
            // handled.
            Press(IDC_TASKFORM_NODUE, VK_SPACE);
        });
        Step([&] {
            EXPECT_EQ(IsWindowEnabled(Field(IDC_TASKFORM_DUE)) != FALSE, !c.startsWithDue);
            // 6 May differs from the 10 March that the picker shows for a task without a due date,
            // so the result can only come from the pick.
            if (!c.startsWithDue) Pick(IDC_TASKFORM_DUE, Day(2026, 5, 6));
            EXPECT_TRUE(dev::PressDoneButton());
        });
        EXPECT_EQ(Edit(oid), S_OK);
        EXPECT_EQ(Read(oid).due, c.expected);
    }
}

TEST_F(TaskForm, ReminderHasADateAndATimeOfDay) {
    struct Case {
        const char* name;
        bool set;
        DATE time;        // the task's reminder before
        bool tickRemind;  // the user toggles Remind
        DATE picked;      // 0: the day is left alone
        const char16_t* typedTime;  // typed into the time picker; null: left alone
        const char16_t* shownTime;  // what the time picker shows on opening
        bool expectedSet;
        DATE expected;
    };
    const DATE none = POOM_NO_DATE;
    const Case kCases[] = {
        {"a new day keeps 14:30", true, Day(2026, 3, 11, 14, 30), false, Day(2026, 3, 20), nullptr, u"14:30", true,
         Day(2026, 3, 20, 14, 30)},
        {"the same day leaves the time alone", true, Day(2026, 3, 11, 14, 30), false, 0, nullptr, u"14:30", true,
         Day(2026, 3, 11, 14, 30)},
        {"no time before: 08:00", false, none, true, Day(2026, 3, 21), nullptr, u"08:00", true, Day(2026, 3, 21, 8, 0)},
        {"cleared Remind keeps the time", true, Day(2026, 3, 11, 14, 30), true, 0, nullptr, u"14:30", false,
         Day(2026, 3, 11, 14, 30)},
        {"a time typed on the same day", true, Day(2026, 3, 11, 14, 30), false, 0, u"0905", u"14:30", true,
         Day(2026, 3, 11, 9, 5)},
        {"a new day and a new time", false, none, true, Day(2026, 4, 2), u"1745", u"08:00", true, Day(2026, 4, 2, 17, 45)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LONG oid = AddTask(u"task", [&](ITask* t) {
            t->put_ReminderSet(c.set ? VARIANT_TRUE : VARIANT_FALSE);
            t->put_ReminderTime(c.time);
        });
        Step([&] {
            EXPECT_EQ(dev::DateTimeText(Field(IDC_TASKFORM_REMINDER_TIME)), c.shownTime);
            EXPECT_EQ(IsWindowEnabled(Field(IDC_TASKFORM_REMINDER_TIME)) != FALSE, c.set);
            if (c.tickRemind) Press(IDC_TASKFORM_REMIND, VK_SPACE);
        });
        if (c.typedTime) Step([&] {
            EXPECT_TRUE(IsWindowEnabled(Field(IDC_TASKFORM_REMINDER_TIME)));
            SendMessageW(Form(), WM_NEXTDLGCTL, WPARAM(Field(IDC_TASKFORM_REMINDER_TIME)), TRUE);
            Type(c.typedTime);
        });
        Step([&] {
            if (c.picked != 0) Pick(IDC_TASKFORM_REMINDER, c.picked);
            EXPECT_TRUE(dev::PressDoneButton());
        });
        EXPECT_EQ(Edit(oid), S_OK);
        StoredTask s = Read(oid);
        EXPECT_EQ(s.reminderSet, c.expectedSet);
        EXPECT_NEAR(s.reminder, c.expected, 1.0 / 86400 / 2);
    }
}

// Notes is a box of lines: ENTER typed into it is a line break (the form stays open), shown as
// one and saved as the note's "\r\n"; a stored note's lines come back as they were.
TEST_F(TaskForm, NotesKeepTheirLineBreaks) {
    struct Case {
        const char* name;
        std::u16string stored;  // the note before
        std::u16string typed;   // typed at the note's end; '\r' is ENTER
        std::u16string saved;
    };
    const Case kCases[] = {
        {"ENTER types a line break", u"", u"milk\reggs", u"milk\r\neggs"},
        {"an empty line between", u"a", u"\r\rb", u"a\r\n\r\nb"},
        {"a stored note's lines kept", u"one\r\ntwo", u"\rthree", u"one\r\ntwo\r\nthree"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LONG oid = AddTask(u"task", [&](ITask* t) { t->put_Body(const_cast<BSTR>(c.stored.c_str())); });
        HWND form = nullptr;
        Step([&] {
            form = Form();
            SendMessageW(Form(), WM_NEXTDLGCTL, WPARAM(Field(IDC_TASKFORM_NOTE)), TRUE);
            SendMessageW(Field(IDC_TASKFORM_NOTE), EM_SETSEL, WPARAM(c.stored.size()), LPARAM(c.stored.size()));
            for (char16_t ch : c.typed) {
                if (ch == u'\r') dev::PostKey(VK_RETURN, {});
                else dev::PostChar(ch);
            }
        });
        Step([&] {
            EXPECT_EQ(Form(), form) << "ENTER in the note does not close the form";
            EXPECT_EQ(Text(IDC_TASKFORM_NOTE), c.saved);
            RECT note{};
            GetWindowRect(Field(IDC_TASKFORM_NOTE), &note);
            EXPECT_GE(note.bottom - note.top, 3 * dev::FontLineHeight(dev::SystemFont())) << "several lines high";
            EXPECT_TRUE(dev::PressDoneButton());
        });
        EXPECT_EQ(Edit(oid), S_OK);
        EXPECT_EQ(Read(oid).note, c.saved);
    }
}

// At 240 x 320 the due date and the reminder's date and time show whole, beside their buttons.
TEST_F(TaskForm, TheDatesShowWhole) {
    LONG oid = AddTask(u"task", [](ITask* t) {
        t->put_DueDate(Day(2028, 8, 28));
        t->put_ReminderSet(VARIANT_TRUE);
        t->put_ReminderTime(Day(2028, 8, 28, 20, 48));
    });
    Step([&] {
        for (int id : {IDC_TASKFORM_DUE, IDC_TASKFORM_REMINDER, IDC_TASKFORM_REMINDER_TIME}) {
            SCOPED_TRACE(id);
            HWND picker = Field(id);
            RECT text = dev::DateTimeTextRect(picker), button = dev::DateTimeButtonRect(picker);
            EXPECT_LE(text.right, button.left);
            // No more narrowed than a tenth: the face's own digits, a little closer.
            int natural = 0;
            std::u16string shown = dev::DateTimeText(picker);
            SIZE size{};
            HDC dc = GetDC(picker);
            SelectObject(dc, HFONT(SendMessageW(picker, WM_GETFONT, 0, 0)));
            GetTextExtentPoint32W(dc, shown.c_str(), int(shown.size()), &size);
            ReleaseDC(picker, dc);
            natural = size.cx;
            EXPECT_GE((text.right - text.left) * 10, natural * 9) << "squeezed too far";
        }
        EXPECT_EQ(dev::DateTimeText(Field(IDC_TASKFORM_DUE)), u"2028/08/28");
        EXPECT_EQ(dev::DateTimeText(Field(IDC_TASKFORM_REMINDER_TIME)), u"20:48");
        dev::PostKey(VK_ESCAPE, {});
    });
    EXPECT_EQ(Edit(oid), S_FALSE);
}

TEST_F(TaskForm, AnEmptySubjectIsRefusedTextKept) {
    LONG oid = AddTask(u"Paint the fence");
    Step([&] {
        SetWindowTextW(Field(IDC_TASKFORM_SUBJECT), u"");
        Retype(IDC_TASKFORM_NOTE, u"keep me");
        EXPECT_TRUE(dev::PressDoneButton());
    });
    HWND form = nullptr;
    Step([&] {
        form = Form();
        ASSERT_FALSE(dev::MessageBoxLog().empty());
        EXPECT_EQ(dev::MessageBoxLog().back().text, u"Enter a subject for the task.");
        EXPECT_TRUE(IsWindow(form)) << "the form stays open";
        EXPECT_EQ(Text(IDC_TASKFORM_NOTE), u"keep me");
        EXPECT_EQ(GetFocus(), Field(IDC_TASKFORM_SUBJECT));
        Type(u"Paint");
    });
    Step([&] { EXPECT_TRUE(dev::PressDoneButton()); });
    EXPECT_EQ(Edit(oid), S_OK);
    StoredTask s = Read(oid);
    EXPECT_EQ(s.subject, u"Paint");
    EXPECT_EQ(s.note, u"keep me");
}

TEST_F(TaskForm, InputRunningOutClosesTheFormUnsaved) {
    LONG oid = AddTask(u"Paint the fence");
    Step([&] { Retype(IDC_TASKFORM_SUBJECT, u"changed"); });
    // No step closes the form. After the one above, WaitForInput returns false, and the form must
    // end as cancelled instead of waiting forever.
    EXPECT_EQ(Edit(oid), S_FALSE);
    EXPECT_EQ(dev::ActiveForm(), userForm);
    EXPECT_EQ(Read(oid).subject, u"Paint the fence");
}

// Every field lies inside the form and the rows do not overlap, on both screens and turned.
TEST_F(TaskForm, FieldsFitTheScreen) {
    struct Case {
        const char* name;
        int width, height, dpi;
        bool rotate;
    };
    const Case kCases[] = {
        {"240x320 at 96", 240, 320, 96, false},
        {"480x640 at 192", 480, 640, 192, false},
        {"240x320 turned", 240, 320, 96, true},
    };
    const int kFields[] = {IDC_TASKFORM_SUBJECT_LABEL,    IDC_TASKFORM_SUBJECT,    IDC_TASKFORM_IMPORTANCE_LABEL,
                           IDC_TASKFORM_IMPORTANCE,       IDC_TASKFORM_STATUS_LABEL, IDC_TASKFORM_COMPLETE,
                           IDC_TASKFORM_DUE_LABEL,        IDC_TASKFORM_DUE,        IDC_TASKFORM_NODUE,
                           IDC_TASKFORM_REMIND,           IDC_TASKFORM_REMINDER,   IDC_TASKFORM_REMINDER_TIME,
                           IDC_TASKFORM_CATEGORIES_LABEL,
                           IDC_TASKFORM_CATEGORIES,       IDC_TASKFORM_NOTE_LABEL, IDC_TASKFORM_NOTE};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        connection.reset();
        options.screenWidth = c.width;
        options.screenHeight = c.height;
        options.dpi = c.dpi;
        Restart();
        dev::SetInputSource(this);
        userForm = CreateWindowExW(0, u"Static", u"user's form", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        connection = std::make_unique<StoreConnection>(store);
        LONG oid = AddTask(u"task");
        if (c.rotate) Step([] { dev::RotateScreen(); });
        Step([&] {
            HWND form = Form();
            RECT client = dev::ClientRectOnScreen(form);
            std::vector<RECT> shown;
            for (int id : kFields) {
                SCOPED_TRACE(id);
                HWND field = Field(id);
                ASSERT_NE(field, nullptr);
                RECT r{};
                GetWindowRect(field, &r);
                EXPECT_GE(r.left, client.left);
                EXPECT_GE(r.top, client.top);
                EXPECT_LE(r.right, client.right);
                EXPECT_LE(r.bottom, client.bottom);
                EXPECT_GT(r.right - r.left, 0);
                for (const RECT& other : shown) {
                    RECT both{};
                    EXPECT_FALSE(IntersectRect(&both, &r, &other)) << "fields overlap";
                }
                shown.push_back(r);
            }
            dev::PostKey(VK_ESCAPE, {});
        });
        EXPECT_EQ(Edit(oid), S_FALSE);
    }
}

// The store's resources are registered as a module when the form first opens, and again after
// the device's modules were forgotten; they never become the program.
TEST_F(TaskForm, OpensAgainAfterTheModulesWereForgotten) {
    LONG oid = AddTask(u"task");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Read anew in each round, because the modules are reset at the end of the previous one.
        HINSTANCE program = dev::ProgramModule();
        bool opened = false;
        Step([&] {
            // Checks for a control as well as a new active form, which shows that the dialog
            // template was really found in the registered resources.
            opened = Form() != userForm && Field(IDC_TASKFORM_SUBJECT) != nullptr;
            dev::PostKey(VK_ESCAPE, {});
        });
        EXPECT_EQ(Edit(oid), S_FALSE);
        EXPECT_TRUE(opened);
        EXPECT_EQ(dev::ProgramModule(), program);
        dev::ResetModules();
    }
}

// A task that cannot be saved (another program deleted it while the form was open) keeps the
// form open with everything typed; the user is told, and may still cancel.
TEST_F(TaskForm, ASaveThatFailsKeepsTheFormOpen) {
    LONG oid = AddTask(u"Paint the fence");
    // The change is needed for the failure: with nothing changed, "ok" would not touch the task
    // and the form would close with S_OK.
    Step([&] { Retype(IDC_TASKFORM_SUBJECT, u"Paint the gate"); });
    Step([&] {
        // Stands in for the other program. It lives within this step, so it is closed again before
        // the test ends.
        StoreConnection other(store);
        ITask* t = nullptr;
        ASSERT_EQ(other.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
        EXPECT_EQ(t->Delete(), S_OK);
        t->Release();
        EXPECT_TRUE(dev::PressDoneButton());
    });
    Step([&] {
        ASSERT_FALSE(dev::MessageBoxLog().empty());
        EXPECT_EQ(dev::MessageBoxLog().back().text,
                  u"The task could not be saved. Try again, or cancel to close without saving.");
        EXPECT_NE(Form(), userForm) << "the form stays open";
        EXPECT_EQ(Text(IDC_TASKFORM_SUBJECT), u"Paint the gate");
        // Cancel must still work after a failed save, and gives S_FALSE, not the error of the
        // save.
        EXPECT_TRUE(dev::PressSoftKey(0));
    });
    EXPECT_EQ(Edit(oid), S_FALSE);
}

}  // namespace
