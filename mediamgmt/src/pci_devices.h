// Where the adapters of the machine are looked for. The kernel lists PCI
// devices as folders named "domain:bus:slot.function" holding "vendor" and
// "device" files and, when a driver is bound, a "driver" link.
#pragma once

#include <filesystem>

namespace vusk {

// Points the search at another device folder and forgets what was found, the
// present-adapter table and the "CIFS_Realtime" switch, so they are built anew.
void ResetStorageAdapters(const std::filesystem::path& pciDevices = "/sys/bus/pci/devices");

} // namespace vusk
