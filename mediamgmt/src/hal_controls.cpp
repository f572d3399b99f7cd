/*
 * Keeps two process-wide tables of HAL entry points, filled with the core's functions on first use
 * and handed out by reference so that callers can swap entries. Fetching a store set picks the
 * video or audio lookup from the first table by media type.
 */
#include "hal_controls.h"

#include <corbel/hal.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>

namespace vusk {

HalControls& Hals()
{
    static HalControls controls{KQHWGetHwVideoControl, KQHWGetHwAudioControl};
    return controls;
}

VideoFormatAnswers& VideoFormats()
{
    static VideoFormatAnswers answers{KQHWIsHdtvHostResSupported, KQHWIsWorkingResSupported, KQHWGetInfoFromVcID,
                                      KQHWCanReadInRealTime};
    return answers;
}

HRESULT StoresOf(KQMediaType type, IKQHwMediaStores** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HalControlGetter get = type == KQ_MT_IMAGE ? Hals().video : type == KQ_MT_AUDIO ? Hals().audio : nullptr;
    if (!get)
        return E_INVALIDARG;
    const HRESULT hr = get(IID_IKQHwMediaStores, reinterpret_cast<void**>(out));
    // A lookup that succeeds but leaves the pointer null becomes a failure, so success here means
    // a usable pointer.
    if (SUCCEEDED(hr) && !*out)
        return E_NOINTERFACE;
    return hr;
}

} // namespace vusk
