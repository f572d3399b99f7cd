// Clip infos written into HAL clips from what a source model says of them.
#include <vusk/client_table.h>
#include <vusk/clip_info.h>
#include <vusk/quality.h>
#include <vusk/source_models.h>

#include <ovt/data_source.h>
#include <ovt/media_source.h>
#include <ovt/quality_factor.h>
#include <ovt/tc_data_sources.h>

#include <platform/com.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cmath>
#include <cwchar>

namespace {

constexpr double kSecondsPerDay = 86400.0;

// File plane bits of source-model file descriptions.
constexpr ULONG kFilePicture = 0x800;
constexpr ULONG kFileAlpha = 0x1;
constexpr ULONG kFileCarried = 0x100000;
constexpr ULONG kFileStill = 0x200000;
constexpr ULONG kFileDropFrame = 0x400000;

bool EndsWithMxf(const wchar_t* name)
{
    const size_t length = std::wcslen(name);
    return length >= 3 && platform::CompareNoCase(std::wstring_view(name + length - 3), L"mxf") == 0;
}

int64_t Samples(double seconds, double rate)
{
    return static_cast<int64_t>(std::llround(seconds * rate));
}

} // namespace

HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, uint64_t mediaStart, const void* /*essence*/,
                        OVT_TCDATASOURCE* dataSource)
{
    if (!source || !dataSource)
        return E_POINTER;
    if (dataSource->fileInfoCount == 0 || !dataSource->fileInfos || dataSource->spanCount == 0 || !dataSource->spans)
        return E_INVALIDARG;
    const OVT_TCDATASOURCE_FILEINFO& file = dataSource->fileInfos[0];
    const OVT_TCCHANNELSPAN& span = dataSource->spans[0];
    const auto* name = static_cast<const wchar_t*>(file.payload);
    if (file.storageType != OVT_DATASTG_HARDWAREFILE || !name)
        return E_INVALIDARG;
    if (EndsWithMxf(name))
        return S_FALSE;
    const KQMediaType type = span.channel.type == 1 ? KQ_MT_IMAGE : span.channel.type == 2 ? KQ_MT_AUDIO : KQ_MT_NONE;
    if (type == KQ_MT_NONE)
        return E_INVALIDARG;

    // A clip that already carries clip infos was indexed from itself.
    {
        ULONG planes = 0;
        tagVUSKQualityDescriptor quality{};
        tagVUSKClipInfo* infos = nullptr;
        ULONG count = 0;
        GUID lut{};
        if (VUSKGetClipInfo(type, file.dataStorageInfo, name, &planes, &quality, &infos, &count, &lut, GUID_NULL) ==
                S_OK &&
            count > 0) {
            VUSKReleaseClipInfos(infos, count);
            return S_OK;
        }
        VUSKReleaseClipInfos(infos, count);
    }

    // The quality: the media source's quality object of the span, stored for its identifier.
    platform::ComPtr<IOvtQualityFactor> factor;
    HRESULT hr = source->GetQualityFactor(span.qualityFactorId, factor.put());
    if (FAILED(hr))
        return hr;
    int still = 0;
    OvtIsStillImage(dataSource, &still);
    tagVUSKQualityDescriptor quality{};
    hr = VUSKFromOVT(factor.get(), still ? TRUE : FALSE, &quality);
    GUID qid{};
    if (SUCCEEDED(hr))
        hr = VUSKStoreQualityDescriptor(&quality, &qid);
    if (FAILED(hr))
        return hr;
    const double rate = VUSKGetQualitySampleRate(quality);

    tagVUSKDataSource record{};
    record.qid = qid;
    hr = CoCreateGuid(&record.id);
    if (FAILED(hr))
        return hr;
    record.mediastart = mediaStart <= 0xFFFFFFFEull ? static_cast<uint32_t>(mediaStart) : 0;
    const bool longer = span.duration > kSecondsPerDay;
    record.start = longer ? 0 : Samples(span.start, rate);
    record.duration = longer ? 1 : Samples(span.duration, rate);
    const ULONG flags = file.filePlaneBits;
    if (type == KQ_MT_IMAGE) {
        if (flags & kFilePicture)
            record.planes |= VUSK_PLANES_PICTURE;
        if (flags & kFileAlpha)
            record.planes |= VUSK_PLANES_ALPHA;
        if (flags & kFileCarried)
            record.planes |= VUSK_PLANES_CARRIED;
        if ((flags & kFileStill) || longer)
            record.planes |= VUSK_PLANES_STATIC;
        const ULONG dominance = quality.u.video.fielddominance;
        if (dominance == 1)
            record.planes |= VUSK_PLANES_DOMINANCE1;
        else if (dominance != 0)
            record.planes |= VUSK_PLANES_DOMINANCE2;
    }
    if (flags & kFileDropFrame)
        record.planes |= VUSK_PLANES_DROPFRAME;
    record.planes |= VUSK_PLANES_LEGACY;
    record.clipname = SysAllocString(name);
    if (!record.clipname)
        return E_OUTOFMEMORY;

    tagVUSKClipInfo info{};
    info.offset = 0;
    info.start = record.start;
    info.duration = record.duration;
    VUSKGetMediaSourceId(source, &info.sourceid);
    info.dsrcid = record.id;
    wchar_t channel[64] = {};
    std::wcsncpy(channel, span.channel.name, 63);
    info.channelname = channel;
    std::memcpy(info.umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
    source->GetSourceLabel(info.umidlabel);

    hr = VUSKSetClipInfo(type, file.dataStorageInfo, name, &quality, &record, &info, 1);
    SysFreeString(record.clipname);
    return hr;
}
