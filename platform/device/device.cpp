// Set-up of the emulated device. Each subsystem resets itself; this file only calls them in order.
#include "device/device.h"

namespace dev {

namespace {
DeviceOptions& Options() {
    static DeviceOptions options;
    return options;
}
}  // namespace

const DeviceOptions& CurrentDeviceOptions() { return Options(); }

}  // namespace dev
