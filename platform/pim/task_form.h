// The store's task form, shown by IItem::Edit. The store reaches the form through this handler,
// so that tests can put another in its place.
#pragma once
#include <pimstore.h>

#include <functional>

namespace dev {

// Shows the task form for the task and returns once the user has closed it, the changes
// saved; its result is Edit's result.
using TaskFormHandler = std::function<HRESULT(ITask* task)>;

// An empty handler takes the form away: Edit then answers E_NOTIMPL.
void SetTaskFormHandler(TaskFormHandler handler);
const TaskFormHandler& CurrentTaskFormHandler();

// The store's own task form: a modal full-screen form over the active form, which it disables
// while it is open. Returns once the form is closed: S_OK when "ok" saved the task (or found
// nothing changed), S_FALSE when it was cancelled (nothing written), E_FAIL when the form could
// not be shown. The task is not released.
HRESULT ShowTaskForm(ITask* task);
// Makes ShowTaskForm the handler: what the store does when its server is registered.
void InstallTaskForm();

}  // namespace dev
