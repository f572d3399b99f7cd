#pragma once
// What the tests of clips and of splits in the media storages build alike:
// segments, requests, and the float blocks clip audio is written and read through.
#include "audio_data.h"
#include "media_storages.h"

#include <platform/com.h>
#include <vusk/clip_info.h>

namespace sonvar_test {

// Frames [first, end) of the source into a new file named `name` on the storage at `store`.
inline tagKQHwSplitSegment SplitSegment(const wchar_t* name, LONGLONG first, LONGLONG end, DWORD store = 2)
{
    tagKQHwSplitSegment segment;
    segment.name = name;
    segment.targetStore = store;
    segment.first = first;
    segment.end = end;
    return segment;
}

// A split of the clip `source` of the first storage into the segments.
inline tagKQHwSplitRequest SplitRequest(const wchar_t* source, const tagKQHwSplitSegment* segments, DWORD count)
{
    tagKQHwSplitRequest request;
    request.sourceName = source;
    request.sourceStore = 1;
    request.segmentCount = count;
    request.segments = segments;
    return request;
}

// A 48 kHz float block of `channels` over [start, start + count).
inline platform::ComPtr<sonvar::CKQAudioData> FloatBlock(LONGLONG start, DWORD count, DWORD channels = 1)
{
    platform::ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, 48000);
    block->SetCount(count);
    block->SetStart(start);
    return block;
}

// The audio clip information media management stored with a clip, given back when it goes.
struct StoredClipInfo {
    StoredClipInfo() = default;
    StoredClipInfo(const StoredClipInfo&) = delete;
    StoredClipInfo& operator=(const StoredClipInfo&) = delete;
    ~StoredClipInfo()
    {
        if (infos)
            VUSKReleaseClipInfos(infos, count);
    }
    HRESULT Read(IKQHwClip* clip)
    {
        ULONG planes = 0;
        GUID lut{};
        return VUSKGetClipInfo(KQ_MT_AUDIO, clip, &planes, &quality, &infos, &count, &lut);
    }
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
};

} // namespace sonvar_test
