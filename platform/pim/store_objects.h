// The task store server's COM objects. The application object owns the open store; every other
// object holds a reference to the application, so the store stays reachable as long as any of
// them lives. Those inner references are not the caller's and are not recorded.
#pragma once
#include <pimstore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pim/store_lock.h"
#include "pim/task_block.h"
#include "pim/task_record.h"
#include "pim/task_store.h"

namespace dev {

// Counts one live store object for its owner's lifetime.
class LiveStoreObject {
public:
    LiveStoreObject();
    ~LiveStoreObject();
    LiveStoreObject(const LiveStoreObject&) = delete;
    LiveStoreObject& operator=(const LiveStoreObject&) = delete;
};

// The store's objects answer only through their own interfaces, never by late binding.
template <class Interface>
class NoLateBinding : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo) *pctinfo = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    ~NoLateBinding() = default;
};

// One line on standard error for a store call that failed: "the task store <path> <what>: <why>".
void ReportStoreTrouble(const std::string& path, const char* what, const std::string& why);

// HRESULTs of the store's results.
HRESULT StoreResultToHresult(StoreResult result);
// Hands out an interface pointer: E_POINTER for a null out pointer.
template <class T>
HRESULT GiveOut(T* object, T** out) {
    if (out == nullptr) return E_POINTER;
    *out = object;
    return S_OK;
}

class OutlookApp final : public NoLateBinding<IPOutlookApp2> {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Logon(LONG_PTR hWnd) override;
    HRESULT STDMETHODCALLTYPE Logoff() override;
    HRESULT STDMETHODCALLTYPE get_Version(BSTR* pbstrVersion) override;
    HRESULT STDMETHODCALLTYPE GetDefaultFolder(int olFolder, IFolder** ppIFolder) override;
    HRESULT STDMETHODCALLTYPE CreateItem(int olItem, IDispatch** ppPOutlookItem) override;
    HRESULT STDMETHODCALLTYPE GetItemFromOid(CEOID oid, IDispatch** ppPOutlookItem) override;
    HRESULT STDMETHODCALLTYPE GetItemFromOidEx(CEOID oid, DWORD dwFlags, IItem** ppItem) override;

    // The store while logged on, else null (also when it could not be opened again).
    TaskStore* Store() { return store_.get(); }
    // The path logged on to.
    const std::string& StorePathInUse() const { return path_; }
    // Counts the openings of the store: objects remember the one they were read under, so none
    // writes into a file that replaced the one it came from.
    uint64_t Generation() const { return generation_; }
    // At a refresh: when another file has come to the store's path, the open store is closed and
    // the file at the path opened in its place (never made). A deleted file, or one made
    // read-only, stays open for reading until it is back.
    HRESULT ReopenIfReplaced();
    // The store for a write by an object read under generation; null, with why, when the store is
    // not open or has been opened again since.
    TaskStore* StoreForWrite(uint64_t generation, std::string& why);
    // References held by the store's own objects.
    void Retain() { ++refs_; }
    ULONG Drop();

private:
    OutlookApp() = default;
    ~OutlookApp() = default;
    HRESULT FindTask(CEOID oid, class TaskObject** task);
    void TakePresence();

    LiveStoreObject live_;
    std::atomic<ULONG> refs_{1};
    std::unique_ptr<TaskStore> store_;
    // Held while logged on, so that the host's tools can tell that a device has the store open.
    std::unique_ptr<StoreLock> presence_;
    std::string path_;
    bool loggedOn_ = false;
    uint64_t generation_ = 0;
};

// A reference to the application held by one of the store's objects.
class AppReference {
public:
    explicit AppReference(OutlookApp* app) : app_(app) { app_->Retain(); }
    ~AppReference() { app_->Drop(); }
    AppReference(const AppReference&) = delete;
    AppReference& operator=(const AppReference&) = delete;
    OutlookApp* operator->() const { return app_; }
    OutlookApp* get() const { return app_; }

private:
    OutlookApp* app_;
};

// One sort of a collection: a property's key (TaskCollection's own numbering) and its direction.
struct CollectionSort {
    int key = 0;
    bool descending = false;
    bool operator==(const CollectionSort&) const = default;
};

// The order a sorted collection of the folder's block left when it went: the next collection of
// that block, changed since only by Put and Remove and sorted the same way, takes it with the
// changed tasks put in their places, rather than sorting every task again.
struct KeptOrder {
    uint64_t lineage = 0;  // the block's (TaskBlock::Lineage); 0 when none is kept
    size_t changes = 0;    // the block's changes the order already has
    std::vector<CollectionSort> sorts;  // from the block's own order, first to last
    std::vector<uint32_t> order;        // indexes into the block
};

class TaskFolder final : public NoLateBinding<IFolder> {
public:
    explicit TaskFolder(OutlookApp* app) : app_(app) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** ppolItems) override;
    HRESULT STDMETHODCALLTYPE get_DefaultItemType(int* polItem) override;
    HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) override;

private:
    ~TaskFolder() = default;
    LiveStoreObject live_;
    std::atomic<ULONG> refs_{1};
    AppReference app_;
    // The block the last collection was given, kept to be brought up to date for the next one
    // once nothing else holds it (TaskStore::Refresh); with the store's opening it was read under.
    std::shared_ptr<TaskBlock> kept_;
    TaskStore::BlockMark keptMark_;
    uint64_t keptGeneration_ = 0;
    std::shared_ptr<KeptOrder> keptOrder_ = std::make_shared<KeptOrder>();
};

using TaskSnapshot = std::shared_ptr<const TaskRecord>;
// Every task of the folder as read at one moment, in one compact block; the tasks given out from
// it share it.
using FolderSnapshot = std::shared_ptr<const TaskBlock>;

class TaskCollection final : public NoLateBinding<IPOutlookItemCollection> {
public:
    // keptOrder: where the collection leaves its sorted order when it goes, and finds the last
    // one's; none for a collection that keeps nothing.
    TaskCollection(OutlookApp* app, FolderSnapshot tasks, uint64_t generation,
                   std::shared_ptr<KeptOrder> keptOrder = nullptr);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_Count(int* pnCount) override;
    HRESULT STDMETHODCALLTYPE Item(int iIndex, IDispatch** ppolItem) override;
    HRESULT STDMETHODCALLTYPE Sort(LPCWSTR pwszProperty, VARIANT_BOOL fDescending) override;
    HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) override;

private:
    ~TaskCollection();
    LiveStoreObject live_;
    std::atomic<ULONG> refs_{1};
    AppReference app_;
    FolderSnapshot tasks_;
    uint64_t generation_;  // the store's opening the snapshot was read under
    // The collection's order: indexes into tasks_, made when an item is first taken. Until then
    // the sorts asked are only noted, so that a kept order that they would make again is used.
    std::vector<uint32_t> order_;
    bool ordered_ = false;
    std::vector<CollectionSort> sorts_;  // every sort asked, first to last
    std::shared_ptr<KeptOrder> keptOrder_;
    void MakeOrder();
    bool TakeKeptOrder();
    void SortBy(CollectionSort sort);
    // A sort's working memory, kept for the next sort until an item is taken: a fill sorts twice
    // and then takes the items, and memory made once is first touched once.
    struct SortBuffers;
    std::unique_ptr<SortBuffers> sortBuffers_;
};

// One task. The same object answers as ITask and, through its item face, as IItem. A task read
// from the store shares its record (or its entry in the folder's block) with the collection
// until it is first changed.
class TaskObject final : public NoLateBinding<ITask> {
public:
    TaskObject(OutlookApp* app, TaskSnapshot record, uint64_t generation);
    TaskObject(OutlookApp* app, FolderSnapshot block, uint32_t index, uint64_t generation);
    // A fill makes and releases one task an item: the memory of released ones is kept for the next.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_Oid(LONG* plOid) override;
    HRESULT STDMETHODCALLTYPE get_Subject(BSTR* pbstrSubject) override;
    HRESULT STDMETHODCALLTYPE put_Subject(BSTR pwszSubject) override;
    HRESULT STDMETHODCALLTYPE get_Categories(BSTR* pbstrCategories) override;
    HRESULT STDMETHODCALLTYPE put_Categories(BSTR pwszCategories) override;
    HRESULT STDMETHODCALLTYPE get_Body(BSTR* pbstrBody) override;
    HRESULT STDMETHODCALLTYPE put_Body(BSTR pwszBody) override;
    HRESULT STDMETHODCALLTYPE get_DueDate(DATE* pdate) override;
    HRESULT STDMETHODCALLTYPE put_DueDate(DATE date) override;
    HRESULT STDMETHODCALLTYPE get_StartDate(DATE* pdate) override;
    HRESULT STDMETHODCALLTYPE put_StartDate(DATE date) override;
    HRESULT STDMETHODCALLTYPE get_ReminderTime(DATE* pdate) override;
    HRESULT STDMETHODCALLTYPE put_ReminderTime(DATE date) override;
    HRESULT STDMETHODCALLTYPE get_ReminderSet(VARIANT_BOOL* pfReminderSet) override;
    HRESULT STDMETHODCALLTYPE put_ReminderSet(VARIANT_BOOL fReminderSet) override;
    HRESULT STDMETHODCALLTYPE get_Complete(VARIANT_BOOL* pfComplete) override;
    HRESULT STDMETHODCALLTYPE put_Complete(VARIANT_BOOL fComplete) override;
    HRESULT STDMETHODCALLTYPE get_DateCompleted(DATE* pdate) override;
    HRESULT STDMETHODCALLTYPE put_DateCompleted(DATE date) override;
    HRESULT STDMETHODCALLTYPE get_Importance(LONG* plImportance) override;
    HRESULT STDMETHODCALLTYPE put_Importance(LONG lImportance) override;
    HRESULT STDMETHODCALLTYPE Save() override;
    HRESULT STDMETHODCALLTYPE Delete() override;
    HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) override;

    IItem* AsItem() { return &item_; }

private:
    struct ItemFace final : NoLateBinding<IItem> {
        explicit ItemFace(TaskObject* task) : task(task) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE get_Oid(CEOID* pOid) override;
        HRESULT STDMETHODCALLTYPE Save() override;
        HRESULT STDMETHODCALLTYPE Delete() override;
        HRESULT STDMETHODCALLTYPE Edit(HWND hwndParent) override;
        HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) override;
        TaskObject* task;
    };

    ~TaskObject() = default;
    // The task's values now: from its entry in the block while it is read from there, else from
    // its record; ViewOf is the one place where a record becomes the interfaces' values.
    TaskView Current() const { return block_ ? block_->View(index_) : ViewOf(*record_); }
    // One value now, from the same source as Current: from the block a single value, without a
    // whole view, since a fill asks five of every task.
    template <typename Value>
    Value Now(Value (TaskBlock::*fromBlock)(size_t) const, Value TaskView::*field) const {
        return block_ ? (*block_.*fromBlock)(index_) : ViewOf(*record_).*field;
    }
    TaskRecord& Writable();
    HRESULT SaveTask();
    HRESULT DeleteTask();
    ULONG Unref();

    LiveStoreObject live_;
    std::atomic<ULONG> refs_{1};
    AppReference app_;
    TaskSnapshot record_;   // null while the task is read from block_
    FolderSnapshot block_;  // the folder's block the task was read from, until it is changed
    uint32_t index_ = 0;    // its entry there
    uint64_t generation_;  // the store's opening the task was read or made under
    bool ownRecord_ = false;  // record_ is this object's own copy
    TaskRecord asRead_;       // while ownRecord_: the task as read or last saved, before its changes
    ItemFace item_{this};
};

}  // namespace dev
