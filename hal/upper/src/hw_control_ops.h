// What several of the HW control's operation files share: the flag of a format
// with no hardware behind it, and how the hardware's effects are published.
#pragma once

#include <corbel/cpm_helper.h>

#include <platform/com.h>

namespace fennix {

namespace {

// The format flag of a format with no hardware behind it.
constexpr DWORD kHwNoHardwareFormat = 0x1000;

// Tells the system which real-time effects the hardware plays now.
inline void PublishEffectSupport(DWORD effects)
{
    CKQCPMHelper properties;
    properties.SetRuntimeValue(L"Real-Time Effect Support", static_cast<long>(effects));
}

} // namespace

} // namespace fennix
