/*
 * Turns media sources, master clips and sequence files into arrays of tagVUSKChannel, and quality
 * objects and data sources into descriptors and time spans. Source identifiers pass through
 * MappedSource before a channel is built from a media source or a clip, so both routes agree on
 * which sources are named by their channels. The three channel readers clear their channel pointer
 * and count first and set them just before returning success, so a failed call leaves no channel
 * array to free. Arrays handed back come from CoTaskMemAlloc and belong to the caller. The path
 * tests at the end look at the extension alone and open nothing.
 */
#include <vusk/source_models.h>

#include <vusk/capture_formats.h>
#include <vusk/client_table.h>
#include <vusk/media_roots.h>
#include <vusk/quality.h>

#include <ovt/custom_properties.h>
#include <ovt/enumerators.h>
#include <ovt/media_source.h>
#include <ovt/model_paths.h>

#include <corbel/dictionary.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <ovt/clip_properties.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Sources whose channels carry their real source in their names.
constexpr const GUID& kNamedSourceA = OVT_FILE_MODEL_ID;
constexpr const GUID& kNamedSourceB = OVT_FILESTILLS_MODEL_ID;
// The source whose channels hold their own identifiers.
constexpr const GUID& kIdentifiedSource = OVT_CACHE_MODEL_ID;

constexpr ULONG kCacheChunk = 0x414D414E; // "AMAN"
constexpr ULONG kCacheVersion0200 = 0x30323030;
// The property set of a clip file.
constexpr GUID kClipProperties = FMTID_KQClipProperties;
constexpr ULONG kSourcePath = 8620;
constexpr ULONG kSmpteLabel = 8634;
constexpr ULONG kSourceTimeFormat = 8010;
constexpr ULONG kMaterialIn = 8019;
constexpr ULONG kRenderingIn = 8008;
constexpr ULONG kMaterialOut = 8020;
constexpr ULONG kRenderingOut = 8009;
constexpr ULONG kChannelCount = 8616;
constexpr HRESULT VUSK_E_NOSOURCE = static_cast<HRESULT>(0x802B0017u);
constexpr HRESULT VUSK_E_CHANNELNAME = static_cast<HRESULT>(0x802B0009u);

// Used with both signs as the ends of a still's span, so the span is finite yet covers any
// practical position on a timeline.
constexpr double kStillExtent = 1.7014117331926443e38;

// Two source models collapse to VUSK_SOURCE_IN_NAME and one to GUID_NULL; other identifiers pass
// unchanged. GUID_NULL is therefore a meaningful result here, not a failure, and VUSKFromOVT tests
// for it.
GUID MappedSource(const GUID& id)
{
    if (id == kNamedSourceA || id == kNamedSourceB)
        return VUSK_SOURCE_IN_NAME;
    if (id == kIdentifiedSource)
        return GUID_NULL;
    return id;
}

// The extension of a path, from its last period after the last separator.
std::wstring ExtensionOf(const wchar_t* path)
{
    if (!path)
        return {};
    const std::wstring text(path);
    const size_t slash = text.find_last_of(platform::kPathSeparator);
    const size_t dot = text.find_last_of(L'.');
    // A period inside a folder name must not count: with a backslash as separator, "a.b\clip" has
    // its last period before the separator and yields an empty extension, while "a.b\clip.x"
    // yields ".x". The period is part of the result, so callers compare against text that includes
    // it.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return text.substr(dot);
}

// The array and the lists it points to are separate allocations, so the lists go first. Null
// entries are allowed, since CoTaskMemFree ignores null.
void FreeSpans(tagKQTIMESPAN** spans, ULONG count)
{
    if (!spans)
        return;
    for (ULONG i = 0; i < count; ++i)
        CoTaskMemFree(spans[i]);
    CoTaskMemFree(spans);
}

} // namespace

// Gives the mapped identifier, which can differ from what the source itself reports. Compare it
// with VUSK_SOURCE_IN_NAME or GUID_NULL, not with the model identifiers those replace.
HRESULT VUSKGetMediaSourceId(IOvtTCMediaSource* source, GUID* id)
{
    if (!source || !id)
        return E_POINTER;
    *id = GUID_NULL;
    const HRESULT hr = source->GetID(id);
    if (FAILED(hr))
        return hr;
    *id = MappedSource(*id);
    return S_OK;
}

HRESULT VUSKFromOVT(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, tagVUSKChannel* out)
{
    if (!source || !channel || !out)
        return E_POINTER;
    GUID id{};
    HRESULT hr = VUSKGetMediaSourceId(source, &id);
    if (FAILED(hr))
        return hr;
    BYTE label[16] = {};
    // A source mapped to GUID_NULL is not asked for a label, so its channels are converted with
    // sixteen zero bytes. For other sources a label that cannot be read fails the conversion.
    if (id != GUID_NULL) {
        hr = source->GetSourceLabel(label);
        if (FAILED(hr))
            return hr;
    }
    return VUSKFromOVT(id, channel, out, label);
}

// Returns S_OK when all channels convert, S_FALSE when some were left out, and S_OK with a null
// array and zero count when the source lists none. On S_FALSE the array must still be freed, even
// if the count is zero.
HRESULT VUSKGetChannelsFromMediaSource(IOvtTCMediaSource* source, tagVUSKChannel** channels, ULONG* count)
{
    if (!channels || !count)
        return E_POINTER;
    *channels = nullptr;
    *count = 0;
    if (!source)
        return E_POINTER;
    platform::ComPtr<IOvtEnumChannels> list;
    HRESULT hr = source->EnumChannels(list.put());
    if (FAILED(hr))
        return hr;
    std::vector<OVT_CHANNEL> found;
    // The number of channels is not known beforehand, so they are gathered one at a time and the
    // result is allocated once, after the last.
    for (;;) {
        OVT_CHANNEL channel{};
        ULONG fetched = 0;
        if (list->Next(1, &channel, &fetched) != S_OK || fetched != 1)
            break;
        found.push_back(channel);
    }
    if (found.empty())
        return S_OK;
    auto* block = static_cast<tagVUSKChannel*>(CoTaskMemAlloc(found.size() * sizeof(tagVUSKChannel)));
    if (!block)
        return E_OUTOFMEMORY;
    // Doubles as the count and the next free slot. A channel that fails does not advance it, so
    // the next one overwrites its slot and the results stay packed: with 5 found and the third
    // failing, slots 0 to 3 are filled, the count is 4 and the result is S_FALSE.
    ULONG converted = 0;
    for (const auto& channel : found)
        if (SUCCEEDED(VUSKFromOVT(source, &channel, &block[converted])))
            ++converted;
    *channels = block;
    *count = converted;
    return converted == found.size() ? S_OK : S_FALSE;
}

namespace {

// A property of the clip as the type asked for.
HRESULT ClipValue(const CKQDictionary& properties, ULONG id, const wchar_t* name, VARTYPE type, KQVARIANT* out)
{
    // A property the clip does not hold is missing, not empty.
    if ((name ? properties.QueryProperty(name) : properties.QueryProperty(id)) != S_OK)
        return E_FAIL;
    CKQVariant value;
    const HRESULT hr = name ? properties.GetProperty(name, value) : properties.GetProperty(id, value);
    if (FAILED(hr))
        return hr;
    // Until this point the caller's variant has not been touched. A caller may therefore clear it
    // after success, but must not clear it after an early failure, when it may be uninitialized.
    KQVariantInit(out);
    return KQVariantChangeType(out, &value.Get(), type);
}

// A null BSTR counts as empty text and succeeds; a property that is absent or cannot become text
// fails.
HRESULT ClipText(const CKQDictionary& properties, ULONG id, const wchar_t* name, std::wstring* text)
{
    KQVARIANT value;
    HRESULT hr = ClipValue(properties, id, name, VT_BSTR, &value);
    if (FAILED(hr))
        return hr;
    *text = value.bstrVal ? value.bstrVal : L"";
    // The variant owns the string, so it is cleared only after the text has been copied out.
    KQVariantClear(&value);
    return S_OK;
}

// Reads the preferred property and, if that is missing or will not convert, the fallback; a
// fallback of 0 means there is none. The types asked for here, VT_I4 and VT_R8, own no memory, so
// callers need not clear the result.
HRESULT ClipNumber(const CKQDictionary& properties, ULONG id, ULONG fallback, VARTYPE type, KQVARIANT* out)
{
    HRESULT hr = ClipValue(properties, id, nullptr, type, out);
    if (FAILED(hr) && fallback)
        hr = ClipValue(properties, fallback, nullptr, type, out);
    return hr;
}

} // namespace

// With a property dictionary supplied, the path is not used and may be null; otherwise the clip's
// property set is loaded from the path. The span is filled before the channels are read, so it can
// hold values even when a later step fails. A clip with zero channels succeeds with a null array
// and a valid span.
HRESULT VUSKGetChannelsFromMasterClip(const wchar_t* path, CKQDictionary* properties, tagVUSKChannel** channels,
                                      ULONG* count, tagKQTIMESPAN* span)
{
    if (!channels || !count || !span)
        return E_POINTER;
    *channels = nullptr;
    *count = 0;
    *span = {};
    // Declared at function scope because properties may point at it for the rest of the call.
    CKQDictionary loaded;
    if (!properties) {
        if (!path)
            return E_POINTER;
        platform::ComPtr<IStorage> storage;
        HRESULT hr = KQGetRootStorageForRead(path, storage.put());
        if (SUCCEEDED(hr))
            hr = KQLoadPropertySet(storage.get(), kClipProperties, loaded);
        if (FAILED(hr))
            return hr;
        properties = &loaded;
    }
    std::wstring text;
    GUID source{};
    if (FAILED(ClipText(*properties, kSourcePath, nullptr, &text)) || FAILED(CLSIDFromString(text.c_str(), &source)))
        return VUSK_E_NOSOURCE;
    source = MappedSource(source);
    // The label travels as the text of a GUID whose sixteen bytes are the label in order.
    BYTE label[16];
    // The default stays in force when the clip has no label or its text is not a GUID; neither
    // case is an error.
    std::memcpy(label, VUSK_DEFAULT_UMID_LABEL, 16);
    GUID stored{};
    if (SUCCEEDED(ClipText(*properties, kSmpteLabel, nullptr, &text)) &&
        SUCCEEDED(CLSIDFromString(text.c_str(), &stored))) {
        // Data1 to Data3 are integers, so their bytes are taken out high byte first instead of
        // being copied from memory. A Data1 of 0x01020304 must give 01 02 03 04, where a plain
        // copy on a little-endian machine would give 04 03 02 01. Data4 is already a byte array
        // and is copied as it stands.
        const BYTE head[8] = {static_cast<BYTE>(stored.Data1 >> 24), static_cast<BYTE>(stored.Data1 >> 16),
                              static_cast<BYTE>(stored.Data1 >> 8),  static_cast<BYTE>(stored.Data1),
                              static_cast<BYTE>(stored.Data2 >> 8),  static_cast<BYTE>(stored.Data2),
                              static_cast<BYTE>(stored.Data3 >> 8),  static_cast<BYTE>(stored.Data3)};
        std::memcpy(label, head, 8);
        std::memcpy(label + 8, stored.Data4, 8);
    }
    KQVARIANT format, in, out, channelCount;
    if (FAILED(ClipNumber(*properties, kSourceTimeFormat, 0, VT_I4, &format)) ||
        FAILED(ClipNumber(*properties, kMaterialIn, kRenderingIn, VT_R8, &in)) ||
        FAILED(ClipNumber(*properties, kMaterialOut, kRenderingOut, VT_R8, &out)))
        return E_UNEXPECTED;
    const auto timeFormat = static_cast<tagKQTIMEFORMAT>(format.lVal);
    // Both ends of the span share the clip's own time format and that format's tick rate; the
    // positions are kept as stored, not converted to seconds.
    const double ticks = CKQTime(timeFormat, 0.0).GetTicksPerSecond();
    *span = {{in.dblVal, ticks, timeFormat}, {out.dblVal, ticks, timeFormat}};
    if (FAILED(ClipNumber(*properties, kChannelCount, 0, VT_I4, &channelCount)))
        return E_UNEXPECTED;
    // Each channel names itself in a property of its own: a count the clip
    // does not hold that many properties for is refused before allocating.
    if (channelCount.lVal < 0 || channelCount.lVal > properties->GetCount())
        return E_UNEXPECTED;
    const ULONG n = static_cast<ULONG>(channelCount.lVal);
    if (n == 0)
        return S_OK;
    auto* block = static_cast<tagVUSKChannel*>(CoTaskMemAlloc(n * sizeof(tagVUSKChannel)));
    if (!block)
        return E_OUTOFMEMORY;
    // All or nothing: one missing, misnamed or unconvertible channel frees the block and fails the
    // call, unlike VUSKGetChannelsFromMediaSource, which leaves such channels out.
    for (ULONG i = 0; i < n; ++i) {
        const std::wstring name = L"KQClipProp-ChannelData-" + std::to_wstring(i);
        if (FAILED(ClipText(*properties, 0, name.c_str(), &text))) {
            CoTaskMemFree(block);
            return E_UNEXPECTED;
        }
        OVT_CHANNEL channel{};
        // The type comes from how the text begins, and case matters: "Video1" is a video channel,
        // while "video1" or "My Video" gives VUSK_E_CHANNELNAME. The prefix stays in the name
        // passed on.
        if (text.rfind(L"Video", 0) == 0)
            channel.type = OVT_CHANNELTYPE_VIDEO;
        else if (text.rfind(L"Audio", 0) == 0)
            channel.type = OVT_CHANNELTYPE_AUDIO;
        else {
            CoTaskMemFree(block);
            return VUSK_E_CHANNELNAME;
        }
        platform::CopyTextToField(text, channel.name, platform::FieldFit::Cut);
        const HRESULT hr = VUSKFromOVT(source, &channel, &block[i], label);
        if (FAILED(hr)) {
            CoTaskMemFree(block);
            return hr;
        }
    }
    *channels = block;
    *count = n;
    return S_OK;
}

HRESULT VUSKFromOVT(IUnknown* quality, BOOL still, tagVUSKQualityDescriptor* out)
{
    if (!out)
        return E_POINTER;
    *out = {};
    if (!quality)
        return E_POINTER;
    platform::ComPtr<IDispatch> properties;
    HRESULT hr = quality->QueryInterface(IID_IDispatch, properties.put_void());
    if (FAILED(hr))
        return hr;
    IDispatch* d = properties.get();
    LONG flag = 0;
    // Whether the property can be read decides between video and audio; its value is not used. An
    // object with neither property fails with the error of the audio read.
    if (FAILED(OvtGetPropertyInt(d, L"On Video HAL Storage", &flag))) {
        hr = OvtGetPropertyInt(d, L"On Audio HAL Storage", &flag);
        if (FAILED(hr))
            return hr;
        tagVUSKAudioQualityDescriptor& audio = out->u.audio;
        out->type = KQ_MT_AUDIO;
        LONG bits = 0, tag = 1, captured = 12;
        hr = OvtGetPropertyDouble(d, L"Samples Per Second", &audio.samplerate);
        if (SUCCEEDED(hr))
            hr = OvtGetPropertyInt(d, L"Bits Per Sample", &bits);
        if (FAILED(hr))
            return hr;
        // These two results are deliberately unchecked, so an audio quality lacking either
        // property still gets a descriptor, whereas the sample rate and bit depth above are
        // required.
        OvtGetPropertyInt(d, L"Wave Format Tag", &tag);
        OvtGetPropertyInt(d, L"Video Format Audio Was Captured At", &captured);
        audio.bitdepth = static_cast<uint32_t>(bits);
        audio.format = static_cast<uint32_t>(tag);
        audio.videoformat = VUSKNormalizeCaptureVideoFormat(static_cast<uint32_t>(captured));
        return S_OK;
    }
    // Must come before the reads below, since it is given the same object they take their values
    // from.
    hr = OvtUpdateQualityFactor(d, still);
    if (FAILED(hr))
        return hr;
    tagVUSKVideoQualityDescriptor& video = out->u.video;
    out->type = KQ_MT_IMAGE;
    LONG width = 0, height = 0, compression = 0, dominance = 0, precision = 0, matching = 0;
    // The first property that cannot be read ends the reading.
    const HRESULT steps[] = {
        OvtGetPropertyDouble(d, L"SizeX", &video.worldwidth),
        OvtGetPropertyDouble(d, L"SizeY", &video.worldheight),
        OvtGetPropertyInt(d, L"Width", &width),
        OvtGetPropertyInt(d, L"Height", &height),
        OvtGetPropertyInt(d, L"Compression Type", &compression),
        OvtGetPropertyDouble(d, L"Compression Ratio", &video.compressionamount),
        OvtGetPropertyDouble(d, L"Samples Per Second", &video.samplerate),
        OvtGetPropertyInt(d, L"Field Dominance", &dominance),
        OvtGetPropertyInt(d, L"Rendering Precision", &precision),
        OvtGetPropertyInt(d, L"Precision Matching Mode", &matching),
        OvtGetPropertyGUID(d, L"Image Format", &video.imageformat),
    };
    // The reads in the list have all run, in order, by now; the loop picks the earliest failure as
    // the result. The descriptor may be partly filled in that case, so callers should use it only
    // on success.
    for (HRESULT step : steps)
        if (FAILED(step))
            return step;
    video.capturedwidth = static_cast<uint32_t>(width);
    video.capturedheight = static_cast<uint32_t>(height);
    video.compressiontype = static_cast<uint32_t>(compression);
    video.fielddominance = static_cast<uint32_t>(dominance);
    VUSKGetFlagsFromRenderingPrecision(static_cast<KQRenderingPrecision>(precision),
                                       static_cast<KQPrecisionMatchingMode>(matching), video.flags);
    return S_OK;
}

// Channels, spans and values are parallel arrays of count entries. Each spans entry is its own
// allocation ending in a marker entry, so the caller frees the lists as well as the array. Passing
// null for values is allowed. A sequence with no channels returns S_FALSE with nothing allocated.
HRESULT VUSKGetChannelsFromSequence(const wchar_t* path, tagVUSKChannel** channels, tagKQTIMESPAN*** spans,
                                    int** values, ULONG* count)
{
    if (!channels || !spans || !count)
        return E_POINTER;
    *channels = nullptr;
    *spans = nullptr;
    *count = 0;
    if (values)
        *values = nullptr;
    if (!path)
        return E_POINTER;
    platform::ComPtr<IStorage> storage;
    platform::ComPtr<IStream> stream;
    HRESULT hr = KQGetRootStorageForRead(path, storage.put());
    if (SUCCEEDED(hr))
        hr = KQGetStreamForRead(storage.get(), L"CacheInfo", stream.put());
    if (FAILED(hr))
        return hr;
    CKQStreamHelper in(stream.get());
    ULONG id = 0, version = 0;
    hr = in.ChunkPeekHeader(&id, &version);
    // At most one leading chunk of another kind is stepped over; the cache chunk must come next or
    // the open below fails.
    if (SUCCEEDED(hr) && id != kCacheChunk)
        hr = in.SkipChunk();
    if (FAILED(hr))
        return hr;
    if (FAILED(in.ChunkReadOpen(kCacheChunk, &version)) || version < kCacheVersion0200)
        return STG_E_OLDDLL;
    // Only versions above kCacheVersion0200 store a 16-bit value per channel. This flag governs
    // both the size check and the reading, which must agree or the later fields are read from the
    // wrong place.
    const bool withValues = version > kCacheVersion0200;
    ULONG n = 0;
    hr = in.GetUInt32(&n);
    if (FAILED(hr))
        return hr;
    if (n == 0)
        return S_FALSE;
    // Every channel takes at least its type, identifier and span count: a
    // count the chunk cannot hold is refused before anything is allocated.
    const ULONGLONG smallest = 4 + 16 + 4 + (withValues ? 2 : 0);
    // Dividing the bytes left avoids the overflow that multiplying n could cause. With 100 bytes
    // left and no values, 100 / 24 allows at most 4 channels.
    if (n > in.BytesLeft() / smallest)
        return E_UNEXPECTED;
    auto* outChannels = static_cast<tagVUSKChannel*>(CoTaskMemAlloc(n * sizeof(tagVUSKChannel)));
    auto* outSpans = static_cast<tagKQTIMESPAN**>(CoTaskMemAlloc(n * sizeof(tagKQTIMESPAN*)));
    int* outValues = values ? static_cast<int*>(CoTaskMemAlloc(n * sizeof(int))) : nullptr;
    const auto fail = [&](HRESULT error) {
        CoTaskMemFree(outChannels);
        FreeSpans(outSpans, n);
        CoTaskMemFree(outValues);
        return error;
    };
    if (!outChannels || !outSpans || (values && !outValues))
        return fail(E_OUTOFMEMORY);
    for (ULONG i = 0; i < n; ++i)
        outSpans[i] = nullptr;
    for (ULONG i = 0; i < n; ++i) {
        ULONG type = 0;
        USHORT value = 0;
        in.GetUInt32(&type);
        // The value sits between type and identifier, so it is read even when the caller did not
        // ask for it. In a chunk without values, the caller's entry is 0.
        if (withValues)
            in.GetUInt16(&value);
        in.GetGUID(&outChannels[i].id);
        ULONG spanCount = 0;
        hr = in.GetUInt32(&spanCount);
        if (FAILED(hr))
            return fail(hr);
        // A stored span is two doubles, 16 bytes, so this bounds the allocation by what the chunk
        // can really hold.
        if (spanCount > in.BytesLeft() / 16)
            return fail(E_UNEXPECTED);
        outChannels[i].type = static_cast<KQMediaType>(type);
        if (outValues)
            outValues[i] = value;
        // One extra entry holds the end marker, so a channel without spans still gets a list. The
        // 64-bit constant keeps the addition from wrapping at the largest ULONG.
        auto* list = static_cast<tagKQTIMESPAN*>(CoTaskMemAlloc((spanCount + 1ull) * sizeof(tagKQTIMESPAN)));
        if (!list)
            return fail(E_OUTOFMEMORY);
        // Stored before the spans are read, so that a failure in the loop below frees this list
        // with the others.
        outSpans[i] = list;
        for (ULONG j = 0; j < spanCount; ++j) {
            double start = 0, stop = 0;
            in.GetDouble(&start);
            hr = in.GetDouble(&stop);
            if (FAILED(hr))
                return fail(hr);
            if (!std::isfinite(start) || !std::isfinite(stop))
                return fail(E_UNEXPECTED);
            list[j] = {{start, 1.0, KQTF_SECONDS}, {stop, 1.0, KQTF_SECONDS}};
        }
        // No span counts are returned, so readers of a list must stop at the entry whose format is
        // VUSK_SPAN_LIST_END.
        const auto end = static_cast<tagKQTIMEFORMAT>(VUSK_SPAN_LIST_END);
        list[spanCount] = {{0, 1.0, end}, {0, 1.0, end}};
    }
    hr = in.ChunkReadClose();
    if (FAILED(hr))
        return fail(hr);
    *channels = outChannels;
    *spans = outSpans;
    if (values)
        *values = outValues;
    *count = n;
    return S_OK;
}

HRESULT VUSKGetOVTSpanOfDataSource(const tagVUSKChannel& channel, const tagVUSKDataSource& source, CKQSpan* span)
{
    if (!span)
        return E_POINTER;
    // A static image plane has no sample positions to convert, so it gets the widest span without
    // its quality being looked up.
    if (channel.type == KQ_MT_IMAGE && (source.planes & VUSK_PLANES_STATIC)) {
        span->SetSpan(-kStillExtent, kStillExtent);
        return S_OK;
    }
    tagVUSKQualityDescriptor quality{};
    HRESULT hr = VUSKGetQualityDescriptor(channel.type, source.qid, &quality);
    // An identifier the direct lookup does not resolve is tried in the global table, and the error
    // returned is then that of the second attempt.
    if (FAILED(hr)) {
        platform::ComPtr<IVUSKTableInspector> inspector;
        hr = KQQueryGenericObject(CLSID_GlobalVUSKTable, IID_IVUSKTableInspector, inspector.put_void());
        if (SUCCEEDED(hr)) {
            GUID qid = source.qid;
            hr = inspector->GetQualityDescriptor(channel.type, &qid, &quality);
        }
        if (FAILED(hr))
            return hr;
    }
    // The test below is written as a negation so that a NaN rate is refused along with zero and
    // negative ones.
    const double rate = VUSKGetQualitySampleRate(quality);
    // Samples at no rate have no place in time.
    if (!(rate > 0) || !std::isfinite(rate))
        return E_INVALIDARG;
    // Start and duration are counted in samples. At 25 samples per second, a start of 50 and a
    // duration of 100 give a span from 2 to 6 seconds. The sum is made in double so that it cannot
    // wrap as an integer.
    const double start = CKQTime(KQTF_USER_UNITS, static_cast<double>(source.start), rate).GetSeconds();
    const double stop =
        CKQTime(KQTF_USER_UNITS, static_cast<double>(source.start) + static_cast<double>(source.duration), rate)
            .GetSeconds();
    span->SetSpan(start, stop);
    return S_OK;
}

// Case is ignored, and a null path has an empty extension and so gives false.
bool VUSKIsMasterClip(const wchar_t* path)
{
    return platform::CompareNoCase(ExtensionOf(path), L".Clip") == 0;
}

// The extension is asked for at run time, not fixed here; if it cannot be obtained, no path counts
// as a sequence.
bool VUSKIsSequence(const wchar_t* path)
{
    wchar_t extension[32] = {};
    if (FAILED(KQGetSegmentFileExtension(extension, 32)))
        return false;
    return platform::CompareNoCase(ExtensionOf(path), extension) == 0;
}

bool VUSKIsImportedKQFile(const wchar_t* path)
{
    // The mark is a suffix on the extension, not on the file name: "a.wav_Imported" matches, while
    // "a_Imported.wav" does not. The text compared runs from the first underscore in the extension
    // to its end.
    const std::wstring extension = ExtensionOf(path);
    const size_t underscore = extension.find(L'_');
    return underscore != std::wstring::npos && platform::CompareNoCase(extension.substr(underscore), L"_Imported") == 0;
}
