// The client table's faces that media management calls, and recording a
// clip's clip infos in it and in the clip's HAL file.
#pragma once

#include <vusk/records.h>

#include <zandor/hw_file_parser.h>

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
