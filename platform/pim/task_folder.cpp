// The Tasks folder: the way to a snapshot of every task.
#include <cstdio>

#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "pim/store_objects.h"

namespace dev {

// All three accepted ids get the same IFolder pointer with a new reference for the caller; a
// refused id leaves null in *ppv, which is cleared before the check.
HRESULT TaskFolder::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, IID_IFolder))
        return E_NOINTERFACE;
    *ppv = static_cast<IFolder*>(this);
    AddRef();
    return S_OK;
}

ULONG TaskFolder::AddRef() { return ++refs_; }

ULONG TaskFolder::Release() {
    RecordCall("IFolder::Release");
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT TaskFolder::get_Items(IPOutlookItemCollection** ppolItems) {
    RecordCall("IFolder::get_Items");
    if (ppolItems == nullptr) return E_POINTER;
    *ppolItems = nullptr;
    if (FaultActive("get-items")) return E_FAIL;
    // A refresh reads the store as it is now: another file at its path is opened first.
    if (HRESULT hr = app_->ReopenIfReplaced(); FAILED(hr)) return hr;
    TaskStore* store = app_->Store();
    if (store == nullptr) return E_FAIL;
    // The last collection's block is brought up to date when no collection or task holds it any
    // more (as when a fill lets its collection go before it asks for the next); a block still
    // held stays as it was read, and a new one is read.
    std::string why;
    StoreResult read;
    if (kept_ && kept_.use_count() == 1 && keptGeneration_ == app_->Generation()) {
        read = store->Refresh(*kept_, keptMark_, why);
    } else {
        kept_ = std::make_shared<TaskBlock>();
        keptGeneration_ = app_->Generation();
        read = store->LoadAll(*kept_, keptMark_, why);
    }
    if (read != StoreResult::Ok) {
        kept_.reset();
        ReportStoreTrouble(store->Path(), "could not be read", why);
        return E_FAIL;
    }
    // From a whole read on, what Put and Remove change is noted, so that the last collection's
    // sorted order can be brought up to date for the next.
    if (kept_->Lineage() == 0) kept_->StartChanges();
    *ppolItems = new TaskCollection(app_.get(), kept_, app_->Generation(), keptOrder_);
    return S_OK;
}

HRESULT TaskFolder::get_DefaultItemType(int* polItem) {
    RecordCall("IFolder::get_DefaultItemType");
    if (polItem == nullptr) return E_POINTER;
    *polItem = olTaskItem;
    return S_OK;
}

HRESULT TaskFolder::get_Application(IPOutlookApp2** ppolApp) {
    RecordCall("IFolder::get_Application");
    if (ppolApp == nullptr) return E_POINTER;
    // The caller gets a reference of its own to release.
    app_->AddRef();
    *ppolApp = app_.get();
    return S_OK;
}

}  // namespace dev
