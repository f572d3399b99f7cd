// How media management reaches the video and the audio HAL control: through
// the core's control lookups, which the tests replace with their doubles.
#pragma once

#include <vusk/records.h>

#include <corbel/media_stores.h>

namespace vusk {

using HalControlGetter = HRESULT (*)(REFIID iid, void** out);

struct HalControls {
    HalControlGetter video;
    HalControlGetter audio;
};

// The process's lookups; a test swaps them and puts them back.
HalControls& Hals();

// The video HAL's format answers the video quality caches compare with; the
// process's are the core's, which a test swaps and puts back.
struct VideoFormatAnswers {
    HRESULT (*hdtvHostRes)(LONG width, LONG height, IKQHwVideoControl* control);
    HRESULT (*workingRes)(LONG width, LONG height, IKQHwVideoControl* control);
    HRESULT (*codecInfo)(ULONG vcid, tagKQHwVideoCompressionFormat* record, double rate, IKQHwVideoControl* control,
                         LONG value);
    HRESULT (*readsInRealTime)(const GUID& format, ULONG vcid, BOOL* realTime);
};
VideoFormatAnswers& VideoFormats();

// The store set of the HAL of a media type (1 video, 2 audio); E_INVALIDARG
// for any other type.
HRESULT StoresOf(KQMediaType type, IKQHwMediaStores** out);

} // namespace vusk
