// What a media table knows of a clip: its channels and peers through the
// table's numbered commands, and the clip infos and quality rebuilt from the
// data sources it holds.
#include <vusk/client_table.h>

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <platform/guid.h>
#include <platform/text.h>
#include <string>
#include <vector>

namespace {

// Command numbers understood by the table's debug interface; each takes a type and a text.
constexpr ULONG kCommandPeerInfo = 1;
constexpr ULONG kCommandClipnameToChannels = 2;
constexpr ULONG kNameUnits = 64;
// The span looked up: from a day before the origin to two days after it.
constexpr double kLookupStart = -86400.0;
constexpr double kLookupStop = 172800.0;

// Owns a row of VARIANTs for one call, so the strings inside are freed on every way out of the
// sender.
class Variants {
public:
    // VariantClear in the destructor needs initialized variants, even for slots the user never
    // fills.
    explicit Variants(std::size_t n) : m_values(n)
    {
        for (VARIANT& v : m_values)
            VariantInit(&v);
    }
    ~Variants()
    {
        for (VARIANT& v : m_values)
            VariantClear(&v);
    }
    // A copy would hold the same string pointers, and both destructors would free them.
    Variants(const Variants&) = delete;
    Variants& operator=(const Variants&) = delete;
    VARIANT& operator[](std::size_t i) { return m_values[i]; }
    VARIANT* data() { return m_values.data(); }

private:
    std::vector<VARIANT> m_values;
};

// Sends one command with a type and a text; the answer is left in `result`.
HRESULT SendCommand(IUnknown* object, ULONG command, LONG type, const wchar_t* text, VARIANT& result)
{
    if (!object)
        return E_POINTER;
    // The commands go through the debug interface, so an object that does not offer it fails here
    // with the QueryInterface result.
    platform::ComPtr<IVUSKDebug> debug;
    HRESULT hr = object->QueryInterface(IID_IVUSKDebug, debug.put_void());
    if (FAILED(hr))
        return hr;
    Variants params(2);
    params[0].vt = VT_I4;
    params[0].lVal = type;
    // The tag is set before the allocation is checked; clearing a VT_BSTR variant whose pointer is
    // null is allowed.
    params[1].vt = VT_BSTR;
    params[1].bstrVal = SysAllocString(text);
    if (!params[1].bstrVal)
        return E_OUTOFMEMORY;
    // The parameters are cleared on return, while the result stays the caller's to clear, after a
    // failure too.
    return debug->DebugCommand(command, 2, params.data(), &result);
}

bool SameNameNoCase(const wchar_t* a, const wchar_t* b)
{
    // A null name matches nothing, not even another null.
    return a && b && platform::CompareNoCase(a, b) == 0;
}

// Only for infos whose names have not been handed to a caller; afterwards the caller owns them.
void FreeInfos(std::vector<tagVUSKClipInfo>& infos)
{
    for (tagVUSKClipInfo& info : infos)
        CoTaskMemFree(info.channelname);
    infos.clear();
}

// The client table's inspector when no table is given.
HRESULT InspectorOf(IUnknown* table, IVUSKTableInspector** out)
{
    // Either way out receives a reference that the caller has to release.
    if (table)
        return table->QueryInterface(IID_IVUSKTableInspector, reinterpret_cast<void**>(out));
    return KQQueryGenericObject(CLSID_GlobalVUSKTable, IID_IVUSKTableInspector, reinterpret_cast<void**>(out));
}

// The table's inspector and the channels it lists for a clip, let go together.
struct ClipChannels {
    platform::ComPtr<IVUSKTableInspector> inspector;
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;

    ClipChannels() = default;
    ClipChannels(const ClipChannels&) = delete;
    ClipChannels& operator=(const ClipChannels&) = delete;
    // Freeing null does nothing, so this also holds when Find failed or was never called.
    ~ClipChannels() { CoTaskMemFree(channels); }

    // S_FALSE when no channel carries the clip.
    HRESULT Find(IUnknown* table, KQMediaType type, const wchar_t* clipName)
    {
        // Meant to be called once for each object: a second call would overwrite the channels
        // pointer without freeing the first list.
        HRESULT hr = InspectorOf(table, inspector.put());
        if (FAILED(hr))
            return hr;
        hr = VUSKClipnameToChannels(inspector.get(), type, clipName, &channels, &count);
        if (FAILED(hr))
            return hr;
        return count == 0 ? S_FALSE : S_OK;
    }
};

} // namespace

// Asks the table for a channel's peer and splits the answer, a text of the form source id,
// semicolon, peer name, semicolon, label. The name is cut to fit the buffer; the label is parsed
// only when the caller wants it.
HRESULT VUSKGetCMDPeerInfo(IUnknown* object, const tagVUSKChannel* channel, GUID* sourceId, wchar_t* name, ULONG size,
                           BYTE* umidLabel)
{
    if (sourceId)
        *sourceId = GUID_NULL;
    // Checked before the name is touched, since even the empty string needs one unit of room.
    if (size == 0)
        return E_INVALIDARG;
    if (!name)
        return E_POINTER;
    name[0] = 0;
    if (!channel || !sourceId)
        return E_POINTER;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr =
        SendCommand(object, kCommandPeerInfo, static_cast<LONG>(channel->type), platform::GuidToString(channel->id).c_str(), result);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Text and its validity are both taken before VariantClear frees the string they come from.
    const std::wstring text = result.vt == VT_BSTR && result.bstrVal ? result.bstrVal : L"";
    const bool isText = result.vt == VT_BSTR && result.bstrVal;
    VariantClear(&result);
    if (!isText)
        return E_UNEXPECTED;
    // Without a first semicolon the second search is skipped and npos carried over, so one test
    // covers both missing separators.
    const auto first = text.find(L';');
    const auto second = first == std::wstring::npos ? first : text.find(L';', first + 1);
    if (second == std::wstring::npos)
        return E_UNEXPECTED;
    hr = CLSIDFromString(text.substr(0, first).c_str(), sourceId);
    if (FAILED(hr))
        return hr;
    // With a braced id of 38 characters the first semicolon is at 38. A peer "Cam1" then starts at
    // 39, the second semicolon is at 43, and the length is 43 - 38 - 1 = 4.
    const std::wstring peer = text.substr(first + 1, second - first - 1);
    // One unit is kept for the terminator: a size of 4 turns "Camera" into "Cam".
    const std::size_t n = std::min<std::size_t>(peer.size(), size - 1);
    std::wmemcpy(name, peer.data(), n);
    name[n] = 0;
    if (umidLabel) {
        // The label travels written as if its 16 bytes were a GUID.
        GUID label{};
        hr = CLSIDFromString(text.substr(second + 1).c_str(), &label);
        if (FAILED(hr))
            return E_UNEXPECTED;
        // The bytes are taken as the GUID lies in memory. On a little-endian machine a text
        // starting {04030201- therefore gives a label starting 01 02 03 04.
        std::memcpy(umidLabel, &label, 16);
    }
    return S_OK;
}

// Parses the table's answer, entries of an id with an optional colon and type, into an array the
// caller frees with CoTaskMemFree. Finding no channels is a success with a null array and a count
// of 0.
HRESULT VUSKClipnameToChannels(IUnknown* object, KQMediaType type, const wchar_t* clipName, tagVUSKChannel** channels,
                               ULONG* count)
{
    if (channels)
        *channels = nullptr;
    if (count)
        *count = 0;
    if (!channels || !count || !clipName)
        return E_POINTER;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = SendCommand(object, kCommandClipnameToChannels, static_cast<LONG>(type), clipName, result);
    // An answer that is not text counts as no channels rather than as an error.
    if (FAILED(hr) || result.vt != VT_BSTR || !result.bstrVal) {
        VariantClear(&result);
        return FAILED(hr) ? hr : S_OK;
    }
    const std::wstring text = result.bstrVal;
    VariantClear(&result);
    std::vector<tagVUSKChannel> found;
    std::size_t at = 0;
    // An entry counts only when a semicolon closes it. For "A:1;B:2;" the passes take "A:1" and
    // "B:2", then find no further semicolon and stop; text after the last one is ignored.
    for (auto end = text.find(L';'); end != std::wstring::npos; at = end + 1, end = text.find(L';', at)) {
        const std::wstring entry = text.substr(at, end - at);
        const auto colon = entry.find(L':');
        tagVUSKChannel c{};
        c.type = type;
        // With no colon the position is npos and substr returns the whole entry, which then keeps
        // the type that was asked for. One unreadable id fails the whole call.
        hr = CLSIDFromString(entry.substr(0, colon).c_str(), &c.id);
        if (FAILED(hr))
            return hr;
        if (colon != std::wstring::npos)
            c.type = static_cast<KQMediaType>(std::wcstoul(entry.c_str() + colon + 1, nullptr, 10));
        found.push_back(c);
    }
    if (found.empty())
        return S_OK;
    auto* block = static_cast<tagVUSKChannel*>(CoTaskMemAlloc(sizeof(tagVUSKChannel) * found.size()));
    if (!block)
        return E_OUTOFMEMORY;
    std::memcpy(static_cast<void*>(block), found.data(), sizeof(tagVUSKChannel) * found.size());
    *channels = block;
    *count = static_cast<ULONG>(found.size());
    return S_OK;
}

// Collects one info for each data source with this clip name, over all channels that carry it.
// Returns S_OK with at least one info, S_FALSE when nothing matched, and on failure leaves no
// infos and an emptied quality.
HRESULT VUSKRebuildClipInfos(IUnknown* table, KQMediaType type, const wchar_t* clipName,
                             tagVUSKQualityDescriptor* quality, tagVUSKDataSource* source, tagVUSKClipInfo** infos,
                             ULONG* count)
{
    if (quality)
        std::memset(static_cast<void*>(quality), 0, sizeof(*quality));
    if (source)
        std::memset(static_cast<void*>(source), 0, sizeof(*source));
    if (infos)
        *infos = nullptr;
    if (count)
        *count = 0;
    if (!table || !clipName || !quality || !source || !infos || !count)
        return E_POINTER;
    ClipChannels found;
    HRESULT hr = found.Find(table, type, clipName);
    // S_FALSE, meaning no channel has the clip, leaves here as well, with the outputs still empty.
    if (hr != S_OK)
        return hr;
    IVUSKTableInspector* const inspector = found.inspector.get();

    // Owns the names of its entries until the array is handed out, so each exit must either pass
    // them on or free them.
    std::vector<tagVUSKClipInfo> made;
    bool haveQuality = false;
    bool haveSource = false;
    for (ULONG i = 0; i < found.count && SUCCEEDED(hr); ++i) {
        tagVUSKLookupCriteria criteria{kLookupStart, kLookupStop, 0, 0, GUID_NULL};
        tagVUSKLookupResult result{};
        hr = inspector->Lookup(&found.channels[i], &criteria, &result);
        if (FAILED(hr))
            break;
        GUID sourceId{};
        wchar_t name[kNameUnits] = {};
        BYTE label[16] = {};
        // Asked once for each channel; all matching sources of that channel share the answer.
        hr = VUSKGetCMDPeerInfo(inspector, &found.channels[i], &sourceId, name, kNameUnits, label);
        for (ULONG j = 0; SUCCEEDED(hr) && j < result.adsrc.count; ++j) {
            const tagVUSKDataSource& ds = result.adsrc.pdsrcs[j];
            if (!SameNameNoCase(ds.clipname, clipName))
                continue;
            // Quality comes from the first matching source alone; later ones are not compared with
            // it.
            if (!haveQuality) {
                GUID qid = ds.qid;
                hr = inspector->GetQualityDescriptor(type, &qid, quality);
                // Leaves only the inner loop, so the lookup result is still released before the
                // outer loop sees the failure and ends.
                if (FAILED(hr))
                    break;
                haveQuality = true;
            }
            tagVUSKClipInfo info{};
            info.offset = ds.offset;
            info.duration = ds.duration;
            info.start = ds.start;
            info.dsrcid = ds.id;
            info.sourceid = sourceId;
            std::memcpy(info.umidlabel, label, 16);
            // Each info gets its own copy of the name because each is freed separately.
            const std::size_t units = std::wcslen(name) + 1;
            info.channelname = static_cast<wchar_t*>(CoTaskMemAlloc(units * sizeof(wchar_t)));
            if (!info.channelname) {
                hr = E_OUTOFMEMORY;
                break;
            }
            std::wmemcpy(info.channelname, name, units);
            // Stored before the source is copied, so that a failure there still finds the name in
            // the list to be freed.
            made.push_back(info);
            if (!haveSource) {
                hr = VUSKCopyDataSource(*source, ds);
                haveSource = SUCCEEDED(hr);
            }
        }
        VUSKReleaseLookupResult(result);
    }
    if (SUCCEEDED(hr) && !made.empty()) {
        auto* block = static_cast<tagVUSKClipInfo*>(CoTaskMemAlloc(sizeof(tagVUSKClipInfo) * made.size()));
        if (!block) {
            hr = E_OUTOFMEMORY;
        } else {
            // The name pointers move over with the bytes. From here the caller owns them, which is
            // why this path returns without FreeInfos.
            std::memcpy(static_cast<void*>(block), made.data(), sizeof(tagVUSKClipInfo) * made.size());
            *infos = block;
            *count = static_cast<ULONG>(made.size());
            return S_OK;
        }
    }
    FreeInfos(made);
    if (FAILED(hr)) {
        // The source holds something to release only if its copy succeeded.
        if (haveSource)
            VUSKReleaseDataSource(*source);
        std::memset(static_cast<void*>(quality), 0, sizeof(*quality));
        return hr;
    }
    return S_FALSE;
}

// Looks only at the first channel that carries the clip and there at the first matching source. A
// null table means the global one.
HRESULT VUSKGetClipQualityDescriptor(IUnknown* table, KQMediaType type, const wchar_t* clipName, ULONG* planes,
                                     tagVUSKQualityDescriptor* quality, tagVUSKChannel* channel, int64_t* start,
                                     int64_t* duration, GUID* rgbLUTid)
{
    if (planes)
        *planes = 0;
    if (quality)
        std::memset(static_cast<void*>(quality), 0, sizeof(*quality));
    if (channel)
        *channel = {};
    if (start)
        *start = 0;
    if (duration)
        *duration = 0;
    if (rgbLUTid)
        *rgbLUTid = GUID_NULL;
    if (!clipName || !planes || !quality || !channel || !start || !duration || !rgbLUTid)
        return E_POINTER;
    ClipChannels found;
    HRESULT hr = found.Find(table, type, clipName);
    if (hr != S_OK)
        return hr;
    tagVUSKChannel first = found.channels[0];
    tagVUSKLookupCriteria criteria{kLookupStart, kLookupStop, 0, 0xFFFFFFFFu, GUID_NULL};
    tagVUSKLookupResult result{};
    hr = found.inspector->Lookup(&first, &criteria, &result);
    if (FAILED(hr))
        return hr;
    // Stays S_FALSE if no source of the channel matches.
    hr = S_FALSE;
    for (ULONG j = 0; j < result.adsrc.count; ++j) {
        const tagVUSKDataSource& ds = result.adsrc.pdsrcs[j];
        // Matches by path equality, whereas rebuilding the infos compares the names without regard
        // to case.
        if (!ds.clipname || !KQArePathsEqual(ds.clipname, clipName))
            continue;
        GUID qid = ds.qid;
        // The other outputs are filled only after this succeeds.
        hr = found.inspector->GetQualityDescriptor(type, &qid, quality);
        if (FAILED(hr))
            break;
        *planes = ds.planes;
        *start = ds.start;
        *duration = ds.duration;
        *rgbLUTid = ds.rgbLUTid;
        *channel = first;
        hr = S_OK;
        break;
    }
    // Has to come after the last use of ds, which points into the result.
    VUSKReleaseLookupResult(result);
    return hr;
}
