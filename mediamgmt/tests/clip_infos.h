// Clip infos as the tests make and read them back.
#pragma once

#include <vusk/clip_info.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vusk_test {

// Two channels of one source as a recording lists them: the first 10 frames into
// the source, the second 20, both 100 frames long with the default label.
inline void TwoChannelInfos(tagVUSKClipInfo (&infos)[2], const GUID& source, wchar_t* first, wchar_t* second)
{
    infos[0] = {10, 100, source, first, 5, {1, 2, 3, {4}}, {}};
    std::memcpy(infos[0].umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
    infos[1] = infos[0];
    infos[1].channelname = second;
    infos[1].offset = 20;
}

// The quality of a picture of the given world size and quality flags.
inline tagVUSKQualityDescriptor PictureQuality(double worldWidth, double worldHeight, uint32_t flags)
{
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    quality.u.video.worldwidth = worldWidth;
    quality.u.video.worldheight = worldHeight;
    quality.u.video.flags = flags;
    return quality;
}

// The blob that records `infos` of the clip `clipName`.
inline std::vector<BYTE> BuildBlob(KQMediaType type, const wchar_t* clipName, const tagVUSKQualityDescriptor& quality,
                                   const tagVUSKDataSource& source, tagVUSKClipInfo* infos, ULONG count)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(VUSKBuildClipInfo(type, clipName, quality, source, infos, count, stream.get()), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    return bytes;
}

// What reading a blob gives back; the clip infos are let go with it.
struct ReadBack {
    HRESULT hr = E_FAIL;
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};

    ReadBack() = default;
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    ~ReadBack() { VUSKReleaseClipInfos(infos, count); }

    HRESULT Read(KQMediaType type, const tagKQHwStorageFormat& format, const BYTE* blob, ULONG size)
    {
        hr = VUSKGetClipInfo(type, &format, blob, size, &planes, &quality, &infos, &count, &lut);
        return hr;
    }
};

} // namespace vusk_test
