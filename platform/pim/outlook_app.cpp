// The application object: the log-on that opens the store, and the ways to its tasks.
#include <cstdio>

#include "com/com_runtime.h"
#include "kernel/diagnostics.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "pim/pim_objects.h"
#include "pim/store_location.h"
#include "pim/store_objects.h"
#include "pim/task_form.h"

namespace dev {

namespace {
// A function-local static is initialised at its first use, so the count is ready even for an
// object built during another source file's static initialisation.
std::atomic<int>& LiveStoreObjectCount() {
    static std::atomic<int> count{0};
    return count;
}
}  // namespace

LiveStoreObject::LiveStoreObject() { ++LiveStoreObjectCount(); }
LiveStoreObject::~LiveStoreObject() { --LiveStoreObjectCount(); }
int LiveStoreObjects() { return LiveStoreObjectCount(); }

void RegisterTaskStoreServer() {
    RegisterInprocServer(CLSID_Application, &OutlookApp::Create);
}

namespace {
bool& NewTaskRemindersOn() {
    static bool on = false;
    return on;
}
}  // namespace

void SetNewTaskReminders(bool on) { NewTaskRemindersOn() = on; }
bool NewTaskReminders() { return NewTaskRemindersOn(); }

// Logon reads the path, not the registration: an application already logged on keeps the file it
// opened until it logs off and on again.
void StartTaskStore(const std::string& storePath) {
    SetStorePath(storePath);
    RegisterTaskStoreServer();
}

void ReportStoreTrouble(const std::string& path, const char* what, const std::string& why) {
    ReportLine("murrelin: the task store " + path + " " + what + ": " + why);
}

HRESULT StoreResultToHresult(StoreResult result) {
    switch (result) {
    case StoreResult::Ok:
    case StoreResult::NotDurable: return S_OK;  // the task is in the store
    case StoreResult::NotFound: return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    case StoreResult::Conflict: return E_INVALIDARG;
    case StoreResult::Failed: return E_FAIL;
    }
    return E_FAIL;
}

// The new object holds one reference of its own. A successful QueryInterface makes it two and Drop
// leaves the caller's one; a refused interface takes it from one to zero, and Drop deletes the
// object.
HRESULT OutlookApp::Create(REFIID riid, void** ppv) {
    if (FaultActive("create-app")) return REGDB_E_CLASSNOTREG;
    OutlookApp* app = new OutlookApp;
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Drop();  // the creation's own reference: not the caller's, so not recorded
    return hr;
}

// The accepted identifiers share one pointer, which keeps COM's identity rule for IUnknown. A
// refusal leaves the output null and the count unchanged.
HRESULT OutlookApp::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, IID_IPOutlookApp2))
        return E_NOINTERFACE;
    *ppv = static_cast<IPOutlookApp2*>(this);
    AddRef();
    return S_OK;
}

ULONG OutlookApp::AddRef() { return ++refs_; }

ULONG OutlookApp::Release() {
    RecordCall("IPOutlookApp2::Release");
    return Drop();
}

// The count is copied before the delete, because refs_ no longer exists once the object is gone.
ULONG OutlookApp::Drop() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT OutlookApp::Logon(LONG_PTR hWnd) {
    RecordCall("IPOutlookApp2::Logon");
    if (FaultActive("logon")) return E_FAIL;
    if (loggedOn_) return ReopenIfReplaced();
    const std::string path = StorePath();
    std::string why;
    // The program lists the tasks next: the open reads them while it checks the file.
    store_ = TaskStore::Open(path, why, StoreOpenMode::CreateWhenMissing, StoreReadAhead::Tasks);
    if (!store_) {
        ReportLine("murrelin: cannot open the task store " + path + ": " + why);
        return E_FAIL;
    }
    path_ = path;
    loggedOn_ = true;
    ++generation_;
    TakePresence();
    return S_OK;
}

void OutlookApp::TakePresence() {
    // Without a runtime folder the device still runs; the host's tools then cannot see it.
    std::string ignored;
    presence_ = StoreLock::TryTake(path_, StoreLockKind::Device, ignored);
}

HRESULT OutlookApp::Logoff() {
    RecordCall("IPOutlookApp2::Logoff");
    if (!loggedOn_) return S_FALSE;
    store_.reset();
    presence_.reset();
    loggedOn_ = false;
    return S_OK;
}

HRESULT OutlookApp::ReopenIfReplaced() {
    if (!loggedOn_) return E_FAIL;
    std::string why;
    if (store_) {
        if (store_->CheckFile(why) != StoreFileState::Replaced) return S_OK;
        // No transaction is open between calls, so the old file leaves no journal at the path.
        store_.reset();
    }
    store_ = TaskStore::Open(path_, why, StoreOpenMode::ExistingOnly, StoreReadAhead::Tasks);
    if (!store_) {
        ReportLine("murrelin: cannot open the task store " + path_ + " again: " + why);
        return E_FAIL;
    }
    ++generation_;
    TakePresence();  // the file at the path is another one now, with a lock of its own
    return S_OK;
}

// Gives the store for a write, or null with the reason in why. The pointer is borrowed: Logoff or
// a reopen destroys the store behind it.
TaskStore* OutlookApp::StoreForWrite(uint64_t generation, std::string& why) {
    if (!loggedOn_) {
        why = "the application is not logged on";
        return nullptr;
    }
    if (!store_) {
        why = "the store is not open: the file at its path could not be opened again";
        return nullptr;
    }
    // An oid has meaning within one file. A task made at generation 1 is refused once a reopen has
    // made it 2, as its oid could name a different task in the new file.
    if (generation != generation_) {
        why = "the task was read from a file that another has replaced since; read the store again";
        return nullptr;
    }
    return store_.get();
}

HRESULT OutlookApp::get_Version(BSTR* pbstrVersion) {
    RecordCall("IPOutlookApp2::get_Version");
    if (pbstrVersion == nullptr) return E_POINTER;
    *pbstrVersion = SysAllocString(u"Murrelin task store 1");
    return *pbstrVersion ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutlookApp::GetDefaultFolder(int olFolder, IFolder** ppIFolder) {
    RecordCall("IPOutlookApp2::GetDefaultFolder");
    if (ppIFolder == nullptr) return E_POINTER;
    *ppIFolder = nullptr;
    if (FaultActive("tasks-folder")) return E_FAIL;
    if (olFolder != olFolderTasks) return E_INVALIDARG;
    // Being logged on is enough here: a folder is handed out even while store_ is null after a
    // failed reopen.
    if (!loggedOn_) return E_FAIL;
    *ppIFolder = new TaskFolder(this);
    return S_OK;
}

HRESULT OutlookApp::CreateItem(int olItem, IDispatch** ppPOutlookItem) {
    RecordCall("IPOutlookApp2::CreateItem");
    if (ppPOutlookItem == nullptr) return E_POINTER;
    *ppPOutlookItem = nullptr;
    if (FaultActive("create-item")) return E_FAIL;
    if (olItem != olTaskItem) return E_INVALIDARG;
    // A task is only made while it could be saved: the store open, its file still the one opened
    // and writable.
    std::string why;
    TaskStore* store = StoreForWrite(generation_, why);
    if (store == nullptr || store->CheckFile(why) != StoreFileState::Same) {
        if (loggedOn_) ReportStoreTrouble(path_, "refused a new task", why);
        return E_FAIL;
    }
    // The program uses the object as ITask without asking: hand out the ITask itself.
    // Its reminder flag follows the device's setting for new items; without a reminder time it
    // never reminds.
    auto record = std::make_shared<TaskRecord>();
    record->reminderSet = NewTaskReminders();
    ITask* task = new TaskObject(this, std::move(record), generation_);
    *ppPOutlookItem = task;
    return S_OK;
}

// The shared lookup behind GetItemFromOid and GetItemFromOidEx. On success the caller receives the
// new object; on failure the output is null.
HRESULT OutlookApp::FindTask(CEOID oid, TaskObject** task) {
    *task = nullptr;
    if (FaultActive("get-item")) return E_FAIL;
    if (!loggedOn_) return E_FAIL;
    if (!store_) {
        ReportStoreTrouble(path_, "could not be read", "the store is not open: the file at its path could not be opened again");
        return E_FAIL;
    }
    // Zero never names a stored task, so it is answered as not found without a query.
    if (oid == 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    auto record = std::make_shared<TaskRecord>();
    std::string why;
    StoreResult result = store_->Load(oid, *record, why);
    // A missing task is an ordinary answer and goes back silently; a failed read is also reported.
    if (result == StoreResult::Failed) ReportStoreTrouble(path_, "could not be read", why);
    if (result != StoreResult::Ok) return StoreResultToHresult(result);
    *task = new TaskObject(this, std::move(record), generation_);
    return S_OK;
}

HRESULT OutlookApp::GetItemFromOid(CEOID oid, IDispatch** ppPOutlookItem) {
    RecordCall("IPOutlookApp2::GetItemFromOid");
    if (ppPOutlookItem == nullptr) return E_POINTER;
    TaskObject* task = nullptr;
    // A failed find leaves task null, and the cast of a null pointer is null, so the caller's
    // output is cleared too.
    HRESULT hr = FindTask(oid, &task);
    *ppPOutlookItem = static_cast<ITask*>(task);
    return hr;
}

HRESULT OutlookApp::GetItemFromOidEx(CEOID oid, DWORD dwFlags, IItem** ppItem) {
    RecordCall("IPOutlookApp2::GetItemFromOidEx");
    if (ppItem == nullptr) return E_POINTER;
    TaskObject* task = nullptr;
    HRESULT hr = FindTask(oid, &task);
    *ppItem = task ? task->AsItem() : nullptr;
    return hr;
}

}  // namespace dev
