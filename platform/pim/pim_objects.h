// The task store server as the rest of the device sees it: its registration as the in-process
// server of CLSID_Application, and the count of its live COM objects.
//
// Every interface method records its call as "<Interface>::<Method>" (IPOutlookApp2::Logon,
// IFolder::get_Items, IPOutlookItemCollection::Sort, ITask::put_Subject, IItem::Delete, ...),
// Release included; AddRef and QueryInterface are not recorded.
#pragma once
#include <string>

namespace dev {

// Registers the store's class with the COM runtime (again after the registry was changed).
void RegisterTaskStoreServer();
// Sets the store's location (empty: the default one) and registers the class: what a fresh
// device does for its task store.
void StartTaskStore(const std::string& storePath);
// Whether the store makes a new task with its reminder on (the device's "Set reminders for new
// items"); off, as the store makes a task, unless set (StartDevice sets it from the device's
// options).
void SetNewTaskReminders(bool on);
bool NewTaskReminders();

// The store's COM objects alive now: the application, folders, collections and tasks. Zero
// once every reference the program obtained has been released.
int LiveStoreObjects();

}  // namespace dev
