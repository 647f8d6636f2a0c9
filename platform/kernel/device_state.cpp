// The list of the device's states, for ResetDeviceStates.
#include "kernel/device_state.h"

#include <algorithm>
#include <vector>

namespace dev {

namespace {
// Never destroyed: states at namespace scope and in functions end at exit in an order no file
// decides, and each one leaves the list as it ends.
std::vector<DeviceStateSlot*>& Slots() {
    static auto* slots = new std::vector<DeviceStateSlot*>;
    return *slots;
}
}  // namespace

DeviceStateSlot::DeviceStateSlot() { Slots().push_back(this); }

DeviceStateSlot::~DeviceStateSlot() {
    std::vector<DeviceStateSlot*>& slots = Slots();
    slots.erase(std::remove(slots.begin(), slots.end(), this), slots.end());
}

void ResetDeviceStates() {
    // A state made while another is reset is new already: the ones there at the start are reset.
    const std::vector<DeviceStateSlot*> all = Slots();
    for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->Reset();
}

}  // namespace dev
