// The blob's content as its two writers (the clip infos of a recording and
// the metadata of a mob chain) hand it over.
#pragma once

#include <corbel/stream_helper.h>

#include <platform/guid.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vusk {

struct ClipInfoEntry {
    int64_t offset = 0;
    int64_t duration = 0;
    GUID sourceid{};
    std::wstring channelName;
    int64_t start = 0;
    GUID dsrcid{};
    BYTE umidlabel[16] = {};
};

struct ClipInfoBlob {
    uint32_t flags = 0;
    std::vector<ClipInfoEntry> entries;
    bool video = false;
    double worldHeight = 0;
    double worldWidth = 0;
    uint32_t qualityFlags = 15;
    GUID rgbLUTid{};
    // The metadata writer counts the channel name's terminator, the clip-info writer does not.
    bool countTerminator = false;
};

// Writes the 'VUSK' chunk at version '0006'.
HRESULT WriteClipInfoBlob(CKQStreamHelper& helper, const ClipInfoBlob& blob);

} // namespace vusk
