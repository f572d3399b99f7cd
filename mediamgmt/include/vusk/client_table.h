// The client table's faces that media management calls, and recording a
// clip's clip infos in it and in the clip's HAL file.
#pragma once

#include <vusk/records.h>

#include <platform/variant.h>

#include <corbel/hw_file_parser.h>

struct IKQHwClip;

// {C55C99CD-A168-4B4F-BE33-11B963B66BC1}
DEFINE_GUID(IID_IVUSKTable, 0xC55C99CD, 0xA168, 0x4B4F, 0xBE, 0x33, 0x11, 0xB9, 0x63, 0xB6, 0x6B, 0xC1);
// {E9FB7E7F-29CE-4A94-9B06-0C6C0623760F}: the process's client table, a generic object.
DEFINE_GUID(CLSID_GlobalVUSKTable, 0xE9FB7E7F, 0x29CE, 0x4A94, 0x9B, 0x06, 0x0C, 0x6C, 0x06, 0x23, 0x76, 0x0F);

struct IEnumVUSKChannel;

struct IVUSKTable : IUnknown {
    STDMETHOD(Init)(ULONG flags) PURE;
    STDMETHOD(Term)() PURE;
    STDMETHOD(AddDataSource)
    (ULONG rtid, tagVUSKChannel* channel, tagVUSKDataSource* source, tagVUSKQualityDescriptor* quality) PURE;
    STDMETHOD(RemoveDataSource)(ULONG rtid, KQMediaType type, BSTR clipname, ULONG planes) PURE;
    STDMETHOD(GetChannelEnum)(ULONG mediatype, IEnumVUSKChannel** channels) PURE;
    STDMETHOD(GetStorageDescriptors)(tagVUSKStorageDescriptorArray* descriptors) PURE;
    STDMETHOD(StorageScanning)(long enable) PURE;

protected:
    ~IVUSKTable() = default;
};

// {DB460B2E-B818-47D4-A52F-66BF2610AAC4}
DEFINE_GUID(IID_IVUSKTable2, 0xDB460B2E, 0xB818, 0x47D4, 0xA5, 0x2F, 0x66, 0xBF, 0x26, 0x10, 0xAA, 0xC4);

struct IVUSKTable2 : IVUSKTable {
    STDMETHOD(GetStorageDescriptors2)(tagVUSKStorageDescriptorArray2* descriptors) PURE;

protected:
    ~IVUSKTable2() = default;
};

// {21C79927-D282-4EF1-A90B-EEB75C862E25}
DEFINE_GUID(IID_IVUSKTableInspector, 0x21C79927, 0xD282, 0x4EF1, 0xA9, 0x0B, 0xEE, 0xB7, 0x5C, 0x86, 0x2E, 0x25);

struct IVUSKChannelListener;

// What a table knows of its channels: their data sources over a span and the
// quality descriptors they name.
struct IVUSKTableInspector : IUnknown {
    STDMETHOD(AddChannelListener)
    (tagVUSKChannel* channel, long sendReset, LPWSTR id, IVUSKChannelListener* listener) PURE;
    STDMETHOD(RemoveChannelListener)(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener) PURE;
    STDMETHOD(Lookup)(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) PURE;
    STDMETHOD(GetQualityDescriptor)(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality) PURE;

protected:
    ~IVUSKTableInspector() = default;
};

// {54D0EC17-74C1-437D-8AB0-49B3B124631E}
DEFINE_GUID(IID_IVUSKDebug, 0x54D0EC17, 0x74C1, 0x437D, 0x8A, 0xB0, 0x49, 0xB3, 0xB1, 0x24, 0x63, 0x1E);

// Numbered commands of tables, adapters and the consumer manager.
struct IVUSKDebug : IUnknown {
    STDMETHOD(DebugCommand)(ULONG command, ULONG count, VARIANT* params, VARIANT* result) PURE;

protected:
    ~IVUSKDebug() = default;
};

// The source identifier, name (cut to `size` characters with its terminator)
// and UMID label (may be null) that the object records for a channel.
HRESULT VUSKGetCMDPeerInfo(IUnknown* object, const tagVUSKChannel* channel, GUID* sourceId, wchar_t* name, ULONG size,
                           BYTE* umidLabel);
// The channels the object records for a clip name (a CoTaskMemAlloc block);
// channels listed without a type take `type`.
HRESULT VUSKClipnameToChannels(IUnknown* object, KQMediaType type, const wchar_t* clipName, tagVUSKChannel** channels,
                               ULONG* count);

// Runtime identifier of the table's own registration of data sources.
constexpr ULONG VUSK_TABLE_OWN_RTID = 0xFFFFFFFFu;

// Records the clip's data sources, one per clip info, in the client table.
// The clip and parser arguments are not used.
HRESULT VUSKSetClipInfoInLocalTable(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IUnknown* clip,
                                    const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                                    const tagVUSKClipInfo* infos, ULONG count, IKQHwFileParser* parser);

// Records the clip infos in the client table (`local`, storages up to 64) and
// in the parser's file (`hal`: chunk entries of its mob chain, and the blob
// as its metadata of kind 1). When the file refuses them the clip's data
// sources leave the table again.
HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IKQHwFileParser* parser,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count, BOOL local, BOOL hal);

// The same with a HAL clip: its file object takes the chunk entries, its clip
// data of kind 1 the blob.
HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, IKQHwClip* clip,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count, BOOL local, BOOL hal);
// Opens the clip in the HAL storage of `storageIndex` and records there. An
// index above 64 stands for every storage that holds the clip: each of them
// records, the others are left alone; the first failure is answered.
HRESULT VUSKSetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName,
                        const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
                        const tagVUSKClipInfo* infos, ULONG count);

// The clip infos of a clip from what the table's data sources say of it;
// S_FALSE when the table knows none.
HRESULT VUSKRebuildClipInfos(IUnknown* table, KQMediaType type, const wchar_t* clipName,
                             tagVUSKQualityDescriptor* quality, tagVUSKDataSource* source, tagVUSKClipInfo** infos,
                             ULONG* count);
// The quality and span of a clip's first data source in the table (null: the
// client table); S_FALSE when the table knows none.
HRESULT VUSKGetClipQualityDescriptor(IUnknown* table, KQMediaType type, const wchar_t* clipName, ULONG* planes,
                                     tagVUSKQualityDescriptor* quality, tagVUSKChannel* channel, int64_t* start,
                                     int64_t* duration, GUID* rgbLUTid);
