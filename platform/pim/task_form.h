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


}  // namespace dev
