// The media-store sets of the hardware video and audio controls, through
// which files on hardware storages (identifiers 1 to 0x7FFFFFFF) are reached.
#pragma once

#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/media_stores.h>
#include <corbel/storage_descriptors.h>

namespace ovt::detail {

// The store set of the video control for channel type 1, of the audio
// control for 2; E_UNEXPECTED for any other type, else the control's answer.
inline HRESULT HardwareStores(ULONG channelType, IKQHwMediaStores** stores)
{
    *stores = nullptr;
    if (channelType == 1)
        return KQHWGetHwVideoControl(IID_IKQHwStorage, reinterpret_cast<void**>(stores));
    if (channelType == 2)
        return KQHWGetHwAudioControl(IID_IKQHwStorage, reinterpret_cast<void**>(stores));
    return E_UNEXPECTED;
}

} // namespace ovt::detail
