// What a whole run leaves behind. In-process: while the form is open the program holds exactly
// its one font, and once WinMain has returned no store object, GDI object or window is left.
// Out of process: valgrind's memcheck over a scripted run of the real murrelin finds no error and
// no memory definitely lost.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/program_test_support.h"
#include "gdi/gdi_object.h"
#include "pim/pim_objects.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

void SelectRow(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
}

int FirstTaskRow(HWND list) {
    int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (RowParam(list, i) != 0) return i;
    return -1;
}

TEST(Hygiene, AWholeRunLeavesNoStoreObjectGdiObjectOrWindow) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("DefaultViewComplete=FALSE\nViewDueDate=TRUE\nDefaultFocus=1\nAlarmTime=0830\n");
    SeedStore(run.StorePath(), {Task(0, u"Seeded", u"Home")});
    int heldDuringRun = -1;
    // The device's own chrome (task bar, input panel) is there before the program starts and
    // stays after it; every other window is the program's.
    std::vector<HWND> chrome;
    run.BeforeStart([&] { chrome = TopLevelWindows(); });
    auto add = [&](const char16_t* subject, const char16_t* category, bool deadline, bool alarm) {
        run.Step([&, subject, category, deadline, alarm] {
            HWND form = run.Form();
            SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), subject);
            SetWindowTextW(GetDlgItem(form, IDC_CATEGORY), category);
            SendMessageW(GetDlgItem(form, IDC_DEADLINE), BM_SETCHECK, deadline ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageW(GetDlgItem(form, IDC_ALARM), BM_SETCHECK, alarm ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
        });
    };
    add(u"Buy milk", u"Home", true, false);
    add(u"Call the bank", u"Work", true, true);
    add(u"Read", u"", false, true);
    // Complete a task with the action key, list the completed ones, refresh, then delete one.
    run.Step([&] {
        HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
        SetFocus(list);
        SelectRow(list, FirstTaskRow(list));
        SendMessageW(run.Form(), WM_COMMAND, IDM_ACTION, 0);
    });
    run.Step([&] { SendMessageW(run.Form(), WM_COMMAND, IDM_VIEWCOMPLETE, 0); });
    run.Step([&] { SendMessageW(run.Form(), WM_COMMAND, IDM_REFRESH, 0); });
    run.Step([&] {
        HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
        SetFocus(list);
        SelectRow(list, FirstTaskRow(list));
        QueueMessageBoxAnswer(IDOK);
        SendMessageW(run.Form(), WM_COMMAND, IDM_DELETE, 0);
    });
    run.Step([&] { SendMessageW(run.Form(), WM_COMMAND, IDM_VIEWCOMPLETE, 0); });
    run.Step([&] {
        // The form's font is the one GDI object the program keeps while it runs.
        heldDuringRun = LiveGdiObjectCount();
        EXPECT_NE(g_hFont, nullptr);
        EXPECT_GT(LiveStoreObjects(), 0);  // the connection, its folder and the listed items
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(heldDuringRun, 1);
    EXPECT_EQ(LiveStoreObjects(), 0);
    EXPECT_EQ(LiveGdiObjectCount(), 0);
    std::string left;
    for (HWND w : TopLevelWindows()) {
        if (std::find(chrome.begin(), chrome.end(), w) != chrome.end()) continue;
        WCHAR name[64] = {0};
        GetClassNameW(w, name, 64);
        left += " " + Utf8(name);
    }
    EXPECT_TRUE(left.empty()) << "windows left:" << left;
    EXPECT_FALSE(chrome.empty());
    EXPECT_EQ(StoredTasks(run.StorePath()).size(), 3u);  // 1 seeded + 3 added - 1 deleted
}

#if defined(__SANITIZE_ADDRESS__)
#define MURRELIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURRELIN_UNDER_ASAN 1
#endif
#endif

TEST(Hygiene, ValgrindFindsNoErrorAndNoLeak) {
#ifdef MURRELIN_UNDER_ASAN
    GTEST_SKIP() << "built with AddressSanitizer, which valgrind cannot run; the plain build runs this test";
#else
    if (std::system("valgrind --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "valgrind is not installed: install it (apt-get install valgrind) to run the memcheck test";
    char pattern[] = "/tmp/murrelin-memcheck-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string program = folder + "/murrelin";
    std::filesystem::copy_file(MURRELIN_EXE, program);
    std::ofstream(folder + "/murrelin.ini") << "DefaultViewComplete=TRUE\nDefaultFocus=1\nAlarmTime=0830\n";
    std::ofstream(folder + "/run.script") << "dump\n"
                                             "type Buy milk\nsoftkey right\n"
                                             "type Call the bank\nsoftkey right\n"
                                             "key TAB\ntype Work\nsoftkey right\n"
                                             "rotate\ndump\nrotate\nrotate\nrotate\n"
                                             "sip on\nsip off\n"
                                             "menu Refresh\n"
                                             "screenshot " + folder + "/shot.png\n"
                                             "dump\n";
    const std::string log = folder + "/memcheck.log";
    // fontconfig loses one block of its own while it parses its configuration files.
    const std::string suppressions =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/fontconfig.valgrind.supp").string();
    const std::string command = "valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite "
                                "--suppressions=" + suppressions + " "
                                "--show-leak-kinds=definite --error-exitcode=99 --log-file=" + log + " " + program +
                                " --store " + folder + "/tasks.db --script " + folder + "/run.script >" + folder +
                                "/out.jsonl 2>&1";
    int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    std::string summary;
    for (std::string line; std::getline(text, line);)
        if (line.find("ERROR SUMMARY") != std::string::npos || line.find("definitely lost") != std::string::npos ||
            line.find("indirectly lost") != std::string::npos || line.find("still reachable") != std::string::npos)
            summary += line + "\n";
    std::printf("valgrind memcheck:\n%s", summary.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status) << "\n" << text.str();
    EXPECT_NE(summary.find("ERROR SUMMARY: 0 errors"), std::string::npos) << text.str();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
#endif
}

}  // namespace
