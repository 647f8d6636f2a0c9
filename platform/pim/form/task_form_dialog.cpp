// The store's task form: a modal full-screen dialog (IDD_TASKFORM in the store's own resources)
// that shows one task and lets the user change its subject, priority, completion, due date,
// reminder, categories and note. "ok" in the task bar writes what changed and saves the task;
// the Cancel soft key closes the form and writes nothing.
#include <aygshell.h>
#include <commctrl.h>
#include <pimstore.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "controls/controls.h"
#include "kernel/module.h"
#include "pim/task_form.h"
#include "pim/form/task_form_dialog.h"
#include "pim/form/task_form_resource.h"
#include "pim/task_record.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

// The store's resources (task_form.rc), embedded by the build under this name.
extern "C" const unsigned char dev_task_form_resources[];
extern "C" const size_t dev_task_form_resources_size;

namespace dev {

namespace {

// The module path under which the store's resources are registered with the device.
constexpr const char* kStoreModulePath = "/platform/pim.dll";

constexpr const char16_t* kFormCaption = u"Tasks";

// A reminder is a date and a time of day, each with its picker. A task that had no reminder time
// shows 08:00 in the time picker.
constexpr DATE kDefaultReminderTimeOfDay = 8.0 / 24.0;
constexpr int kMinutesPerDay = 24 * 60;

// Dates from this one on are the store's "no date" (1 January 4501).
constexpr DATE kNoDate = POOM_NO_DATE;

// Subject and category texts are kept to what the store's program reads back.
constexpr int kSubjectLimit = 255;
constexpr int kCategoriesLimit = 127;

// Margins of the form's rows, in dialog units.
constexpr int kRightMargin = 4;
constexpr int kDuePickerGap = 4;
constexpr int kBottomMargin = 4;
constexpr int kNoteLeastHeight = 12;  // one line, as the template gives it
constexpr int kCheckBoxTextSize = 32;

bool IsDate(DATE date) { return std::isfinite(date) && date < kNoDate; }

// The day a date falls on (its midnight), and the time of day as the fraction past it.
DATE DayOf(DATE date) { return std::floor(date); }
DATE TimeOfDay(DATE date) { return date - std::floor(date); }

std::u16string TakeText(BSTR text) {
    std::u16string s(text ? text : u"", text ? SysStringLen(text) : 0);
    SysFreeString(text);
    return s;
}

// The values of a task that the form shows.
struct TaskFormValues {
    std::u16string subject;
    std::u16string categories;
    std::u16string note;
    LONG importance = olImportanceNormal;
    bool complete = false;
    DATE due = kNoDate;       // a day, or kNoDate
    bool reminderSet = false;
    DATE reminder = kNoDate;  // a day and time, or kNoDate
};

TaskFormValues ReadTask(ITask* task) {
    TaskFormValues v;
    BSTR text = nullptr;
    if (SUCCEEDED(task->get_Subject(&text))) v.subject = TakeText(text);
    text = nullptr;
    if (SUCCEEDED(task->get_Categories(&text))) v.categories = TakeText(text);
    text = nullptr;
    if (SUCCEEDED(task->get_Body(&text))) v.note = TakeText(text);
    LONG importance = olImportanceNormal;
    if (SUCCEEDED(task->get_Importance(&importance))) v.importance = importance;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (SUCCEEDED(task->get_Complete(&flag))) v.complete = flag != VARIANT_FALSE;
    flag = VARIANT_FALSE;
    if (SUCCEEDED(task->get_ReminderSet(&flag))) v.reminderSet = flag != VARIANT_FALSE;
    DATE date = kNoDate;
    if (SUCCEEDED(task->get_DueDate(&date)) && IsDate(date)) v.due = date;
    date = kNoDate;
    if (SUCCEEDED(task->get_ReminderTime(&date)) && IsDate(date)) v.reminder = date;
    return v;
}

// ---- The controls of the form.

HWND Item(HWND form, int id) { return GetDlgItem(form, id); }

std::u16string ItemText(HWND form, int id) {
    HWND item = Item(form, id);
    int length = GetWindowTextLengthW(item);
    std::u16string text(size_t(length) + 1, u'\0');
    int got = GetWindowTextW(item, text.data(), length + 1);
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

bool IsChecked(HWND form, int id) { return IsDlgButtonChecked(form, id) == BST_CHECKED; }

void SetChecked(HWND form, int id, bool checked) { CheckDlgButton(form, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void ShowDate(HWND form, int id, DATE date) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(DayOf(date), &st)) return;
    SendMessageW(Item(form, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// A time picker shows the hour and minute of a time of day.
void ShowTimeOfDay(HWND form, int id, DATE timeOfDay) {
    int minutes = std::clamp(int(std::lround(timeOfDay * kMinutesPerDay)), 0, kMinutesPerDay - 1);
    SYSTEMTIME st{};
    GetLocalTime(&st);
    st.wHour = WORD(minutes / 60), st.wMinute = WORD(minutes % 60), st.wSecond = st.wMilliseconds = 0;
    SendMessageW(Item(form, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// The time of day a time picker shows, as the fraction of a day; -1 when it has none.
DATE PickedTimeOfDay(HWND form, int id) {
    SYSTEMTIME st{};
    if (SendMessageW(Item(form, id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return -1;
    return DATE(st.wHour * 60 + st.wMinute) / kMinutesPerDay;
}

// Two times that name the same minute.
bool SameMinute(DATE a, DATE b) { return std::lround(a * kMinutesPerDay) == std::lround(b * kMinutesPerDay); }

// The day a picker shows, or kNoDate when it has none.
DATE PickedDay(HWND form, int id) {
    SYSTEMTIME st{};
    if (SendMessageW(Item(form, id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return kNoDate;
    st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
    DATE day = kNoDate;
    if (!SystemTimeToVariantTime(&st, &day)) return kNoDate;
    return DayOf(day);
}

// The pickers take input only while their date means something: the due date unless "None" is
// ticked, the reminder's date and time while "Remind" is.
void EnableDatePickers(HWND form) {
    EnableWindow(Item(form, IDC_TASKFORM_DUE), !IsChecked(form, IDC_TASKFORM_NODUE));
    EnableWindow(Item(form, IDC_TASKFORM_REMINDER), IsChecked(form, IDC_TASKFORM_REMIND));
    EnableWindow(Item(form, IDC_TASKFORM_REMINDER_TIME), IsChecked(form, IDC_TASKFORM_REMIND));
}

void ShowValues(HWND form, const TaskFormValues& v) {
    SendMessageW(Item(form, IDC_TASKFORM_SUBJECT), EM_LIMITTEXT, kSubjectLimit, 0);
    SendMessageW(Item(form, IDC_TASKFORM_CATEGORIES), EM_LIMITTEXT, kCategoriesLimit, 0);
    SetDlgItemTextW(form, IDC_TASKFORM_SUBJECT, v.subject.c_str());
    SetDlgItemTextW(form, IDC_TASKFORM_CATEGORIES, v.categories.c_str());
    SetDlgItemTextW(form, IDC_TASKFORM_NOTE, v.note.c_str());

    // The list's positions are the importance values: low 0, normal 1, high 2.
    HWND importance = Item(form, IDC_TASKFORM_IMPORTANCE);
    SendMessageW(importance, CB_RESETCONTENT, 0, 0);
    for (const char16_t* name : {u"Low", u"Normal", u"High"})
        SendMessageW(importance, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    LONG shown = (v.importance >= olImportanceLow && v.importance <= olImportanceHigh) ? v.importance : olImportanceNormal;
    SendMessageW(importance, CB_SETCURSEL, WPARAM(shown), 0);

    SetChecked(form, IDC_TASKFORM_COMPLETE, v.complete);

    // A task without a due date shows today in the picker, ready for when "None" is cleared.
    bool hasDue = IsDate(v.due);
    ShowDate(form, IDC_TASKFORM_DUE, hasDue ? v.due : DayOf(DeviceToday()));
    SetChecked(form, IDC_TASKFORM_NODUE, !hasDue);

    // The reminder picker starts on the reminder's day, else on the due date, else today.
    SetChecked(form, IDC_TASKFORM_REMIND, v.reminderSet);
    DATE reminderDay = IsDate(v.reminder) ? v.reminder : hasDue ? v.due : DayOf(DeviceToday());
    ShowDate(form, IDC_TASKFORM_REMINDER, reminderDay);
    ShowTimeOfDay(form, IDC_TASKFORM_REMINDER_TIME, IsDate(v.reminder) ? TimeOfDay(v.reminder) : kDefaultReminderTimeOfDay);
    EnableDatePickers(form);
}

// What the form shows now, over the task's values as they were read.
TaskFormValues ShownValues(HWND form, const TaskFormValues& original) {
    TaskFormValues v = original;
    v.subject = ItemText(form, IDC_TASKFORM_SUBJECT);
    v.categories = ItemText(form, IDC_TASKFORM_CATEGORIES);
    v.note = ItemText(form, IDC_TASKFORM_NOTE);
    LRESULT importance = SendMessageW(Item(form, IDC_TASKFORM_IMPORTANCE), CB_GETCURSEL, 0, 0);
    if (importance >= olImportanceLow && importance <= olImportanceHigh) v.importance = LONG(importance);
    v.complete = IsChecked(form, IDC_TASKFORM_COMPLETE);

    if (IsChecked(form, IDC_TASKFORM_NODUE)) {
        v.due = kNoDate;
    } else {
        DATE day = PickedDay(form, IDC_TASKFORM_DUE);
        // The same day keeps the task's own due date as it was, time of day included.
        if (!IsDate(original.due) || DayOf(original.due) != day) v.due = day;
    }

    v.reminderSet = IsChecked(form, IDC_TASKFORM_REMIND);
    if (v.reminderSet) {
        // The same day and minute keep the task's own reminder time as it was, seconds included.
        DATE day = PickedDay(form, IDC_TASKFORM_REMINDER);
        DATE time = PickedTimeOfDay(form, IDC_TASKFORM_REMINDER_TIME);
        if (time < 0) time = IsDate(original.reminder) ? TimeOfDay(original.reminder) : kDefaultReminderTimeOfDay;
        bool hadTime = IsDate(original.reminder);
        bool same = hadTime && DayOf(original.reminder) == day && SameMinute(TimeOfDay(original.reminder), time);
        if (IsDate(day) && !same) v.reminder = day + time;
    }
    return v;
}

// Writes each value that differs from the task's own, then saves the task if anything changed.
HRESULT WriteChanges(ITask* task, const TaskFormValues& was, const TaskFormValues& now) {
    bool changed = false;
    HRESULT failed = S_OK;
    auto note = [&](HRESULT hr) {
        changed = true;
        if (FAILED(hr) && SUCCEEDED(failed)) failed = hr;
    };
    if (now.subject != was.subject) note(task->put_Subject(const_cast<BSTR>(now.subject.c_str())));
    if (now.categories != was.categories) note(task->put_Categories(const_cast<BSTR>(now.categories.c_str())));
    if (now.note != was.note) note(task->put_Body(const_cast<BSTR>(now.note.c_str())));
    if (now.importance != was.importance) note(task->put_Importance(now.importance));
    if (now.complete != was.complete) note(task->put_Complete(now.complete ? VARIANT_TRUE : VARIANT_FALSE));
    if (now.due != was.due) note(task->put_DueDate(now.due));
    if (now.reminderSet != was.reminderSet) note(task->put_ReminderSet(now.reminderSet ? VARIANT_TRUE : VARIANT_FALSE));
    if (now.reminder != was.reminder) note(task->put_ReminderTime(now.reminder));
    if (FAILED(failed)) return failed;
    return changed ? task->Save() : S_OK;
}

// The store's resources as a module of the device, registered when the form first needs them.
// The device's module table may be emptied between device starts, so the module is looked up
// again each time and registered anew when it is gone. Registering it never makes it the program.
HMODULE StoreModule() {
    static HMODULE module = nullptr;
    const void* found = nullptr;
    DWORD size = 0;
    if (module && FindResourceData(module, RT_DIALOG, MAKEINTRESOURCEW(IDD_TASKFORM), &found, &size)) return module;
    HINSTANCE program = ProgramModule();
    module = RegisterModule(kStoreModulePath, dev_task_form_resources, dev_task_form_resources_size);
    SetProgramModule(program);
    return module;
}

// ---- The form's window.

struct TaskFormState {
    HWND hwnd = nullptr;
    ITask* task = nullptr;   // held by IItem::Edit while the form is open
    TaskFormValues original;
    // The form's values as it showed them on opening: a field the user left alone reads back
    // the same and is not written, whatever its control made of the stored text.
    TaskFormValues opened;
    HMENU menu = nullptr;    // the soft key menu, the form's to destroy
    HWND menuBar = nullptr;
};

// The width a check box needs for its box and its text: the box is about a line of its text
// high and wide, with half a line between the box and the text.
int CheckBoxWidth(HWND button) {
    WCHAR text[kCheckBoxTextSize] = {};
    int length = GetWindowTextW(button, text, kCheckBoxTextSize);
    HDC dc = GetDC(button);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    return size.cy + size.cy / 2 + size.cx;
}

// The fields that take text stretch to the form's right edge; the due date's "None" box stays
// just right of its picker, and the reminder's time picker right of its date picker, which is
// as wide as the due date's.
void LayOutFields(HWND form) {
    RECT client{};
    GetClientRect(form, &client);
    RECT margin{0, 0, kRightMargin, 0};
    MapDialogRect(form, &margin);
    int right = client.right - margin.right;
    RECT bottomMargin{0, 0, 0, kBottomMargin}, noteLeast{0, 0, 0, kNoteLeastHeight};
    MapDialogRect(form, &bottomMargin);
    MapDialogRect(form, &noteLeast);
    for (int id : {IDC_TASKFORM_SUBJECT, IDC_TASKFORM_IMPORTANCE, IDC_TASKFORM_COMPLETE, IDC_TASKFORM_CATEGORIES,
                   IDC_TASKFORM_NOTE}) {
        HWND item = Item(form, id);
        RECT r{};
        GetWindowRect(item, &r);
        POINT topLeft{r.left, r.top};
        ScreenToClient(form, &topLeft);
        int width = right - topLeft.x;
        int height = r.bottom - r.top;
        // The note's lines take the rest of the form, down to its bottom margin.
        if (id == IDC_TASKFORM_NOTE) height = std::max<int>(noteLeast.bottom, client.bottom - bottomMargin.bottom - topLeft.y);
        if (width > 0) MoveWindow(item, topLeft.x, topLeft.y, width, height, TRUE);
    }
    // "None" ends at the right edge; the due date's picker takes what is left before it.
    HWND none = Item(form, IDC_TASKFORM_NODUE), due = Item(form, IDC_TASKFORM_DUE);
    RECT noneRect{}, dueRect{};
    GetWindowRect(none, &noneRect);
    GetWindowRect(due, &dueRect);
    POINT noneAt{noneRect.left, noneRect.top}, dueAt{dueRect.left, dueRect.top};
    ScreenToClient(form, &noneAt);
    ScreenToClient(form, &dueAt);
    RECT gap{0, 0, kDuePickerGap, 0};
    MapDialogRect(form, &gap);
    const int noneWidth = std::min<int>(noneRect.right - noneRect.left, CheckBoxWidth(none));
    const int noneLeft = right - noneWidth;
    const int dueWidth = noneLeft - gap.right - dueAt.x;
    if (dueWidth > 0) {
        MoveWindow(none, noneLeft, noneAt.y, noneWidth, noneRect.bottom - noneRect.top, TRUE);
        MoveWindow(due, dueAt.x, dueAt.y, dueWidth, dueRect.bottom - dueRect.top, TRUE);
    }
    HWND day = Item(form, IDC_TASKFORM_REMINDER), time = Item(form, IDC_TASKFORM_REMINDER_TIME);
    RECT dayRect{}, timeRect{};
    GetWindowRect(day, &dayRect);
    GetWindowRect(time, &timeRect);
    POINT dayAt{dayRect.left, dayRect.top};
    ScreenToClient(form, &dayAt);
    const int timeLeft = dayAt.x + dueWidth + gap.right;
    if (dueWidth > 0 && right - timeLeft > 0) {
        MoveWindow(day, dayAt.x, dayAt.y, dueWidth, dayRect.bottom - dayRect.top, TRUE);
        MoveWindow(time, timeLeft, dayAt.y, right - timeLeft, timeRect.bottom - timeRect.top, TRUE);
    }
}

BOOL HandleInitDialog(HWND form, LPARAM init) {
    auto* s = new TaskFormState;
    s->hwnd = form;
    s->task = reinterpret_cast<ITask*>(init);
    SetStateOf(form, s);
    SetWindowTextW(form, kFormCaption);

    SHINITDLGINFO shidi{};
    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = form;
    shidi.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
    SHInitDialog(&shidi);

    HINSTANCE module = StoreModule();
    s->menu = LoadMenuW(module, MAKEINTRESOURCEW(IDR_TASKFORM_MENU));
    if (s->menu) {
        SHMENUBARINFO mbi{};
        mbi.cbSize = sizeof(SHMENUBARINFO);
        mbi.hwndParent = form;
        mbi.dwFlags = SHCMBF_HMENU;
        mbi.nToolBarId = reinterpret_cast<UINT_PTR>(s->menu);
        mbi.hInstRes = module;
        // Without its bar the form still closes: ESCAPE cancels it as the soft key would.
        if (SHCreateMenuBar(&mbi)) s->menuBar = mbi.hwndMB;
    }

    s->original = ReadTask(s->task);
    ShowValues(form, s->original);
    s->opened = ShownValues(form, s->original);
    LayOutFields(form);
    return TRUE;  // the focus goes to the first field, the subject
}

// "ok": the subject may not be empty (the user is told, and the form stays open with everything
// as typed); a task that cannot be saved also keeps the form open, so nothing typed is lost.
BOOL HandleOk(TaskFormState& s) {
    TaskFormValues now = ShownValues(s.hwnd, s.original);
    if (now.subject.empty()) {
        MessageBoxW(s.hwnd, u"Enter a subject for the task.", kFormCaption, MB_OK | MB_ICONEXCLAMATION);
        SetFocus(Item(s.hwnd, IDC_TASKFORM_SUBJECT));
        return TRUE;
    }
    HRESULT hr = WriteChanges(s.task, s.opened, now);
    if (FAILED(hr)) {
        MessageBoxW(s.hwnd, u"The task could not be saved. Try again, or cancel to close without saving.",
                    kFormCaption, MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
    }
    EndDialog(s.hwnd, IDOK);
    return TRUE;
}

BOOL HandleCancel(TaskFormState& s) {
    EndDialog(s.hwnd, IDCANCEL);
    return TRUE;
}

BOOL HandleCommand(TaskFormState& s, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDOK:                 return HandleOk(s);
    case IDCANCEL:             return HandleCancel(s);
    case IDC_TASKFORM_NODUE:
    case IDC_TASKFORM_REMIND:
        if (HIWORD(wParam) == BN_CLICKED) EnableDatePickers(s.hwnd);
        return TRUE;
    }
    return FALSE;
}

BOOL HandleSize(TaskFormState& s) {
    LayOutFields(s.hwnd);
    return FALSE;
}

BOOL HandleDestroy(TaskFormState& s) {
    if (IsWindow(s.menuBar)) DestroyWindow(s.menuBar);
    s.menuBar = nullptr;
    if (s.menu) DestroyMenu(s.menu);
    s.menu = nullptr;
    return FALSE;
}

BOOL HandleNcDestroy(HWND form) {
    delete StateOf<TaskFormState>(form);
    SetStateOf(form, nullptr);
    return FALSE;
}

BOOL CALLBACK TaskFormDlgProc(HWND form, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return HandleInitDialog(form, lParam);
    TaskFormState* s = StateOf<TaskFormState>(form);
    if (!s) return FALSE;
    switch (msg) {
    case WM_COMMAND:    return HandleCommand(*s, wParam);
    case WM_SIZE:       return HandleSize(*s);
    case WM_DESTROY:    return HandleDestroy(*s);
    case WM_NCDESTROY:  return HandleNcDestroy(form);
    }
    return FALSE;
}

}  // namespace

HRESULT ShowTaskForm(ITask* task) {
    if (!task) return E_POINTER;
    HMODULE module = StoreModule();
    if (!module) return E_FAIL;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDD_TASKFORM), RT_DIALOG);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    auto* formTemplate = static_cast<LPCDLGTEMPLATEW>(loaded ? LockResource(loaded) : nullptr);
    if (!formTemplate) return E_FAIL;
    RegisterDateTimeClass();
    // The form the user was working in owns the task form: it takes no input while the task form
    // is open, and is active again once it closes.
    HWND owner = ActiveForm();
    INT_PTR answer = DialogBoxIndirectParamW(module, formTemplate, owner, TaskFormDlgProc, reinterpret_cast<LPARAM>(task));
    if (answer == IDOK) return S_OK;
    if (answer == IDCANCEL) return S_FALSE;
    return E_FAIL;
}

void InstallTaskForm() { SetTaskFormHandler(ShowTaskForm); }

}  // namespace dev
