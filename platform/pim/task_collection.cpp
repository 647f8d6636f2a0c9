// A collection of the Tasks folder's tasks as they were when it was made. Item is one index into
// the snapshot; sorting reorders the snapshot only.
#include <algorithm>
#include <cstring>
#include <span>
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

// A task's value for a sort by a property that is not a text.
double NumericValue(const TaskBlock& tasks, SortKey key, size_t i) {
    switch (key) {
    case SortKey::DueDate: return tasks.Due(i);
    case SortKey::StartDate: return tasks.Start(i);
    case SortKey::Importance: return double(tasks.Importance(i));
    case SortKey::Complete: return tasks.Complete(i) ? 1.0 : 0.0;
    case SortKey::Oid: return double(tasks.Oid(i));
    case SortKey::Categories:
    case SortKey::Subject: break;
    }
    return 0.0;
}

// How two tasks compare in one sort, as the sort orders them: texts by their order (equal only
// when they are the same text), other values by their keys.
int CompareIn(const TaskBlock& tasks, CollectionSort sort, uint32_t a, uint32_t b) {
    const SortKey key = SortKey(sort.key);
    int c = 0;
    if (key == SortKey::Categories || key == SortKey::Subject) {
        TaskText (TaskBlock::*text)(size_t) const = key == SortKey::Categories ? &TaskBlock::Categories : &TaskBlock::Subject;
        c = CompareForSort((tasks.*text)(a), (tasks.*text)(b));
    } else {
        const uint64_t ka = OrderedKey(NumericValue(tasks, key, a)), kb = OrderedKey(NumericValue(tasks, key, b));
        c = ka < kb ? -1 : (ka > kb ? 1 : 0);
    }
    return sort.descending ? -c : c;
}

// The place of two tasks in an order made by stable sorts from the block's own order: by the
// last sort, tasks equal in it by the one before, and so on; tasks equal in every sort by their
// index in the block.
bool ComesBefore(const TaskBlock& tasks, const std::vector<CollectionSort>& sorts, uint32_t a, uint32_t b) {
    for (auto s = sorts.rbegin(); s != sorts.rend(); ++s)
        if (int c = CompareIn(tasks, *s, a, b); c != 0) return c < 0;
    return a < b;
}

// Past this many changes that move other tasks' indexes (a task put in between others, or
// taken out), a kept order is made again rather than brought up to date.
constexpr size_t kMostMovingChanges = 16;

// Brings an order of the block's tasks, made before `changes`, up to date: the indexes the
// changes moved are moved, tasks taken out leave it, and tasks put or replaced are put where the
// sorts place them. False when it cannot be (too many moving changes, or what the changes say
// does not fit the order).
bool BringUpToDate(const TaskBlock& tasks, const std::vector<CollectionSort>& sorts,
                   std::span<const TaskBlock::Change> changes, std::vector<uint32_t>& order) {
    constexpr uint32_t kGone = UINT32_MAX;
    size_t size = order.size();
    std::vector<TaskBlock::Change> moving;
    std::vector<uint32_t> placed;  // tasks to put in their places, by their index now
    bool anyLeft = false;          // a task of the order was replaced or taken out
    auto move = [](uint32_t& index, const TaskBlock::Change& c) {
        if (index == kGone) return;
        if (c.kind == TaskBlock::Change::Removed)
            index = index == c.index ? kGone : (index > c.index ? index - 1 : index);
        else if (index >= c.index)
            ++index;
    };
    for (const TaskBlock::Change& c : changes) {
        if (c.kind == TaskBlock::Change::Replaced) {
            if (c.index >= size) return false;
            placed.push_back(c.index);
            anyLeft = true;
            continue;
        }
        if (c.kind == TaskBlock::Change::Inserted) {
            if (c.index > size) return false;
            for (uint32_t& p : placed) move(p, c);
            placed.push_back(c.index);
            ++size;
            if (c.index + 1 < size) moving.push_back(c);
        } else {
            if (c.index >= size) return false;
            for (uint32_t& p : placed) move(p, c);
            --size;
            moving.push_back(c);
            anyLeft = true;
        }
        if (moving.size() > kMostMovingChanges) return false;
    }
    if (size != tasks.size()) return false;
    std::erase(placed, kGone);
    std::sort(placed.begin(), placed.end());
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    if (!moving.empty())
        for (uint32_t& index : order)
            for (const TaskBlock::Change& c : moving) move(index, c);
    if (anyLeft) {
        std::vector<bool> again(size);
        for (uint32_t p : placed) again[p] = true;
        std::erase_if(order, [&](uint32_t index) { return index == kGone || again[index]; });
    }
    if (order.size() + placed.size() != size) return false;
    auto before = [&](uint32_t a, uint32_t b) { return ComesBefore(tasks, sorts, a, b); };
    std::sort(placed.begin(), placed.end(), before);
    std::vector<size_t> at(placed.size());
    for (size_t j = 0; j < placed.size(); ++j)
        at[j] = size_t(std::upper_bound(order.begin(), order.end(), placed[j], before) - order.begin());
    // From the back: each run of kept tasks moves up by the placed ones before it.
    size_t from = order.size(), to = size;
    order.resize(size);
    for (size_t j = placed.size(); j-- > 0;) {
        const size_t run = from - at[j];
        from -= run;
        to -= run;
        std::memmove(order.data() + to, order.data() + from, run * sizeof(uint32_t));
        order[--to] = placed[j];
    }
    return true;
}

}  // namespace

struct TaskCollection::SortBuffers {
    std::vector<double> values;
    std::vector<SortEntry> entries, scratch;
};

// A sorted order goes to the folder, for the next collection of the same block.
TaskCollection::~TaskCollection() {
    if (!keptOrder_ || !ordered_ || sorts_.empty() || tasks_->Lineage() == 0) return;
    KeptOrder& kept = *keptOrder_;
    kept.lineage = tasks_->Lineage();
    kept.changes = tasks_->Changes().size();
    kept.sorts = std::move(sorts_);
    kept.order = std::move(order_);
}

TaskCollection::TaskCollection(OutlookApp* app, FolderSnapshot tasks, uint64_t generation,
                               std::shared_ptr<KeptOrder> keptOrder)
    : app_(app), tasks_(std::move(tasks)), generation_(generation), keptOrder_(std::move(keptOrder)) {}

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
    *pnCount = int(tasks_->size());
    return S_OK;
}

HRESULT TaskCollection::Item(int iIndex, IDispatch** ppolItem) {
    RecordCall("IPOutlookItemCollection::Item");
    if (ppolItem == nullptr) return E_POINTER;
    *ppolItem = nullptr;
    if (iIndex < 1 || size_t(iIndex) > tasks_->size()) return E_INVALIDARG;
    if (!ordered_) [[unlikely]]
        MakeOrder();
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
    const CollectionSort sort{int(key), fDescending != VARIANT_FALSE};
    sorts_.push_back(sort);
    if (ordered_) SortBy(sort);
    return S_OK;
}

// The order the sorts asked so far make: the last collection's, brought up to date, when it was
// sorted the same way; else the block's own order, sorted.
void TaskCollection::MakeOrder() {
    ordered_ = true;
    if (TakeKeptOrder()) return;
    order_.resize(tasks_->size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    for (const CollectionSort& sort : sorts_) SortBy(sort);
}

bool TaskCollection::TakeKeptOrder() {
    if (!keptOrder_ || sorts_.empty()) return false;
    KeptOrder& kept = *keptOrder_;
    const std::vector<TaskBlock::Change>& changes = tasks_->Changes();
    if (kept.lineage == 0 || kept.lineage != tasks_->Lineage() || kept.sorts != sorts_ || kept.changes > changes.size())
        return false;
    const size_t from = kept.changes;
    std::vector<uint32_t> order = std::move(kept.order);
    kept = KeptOrder{};
    const std::span<const TaskBlock::Change> since(changes.data() + from, changes.size() - from);
    if (!BringUpToDate(*tasks_, sorts_, since, order)) return false;
    order_ = std::move(order);
    return true;
}

void TaskCollection::SortBy(CollectionSort sort) {
    const bool descending = sort.descending;
    if (!sortBuffers_) sortBuffers_ = std::make_unique<SortBuffers>();
    SortBuffers& b = *sortBuffers_;
    SortValues(*tasks_, SortKey(sort.key), b.values);
    b.entries.resize(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        uint64_t k = OrderedKey(b.values[order_[i]]);
        b.entries[i] = {descending ? ~k : k, order_[i]};
    }
    StableRadixSort(b.entries, b.scratch);
    for (size_t i = 0; i < b.entries.size(); ++i) order_[i] = b.entries[i].task;
}

HRESULT TaskCollection::get_Application(IPOutlookApp2** ppolApp) {
    RecordCall("IPOutlookItemCollection::get_Application");
    if (ppolApp == nullptr) return E_POINTER;
    app_->AddRef();
    *ppolApp = app_.get();
    return S_OK;
}

}  // namespace dev
