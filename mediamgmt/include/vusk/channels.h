// The channel identity every module derives the same way from a source, its
// UMID label and a channel name, and the quality descriptors kept by the
// quality manager of each media type.
#pragma once

#include <ovt/channels.h>
#include <platform/variant.h>
#include <vusk/records.h>

// The source marker whose channel names carry the real source identifier in
// braces: the automation dispatch interface's identifier, which exported
// descriptions write as the placeholder of a source.
inline constexpr const GUID& VUSK_SOURCE_IN_NAME = IID_IDispatch;

// The channel of `channel` of the source `source` with UMID label `label`
// (null: all zero). A null source reads the identifier from the name.
HRESULT VUSKFromOVT(REFGUID source, const OVT_CHANNEL* channel, tagVUSKChannel* out, const BYTE* label);

// {9197F730-B5EB-11D4-8412-009027BC38A1}
DEFINE_GUID(IID_IVUSKQualityManager, 0x9197F730, 0xB5EB, 0x11D4, 0x84, 0x12, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

struct IVUSKQualityManager : IUnknown {
    STDMETHOD(StoreQualityDescriptor)(const tagVUSKQualityDescriptor* quality, GUID* qid) PURE;
    STDMETHOD(GetQualityDescriptor)(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) PURE;
    STDMETHOD(AreCompatible)(GUID qid1, GUID qid2) PURE;
    STDMETHOD(IsBetterThan)(GUID qid1, GUID qid2) PURE;

protected:
    ~IVUSKQualityManager() = default;
};

// The manager of the descriptor's type stores it and names it.
HRESULT VUSKStoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid);
// The manager of `type` fills the descriptor of `qid`.
HRESULT VUSKGetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality);

// The channels and data sources of a clip's clip infos, one each per clip info
// (CoTaskMemAlloc blocks the caller frees with the release functions). The
// clip's files are those whose names the HAL media file-name grammar gives
// this clip name: "Clip1" never counts the files of "Clip10". A storage index
// of 0 lists `folder`; another index asks that HAL storage.
HRESULT VUSKDataSourcesFromClipInfos(KQMediaType type, ULONG storageIndex, const wchar_t* folder,
                                     const wchar_t* clipName, const tagVUSKQualityDescriptor* quality, ULONG planes,
                                     REFGUID rgbLUTid, const tagVUSKClipInfo* infos, ULONGLONG mediaStart,
                                     const wchar_t* owner, ULONG count, tagVUSKChannel** channels,
                                     tagVUSKDataSource** sources);
