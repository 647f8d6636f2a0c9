// A collection of the Tasks folder's tasks as they were when it was made. Item is one index into
// the snapshot; sorting reorders the snapshot only.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "kernel/recorder.h"
#include "pim/store_objects.h"
#include "pim/text_order.h"

namespace dev {

namespace {

// How far ahead of the item asked for Item fetches entries, and texts.
constexpr size_t kEntriesAhead = 16;
constexpr size_t kTextsAhead = 8;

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

// Ranks of a text property: equal texts share a rank, and ranks follow the texts' sort order.
// Each distinct text is ordered once, so sorting by the rank orders by the text.
void TextRanks(const TaskBlock& tasks, TaskText (TaskBlock::*text)(size_t) const, std::vector<double>& ranks) {
    std::unordered_map<TaskText, uint32_t, TaskTextHash> distinct;
    std::vector<TaskText> texts;
    std::vector<uint32_t> textOf(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        const TaskText t = (tasks.*text)(i);
        auto [it, added] = distinct.try_emplace(t, uint32_t(texts.size()));
        if (added) texts.push_back(t);
        textOf[i] = it->second;
    }
    std::vector<uint32_t> byText(texts.size());
    for (uint32_t i = 0; i < byText.size(); ++i) byText[i] = i;
    std::sort(byText.begin(), byText.end(),
              [&](uint32_t a, uint32_t b) { return CompareForSort(texts[a], texts[b]) < 0; });
    std::vector<double> rankOfText(texts.size());
    for (uint32_t r = 0; r < byText.size(); ++r) rankOfText[byText[r]] = double(r);
    ranks.resize(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) ranks[i] = rankOfText[textOf[i]];
}

// A double as an unsigned key in the same order: positive values with the sign bit set, negative
// ones with every bit turned round. Both zeros are one key, so equal values stay equal.
uint64_t OrderedKey(double value) {
    if (value == 0.0) value = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
}

struct SortEntry {
    uint64_t key;
    uint32_t task;
};

// A stable sort by key in time linear in the number of tasks: one counting pass for each byte
// of the key, the lowest first, skipping the bytes that every key has alike.
void StableRadixSort(std::vector<SortEntry>& entries, std::vector<SortEntry>& scratch) {
    scratch.resize(entries.size());
    for (int shift = 0; shift < 64; shift += 8) {
        size_t counts[257] = {0};
        for (const SortEntry& e : entries) ++counts[((e.key >> shift) & 0xFF) + 1];
        bool allAlike = false;
        for (int b = 1; b <= 256; ++b)
            if (counts[b] == entries.size()) allAlike = true;
        if (allAlike) continue;
        for (int b = 1; b <= 256; ++b) counts[b] += counts[b - 1];
        for (const SortEntry& e : entries) scratch[counts[(e.key >> shift) & 0xFF]++] = e;
        entries.swap(scratch);
    }
}

// The value each task sorts by, by its index in the snapshot.
void SortValues(const TaskBlock& tasks, SortKey key, std::vector<double>& values) {
    if (key == SortKey::Categories) return TextRanks(tasks, &TaskBlock::Categories, values);
    if (key == SortKey::Subject) return TextRanks(tasks, &TaskBlock::Subject, values);
    values.resize(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        switch (key) {
        case SortKey::DueDate: values[i] = tasks.Due(i); break;
        case SortKey::StartDate: values[i] = tasks.Start(i); break;
        case SortKey::Importance: values[i] = double(tasks.Importance(i)); break;
        case SortKey::Complete: values[i] = tasks.Complete(i) ? 1.0 : 0.0; break;
        case SortKey::Oid: values[i] = double(tasks.Oid(i)); break;
        case SortKey::Categories:
        case SortKey::Subject: break;
        }
    }
}

}  // namespace

struct TaskCollection::SortBuffers {
    std::vector<double> values;
    std::vector<SortEntry> entries, scratch;
};

TaskCollection::~TaskCollection() = default;

TaskCollection::TaskCollection(OutlookApp* app, FolderSnapshot tasks, uint64_t generation)
    : app_(app), tasks_(std::move(tasks)), generation_(generation) {
    order_.resize(tasks_->size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
}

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
    *pnCount = int(order_.size());
    return S_OK;
}

HRESULT TaskCollection::Item(int iIndex, IDispatch** ppolItem) {
    RecordCall("IPOutlookItemCollection::Item");
    if (ppolItem == nullptr) return E_POINTER;
    *ppolItem = nullptr;
    if (iIndex < 1 || size_t(iIndex) > order_.size()) return E_INVALIDARG;
    // The sorts are done once the items are taken: their memory goes before the fill's comes.
    if (sortBuffers_) [[unlikely]]
        sortBuffers_.reset();
    // A fill takes the items one after another: fetch the entries and texts of the next ones
    // while this one is read, as the collection's order leaps about the block.
    const size_t at = size_t(iIndex) - 1;
    if (at + kEntriesAhead < order_.size()) tasks_->PrefetchEntry(order_[at + kEntriesAhead]);
    if (at + kTextsAhead < order_.size()) tasks_->PrefetchTexts(order_[at + kTextsAhead]);
    // The task reads its entry in the snapshot's block rather than a copy of its own.
    ITask* task = new TaskObject(app_.get(), tasks_, order_[size_t(iIndex) - 1], generation_);
    *ppolItem = task;
    return S_OK;
}

HRESULT TaskCollection::Sort(LPCWSTR pwszProperty, VARIANT_BOOL fDescending) {
    RecordCall("IPOutlookItemCollection::Sort");
    SortKey key;
    if (!FindSortKey(pwszProperty, key)) return E_INVALIDARG;
    const bool descending = fDescending != VARIANT_FALSE;
    if (!sortBuffers_) sortBuffers_ = std::make_unique<SortBuffers>();
    SortBuffers& b = *sortBuffers_;
    SortValues(*tasks_, key, b.values);
    b.entries.resize(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        uint64_t k = OrderedKey(b.values[order_[i]]);
        b.entries[i] = {descending ? ~k : k, order_[i]};
    }
    StableRadixSort(b.entries, b.scratch);
    for (size_t i = 0; i < b.entries.size(); ++i) order_[i] = b.entries[i].task;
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
