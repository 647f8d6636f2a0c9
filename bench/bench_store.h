// Stores of many tasks for the benchmarks, made once per size and kept for the run.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <pimstore.h>

#include "pim/pim_objects.h"
#include "pim/task_store.h"

namespace {

// The program's path for a benchmark's device: in a folder of this run's own, made fresh (and
// empty: no settings file, so that its box is answered at once) and taken away at the end.
inline const std::string& BenchProgramPath() {
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "murrelin-bench-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) return std::string("/nonexistent/murrelin");
        static std::string made;
        made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return folder + "/murrelin";
    }();
    return path;
}

inline std::string StoreFileFor(int tasks) {
    return (std::filesystem::temp_directory_path() / ("murrelin-bench-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(tasks) + ".db"))
        .string();
}

// Fills a fresh store with tasks of mixed categories (differing in case too), due dates and
// subjects, in one transaction.
inline void MakeStore(const std::string& path, int count) {
    std::filesystem::remove(path);
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    if (!store) {
        std::fprintf(stderr, "store_bench: %s\n", why.c_str());
        std::exit(1);
    }
    static const char16_t* const kCategories[] = {u"", u"Work", u"work", u"Home", u"home", u"Errands", u"Shopping",
                                                  u"Garden", u"Car", u"Books", u"Music", u"Travel"};
    std::mt19937 random(42);
    std::vector<dev::TaskRecord> tasks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        dev::TaskRecord& t = tasks[size_t(i)];
        t.subject = u"Task number " + std::u16string(1, char16_t(u'A' + random() % 26)) + u" " +
                    std::u16string(size_t(random() % 30), u'x');
        t.categories = kCategories[random() % std::size(kCategories)];
        if (random() % 10 != 0) t.due = 45000.0 + double(random() % 2000);
        if (random() % 4 == 0) t.reminder = 45000.0 + double(random() % 2000) + 0.375;
        t.reminderSet = random() % 4 == 0;
        t.complete = random() % 3 == 0;
        if (t.complete) t.completed = 45500.0;
        t.note = random() % 5 == 0 ? u"a short note" : u"";
    }
    if (store->AddAll(tasks, why) != dev::StoreResult::Ok) {
        std::fprintf(stderr, "store_bench: %s\n", why.c_str());
        std::exit(1);
    }
}

inline const std::string& PreparedStore(int count) {
    static std::map<int, std::string> made;
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    std::string path = StoreFileFor(count);
    MakeStore(path, count);
    return made[count] = path;
}


// A connection to a prepared store made the way the program makes it: COM initialised, the
// application logged on, the Tasks folder held; released in order at the end.
class StoreSession {
public:
    explicit StoreSession(int count) {
        dev::StartTaskStore(PreparedStore(count));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ok_ = CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                               reinterpret_cast<void**>(&app_)) == S_OK &&
              app_->Logon(0) == S_OK && app_->GetDefaultFolder(olFolderTasks, &folder_) == S_OK;
    }
    ~StoreSession() {
        if (folder_) folder_->Release();
        if (app_) {
            app_->Logoff();
            app_->Release();
        }
        CoUninitialize();
    }
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;
    bool Ok() const { return ok_; }
    IFolder* Folder() const { return folder_; }

private:
    IPOutlookApp2* app_ = nullptr;
    IFolder* folder_ = nullptr;
    bool ok_ = false;
};

}  // namespace
