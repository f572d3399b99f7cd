// Feeds arbitrary bytes to the clip-info blob reader as video and as audio.
#include <vusk/clip_info.h>

#include <cstddef>
#include <cstdint>

// Reads the same bytes twice against one shared format record, releasing the clip infos after each
// successful read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tagKQHwStorageFormat format{};
    format.video.format.dwWidth = 720;
    format.video.format.dwHeight = 576;
    // Both terms follow the input's length and can be zero: 20 bytes give 3:0.
    format.video.format.dwAspectNumerator = static_cast<DWORD>(size % 17);
    format.video.format.dwAspectDenominator = static_cast<DWORD>(size % 5);
    // Gives the reader a valid address even when the input is empty.
    static const std::uint8_t empty = 0;
    for (KQMediaType type : {KQ_MT_IMAGE, KQ_MT_AUDIO}) {
        ULONG planes = 0;
        tagVUSKQualityDescriptor quality{};
        tagVUSKClipInfo* infos = nullptr;
        ULONG count = 0;
        GUID lut{};
        // Any result but S_OK, S_FALSE included, skips the release.
        if (VUSKGetClipInfo(type, &format, size ? data : &empty, static_cast<ULONG>(size), &planes, &quality, &infos,
                            &count, &lut) == S_OK)
            VUSKReleaseClipInfos(infos, count);
    }
    return 0;
}
