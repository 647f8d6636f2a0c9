// Test support for the program's tests: a run of the program with its own resources, stores
// seeded with tasks, and the form's state read back as text. Header only; tests alone use it.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/murrelin.h"
#include "pim/task_record.h"
#include "pim/task_store.h"
#include "testing/device_fixture.h"
#include "testing/program_run.h"
#include "user/message_box.h"

// Starts runs of the program from blank globals, seeds and reads its task store directly, and
// turns the state of the form's controls into text that tests can compare. A test normally calls
// NewProgramRun, writes the settings, seeds the store and queues steps before Run. The list, combo
// and label readers send messages to live windows, so they belong inside a step, while StoredTasks
// can be used once the run is over.
extern "C" const unsigned char murrelin_program_resources[];
extern "C" const size_t murrelin_program_resources_size;

namespace dev::testing {

// The program's globals as they are when the program file is loaded: zero and null.
inline void ResetProgramGlobals() {
    g_hInst = nullptr;
    g_hMenu = nullptr;
    g_hFont = nullptr;
    // The pointers are overwritten, not released, so this must not happen while a run still holds
    // them.
    g_pOutlookApp = nullptr;
    g_pTaskFolder = nullptr;
    g_pTaskItems = nullptr;
    g_bViewComplete = g_bViewDueDate = g_bDebugMode = g_nDefaultFocus = 0;
    for (WCHAR& c : g_szAlarmTime) c = 0;
}

// Each run starts the program afresh, as a new process would.
inline ProgramRun NewProgramRun(DeviceOptions options = {}) {
    ProgramRun run(murrelin_program_resources, murrelin_program_resources_size, std::move(options));
    run.BeforeStart(ResetProgramGlobals);
    return run;
}

// Without a due argument the task has no due date. Fields not set here keep the defaults of
// TaskRecord.
inline TaskRecord Task(LONG oid, const std::u16string& subject, const std::u16string& categories,
                       std::optional<DATE> due = std::nullopt, bool complete = false) {
    TaskRecord t;
    t.oid = oid;
    t.subject = subject;
    t.categories = categories;
    t.due = due;
    t.complete = complete;
    return t;
}

inline void SeedStore(const std::string& path, std::vector<TaskRecord> tasks) {
    std::string why;
    std::unique_ptr<TaskStore> store = TaskStore::Open(path, why);
    // A failed assertion leaves this function only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(store) << why;
    if (!tasks.empty()) {
        ASSERT_EQ(store->AddAll(tasks, why), StoreResult::Ok) << why;
    }
}

inline std::vector<TaskRecord> StoredTasks(const std::string& path) {
    std::string why;
    std::vector<TaskRecord> tasks;
    std::unique_ptr<TaskStore> store = TaskStore::Open(path, why);
    // A store that cannot be opened gives an empty result, not a test failure, so callers should
    // check the count they expect.
    if (store) store->LoadAll(tasks, why);
    return tasks;
}

inline std::string RowText(HWND list, int row, int column, int limit = 512) {
    // The limit includes the terminator: 512 leaves room for 511 characters. It must be at least
    // 1, and the zeroed buffer reads as empty text if nothing is written.
    std::vector<WCHAR> buffer(size_t(limit), 0);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = limit;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return Utf8(buffer.data());
}

inline LPARAM RowParam(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    // LVM_GETITEMW takes the row from the item, whereas LVM_GETITEMTEXTW takes it from wParam.
    // Header rows carry 0 as their data, and so does the result if the call fails.
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&item));
    return item.lParam;
}

// Every row as "column 0|column 1|column 2|column 3|item data".
inline std::vector<std::string> ListRows(HWND list) {
    std::vector<std::string> rows;
    int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::string row;
        for (int c = 0; c < 4; ++c) row += RowText(list, i, c) + "|";
        // A header row gives "No Categories||||0": four columns with a bar after each, then the
        // data as a signed number.
        rows.push_back(row + std::to_string(LONG(RowParam(list, i))));
    }
    return rows;
}

inline std::vector<std::string> ComboEntries(HWND combo) {
    std::vector<std::string> entries;
    int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXT is given no buffer size, so an entry must fit in 1023 characters and the
        // terminator.
        WCHAR text[1024] = {0};
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        entries.push_back(Utf8(text));
    }
    return entries;
}

inline std::u16string ViewCompleteText(HWND form) {
    TBBUTTON button{};
    if (!SendMessageW(SHFindMenuBar(form), TB_GETBUTTON, 0, LPARAM(&button))) return u"(no menu bar)";
    WCHAR text[32] = {0};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = 32;
    // Button 0 carries the menu handle in dwData. FALSE looks the item up by command id, not by
    // position.
    GetMenuItemInfoW(reinterpret_cast<HMENU>(button.dwData), IDM_VIEWCOMPLETE, FALSE, &info);
    return text;
}

inline std::u16string ActionKeyLabel(HWND form) {
    TBBUTTON button{};
    // A missing menu bar and a missing label both read as empty text.
    if (!SendMessageW(SHFindMenuBar(form), TB_GETBUTTON, 1, LPARAM(&button)) || !button.iString) return u"";
    return reinterpret_cast<const WCHAR*>(button.iString);
}

}  // namespace dev::testing
