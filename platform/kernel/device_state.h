// The device's state: what each subsystem keeps from one call to the next (its windows, menus,
// objects, boxes, clipboard, caret, clock, faults, …) lives in a DeviceState of its own, and
// ResetDeviceStates puts every one of them back to its first value at once, those made last
// first. StartDevice calls it, so every start (the program's, each test's) begins from the same
// state, and a subsystem that keeps its state in a DeviceState cannot be left out.
//
// What belongs to the process rather than the device is not kept here: the counters that hand
// out handles (a handle is never given twice, across starts too), caches of what never changes
// (font faces), the loaded libraries, the lines held for the end of the run, and what the store
// tool sets without a device (the store's path and busy timeout).
#pragma once

#include <optional>

namespace dev {

class DeviceStateSlot {
public:
    DeviceStateSlot();
    virtual ~DeviceStateSlot();
    DeviceStateSlot(const DeviceStateSlot&) = delete;
    DeviceStateSlot& operator=(const DeviceStateSlot&) = delete;
    virtual void Reset() = 0;
};

template <class T>
class DeviceState final : public DeviceStateSlot {
public:
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    void Reset() override { value_.emplace(); }

private:
    std::optional<T> value_{std::in_place};
};

// Every DeviceState back to its first value, the last made first.
void ResetDeviceStates();

}  // namespace dev
