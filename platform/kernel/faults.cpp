/*
 * Keeps the set of fault names now switched on, next to a fixed table of the names that exist and
 * what each breaks. SetFault and ClearFaults change the set, and FaultActive answers from it by
 * name. The two are not tied together: SetFault takes any name, so a caller with a name from
 * outside asks IsKnownFault first.
 */
#include "faults.h"
#include "kernel/device_state.h"

#include <algorithm>
#include <set>

namespace dev {

namespace {
std::set<std::string>& ActiveFaults() {
    static DeviceState<std::set<std::string>> faults;
    return *faults;
}
}  // namespace

const std::vector<FaultInfo>& KnownFaults() {
    static const std::vector<FaultInfo> faults = {
        {"menubar", "SHCreateMenuBar returns FALSE"},
        {"create-dialog", "CreateDialogIndirectParamW returns NULL"},
        {"com-init", "CoInitializeEx returns E_FAIL"},
        {"create-app", "CoCreateInstance of the task store returns REGDB_E_CLASSNOTREG"},
        {"logon", "IPOutlookApp2::Logon returns E_FAIL"},
        {"tasks-folder", "IPOutlookApp2::GetDefaultFolder returns E_FAIL"},
        {"get-items", "IFolder::get_Items returns E_FAIL"},
        {"create-item", "IPOutlookApp2::CreateItem returns E_FAIL"},
        {"get-item", "GetItemFromOid and GetItemFromOidEx return E_FAIL"},
        {"save", "ITask::Save returns E_FAIL"},
        {"create-font", "CreateFontIndirectW returns NULL"},
        {"sipinfo", "SHSipInfo returns FALSE and leaves the record as it was"},
    };
    return faults;
}

bool IsKnownFault(const std::string& name) {
    const auto& all = KnownFaults();
    return std::any_of(all.begin(), all.end(), [&](const FaultInfo& f) { return name == f.name; });
}

// A set keeps no count: after two activations one deactivation clears the fault, so an inner
// ScopedFault of the same name ends the outer one's too.
void SetFault(const std::string& name, bool active) {
    if (active)
        ActiveFaults().insert(name);
    else
        ActiveFaults().erase(name);
}

void ClearFaults() { ActiveFaults().clear(); }

bool FaultActive(const char* name) { return ActiveFaults().count(name) != 0; }

}  // namespace dev
