// One task, as ITask and as IItem. Its properties are read from the record it was made with and
// changed in its own copy; Save writes the copy to the store.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "kernel/faults.h"
#include "kernel/kept_blocks.h"
#include "kernel/recorder.h"
#include "pim/store_objects.h"
#include "pim/task_form.h"

namespace dev {

namespace {

// The caller owns the BSTR and frees it with SysFreeString. An empty text comes back as an
// allocated BSTR of length 0, not as null.
HRESULT GiveText(const TaskText& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    // SysAllocStringLen takes a 32-bit length; a longer size would be cut by the cast, and CopyTo
    // would then write past the end.
    if (text.size() > std::numeric_limits<UINT>::max()) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = SysAllocStringLen(nullptr, UINT(text.size()));
    if (*out == nullptr) return E_OUTOFMEMORY;
    text.CopyTo(*out);
    return S_OK;
}

// Texts given to the setters are plain null-terminated texts, not necessarily BSTRs.
std::u16string TakeText(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

HRESULT GiveDate(DATE date, DATE* out) {
    if (out == nullptr) return E_POINTER;
    *out = date;
    return S_OK;
}

// The date setters ask this before they call Writable, so a refused date leaves the object as it
// was. A NaN is unequal even to itself, so a record holding one would not compare equal to its own
// copy.
bool IsUsableDate(DATE date) { return std::isfinite(date); }

HRESULT GiveFlag(bool flag, VARIANT_BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Each thread keeps the memory of up to 8 released tasks for the next ones it makes.
using KeptTasks = KeptBlocks<TaskObject, 1, 8>;

}  // namespace

void* TaskObject::operator new(size_t size) {
    // Only a block of exactly this size is taken from the kept ones; any other size goes to
    // malloc.
    if (size == sizeof(TaskObject))
        if (void* kept = KeptTasks::Take(0)) return kept;
    if (void* memory = std::malloc(size)) return memory;
    throw std::bad_alloc();
}

void TaskObject::operator delete(void* memory, size_t size) {
    // A block that Keep takes must not be freed here, as a later operator new hands it out again.
    // What it does not take goes back to free, which fits because the blocks come from malloc.
    if (memory != nullptr && !(size == sizeof(TaskObject) && KeptTasks::Keep(0, memory))) std::free(memory);
}

TaskObject::TaskObject(OutlookApp* app, TaskSnapshot record, uint64_t generation)
    : app_(app), record_(std::move(record)), generation_(generation) {}

// The task is a place in the shared block, with nothing copied until the first change. While it
// holds the block, TaskFolder::get_Items does not refresh that block in place.
TaskObject::TaskObject(OutlookApp* app, FolderSnapshot block, uint32_t index, uint64_t generation)
    : app_(app), block_(std::move(block)), index_(index), generation_(generation) {}

// The first call copies the record out of the block or the shared snapshot; later calls return the
// same copy. Every change to a field goes through here, as writing to a shared record would change
// it for its other holders.
TaskRecord& TaskObject::Writable() {
    if (!ownRecord_) {
        record_ = std::make_shared<TaskRecord>(block_ ? block_->Record(index_) : *record_);
        // The state before the first change, which SaveTask hands to the store to tell changed
        // fields from the rest.
        asRead_ = *record_;
        // Let go only after the record is copied out of it; from here on the object no longer
        // holds up a refresh of the block.
        block_.reset();
        ownRecord_ = true;
    }
    // The record was made non-const by this object, which alone refers to it now.
    return const_cast<TaskRecord&>(*record_);
}

HRESULT TaskObject::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the ITask pointer whichever face is asked, since ItemFace forwards
    // here. COM tells objects apart by that pointer, so both faces must give the same one.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ITask))
        *ppv = static_cast<ITask*>(this);
    else if (IsEqualIID(riid, IID_IItem))
        *ppv = static_cast<IItem*>(&item_);
    else
        return E_NOINTERFACE;
    // Both faces share this one count, so a reference to either keeps the whole object alive.
    AddRef();
    return S_OK;
}

ULONG TaskObject::AddRef() { return ++refs_; }

ULONG TaskObject::Release() {
    RecordCall("ITask::Release");
    return Unref();
}

// The counting without a recorded call: each face's Release records its own name first, and Edit
// drops its own reference without any record.
ULONG TaskObject::Unref() {
    // Kept in a local because refs_ is gone once the object is deleted.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT TaskObject::get_Oid(LONG* plOid) {
    RecordCall("ITask::get_Oid");
    if (plOid == nullptr) return E_POINTER;
    *plOid = Now(&TaskBlock::Oid, &TaskView::oid);
    return S_OK;
}

HRESULT TaskObject::get_Subject(BSTR* pbstrSubject) {
    RecordCall("ITask::get_Subject");
    return GiveText(Now(&TaskBlock::Subject, &TaskView::subject), pbstrSubject);
}

HRESULT TaskObject::put_Subject(BSTR pwszSubject) {
    RecordCall("ITask::put_Subject");
    // A null text empties the subject. Only the object's copy changes; the store sees it at Save.
    Writable().subject = TakeText(pwszSubject);
    return S_OK;
}

HRESULT TaskObject::get_Categories(BSTR* pbstrCategories) {
    RecordCall("ITask::get_Categories");
    return GiveText(Now(&TaskBlock::Categories, &TaskView::categories), pbstrCategories);
}

HRESULT TaskObject::put_Categories(BSTR pwszCategories) {
    RecordCall("ITask::put_Categories");
    Writable().categories = TakeText(pwszCategories);
    return S_OK;
}

HRESULT TaskObject::get_Body(BSTR* pbstrBody) {
    RecordCall("ITask::get_Body");
    return GiveText(Current().note, pbstrBody);
}

HRESULT TaskObject::put_Body(BSTR pwszBody) {
    RecordCall("ITask::put_Body");
    Writable().note = TakeText(pwszBody);
    return S_OK;
}

HRESULT TaskObject::get_DueDate(DATE* pdate) {
    RecordCall("ITask::get_DueDate");
    return GiveDate(Now(&TaskBlock::Due, &TaskView::due), pdate);
}

HRESULT TaskObject::put_DueDate(DATE date) {
    RecordCall("ITask::put_DueDate");
    if (!IsUsableDate(date)) return E_INVALIDARG;
    // 1 January 4501 at any hour clears the due date, so a caller can write back what get_DueDate
    // gave for a task without one.
    Writable().due = DateFromInterface(date);
    return S_OK;
}

HRESULT TaskObject::get_StartDate(DATE* pdate) {
    RecordCall("ITask::get_StartDate");
    return GiveDate(Current().start, pdate);
}

HRESULT TaskObject::put_StartDate(DATE date) {
    RecordCall("ITask::put_StartDate");
    if (!IsUsableDate(date)) return E_INVALIDARG;
    Writable().start = DateFromInterface(date);
    return S_OK;
}

HRESULT TaskObject::get_ReminderTime(DATE* pdate) {
    RecordCall("ITask::get_ReminderTime");
    return GiveDate(Current().reminder, pdate);
}

HRESULT TaskObject::put_ReminderTime(DATE date) {
    RecordCall("ITask::put_ReminderTime");
    if (!IsUsableDate(date)) return E_INVALIDARG;
    // Only the time changes; whether the reminder is on is put_ReminderSet's to say.
    Writable().reminder = DateFromInterface(date);
    return S_OK;
}

HRESULT TaskObject::get_ReminderSet(VARIANT_BOOL* pfReminderSet) {
    RecordCall("ITask::get_ReminderSet");
    return GiveFlag(Current().reminderSet, pfReminderSet);
}

HRESULT TaskObject::put_ReminderSet(VARIANT_BOOL fReminderSet) {
    RecordCall("ITask::put_ReminderSet");
    // Anything but 0 counts as set, so a caller's 1 works as VARIANT_TRUE, which is -1, does.
    Writable().reminderSet = fReminderSet != VARIANT_FALSE;
    return S_OK;
}

HRESULT TaskObject::get_Complete(VARIANT_BOOL* pfComplete) {
    RecordCall("ITask::get_Complete");
    return GiveFlag(Now(&TaskBlock::Complete, &TaskView::complete), pfComplete);
}

HRESULT TaskObject::put_Complete(VARIANT_BOOL fComplete) {
    RecordCall("ITask::put_Complete");
    const bool complete = fComplete != VARIANT_FALSE;
    // Putting the value it already has returns before Writable, so no copy is made and a completed
    // task keeps its date.
    if (complete == Current().complete) return S_OK;
    TaskRecord& task = Writable();
    task.complete = complete;
    // A date put beforehand by put_DateCompleted stays; otherwise the task gets today. Opening the
    // task again drops the date, so a later completion starts afresh.
    if (complete && !task.completed) task.completed = DeviceToday();
    if (!complete) task.completed.reset();
    return S_OK;
}

HRESULT TaskObject::get_DateCompleted(DATE* pdate) {
    RecordCall("ITask::get_DateCompleted");
    return GiveDate(Current().completed, pdate);
}

HRESULT TaskObject::put_DateCompleted(DATE date) {
    RecordCall("ITask::put_DateCompleted");
    if (!IsUsableDate(date)) return E_INVALIDARG;
    // The complete flag is not touched, so a date can be put on a task still open.
    Writable().completed = DateFromInterface(date);
    return S_OK;
}

HRESULT TaskObject::get_Importance(LONG* plImportance) {
    RecordCall("ITask::get_Importance");
    if (plImportance == nullptr) return E_POINTER;
    *plImportance = Current().importance;
    return S_OK;
}

HRESULT TaskObject::put_Importance(LONG lImportance) {
    RecordCall("ITask::put_Importance");
    // Checked before Writable, so a value out of range changes nothing.
    if (lImportance < olImportanceLow || lImportance > olImportanceHigh) return E_INVALIDARG;
    Writable().importance = lImportance;
    return S_OK;
}

HRESULT TaskObject::Save() {
    RecordCall("ITask::Save");
    // This fault acts on ITask::Save alone; IItem::Save goes straight to SaveTask.
    if (FaultActive("save")) return E_FAIL;
    return SaveTask();
}

HRESULT TaskObject::Delete() {
    RecordCall("ITask::Delete");
    return DeleteTask();
}

HRESULT TaskObject::get_Application(IPOutlookApp2** ppolApp) {
    RecordCall("ITask::get_Application");
    if (ppolApp == nullptr) return E_POINTER;
    // The pointer handed out carries its own reference, which the caller releases.
    app_->AddRef();
    *ppolApp = app_.get();
    return S_OK;
}

HRESULT TaskObject::SaveTask() {
    std::string why;
    // The generation the task was made with goes along, so the app can judge whether its store may
    // still be written for this object; on null, why holds the reason.
    TaskStore* store = app_->StoreForWrite(generation_, why);
    if (store == nullptr) {
        ReportStoreTrouble(app_->StorePathInUse(), "did not save the task", why);
        return E_FAIL;
    }
    // Only the fields changed on this object since it was read are written, so that what another
    // process (a sync) saved meanwhile to the others stays.
    TaskRecord saved = block_ ? block_->Record(index_) : *record_;
    // The store works on a copy, and what it changes there is taken over below. An object without
    // changes of its own has no asRead_ to compare with and passes null.
    StoreResult result = store->Save(saved, why, ownRecord_ ? &asRead_ : nullptr);
    if (result == StoreResult::NotDurable) ReportStoreTrouble(store->Path(), "saved the task", why);
    // NotDurable counts as saved: it is reported above, and the object is still brought up to
    // date. Any other failure returns before the object changes, so its edits remain for another
    // Save.
    if (result != StoreResult::Ok && result != StoreResult::NotDurable) {
        ReportStoreTrouble(store->Path(), "did not save the task", why);
        return StoreResultToHresult(result);
    }
    // Writable is called only when something differs, so saving an unchanged task leaves it on its
    // shared block.
    if (saved.oid != Current().oid) Writable().oid = saved.oid;
    // A recurring task completed comes back at its next occurrence, open, and a reminder moves with
    // a relative alarm: the object shows the task so.
    if (saved.complete != Current().complete || saved.reminder != Current().reminder) Writable() = saved;
    // The saved state becomes the new base. With the old one, a subject changed from A to B and
    // saved would still count as changed at the next Save, and could overwrite a C that another
    // process wrote in between.
    if (ownRecord_) asRead_ = Writable();
    return S_OK;
}

HRESULT TaskObject::DeleteTask() {
    std::string why;
    TaskStore* store = app_->StoreForWrite(generation_, why);
    if (store == nullptr) {
        ReportStoreTrouble(app_->StorePathInUse(), "did not delete the task", why);
        return E_FAIL;
    }
    // Asked after the store, so without a store to write to even a task never saved gets E_FAIL.
    if (Current().oid == 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // never saved
    StoreResult result = store->Delete(Current().oid, why);
    if (result == StoreResult::Failed) ReportStoreTrouble(store->Path(), "did not delete the task", why);
    // The task is deleted in this case too; the report only tells of the trouble. Results other
    // than Failed and NotDurable reach the caller as an HRESULT without a report.
    if (result == StoreResult::NotDurable) ReportStoreTrouble(store->Path(), "deleted the task", why);
    return StoreResultToHresult(result);
}

HRESULT TaskObject::ItemFace::QueryInterface(REFIID riid, void** ppv) { return task->QueryInterface(riid, ppv); }

ULONG TaskObject::ItemFace::AddRef() { return task->AddRef(); }

ULONG TaskObject::ItemFace::Release() {
    RecordCall("IItem::Release");
    // Unref, not Release, so that the call is recorded under IItem only. This face is a member of
    // the task and may be gone when Unref returns, so nothing of it is used afterwards.
    return task->Unref();
}

HRESULT TaskObject::ItemFace::get_Oid(CEOID* pOid) {
    RecordCall("IItem::get_Oid");
    if (pOid == nullptr) return E_POINTER;
    *pOid = task->Current().oid;
    return S_OK;
}

HRESULT TaskObject::ItemFace::Save() {
    RecordCall("IItem::Save");
    return task->SaveTask();
}

HRESULT TaskObject::ItemFace::Delete() {
    RecordCall("IItem::Delete");
    return task->DeleteTask();
}

HRESULT TaskObject::ItemFace::Edit(HWND hwndParent) {
    RecordCall("IItem::Edit");
    const TaskFormHandler& form = CurrentTaskFormHandler();
    if (!form) return E_NOTIMPL;
    // The form may release what it was given; the task lives until it returns.
    task->AddRef();
    HRESULT hr = form(task);
    // This may be the last reference, and deletes the task and this face with it; only the local
    // hr is used after it.
    task->Unref();
    return hr;
}

HRESULT TaskObject::ItemFace::get_Application(IPOutlookApp2** ppolApp) {
    RecordCall("IItem::get_Application");
    // Goes through the ITask method, so the recorder gets both names, IItem's first.
    return task->get_Application(ppolApp);
}

}  // namespace dev
