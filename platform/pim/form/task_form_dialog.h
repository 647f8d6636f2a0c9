// The store's own task form, in a library of its own: the store itself links no window system,
// and reaches the form only through the handler that task_form.h declares.
#pragma once
#include <pimstore.h>

namespace dev {

// A modal full-screen form over the active form, which it disables while it is open. Returns
// once the form is closed: S_OK when "ok" saved the task (or found nothing changed), S_FALSE
// when it was cancelled (nothing written), E_FAIL when the form could not be shown. The task is
// not released.
HRESULT ShowTaskForm(ITask* task);
// Makes ShowTaskForm the handler of IItem::Edit: what the device does when it starts its store.
void InstallTaskForm();

}  // namespace dev
