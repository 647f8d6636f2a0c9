// Test support for the task store's tests: a scratch folder, file bytes, and a logged-on
// connection made the way the program makes it. Header only: it is not part of the server.
#pragma once
#include <gtest/gtest.h>
#include <pimstore.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dev::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "murrelin-store-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::u16string Utf16Number(int n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

inline std::u16string TakeBstr(BSTR text) {
    std::u16string s(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return s;
}

// COM initialised, the application created and logged on to the store at path, the Tasks
// folder held; everything released in order when it ends.
class StoreConnection {
public:
    explicit StoreConnection(const std::string& path);
    ~StoreConnection() {
        if (folder) folder->Release();
        if (app) {
            app->Logoff();
            app->Release();
        }
        CoUninitialize();
    }
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    bool Ok() const { return logon == S_OK && folder != nullptr; }

    // Adds and saves a task; returns its oid (0 when the store refused).
    LONG Add(const std::u16string& subject, const std::u16string& categories = u"", DATE due = POOM_NO_DATE) {
        ITask* task = nullptr;
        if (app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&task)) != S_OK) return 0;
        task->put_Subject(const_cast<BSTR>(subject.c_str()));
        if (!categories.empty()) task->put_Categories(const_cast<BSTR>(categories.c_str()));
        if (due != POOM_NO_DATE) task->put_DueDate(due);
        LONG oid = 0;
        if (task->Save() == S_OK) task->get_Oid(&oid);
        task->Release();
        return oid;
    }

    IPOutlookItemCollection* Items() {
        IPOutlookItemCollection* items = nullptr;
        folder->get_Items(&items);
        return items;
    }

    IPOutlookApp2* app = nullptr;
    IFolder* folder = nullptr;
    HRESULT logon = E_FAIL;
};

}  // namespace dev::testing

#include "pim/store_location.h"

inline dev::testing::StoreConnection::StoreConnection(const std::string& path) {
    dev::SetStorePath(path);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                         reinterpret_cast<void**>(&app)) != S_OK)
        return;
    logon = app->Logon(0);
    if (logon == S_OK) app->GetDefaultFolder(olFolderTasks, &folder);
}
