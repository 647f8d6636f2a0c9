// Named faults: each makes one platform service fail, so that the program's error paths can be
// tried from the command line (--fault NAME) and from tests.
#pragma once
#include <string>
#include <vector>

namespace dev {

// Every fault name the device knows, with the call it makes fail.
struct FaultInfo {
    const char* name;
    const char* effect;
};
const std::vector<FaultInfo>& KnownFaults();
bool IsKnownFault(const std::string& name);

void SetFault(const std::string& name, bool active = true);
void ClearFaults();
bool FaultActive(const char* name);

// Sets a fault for the life of a scope (tests).
class ScopedFault {
public:
    explicit ScopedFault(std::string name) : name_(std::move(name)) { SetFault(name_, true); }
    ~ScopedFault() { SetFault(name_, false); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    std::string name_;
};

}  // namespace dev
