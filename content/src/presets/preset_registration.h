// The registry entries of the preset class: its class key and the ".Preset"
// file association.
#pragma once

#include <platform/com.h>

namespace dovrik {

// The class under its display name (string 226), then ".Preset" = "KQ.Preset",
// "KQ.Preset" = the display name and its "CLSID" = the braced identifier.
HRESULT RegisterPresetClass(HINSTANCE module);
// Removes the class key only; the association stays for other installations.
HRESULT UnregisterPresetClass();

} // namespace dovrik
