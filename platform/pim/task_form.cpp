/*
 * Holds the installed form handler in a function-local static made on first use, so setter and
 * getter share one slot.
 */
#include "kernel/device_state.h"
#include "pim/task_form.h"

namespace dev {

namespace {
TaskFormHandler& InstalledTaskForm() {
    static DeviceState<TaskFormHandler> handler;
    return *handler;
}
}  // namespace

void SetTaskFormHandler(TaskFormHandler handler) { InstalledTaskForm() = std::move(handler); }

const TaskFormHandler& CurrentTaskFormHandler() { return InstalledTaskForm(); }

}  // namespace dev
