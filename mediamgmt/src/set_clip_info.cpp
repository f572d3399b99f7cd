// Recording a clip's clip infos: its data sources in the client table, and
// the chunk entries and clip-info blob in the clip's HAL file.
#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/clip_info.h>
#include <vusk/event_log.h>
#include <vusk/file_names.h>

#include "hal_controls.h"

#include <corbel/parser_interfaces.h>

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <pirvel/mob_chain.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <tessel/source_record.h>

#include <cstring>
#include <vector>

namespace {

// Takes the callers' clip infos through RecordClipInfo, which fills the client table first and
// then runs a write step. The parser and clip overloads of VUSKSetClipInfo supply that step with
// the object they were given; the overload without one opens the clip on a given storage, or on
// each storage that holds it, and continues through the clip overload. The write step describes
// the infos in the mob chain, then builds the blob in memory and hands it over as metadata. When
// either step fails, the clip's data sources are removed from the table, so the table does not
// list what the file lacks.
constexpr ULONG kMaxStorageIndex = 64;
// Tested in DescribeInChain, where a data source with this bit gets 1 as the flags of each of its
// records, and 0 without it.
constexpr ULONG kStillPlane = 0x01000000u;

HRESULT ClientTable(IVUSKTable** out)
{
    return KQQueryGenericObject(CLSID_GlobalVUSKTable, IID_IVUSKTable, reinterpret_cast<void**>(out));
}

// The 32-byte UMID of a material: the 12-byte label, length 0x13, instance 0
// and the identifier's 16 bytes as they lie in memory.
void MaterialUmid(const BYTE* label, const GUID& id, BYTE out[32])
{
    // Bytes 4 to 15 of the label become bytes 0 to 11, so the label must have 16 readable bytes.
    // With 0x13 at byte 12, zeros at 13 to 15 and the identifier at 16 to 31, all 32 bytes are
    // written.
    std::memcpy(out, label + 4, 12);
    out[12] = 0x13;
    out[13] = out[14] = out[15] = 0;
    std::memcpy(out + 16, &id, 16);
}

// Adds one chunk entry per clip info and, for video, the data source's LUT to
// the picture; what the chain refuses here does not stop the recording.
void DescribeInChain(IMobChainInfo* chain, KQMediaType type, const tagVUSKDataSource& source,
                     const tagVUSKClipInfo* infos, ULONG count)
{
    // A sound file's records belong to the channel its writer selected: the
    // chain itself files a record by a track name at the record's 25th
    // character, which the route names of clip infos do not have.
    platform::ComPtr<IMobChainChannelInfo> sound;
    // Success codes other than S_OK count as no selected channel too. The pointer is then dropped
    // and the records go to the chain itself.
    if (type == KQ_MT_AUDIO && chain->GetSelectedAudioChannel(sound.put()) != S_OK)
        sound = nullptr;
    for (ULONG i = 0; i < count; ++i) {
        HJ::SourceRecord record;
        record.position = infos[i].offset;
        record.length = infos[i].duration;
        BYTE umid[32];
        MaterialUmid(infos[i].umidlabel, infos[i].sourceid, umid);
        record.sourceUMID = HJ::ReadUMIDBytes(umid);
        // A longer name is cut to one unit less than the field's size, and a null name leaves the
        // record's name empty.
        if (infos[i].channelname)
            record.name = std::wstring(infos[i].channelname).substr(0, HJ::kSourceRecordNameUnits - 1);
        record.sourceStart = infos[i].start;
        // The source UMID above uses the label of the clip info, while the file UMID joins the
        // default label to the data source's identifier.
        MaterialUmid(VUSK_DEFAULT_UMID_LABEL, infos[i].dsrcid, umid);
        record.fileUMID = HJ::ReadUMIDBytes(umid);
        record.flags = (source.planes & kStillPlane) ? 1 : 0;
        std::vector<BYTE> bytes(HJ::kSourceRecordSize, 0);
        // A record that cannot be put into bytes is left out and the loop goes on with the next
        // info.
        if (FAILED(HJ::WriteSourceRecord(record, bytes.data())))
            continue;
        if (sound)
            sound->AddFileRecord(bytes.data());
        else
            chain->AddFileRecord(bytes.data());
    }
    if (type != KQ_MT_IMAGE)
        return;
    platform::ComPtr<IMobChainStreamInfo> stream;
    platform::ComPtr<IMobChainChunk> chunk;
    if (FAILED(chain->GetSelectedVideoStream(stream.put(), chunk.put())) || !stream)
        return;
    platform::ComPtr<IMobChainMediaAttributes> media;
    // The stream is required but the chunk is optional: with a chunk selected its attributes take
    // the LUT, otherwise those of the stream do.
    if (FAILED(chunk ? chunk->GetMediaAttributes(media.put()) : stream->GetMediaAttributes(media.put())) || !media)
        return;
    platform::ComPtr<IMobChainVideoAttributes> picture;
    if (SUCCEEDED(media->QueryInterface(IID_IMobChainVideoAttributes, picture.put_void())) && picture)
        picture->SetCodecID(source.rgbLUTid);
}

// Builds the blob and hands it to `give` (the file's or the clip's set-data operation).
template <class Give>
HRESULT GiveBlob(KQMediaType type, const wchar_t* clipName, const tagVUSKQualityDescriptor& quality,
                 const tagVUSKDataSource& source, const tagVUSKClipInfo* infos, ULONG count, Give give)
{
    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(nullptr, 0, stream.put());
    if (FAILED(hr))
        return hr;
    hr = VUSKBuildClipInfo(type, clipName, quality, source, infos, count, stream.get());
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> blob;
    // An empty blob is refused here, so `give` is not called with zero bytes. The bytes belong to
    // this vector, which lives until `give` has returned.
    if (!platform::ReadWholeStream(stream.get(), blob) || blob.empty())
        return E_UNEXPECTED;
    return give(blob.data(), static_cast<ULONG>(blob.size()));
}

HRESULT WriteToFile(KQMediaType type, const wchar_t* clipName, IKQHwFileParser* parser,
                    const tagVUSKQualityDescriptor& quality, const tagVUSKDataSource& source,
                    const tagVUSKClipInfo* infos, ULONG count)
{
    // The parser is looked at only when the write step runs, so a caller that passes FALSE for
    // `hal` may pass null.
    if (!parser)
        return E_POINTER;
    platform::ComPtr<IMobChainInfo> chain;
    // The chain is optional: without one the blob is still written, and the blob alone decides the
    // result.
    if (SUCCEEDED(parser->GetMobChainInfo(chain.put())) && chain)
        DescribeInChain(chain.get(), type, source, infos, count);
    return GiveBlob(type, clipName, quality, source, infos, count,
                    [&](const BYTE* data, ULONG size) { return parser->SetMetadata(1, data, size); });
}

HRESULT WriteToClip(KQMediaType type, const wchar_t* clipName, IKQHwClip* clip, const tagVUSKQualityDescriptor& quality,
                    const tagVUSKDataSource& source, const tagVUSKClipInfo* infos, ULONG count)
{
    if (!clip)
        return E_POINTER;
    // The clip's owner supplies the chain here, where WriteToFile asks the parser for it; the
    // steps after that are the same.
    platform::ComPtr<IMobChainInfo> chain;
    if (SUCCEEDED(clip->GetClipOwner(chain.put())) && chain)
        DescribeInChain(chain.get(), type, source, infos, count);
    return GiveBlob(type, clipName, quality, source, infos, count,
                    [&](const BYTE* data, ULONG size) { return clip->SetClipMetadata(1, data, size); });
}

// Records in the table, then writes with `write`; when the writing fails the
// clip's data sources leave the table again.
template <class Write>
HRESULT RecordClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName,
                       const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                       const tagVUSKClipInfo* infos, ULONG count, BOOL local, BOOL hal, Write write)
{
    // Null infos are refused even with a count of 0, unlike in VUSKSetClipInfoInLocalTable. The
    // write callbacks rely on this check, as they dereference the quality and the source.
    if (!clipName || !quality || !source || !infos)
        return E_POINTER;
    platform::ComPtr<IVUSKTable> table;
    HRESULT hr = ClientTable(table.put());
    bool abort = false;
    // A missing table skips this step without stopping the file from being written. Storage 64 is
    // still recorded here; 65 goes straight to the write step.
    if (table && storageIndex <= kMaxStorageIndex && local) {
        hr = VUSKSetClipInfoInLocalTable(type, storageIndex, clipName, nullptr, quality, source, infos, count, nullptr);
        abort = FAILED(hr);
    }
    if (!abort && hal) {
        // This result replaces the one from fetching the table, so an unreachable table does not
        // fail a call whose file was written. With `hal` FALSE the table's error is what the
        // caller gets.
        hr = write();
        abort = FAILED(hr);
    }
    if (abort && table) {
        // The name must be normalised just as VUSKSetClipInfoInLocalTable does it, or the removal
        // would not match the entries added under that name.
        const std::wstring normalised = corbel::NormalizePath(clipName, false);
        BSTR name = SysAllocString(normalised.c_str());
        if (name) {
            // The outcome of the removal is not looked at, so the caller still sees the error that
            // caused it.
            table->RemoveDataSource(VUSK_TABLE_OWN_RTID, type, name, 0xFFFFFFFFu);
            SysFreeString(name);
        }
    }
    return hr;
}

// The planes a clip is opened with to record its clip infos.
DWORD OpeningPlanes(KQMediaType type, const tagVUSKDataSource& source)
{
    // Sound opens with 0, and so does an image without the picture plane, even when its alpha bit
    // is set. Picture and alpha together give both opening planes.
    if (type != KQ_MT_IMAGE || !(source.planes & VUSK_PLANES_PICTURE))
        return 0;
    return KQHW_MEDIA_PLANES_PICTURE | ((source.planes & VUSK_PLANES_ALPHA) ? KQHW_MEDIA_PLANES_ALPHA : 0);
}

// Opens the clip in one storage and records there.
HRESULT SetClipInfoInStorage(IKQHwMediaStores* stores, KQMediaType type, ULONG storageIndex, const wchar_t* clipName,
                             const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                             const tagVUSKClipInfo* infos, ULONG count)
{
    platform::ComPtr<IKQHwMediaStore> store;
    HRESULT hr = stores->GetStore(storageIndex, store.put());
    if (FAILED(hr))
        return hr;
    if (!store)
        return E_NOINTERFACE;
    DWORD got = 0;
    platform::ComPtr<IKQHwClip> clip;
    hr = store->OpenMediaFile(clipName, KQHW_MEDIA_OPEN_APPEND, OpeningPlanes(type, *source), &got, nullptr, clip.put(),
                              GUID_NULL);
    if (FAILED(hr))
        return hr;
    if (!clip)
        return E_NOINTERFACE;
    // The clip pointer selects the overload that writes through an open clip. The local ComPtr
    // holds the clip until the recording has returned.
    return VUSKSetClipInfo(type, storageIndex, clipName, clip.get(), quality, source, infos, count, TRUE, TRUE);
}

} // namespace

HRESULT VUSKSetClipInfoInLocalTable(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IUnknown*,
                                    const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                                    const tagVUSKClipInfo* infos, ULONG count, IKQHwFileParser*)
{
    platform::ComPtr<IVUSKTable> table;
    HRESULT hr = ClientTable(table.put());
    // An index above 64 ends here with the success code of the table lookup and nothing recorded.
    // This comes before the pointer checks, so null arguments are not reported in that case.
    if (FAILED(hr) || storageIndex > kMaxStorageIndex)
        return hr;
    if (!clipName || !quality || !source || (count && !infos))
        return E_POINTER;
    const std::wstring normalised = corbel::NormalizePath(clipName, false);
    // A name of exactly VUSK_MAX_PATH characters is already too long, which leaves room for the
    // terminating null.
    if (normalised.size() >= VUSK_MAX_PATH)
        return VUSK_E_PATH_TOO_LONG;
    tagVUSKDataSource copy{};
    // The caller's record is const, so the quality identifier, the name and the ranges are changed
    // in a copy that owns its strings.
    hr = VUSKCopyDataSource(copy, *source);
    if (FAILED(hr))
        return hr;
    // Storing the quality yields the identifier that each entry of this call carries.
    hr = VUSKStoreQualityDescriptor(quality, &copy.qid);
    if (FAILED(hr)) {
        VUSKReleaseDataSource(copy);
        return hr;
    }
    // The copy owns its name, which must be freed before the normalised one takes its place.
    SysFreeString(copy.clipname);
    copy.clipname = SysAllocString(normalised.c_str());
    if (!copy.clipname) {
        VUSKReleaseDataSource(copy);
        return E_OUTOFMEMORY;
    }
    tagVUSKQualityDescriptor stored = *quality;
    for (ULONG i = 0; i < count; ++i) {
        OVT_CHANNEL channel{};
        channel.type = static_cast<int32_t>(type);
        if (infos[i].channelname)
            platform::CopyTextToField(infos[i].channelname, channel.name, platform::FieldFit::Cut);
        tagVUSKChannel id{};
        hr = VUSKFromOVT(infos[i].sourceid, &channel, &id, infos[i].umidlabel);
        // Entries added before a failure stay in the table when this function returns;
        // RecordClipInfo removes them on seeing the error.
        if (FAILED(hr))
            break;
        // These four fields differ from info to info; the other fields of the copy are shared by
        // all entries.
        copy.offset = infos[i].offset;
        copy.start = infos[i].start;
        copy.duration = infos[i].duration;
        copy.id = infos[i].dsrcid;
        // The table keeps what it is given; each entry gets its own owner text.
        tagVUSKDataSource entry{};
        if (FAILED(hr = VUSKCopyDataSource(entry, copy)))
            break;
        table->AddDataSource(VUSK_TABLE_OWN_RTID, &id, &entry, &stored);
        VUSKReleaseDataSource(entry);
    }
    VUSKReleaseDataSource(copy);
    return hr;
}

HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IKQHwFileParser* parser,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count, BOOL local, BOOL hal)
{
    // The lambda reads `*quality` and `*source` when it is run, which is after RecordClipInfo has
    // refused null pointers.
    return RecordClipInfo(type, storageIndex, clipName, quality, source, infos, count, local, hal,
                          [&] { return WriteToFile(type, clipName, parser, *quality, *source, infos, count); });
}

HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IKQHwClip* clip,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count, BOOL local, BOOL hal)
{
    return RecordClipInfo(type, storageIndex, clipName, quality, source, infos, count, local, hal,
                          [&] { return WriteToClip(type, clipName, clip, *quality, *source, infos, count); });
}

HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count)
{
    if (!clipName || !quality || !source || !infos)
        return E_POINTER;
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = vusk::StoresOf(type, stores.put());
    if (FAILED(hr))
        return hr;
    // Indexes 0 to 64 name one storage; 65 and above ask for the search below.
    if (storageIndex <= kMaxStorageIndex)
        return SetClipInfoInStorage(stores.get(), type, storageIndex, clipName, quality, source, infos, count);

    // Any storage: only the storages that hold the clip record it, so a
    // same-named clip elsewhere keeps its own clip infos.
    DWORD n = 0;
    hr = stores->GetStoreCount(&n);
    if (FAILED(hr))
        return hr;
    // Returned when no storage holds the clip.
    HRESULT result = STG_E_FILENOTFOUND;
    bool found = false;
    // Storages are counted from 1, so the last index is n itself.
    for (DWORD index = 1; index <= n; ++index) {
        platform::ComPtr<IKQHwMediaStore> store;
        DWORD planes = 0;
        // A storage is passed over unless the query answers S_OK and reports at least one plane,
        // so a storage that cannot be reached does not fail the call.
        if (FAILED(stores->GetStore(index, store.put())) || !store ||
            store->QueryMediaFiles(clipName, &planes) != S_OK || planes == 0)
            continue;
        hr = SetClipInfoInStorage(stores.get(), type, index, clipName, quality, source, infos, count);
        if (FAILED(hr))
            VUSKLogEvent(0, L"Failed while setting the clip info of %ls on storage %lu (0x%08x)", clipName,
                         static_cast<unsigned long>(index), static_cast<unsigned>(hr));
        // The first outcome stands unless it was a success and a later storage fails. Success,
        // error A, error B returns A; error A followed by success also returns A. The remaining
        // storages are still tried after a failure.
        if (!found || (SUCCEEDED(result) && FAILED(hr)))
            result = hr;
        found = true;
    }
    return result;
}
