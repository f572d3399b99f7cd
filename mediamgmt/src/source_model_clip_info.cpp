// Media-management records made from what a source model says of a data
// source, and the clip infos written from them into HAL clips.
#include "hal_controls.h"

#include <vusk/client_table.h>
#include <vusk/clip_info.h>
#include <vusk/quality.h>
#include <vusk/source_models.h>

#include <ovt/data_source.h>
#include <ovt/media_source.h>
#include <ovt/quality_factor.h>
#include <ovt/tc_data_sources.h>

#include <corbel/hw_file_parser.h>
#include <corbel/video_compression.h>
#include <kestral/com_registration.h>
#include <kestral/time_value.h>

#include <platform/com.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Turns a data source of a source model into a channel, a record, a quality and a clip info, and
// passes them to the VUSKSetClipInfo overloads that write to storage. The quality has to be stored
// before the record is made, because the record's samples are counted at the rate looked up under
// its identifier. Overloads given one data source fill a SourceModelClipInfo through
// CheckSourceModelFile and MakeSourceModelClipInfo; the one given a file description lays the
// file's data sources end to end. Records own their strings and are freed with
// VUSKReleaseDataSource, while clip infos borrow their channel names.
constexpr double kSecondsPerDay = 86400.0;

// File plane bits of source-model file descriptions.
constexpr ULONG kFilePicture = 0x800;
constexpr ULONG kFileAlpha = 0x1;
constexpr ULONG kFileCarried = 0x100000;
constexpr ULONG kFileStill = 0x200000;
constexpr ULONG kFileDropFrame = 0x400000;

// The room the owner text of a data source has.
constexpr ULONG kOwnerLength = 260;

bool EndsWithMxf(const wchar_t* name)
{
    const size_t length = std::wcslen(name);
    // The last three characters are compared without case and without asking for a dot, so
    // L"A.MXF" matches. The length test keeps the pointer from starting before a shorter name.
    return length >= 3 && platform::CompareNoCase(std::wstring_view(name + length - 3), L"mxf") == 0;
}

// Whole samples at `rate`, rounded half away from zero.
int64_t Samples(double seconds, double rate)
{
    // The value is set in seconds first; changing the format to user units at `rate` then makes
    // the conversion below yield a sample count.
    CKQTime time(seconds);
    time.SetFormat(KQTF_USER_UNITS, rate);
    return static_cast<long long>(time);
}

KQMediaType MediaTypeOf(const OVT_TCCHANNELSPAN& span)
{
    // Channel type 1 is an image and 2 is sound. Any other type gives KQ_MT_NONE, which the
    // callers that make records refuse.
    return span.channel.type == 1 ? KQ_MT_IMAGE : span.channel.type == 2 ? KQ_MT_AUDIO : KQ_MT_NONE;
}

// The file a data source names and the channel it serves: E_POINTER when
// either is missing, E_INVALIDARG when the file is not on a HAL storage.
HRESULT HalFileOf(OVT_TCDATASOURCE* dataSource, const OVT_TCDATASOURCE_FILEINFO** file, const OVT_TCCHANNELSPAN** span)
{
    // A null data source is accepted and reported as E_POINTER, so callers may pass theirs on
    // unchecked.
    if (!dataSource || dataSource->fileInfoCount == 0 || !dataSource->fileInfos || dataSource->spanCount == 0 ||
        !dataSource->spans)
        return E_POINTER;
    // The first file and the first span stand for the whole data source. A hardware file without a
    // payload has no name and is refused as well.
    if (dataSource->fileInfos[0].storageType != OVT_DATASTG_HARDWAREFILE || !dataSource->fileInfos[0].payload)
        return E_INVALIDARG;
    *file = &dataSource->fileInfos[0];
    *span = &dataSource->spans[0];
    // Both results point into the data source and are valid only as long as it is.
    return S_OK;
}

// The clip info of a data source that fills its file alone.
void ClipInfoOf(IOvtTCMediaSource* source, const tagVUSKDataSource& record, wchar_t* channelName, tagVUSKClipInfo* info)
{
    *info = {};
    // The info begins at the start of the file and takes its range from the record, so the record
    // must be complete before this call.
    info->offset = 0;
    info->start = record.start;
    info->duration = record.duration;
    VUSKGetMediaSourceId(source, &info->sourceid);
    info->dsrcid = record.id;
    // The pointer is stored as it is, so the caller's text must outlive the info.
    info->channelname = channelName;
    // The default label is put in place before the source is asked for its own, so the field holds
    // a value either way.
    std::memcpy(info->umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
    source->GetSourceLabel(info->umidlabel);
}

} // namespace

HRESULT VUSKFromOVT(IOvtTCMediaSource* /*source*/, OVT_TCDATASOURCE* dataSource, REFGUID qid, REFGUID id,
                    uint64_t mediaStart, const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid,
                    tagVUSKDataSource* out)
{
    // The output is cleared without freeing what it held, so a caller that reuses a record must
    // release it first. After a failure it is left empty.
    if (!out)
        return E_POINTER;
    *out = {};
    const OVT_TCDATASOURCE_FILEINFO* file = nullptr;
    const OVT_TCCHANNELSPAN* span = nullptr;
    HRESULT hr = HalFileOf(dataSource, &file, &span);
    if (FAILED(hr))
        return hr;
    const KQMediaType type = MediaTypeOf(*span);
    if (type == KQ_MT_NONE)
        return E_INVALIDARG;
    // The samples are counted at the rate of the data source's quality.
    tagVUSKQualityDescriptor quality{};
    // The quality must already be stored under `qid`; a lookup that fails ends the conversion,
    // since there is no rate to count with.
    hr = VUSKGetQualityDescriptor(type, qid, &quality);
    if (FAILED(hr))
        return hr;
    const double rate = VUSKGetQualitySampleRate(quality);
    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // the second test refuses infinity.
    if (!(rate > 0) || !std::isfinite(rate))
        return E_INVALIDARG;

    tagVUSKDataSource record{};
    record.qid = qid;
    record.id = id;
    record.rgbLUTid = rgbLUTid;
    // The field has 32 bits. 0xFFFFFFFE is still kept, while 0xFFFFFFFF and everything above it
    // becomes 0.
    record.mediastart = mediaStart <= 0xFFFFFFFEull ? static_cast<uint32_t>(mediaStart) : 0;
    // A span of more than 86400 seconds is recorded as a single sample from 0, and an image is
    // marked static below. Exactly 86400 seconds is still counted, giving 2160000 samples at rate
    // 25.
    const bool longer = span->duration > kSecondsPerDay;
    // At rate 25, a span starting at 10 seconds and lasting 4 gives start 250 and duration 100.
    record.start = longer ? 0 : Samples(span->start, rate);
    record.duration = longer ? 1 : Samples(span->duration, rate);
    const ULONG flags = file->filePlaneBits;
    if (type == KQ_MT_IMAGE) {
        // The bits are tested one by one and may combine: 0x801 sets both the picture and the
        // alpha plane.
        if (flags & kFilePicture)
            record.planes |= VUSK_PLANES_PICTURE;
        if (flags & kFileAlpha)
            record.planes |= VUSK_PLANES_ALPHA;
        if (flags & kFileCarried)
            record.planes |= VUSK_PLANES_CARRIED;
        if ((flags & kFileStill) || longer)
            record.planes |= VUSK_PLANES_STATIC;
        // The video part of the quality is read for images only. Dominance 0 sets no bit, 1 sets
        // the first, and any other value sets the second.
        const ULONG dominance = quality.u.video.fielddominance;
        if (dominance == 1)
            record.planes |= VUSK_PLANES_DOMINANCE1;
        else if (dominance != 0)
            record.planes |= VUSK_PLANES_DOMINANCE2;
    }
    // Drop frame is taken over for sound as well as for images, which is why the test stands
    // outside the image block.
    if (flags & kFileDropFrame)
        record.planes |= VUSK_PLANES_DROPFRAME;
    record.planes |= VUSK_PLANES_LEGACY;

    // Without essence data the owner stays null and the record is still made.
    if (essence) {
        wchar_t owner[kOwnerLength] = {};
        hr = KQHWGetVUSKOwnerFromVideoEssence(essence->config, static_cast<LONG>(essence->value1),
                                              static_cast<LONG>(essence->value2), static_cast<LONG>(essence->value3),
                                              essence->dominance, essence->rgbLUTid, kOwnerLength, owner);
        if (FAILED(hr))
            return hr;
        // From here on the record holds a string of its own, so the failure path below has to free
        // it.
        record.owner = SysAllocString(owner);
        if (!record.owner)
            return E_OUTOFMEMORY;
    }
    // The name is copied, so the record does not depend on the data source's payload. The caller
    // takes over both strings when the record is assigned to the output.
    record.clipname = SysAllocString(static_cast<const wchar_t*>(file->payload));
    if (!record.clipname) {
        SysFreeString(record.owner);
        return E_OUTOFMEMORY;
    }
    *out = record;
    return S_OK;
}

HRESULT VUSKFromOVT(IOvtTCMediaSource* /*source*/, OVT_TCDATASOURCE* dataSource, IUnknown* quality,
                    tagVUSKQualityDescriptor* out)
{
    if (!out)
        return E_POINTER;
    // Stays 0 for a null data source, whose quality is then made as that of a moving picture.
    int still = 0;
    if (dataSource)
        OvtIsStillImage(dataSource, &still);
    return VUSKFromOVT(quality, still ? TRUE : FALSE, out);
}

HRESULT VUSKFromOVT(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, uint64_t mediaStart,
                    const tagVUSKVideoEssenceData* essence, REFGUID id, REFGUID rgbLUTid, tagVUSKChannel* channel,
                    tagVUSKDataSource* out, tagVUSKQualityDescriptor* quality)
{
    if (!source || !channel || !out || !quality)
        return E_POINTER;
    *out = {};
    const OVT_TCDATASOURCE_FILEINFO* file = nullptr;
    const OVT_TCCHANNELSPAN* span = nullptr;
    HRESULT hr = HalFileOf(dataSource, &file, &span);
    if (FAILED(hr))
        return hr;
    // The channel comes from the same span that later supplies the quality factor and the range,
    // so the results describe one and the same span.
    hr = VUSKFromOVT(source, &span->channel, channel);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IOvtQualityFactor> factor;
    hr = source->GetQualityFactor(span->qualityFactorId, factor.put());
    if (FAILED(hr))
        return hr;
    if (!factor)
        return E_UNEXPECTED;
    hr = VUSKFromOVT(source, dataSource, factor.get(), quality);
    if (FAILED(hr))
        return hr;
    GUID qid{};
    // Must come before the record is made: the overload called below looks the quality up again
    // under this identifier to find the sample rate.
    hr = VUSKStoreQualityDescriptor(quality, &qid);
    if (FAILED(hr))
        return hr;
    return VUSKFromOVT(source, dataSource, qid, id, mediaStart, essence, rgbLUTid, out);
}

HRESULT OvtToVUSK(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, GUID id, uint64_t mediaStart,
                  const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid, tagVUSKChannel* channel,
                  tagVUSKDataSource* out, tagVUSKQualityDescriptor* quality, tagVUSKClipInfo* info, ULONG* storageIndex,
                  const wchar_t** clipName)
{
    // The channel, record and quality outputs are not checked here; the overload called further
    // down refuses null ones.
    if (!source || !info || !storageIndex || !clipName)
        return E_POINTER;
    *info = {};
    const OVT_TCDATASOURCE_FILEINFO* file = nullptr;
    const OVT_TCCHANNELSPAN* span = nullptr;
    HRESULT hr = HalFileOf(dataSource, &file, &span);
    if (FAILED(hr))
        return hr;
    *storageIndex = file->dataStorageInfo;
    *clipName = static_cast<const wchar_t*>(file->payload);
    {
        platform::ComPtr<IKQHwMediaStores> stores;
        // The stores are asked for and let go at once. If they cannot be had for this media type,
        // the call ends before an identifier or a record is made.
        hr = vusk::StoresOf(MediaTypeOf(*span), stores.put());
        if (FAILED(hr))
            return hr;
    }
    // A null identifier asks for a new one. The parameter is passed by value, so the caller learns
    // the new identifier from the record or the clip info.
    if (id == GUID_NULL) {
        hr = KSGenerateOMFGuid(&id);
        if (FAILED(hr))
            return hr;
    }
    hr = VUSKFromOVT(source, dataSource, mediaStart, essence, id, rgbLUTid, channel, out, quality);
    if (FAILED(hr))
        return hr;
    // The info borrows the channel name of the data source's span, and the clip name above borrows
    // the file's payload. Both results must not be used once the data source is released.
    ClipInfoOf(source, *out, dataSource->spans[0].channel.name, info);
    return S_OK;
}

HRESULT VUSKToOVT(const tagVUSKChannel*, const tagVUSKDataSource*, const tagVUSKQualityDescriptor*, IOvtTCMediaSource*,
                  OVT_TCDATASOURCE*, IUnknown*)
{
    return S_OK;
}

namespace {

// The one clip info of a source-model data source and what it is recorded with.
struct SourceModelClipInfo {
    KQMediaType type = KQ_MT_NONE;
    ULONG storageIndex = 0;
    const wchar_t* name = nullptr;
    tagVUSKChannel channel{};
    tagVUSKDataSource record{};
    tagVUSKQualityDescriptor quality{};
    wchar_t channelName[64] = {};
    tagVUSKClipInfo info{};
    SourceModelClipInfo() = default;
    SourceModelClipInfo(const SourceModelClipInfo&) = delete;
    SourceModelClipInfo& operator=(const SourceModelClipInfo&) = delete;
    ~SourceModelClipInfo() { VUSKReleaseDataSource(record); }
};

// The data source must name a HAL file and serve a channel (else
// E_INVALIDARG); S_FALSE for an MXF file, which carries its own.
HRESULT CheckSourceModelFile(OVT_TCDATASOURCE* dataSource, SourceModelClipInfo& out)
{
    const OVT_TCDATASOURCE_FILEINFO* file = nullptr;
    const OVT_TCCHANNELSPAN* span = nullptr;
    // A missing file or span, which HalFileOf reports as E_POINTER, becomes E_INVALIDARG here.
    if (FAILED(HalFileOf(dataSource, &file, &span)))
        return E_INVALIDARG;
    out.name = static_cast<const wchar_t*>(file->payload);
    out.storageIndex = file->dataStorageInfo;
    // The type is not set yet at this point. Callers compare the result with S_OK rather than use
    // FAILED, so S_FALSE ends their work and is handed on to their own caller.
    if (EndsWithMxf(out.name))
        return S_FALSE;
    out.type = MediaTypeOf(*span);
    return out.type == KQ_MT_NONE ? E_INVALIDARG : S_OK;
}

// A new data source and its clip info, covering the whole file.
HRESULT MakeSourceModelClipInfo(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, uint64_t mediaStart,
                                const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid, SourceModelClipInfo& out)
{
    GUID id{};
    // Each call makes a new identifier, so describing the same data source twice gives two
    // different ones.
    HRESULT hr = CoCreateGuid(&id);
    if (FAILED(hr))
        return hr;
    hr = VUSKFromOVT(source, dataSource, mediaStart, essence, id, rgbLUTid, &out.channel, &out.record, &out.quality);
    if (FAILED(hr))
        return hr;
    // The name is read within the bounds of its field and copied into `out`, so the info built
    // below does not depend on the data source's own text.
    platform::CopyTextToField(
        platform::TextOfField(dataSource->spans[0].channel.name, std::size(dataSource->spans[0].channel.name)),
        out.channelName, platform::FieldFit::Cut);
    ClipInfoOf(source, out.record, out.channelName, &out.info);
    return S_OK;
}

} // namespace

HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, IKQHwClip* clip, uint64_t mediaStart,
                        const tagVUSKVideoEssenceData* essence, REFGUID rgbLUTid, BOOL local, BOOL hal)
{
    if (!source || !dataSource || !clip)
        return E_POINTER;
    SourceModelClipInfo made;
    HRESULT hr = CheckSourceModelFile(dataSource, made);
    if (hr != S_OK)
        return hr;
    // The strings made here belong to `made` and are freed when it leaves scope, after the
    // recording below has returned.
    hr = MakeSourceModelClipInfo(source, dataSource, mediaStart, essence, rgbLUTid, made);
    if (FAILED(hr))
        return hr;
    return VUSKSetClipInfo(made.type, made.storageIndex, made.name, clip, &made.quality, &made.record, &made.info, 1,
                           local, hal);
}

HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, OVT_TCDATASOURCE* dataSource, IKQHwFileParser* parser,
                        uint64_t mediaStart, const tagVUSKVideoEssenceData* essence, BOOL local, BOOL hal)
{
    if (!source || !dataSource || !parser)
        return E_POINTER;
    SourceModelClipInfo made;
    HRESULT hr = CheckSourceModelFile(dataSource, made);
    if (hr != S_OK)
        return hr;
    GUID colour{};
    // The parser itself supplies the LUT in this overload. It is asked after the MXF check, so an
    // MXF file returns S_FALSE without this query.
    hr = parser->GetLUTId(&colour);
    if (FAILED(hr))
        return hr;
    hr = MakeSourceModelClipInfo(source, dataSource, mediaStart, essence, colour, made);
    if (FAILED(hr))
        return hr;
    return VUSKSetClipInfo(made.type, made.storageIndex, made.name, parser, &made.quality, &made.record, &made.info, 1,
                           local, hal);
}

HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, uint64_t mediaStart, const tagVUSKVideoEssenceData* essence,
                        OVT_TCDATASOURCE* dataSource)
{
    if (!source || !dataSource)
        return E_POINTER;
    SourceModelClipInfo made;
    HRESULT hr = CheckSourceModelFile(dataSource, made);
    if (hr != S_OK)
        return hr;

    // A clip that already carries clip infos was indexed from itself.
    {
        ULONG planes = 0;
        tagVUSKQualityDescriptor quality{};
        tagVUSKClipInfo* infos = nullptr;
        ULONG count = 0;
        GUID lut{};
        // S_OK together with at least one info is needed to stop here, and nothing is written in
        // that case. An error or an empty list leads on to recording a new clip info.
        if (VUSKGetClipInfo(made.type, made.storageIndex, made.name, &planes, &quality, &infos, &count, &lut,
                            GUID_NULL) == S_OK &&
            count > 0) {
            VUSKReleaseClipInfos(infos, count);
            return S_OK;
        }
        // The list is released on this path too, since a call may have handed one out without
        // meeting the test above.
        VUSKReleaseClipInfos(infos, count);
    }

    hr = MakeSourceModelClipInfo(source, dataSource, mediaStart, essence, GUID_NULL, made);
    if (FAILED(hr))
        return hr;
    return VUSKSetClipInfo(made.type, made.storageIndex, made.name, &made.quality, &made.record, &made.info, 1);
}

HRESULT VUSKSetClipInfo(IOvtTCMediaSource* source, uint64_t mediaStart, const tagVUSKVideoEssenceData* essence,
                        REFGUID rgbLUTid, const OVT_TCDATASOURCE_FILEINFO* file)
{
    if (!source || !file)
        return E_POINTER;
    const auto* name = static_cast<const wchar_t*>(file->payload);
    // A file without a name or without data sources is refused, so the loop below runs at least
    // once and the first pass can set the type and the quality.
    if (!name || file->userIdCount == 0 || !file->userIds)
        return E_INVALIDARG;
    struct Piece {
        wchar_t channelName[64] = {};
        tagVUSKClipInfo info{};
    };
    // Sized once and not grown afterwards, because each info points at the `channelName` of its
    // own piece and a reallocation would leave those pointers dangling.
    std::vector<Piece> pieces(file->userIdCount);
    KQMediaType type = KQ_MT_NONE;
    tagVUSKQualityDescriptor quality{};
    GUID qid{};
    tagVUSKDataSource last{};
    int64_t offset = 0;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < file->userIdCount && SUCCEEDED(hr); ++i) {
        OVT_TCDATASOURCE dataSource{};
        hr = source->GetDataSource(file->userIds[i], &dataSource);
        if (FAILED(hr))
            break;
        const OVT_TCDATASOURCE_FILEINFO* its = nullptr;
        const OVT_TCCHANNELSPAN* span = nullptr;
        if (FAILED(HalFileOf(&dataSource, &its, &span)) || MediaTypeOf(*span) == KQ_MT_NONE) {
            hr = E_UNEXPECTED;
        } else if (i == 0) {
            // The first data source settles the type and the quality for the whole file; later
            // ones are counted under the same stored quality.
            type = MediaTypeOf(*span);
            platform::ComPtr<IOvtQualityFactor> factor;
            hr = source->GetQualityFactor(span->qualityFactorId, factor.put());
            if (SUCCEEDED(hr))
                hr = factor ? VUSKFromOVT(source, &dataSource, factor.get(), &quality) : E_UNEXPECTED;
            if (SUCCEEDED(hr))
                hr = VUSKStoreQualityDescriptor(&quality, &qid);
        }
        if (SUCCEEDED(hr)) {
            // VUSKFromOVT clears its output without freeing it, so the strings of the previous
            // piece must be released before the record is reused.
            VUSKReleaseDataSource(last);
            hr = VUSKFromOVT(source, &dataSource, qid, GUID_NULL, mediaStart, essence, rgbLUTid, &last);
        }
        if (SUCCEEDED(hr)) {
            Piece& piece = pieces[i];
            // The name must be copied now, as the data source it comes from is released at the end
            // of this pass.
            platform::CopyTextToField(platform::TextOfField(span->channel.name, std::size(span->channel.name)),
                                      piece.channelName, platform::FieldFit::Cut);
            tagVUSKClipInfo& info = piece.info;
            // Pieces follow each other without gaps: durations of 100, 50 and 25 give offsets 0,
            // 100 and 150.
            info.offset = offset;
            info.start = last.start;
            info.duration = last.duration;
            info.sourceid = GUID_NULL;
            // A channel named by a GUID text names its data source.
            if (!platform::GuidFromString(std::wstring_view(piece.channelName), info.dsrcid))
                info.dsrcid = GUID_NULL;
            info.channelname = piece.channelName;
            std::memcpy(info.umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
            source->GetSourceLabel(info.umidlabel);
            offset += last.duration;
        }
        // Reached on failure as well, since errors after GetDataSource set `hr` instead of leaving
        // the loop; `file`, `span` and names taken from this data source end here.
        OvtReleaseDataSource(&dataSource);
    }
    if (SUCCEEDED(hr)) {
        std::vector<tagVUSKClipInfo> infos;
        // The infos are copied together because the recording takes a plain array. Their name
        // pointers still lead into `pieces`, which outlives the call.
        for (const Piece& piece : pieces)
            infos.push_back(piece.info);
        // The record of the last data source stands for the file. Its planes, owner and LUT are
        // shared, while each range comes from the infos.
        hr = VUSKSetClipInfo(type, file->dataStorageInfo, name, &quality, &last, infos.data(),
                             static_cast<ULONG>(infos.size()));
    }
    VUSKReleaseDataSource(last);
    return hr;
}
