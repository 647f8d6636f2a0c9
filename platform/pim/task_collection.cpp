// A collection of the Tasks folder's tasks as they were when it was made. Item is one index into
// the snapshot; sorting reorders the snapshot only.
#include <algorithm>
#include <string_view>

#include "kernel/recorder.h"
#include "pim/store_objects.h"
#include "pim/text_order.h"

namespace dev {

namespace {

enum class SortKey { DueDate, Categories, Subject, Importance, StartDate, Complete, Oid };

struct SortProperty {
    std::u16string_view name;
    SortKey key;
};

constexpr SortProperty kSortProperties[] = {
    {u"[DueDate]", SortKey::DueDate},       {u"[Categories]", SortKey::Categories},
    {u"[Subject]", SortKey::Subject},       {u"[Importance]", SortKey::Importance},
    {u"[StartDate]", SortKey::StartDate},   {u"[Complete]", SortKey::Complete},
    {u"[Oid]", SortKey::Oid},
};

bool FindSortKey(const WCHAR* text, SortKey& key) {
    if (text == nullptr) return false;
    std::u16string_view name(text);  // read up to the terminator
    for (const SortProperty& p : kSortProperties)
        if (CompareFolded(name, p.name) == 0) {
            key = p.key;
            return true;
        }
    return false;
}

template <class T>
int CompareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareBy(SortKey key, const TaskRecord& a, const TaskRecord& b) {
    switch (key) {
    case SortKey::DueDate: return CompareValues(DateForInterface(a.due), DateForInterface(b.due));
    case SortKey::StartDate: return CompareValues(DateForInterface(a.start), DateForInterface(b.start));
    case SortKey::Categories: return CompareForSort(a.categories, b.categories);
    case SortKey::Subject: return CompareForSort(a.subject, b.subject);
    case SortKey::Importance: return CompareValues(a.importance, b.importance);
    case SortKey::Complete: return CompareValues(a.complete, b.complete);
    case SortKey::Oid: return CompareValues(a.oid, b.oid);
    }
    return 0;
}

}  // namespace

HRESULT TaskCollection::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IPOutlookItemCollection))
        return E_NOINTERFACE;
    *ppv = static_cast<IPOutlookItemCollection*>(this);
    AddRef();
    return S_OK;
}

ULONG TaskCollection::AddRef() { return ++refs_; }

ULONG TaskCollection::Release() {
    RecordCall("IPOutlookItemCollection::Release");
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT TaskCollection::get_Count(int* pnCount) {
    RecordCall("IPOutlookItemCollection::get_Count");
    if (pnCount == nullptr) return E_POINTER;
    *pnCount = int(tasks_.size());
    return S_OK;
}

HRESULT TaskCollection::Item(int iIndex, IDispatch** ppolItem) {
    RecordCall("IPOutlookItemCollection::Item");
    if (ppolItem == nullptr) return E_POINTER;
    *ppolItem = nullptr;
    if (iIndex < 1 || size_t(iIndex) > tasks_.size()) return E_INVALIDARG;
    ITask* task = new TaskObject(app_.get(), tasks_[size_t(iIndex) - 1]);
    *ppolItem = task;
    return S_OK;
}

HRESULT TaskCollection::Sort(LPCWSTR pwszProperty, VARIANT_BOOL fDescending) {
    RecordCall("IPOutlookItemCollection::Sort");
    SortKey key;
    if (!FindSortKey(pwszProperty, key)) return E_INVALIDARG;
    const bool descending = fDescending != VARIANT_FALSE;
    std::stable_sort(tasks_.begin(), tasks_.end(), [&](const TaskSnapshot& a, const TaskSnapshot& b) {
        int order = CompareBy(key, *a, *b);
        return descending ? order > 0 : order < 0;
    });
    return S_OK;
}

HRESULT TaskCollection::get_Application(IPOutlookApp2** ppolApp) {
    RecordCall("IPOutlookItemCollection::get_Application");
    if (ppolApp == nullptr) return E_POINTER;
    app_->AddRef();
    *ppolApp = app_.get();
    return S_OK;
}

}  // namespace dev
