/*
 * Turns clip infos and a quality description into a versioned chunk and back again. Writing
 * gathers the caller's structures into one blob object and puts its fields in a fixed order;
 * reading takes them in that same order, skips what older versions lack and fills gaps from the
 * clip's storage format. The reading overloads form a chain: one opens a clip by name, the next
 * fetches its format and metadata, the last parses the bytes. The chunk holds no mark of its media
 * kind, so it must be read with the type it was written for.
 */
#include <vusk/capture_formats.h>
#include <vusk/clip_info.h>

#include "clip_info_blob.h"
#include "hal_controls.h"

#include <corbel/parser_interfaces.h>

#include <corbel/pixel_formats.h>

#include <cstring>
#include <cwchar>

namespace vusk {

HRESULT WriteClipInfoBlob(CKQStreamHelper& helper, const ClipInfoBlob& blob)
{
    HRESULT hr = helper.ChunkWriteOpen(VUSK_CLIPINFO_CHUNK, VUSK_CLIPINFO_VERSION);
    if (FAILED(hr))
        return hr;
    // The results of the single puts are not looked at here; the helper's status is asked once at
    // the end instead.
    helper.PutUInt32(blob.flags);
    helper.PutUInt32(static_cast<ULONG>(blob.entries.size()));
    for (const ClipInfoEntry& e : blob.entries) {
        helper.PutInt64(e.offset);
        helper.PutInt64(e.duration);
        helper.PutGUID(e.sourceid);
        // With the terminator counted, a two-letter name is written with length 3, otherwise with
        // length 2; an empty name gives 1 or 0.
        const auto length = static_cast<LONG>(e.channelName.size() + (blob.countTerminator ? 1 : 0));
        helper.PutUnicodeString(e.channelName.c_str(), length);
        helper.PutInt64(e.start);
        helper.PutGUID(e.dsrcid);
        helper.PutUByteArray(e.umidlabel, 16);
    }
    // Without this part the LUT id follows the last entry directly.
    if (blob.video) {
        helper.PutDouble(blob.worldHeight);
        helper.PutDouble(blob.worldWidth);
        helper.PutUInt32(blob.qualityFlags);
    }
    helper.PutGUID(blob.rgbLUTid);
    hr = helper.ChunkWriteClose();
    // A failed put outranks the result of closing, so a chunk that closed well but lost a field
    // still counts as failed.
    return FAILED(helper.GetStatus()) ? helper.GetStatus() : hr;
}

} // namespace vusk

HRESULT VUSKBuildClipInfo(KQMediaType type, const wchar_t* clipName, const tagVUSKQualityDescriptor& quality,
                          const tagVUSKDataSource& source, const tagVUSKClipInfo* infos, ULONG count, IStream* stream)
{
    if (!clipName || !infos || !stream)
        return E_POINTER;
    // The reader refuses a chunk with no entries, so none is written.
    if (count == 0)
        return E_INVALIDARG;
    vusk::ClipInfoBlob blob;
    // Audio has no quality part in the chunk, so its video format shares the flags word with the
    // few plane bits that audio keeps. The reader takes the two apart again with masks.
    if (type == KQ_MT_AUDIO)
        blob.flags = (source.planes & VUSK_PLANES_AUDIO_KEPT) | quality.u.audio.videoformat;
    else
        blob.flags = source.planes;
    blob.entries.resize(count);
    for (ULONG i = 0; i < count; ++i) {
        vusk::ClipInfoEntry& e = blob.entries[i];
        e.offset = infos[i].offset;
        e.duration = infos[i].duration;
        e.sourceid = infos[i].sourceid;
        // A std::wstring cannot be built from a null pointer, so a missing name is stored as an
        // empty one.
        e.channelName = infos[i].channelname ? infos[i].channelname : L"";
        e.start = infos[i].start;
        e.dsrcid = infos[i].dsrcid;
        std::memcpy(e.umidlabel, infos[i].umidlabel, 16);
    }
    // The blob's own defaults stay in place for other types, and the writer then leaves the video
    // part out.
    if (type == KQ_MT_IMAGE) {
        blob.video = true;
        blob.worldHeight = quality.u.video.worldheight;
        blob.worldWidth = quality.u.video.worldwidth;
        blob.qualityFlags = quality.u.video.flags;
    }
    blob.rgbLUTid = source.rgbLUTid;
    CKQStreamHelper helper(stream);
    return vusk::WriteClipInfoBlob(helper, blob);
}

namespace {

// Each version is one higher than the one before as a plain integer, so the reader can test with <
// and >= which fields a chunk carries.
constexpr ULONG kVuskVersion2 = 0x30303032u;
constexpr ULONG kVuskVersion3 = 0x30303033u;
constexpr ULONG kVuskVersion4 = 0x30303034u;
constexpr ULONG kVuskVersion5 = 0x30303035u;
constexpr ULONG kVuskVersion1 = 0x30303031u;
// The channel names are read into this many characters.
constexpr ULONG kVuskNameUnits = 64;

// The fewest bytes one clip info takes in a blob of this version.
ULONG VuskClipInfoMinimum(ULONG version)
{
    // The terms follow the order of reading: offset, duration, source id, 4 for the name, start
    // and data source id make 60 bytes; the label brings the current version to 76.
    return 8 + 8 + 16 + 4 + 8 + 16 + (version >= VUSK_CLIPINFO_VERSION ? 16 : 0);
}

// Expects a zeroed array. A failure returns at once and leaves the names allocated so far in their
// entries, so the caller has to release the whole array.
HRESULT VuskReadClipInfos(CKQStreamHelper& helper, ULONG version, ULONG count, tagVUSKClipInfo* infos)
{
    for (ULONG i = 0; i < count; ++i) {
        tagVUSKClipInfo& info = infos[i];
        if (FAILED(helper.GetInt64(&info.offset)) || FAILED(helper.GetInt64(&info.duration)) ||
            FAILED(helper.GetGUID(&info.sourceid)))
            return E_UNEXPECTED;
        // Each name gets its own block of fixed size whatever its length, and that block belongs
        // to the entry from here on.
        info.channelname = static_cast<wchar_t*>(CoTaskMemAlloc(kVuskNameUnits * sizeof(wchar_t)));
        if (!info.channelname)
            return E_OUTOFMEMORY;
        info.channelname[0] = 0;
        // A name longer than the chunk is refused by the helper before anything is read.
        if (FAILED(helper.GetUnicodeString(info.channelname, kVuskNameUnits)))
            return E_UNEXPECTED;
        if (FAILED(helper.GetInt64(&info.start)) || FAILED(helper.GetGUID(&info.dsrcid)))
            return E_UNEXPECTED;
        // Older chunks have no label field. Reading one anyway would eat the first 16 bytes of
        // whatever comes next.
        if (version >= VUSK_CLIPINFO_VERSION) {
            if (FAILED(helper.GetUByteArray(info.umidlabel, 16)))
                return E_UNEXPECTED;
        } else {
            std::memcpy(info.umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
        }
    }
    return S_OK;
}

// Has to run straight after the clip infos, since it continues at the stream's current position.
// It also relies on the caller having zeroed the quality, because a world height of 0 is what
// triggers the fallback below.
HRESULT VuskReadVideoQuality(CKQStreamHelper& helper, ULONG version, const tagKQHwStorageFormat& format, ULONG flags,
                             tagVUSKVideoQualityDescriptor& video)
{
    if (version >= kVuskVersion2) {
        if (FAILED(helper.GetDouble(&video.worldheight)) || FAILED(helper.GetDouble(&video.worldwidth)))
            return E_UNEXPECTED;
    }
    // These values are not in the chunk; they come from the clip's storage format.
    const tagKQHwVideoFormat& f = format.video.format;
    video.capturedwidth = f.dwWidth;
    video.capturedheight = f.dwHeight;
    video.samplerate = f.dFrameRate;
    video.compressiontype = format.video.vcid;
    video.compressionamount = format.video.dRatio;
    // True for version 1 chunks, which store no world size, and for later ones that stored a
    // height of 0.
    if (video.worldheight == 0) {
        // Both tests use integer division. For 16:9 the first gives 48 / 9 = 5 and fails, the
        // second gives 144 / 9 = 16 and picks 720 by 405. For 4:3 the first gives 12 / 3 = 4 and
        // picks 720 by 540. A square 1:1 gives 3 and 9, so the stored size is used.
        const uint64_t x = f.dwAspectNumerator;
        const uint64_t y = f.dwAspectDenominator;
        // An aspect with no denominator is unknown: the stored size stands for itself.
        if (y != 0 && x * 3 / y == 4) {
            video.worldwidth = 720;
            video.worldheight = 540;
        } else if (y != 0 && x * 9 / y == 16) {
            video.worldwidth = 720;
            video.worldheight = 405;
        } else {
            video.worldwidth = f.dwWidth;
            video.worldheight = f.dwHeight;
        }
    }
    // If both dominance bits are set, the second one wins.
    video.fielddominance = (flags & VUSK_PLANES_DOMINANCE2) ? 2 : (flags & VUSK_PLANES_DOMINANCE1) ? 1 : 0;
    GUID withoutAlpha{};
    // Compared with S_OK itself, so a success code of another kind also keeps the clip's own image
    // format.
    if (KQHWFindAssociateImageFormatWithoutAlpha(f.idImageFormat, &withoutAlpha) == S_OK)
        video.imageformat = withoutAlpha;
    else
        video.imageformat = f.idImageFormat;
    // This default holds for versions without the field and for a stored value of 0.
    video.flags = 15;
    if (version >= kVuskVersion3) {
        ULONG qualityFlags = 0;
        if (FAILED(helper.GetUInt32(&qualityFlags)))
            return E_UNEXPECTED;
        if (qualityFlags != 0)
            video.flags = qualityFlags;
    }
    return S_OK;
}

// An empty quality still says which kind of media it belongs to.
void ResetQuality(tagVUSKQualityDescriptor& quality, KQMediaType type)
{
    // The type must be set after the memset, which would wipe it.
    std::memset(static_cast<void*>(&quality), 0, sizeof(quality));
    quality.type = type;
}

// Outputs are emptied before anything is checked, so a caller that overlooks a failure reads no stale values.
void ClearClipInfoOutputs(KQMediaType type, ULONG* planes, tagVUSKQualityDescriptor* quality, tagVUSKClipInfo** infos,
                          ULONG* count, GUID* rgbLUTid)
{
    if (planes)
        *planes = 0;
    if (infos)
        *infos = nullptr;
    if (count)
        *count = 0;
    if (quality)
        ResetQuality(*quality, type);
    if (rgbLUTid)
        *rgbLUTid = GUID_NULL;
}

} // namespace

// Works on local variables and fills infos, count and rgbLUTid only once everything has been read.
// On success the caller owns the array and the name in each entry, all allocated with
// CoTaskMemAlloc.
HRESULT VUSKGetClipInfo(KQMediaType type, const tagKQHwStorageFormat* format, const BYTE* blob, ULONG size,
                        ULONG* planes, tagVUSKQualityDescriptor* quality, tagVUSKClipInfo** infos, ULONG* count,
                        GUID* rgbLUTid)
{
    ClearClipInfoOutputs(type, planes, quality, infos, count, rgbLUTid);
    if (!blob || !format || !planes || !quality || !infos || !count || !rgbLUTid)
        return E_POINTER;

    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(blob, size, stream.put());
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream.get());
    ULONG version = 0;
    if (FAILED(helper.ChunkReadOpen(VUSK_CLIPINFO_CHUNK, &version)))
        return E_UNEXPECTED;
    // A version above the current one is refused too, since its layout cannot be known here.
    if (version < kVuskVersion1 || version > VUSK_CLIPINFO_VERSION)
        return E_UNEXPECTED;
    // Chunks of versions 1 to 3 get this extra plane bit, and it is reported even when reading the
    // rest fails.
    const ULONG legacy = version < kVuskVersion4 ? VUSK_PLANES_LEGACY : 0;

    ULONG flags = 0;
    ULONG n = 0;
    tagVUSKClipInfo* read = nullptr;
    GUID lut = GUID_NULL;
    hr = S_OK;
    // The count comes from the data, so it is held against the bytes left before it sizes an
    // allocation. Two entries at the current version need at least 152 bytes. The product is
    // formed in 64 bits, where a 32-bit count times 76 cannot wrap.
    if (FAILED(helper.GetUInt32(&flags)) || FAILED(helper.GetUInt32(&n)) || n == 0 ||
        static_cast<ULONGLONG>(n) * VuskClipInfoMinimum(version) > helper.BytesLeft())
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        // Zeroed so that entries the reading never reaches hold null names when the array is
        // released after a failure.
        read = static_cast<tagVUSKClipInfo*>(CoTaskMemAlloc(sizeof(tagVUSKClipInfo) * n));
        if (!read)
            hr = E_OUTOFMEMORY;
        else
            std::memset(static_cast<void*>(read), 0, sizeof(tagVUSKClipInfo) * n);
    }
    if (SUCCEEDED(hr))
        hr = VuskReadClipInfos(helper, version, n, read);
    if (SUCCEEDED(hr)) {
        if (type == KQ_MT_IMAGE) {
            hr = VuskReadVideoQuality(helper, version, *format, flags, quality->u.video);
            *planes = flags;
        } else if (type == KQ_MT_AUDIO) {
            // Audio quality comes from the storage format and the flags word; nothing more is read
            // from the stream for it.
            quality->u.audio.bitdepth = format->audio.wBitsPerSample;
            quality->u.audio.format = format->audio.wFormatTag;
            quality->u.audio.samplerate = format->audio.nSamplesPerSec;
            // The mask clears bits 23 to 30 before the rest is taken as the video format.
            quality->u.audio.videoformat = VUSKNormalizeCaptureVideoFormat(flags & 0x807FFFFFu);
            *planes = flags & VUSK_PLANES_AUDIO_KEPT;
        } else {
            hr = E_UNEXPECTED;
        }
    }
    // Read after the branch above because in image chunks the quality fields lie between the
    // entries and this id.
    if (SUCCEEDED(hr) && version >= kVuskVersion5 && FAILED(helper.GetGUID(&lut)))
        hr = E_UNEXPECTED;
    if (FAILED(hr)) {
        // Quality may be half filled by now, so it is reset as well; infos, count and rgbLUTid
        // still hold their cleared values.
        VUSKReleaseClipInfos(read, n);
        ResetQuality(*quality, type);
        *planes = legacy;
        return hr;
    }
    *planes |= legacy;
    *infos = read;
    *count = n;
    *rgbLUTid = lut;
    return S_OK;
}

// Fetches what the parsing overload needs from an open clip. The metadata block belongs to this
// method once the call for it succeeds.
HRESULT VUSKGetClipInfo(KQMediaType type, IKQHwClip* clip, ULONG* planes, tagVUSKQualityDescriptor* quality,
                        tagVUSKClipInfo** infos, ULONG* count, GUID* rgbLUTid)
{
    ClearClipInfoOutputs(type, planes, quality, infos, count, rgbLUTid);
    if (!clip || !planes || !infos || !count)
        return E_POINTER;
    if (type != KQ_MT_IMAGE && type != KQ_MT_AUDIO)
        return E_INVALIDARG;
    tagKQHwStorageFormat format{};
    HRESULT hr;
    if (type == KQ_MT_IMAGE) {
        format.video.dwSize = sizeof(format.video);
        hr = clip->GetClipFormat(&GUID_NULL, &format.video);
    } else {
        // The audio part is asked for with its size in its last field.
        format.audio.cbSize = 18;
        hr = clip->GetClipFormat(&GUID_NULL, &format.audio);
    }
    if (FAILED(hr))
        return hr;
    void* blob = nullptr;
    ULONG size = 0;
    hr = clip->GetClipMetadata(1, &blob, &size);
    if (FAILED(hr))
        return hr;
    if (!blob) {
        // A clip without a blob has no clip infos to read.
        return E_UNEXPECTED;
    }
    hr = VUSKGetClipInfo(type, &format, static_cast<const BYTE*>(blob), size, planes, quality, infos, count, rgbLUTid);
    // The stream over the block ended with the call above, so it is freed on success and failure
    // alike.
    CoTaskMemFree(blob);
    return hr;
}

HRESULT VUSKGetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, ULONG* planes,
                        tagVUSKQualityDescriptor* quality, tagVUSKClipInfo** infos, ULONG* count, GUID* rgbLUTid,
                        REFGUID fileType)
{
    if (planes)
        *planes = 0;
    if (infos)
        *infos = nullptr;
    if (count)
        *count = 0;
    if (!clipName || !planes || !quality || !infos || !count || !rgbLUTid)
        return E_POINTER;
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = vusk::StoresOf(type, stores.put());
    if (FAILED(hr))
        return hr;
    const DWORD wanted = type == KQ_MT_IMAGE ? KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_ALPHA : 0;
    DWORD got = 0;
    platform::ComPtr<IKQHwClip> clip;
    // Indexes 0 to 64 name one store; 65 and above let the stores object open the file without
    // choosing a store. The file type is passed on only in the first case.
    if (storageIndex > 64) {
        hr = stores->OpenMediaFile(clipName, KQHW_MEDIA_OPEN_READ, wanted, 0, 0, &got, nullptr, clip.put());
    } else {
        platform::ComPtr<IKQHwMediaStore> store;
        hr = stores->GetStore(storageIndex, store.put());
        // A success that delivers no store is turned into a failure, as the next step would call
        // through a null pointer.
        if (SUCCEEDED(hr) && !store)
            hr = E_NOINTERFACE;
        if (SUCCEEDED(hr))
            hr = store->OpenMediaFile(clipName, KQHW_MEDIA_OPEN_READ, wanted, &got, nullptr, clip.put(), fileType);
    }
    if (FAILED(hr))
        return hr;
    if (!clip)
        return E_NOINTERFACE;
    return VUSKGetClipInfo(type, clip.get(), planes, quality, infos, count, rgbLUTid);
}
