// The COM classes of the mob-chain server Pirvel: one class per Traskel
// component, forwarding slot by slot (see traskel/mob_chain_slots.h), plus the
// file index and the interchange container box. Clients create them by class
// identifier through the COM runtime; every class must be registered, since
// the objects hand out new wrappers through the runtime.
//
// A class whose component is absent (no plug-in host, no Traskel plug-in, or
// SetComponent(null)) answers 0x80000005 from every method and calls nothing.
#pragma once

#include <traskel/mob_chain.h>

#include <platform/com.h>

// The flag and value types that the COM faces take wider than the framework faces.
using MobChainFlag = BOOL;
using AudioCreateValue = ULONG;

// The answer of every method of an object that holds no component.
constexpr HRESULT PIRVEL_E_NOCOMPONENT = static_cast<HRESULT>(0x80000005u);

struct IMobChainInfo;
struct IMobChainStreamInfo;
struct IMobChainChunk;
struct IMobChainChannelInfo;
struct IMobChainMediaAttributes;
struct IMobChainSource;
struct IPlaylist;

#define PIRVEL_DECLARE_SLOT(name, params, args) STDMETHOD(name) params PURE;
#define PIRVEL_DECLARE_SETTER(Model, Face) STDMETHOD(SetComponent)(TRASKEL::Face * component) PURE;
#define PIRVEL_DECLARE_GETTER(Model, Face) STDMETHOD(GetComponent)(TRASKEL::Face * *out) PURE;
#define PIRVEL_DECLARE_NOTHING(name, params, args)
#define PIRVEL_DECLARE_FACE(Name)                                                                                      \
    struct I##Name : IUnknown {                                                                                        \
        TRASKEL_SLOTS_##Name(PIRVEL_DECLARE_SLOT, PIRVEL_DECLARE_SLOT, PIRVEL_DECLARE_SETTER, PIRVEL_DECLARE_GETTER,   \
                             PIRVEL_DECLARE_NOTHING) protected : ~I##Name() = default;                                 \
    };

PIRVEL_DECLARE_FACE(MobChainInfo)
PIRVEL_DECLARE_FACE(MobChainChannelInfo)
PIRVEL_DECLARE_FACE(MobChainStreamInfo)
PIRVEL_DECLARE_FACE(MobChainChunk)
PIRVEL_DECLARE_FACE(MobChainMediaAttributes)
PIRVEL_DECLARE_FACE(MobChainAudioAttributes)
PIRVEL_DECLARE_FACE(MobChainVideoAttributes)
PIRVEL_DECLARE_FACE(MobChainTapeSource)
PIRVEL_DECLARE_FACE(MobChainFilmSource)
PIRVEL_DECLARE_FACE(MobChainDISource)
PIRVEL_DECLARE_FACE(Playlist)

// The common type of a chain's sources; it has no methods of its own.
struct IMobChainSource : IUnknown {
protected:
    ~IMobChainSource() = default;
};

// A file record of GetFileRecords followed by 2048 zero bytes: what the file index stores.
constexpr std::size_t kFileIndexEntrySize = 2656;
struct FileIndexEntry {
    BYTE bytes[kFileIndexEntrySize];
};

// An in-memory index of media-file descriptions keyed by the SHA-1 of a
// channel's description. Adding a file is not provided (the add operation
// answers E_NOTIMPL), so an index stays empty and every lookup finds nothing.
struct IFileIndex : IUnknown {
    // Walks the folder tree (the text is a prefix and ends in a separator) and
    // adds every file; S_FALSE for an empty folder; directory links are not followed.
    STDMETHOD(IndexFolder)(const wchar_t* folder) PURE;
    STDMETHOD(Clear)() PURE;
    // Exactly one of videoIndex and audioIndex is 0 or more. *entries is
    // allocated with new[] and freed by the caller with delete[].
    STDMETHOD(FindMatches)
    (IMobChainInfo* chain, LONG videoIndex, LONG audioIndex, FileIndexEntry** entries, ULONG* count) PURE;

protected:
    ~IFileIndex() = default;
};

// A COM box for one interchange-model object.
struct IHJContainerWrapper : IUnknown {
    STDMETHOD(SetContainer)(HJ::UnknownIF* container) PURE;
    STDMETHOD(GetContainer)(HJ::UnknownIF** out) PURE;

protected:
    ~IHJContainerWrapper() = default;
};

// The KLV storage class: the file of an MXF or AAF container. Its object also
// answers the AAF toolkit's IAAFRandomRawStorage and IAAFRawStorage, through
// which the interchange model streams the container.
#define PIRVEL_DECLARE_STORAGE_SLOT(name, params, args) STDMETHOD(name) params PURE;
struct IKLVStorage : IUnknown {
    TRASKEL_SLOTS_KLVStorage(PIRVEL_DECLARE_STORAGE_SLOT) protected : ~IKLVStorage() = default;
};

// Class identifiers, in the order of registration.
// {C7C4087B-9C28-47B7-A750-18754FEFDE67}
DEFINE_GUID(CLSID_MobChainInfo, 0xC7C4087B, 0x9C28, 0x47B7, 0xA7, 0x50, 0x18, 0x75, 0x4F, 0xEF, 0xDE, 0x67);
// {9C0351F1-8128-40ED-88FA-92F1B6D4F620}
DEFINE_GUID(CLSID_MobChainChannelInfo, 0x9C0351F1, 0x8128, 0x40ED, 0x88, 0xFA, 0x92, 0xF1, 0xB6, 0xD4, 0xF6, 0x20);
// {D4C34213-E303-4394-AC8E-43F73445BE62}
DEFINE_GUID(CLSID_MobChainStreamInfo, 0xD4C34213, 0xE303, 0x4394, 0xAC, 0x8E, 0x43, 0xF7, 0x34, 0x45, 0xBE, 0x62);
// {CD164938-7CB1-4012-B39E-C446D2757F59}
DEFINE_GUID(CLSID_MobChainChunk, 0xCD164938, 0x7CB1, 0x4012, 0xB3, 0x9E, 0xC4, 0x46, 0xD2, 0x75, 0x7F, 0x59);
// {DBB0DD73-1535-47D4-81D5-2A9FC737657F}
DEFINE_GUID(CLSID_MobChainAudioAttributes, 0xDBB0DD73, 0x1535, 0x47D4, 0x81, 0xD5, 0x2A, 0x9F, 0xC7, 0x37, 0x65, 0x7F);
// {1FC30D2C-8F24-4191-8312-F9BD07191FB4}
DEFINE_GUID(CLSID_MobChainVideoAttributes, 0x1FC30D2C, 0x8F24, 0x4191, 0x83, 0x12, 0xF9, 0xBD, 0x07, 0x19, 0x1F, 0xB4);
// {BEDF1693-DA06-40C5-AA22-ACB70F9D214B}
DEFINE_GUID(CLSID_KLVStorage, 0xBEDF1693, 0xDA06, 0x40C5, 0xAA, 0x22, 0xAC, 0xB7, 0x0F, 0x9D, 0x21, 0x4B);
// {F63CF28E-629F-4A40-A749-64E019EA7837}
DEFINE_GUID(CLSID_Playlist, 0xF63CF28E, 0x629F, 0x4A40, 0xA7, 0x49, 0x64, 0xE0, 0x19, 0xEA, 0x78, 0x37);
// {C6503067-41E3-41A0-9A03-E68A10686EBB}
DEFINE_GUID(CLSID_FileIndex, 0xC6503067, 0x41E3, 0x41A0, 0x9A, 0x03, 0xE6, 0x8A, 0x10, 0x68, 0x6E, 0xBB);
// {32807D41-1EE0-4897-B4AE-E1BB318DEBC8}
DEFINE_GUID(CLSID_HJContainerWrapper, 0x32807D41, 0x1EE0, 0x4897, 0xB4, 0xAE, 0xE1, 0xBB, 0x31, 0x8D, 0xEB, 0xC8);
// {CF7EA8FB-4527-4B84-B54B-345E94D918C1}
DEFINE_GUID(CLSID_MobChainTapeSource, 0xCF7EA8FB, 0x4527, 0x4B84, 0xB5, 0x4B, 0x34, 0x5E, 0x94, 0xD9, 0x18, 0xC1);
// {21DD31A1-CA94-4086-B589-268193A2FCDA}
DEFINE_GUID(CLSID_MobChainFilmSource, 0x21DD31A1, 0xCA94, 0x4086, 0xB5, 0x89, 0x26, 0x81, 0x93, 0xA2, 0xFC, 0xDA);
// {24101522-63C0-4FAE-ABFA-8E3D7D367385}
DEFINE_GUID(CLSID_MobChainDISource, 0x24101522, 0x63C0, 0x4FAE, 0xAB, 0xFA, 0x8E, 0x3D, 0x7D, 0x36, 0x73, 0x85);

// Interface identifiers.
// {7D0E097B-236F-4BB7-AFFE-33CFC6B812C7}
DEFINE_GUID(IID_IMobChainInfo, 0x7D0E097B, 0x236F, 0x4BB7, 0xAF, 0xFE, 0x33, 0xCF, 0xC6, 0xB8, 0x12, 0xC7);
// {DCB654CE-5CDD-495B-9789-BBC48D1C5A27}
DEFINE_GUID(IID_IMobChainChannelInfo, 0xDCB654CE, 0x5CDD, 0x495B, 0x97, 0x89, 0xBB, 0xC4, 0x8D, 0x1C, 0x5A, 0x27);
// {3C078C99-834C-4C2A-8486-8FCED22F5D42}
DEFINE_GUID(IID_IMobChainStreamInfo, 0x3C078C99, 0x834C, 0x4C2A, 0x84, 0x86, 0x8F, 0xCE, 0xD2, 0x2F, 0x5D, 0x42);
// {43F0786F-5200-434E-83A4-221B1E0F6DFB}
DEFINE_GUID(IID_IMobChainChunk, 0x43F0786F, 0x5200, 0x434E, 0x83, 0xA4, 0x22, 0x1B, 0x1E, 0x0F, 0x6D, 0xFB);
// {60ACB3AC-F862-4DE7-87D9-79DF41FA0705}
DEFINE_GUID(IID_IMobChainMediaAttributes, 0x60ACB3AC, 0xF862, 0x4DE7, 0x87, 0xD9, 0x79, 0xDF, 0x41, 0xFA, 0x07, 0x05);
// {B0F31367-4D23-46A4-81A4-8BA3997CF0A9}
DEFINE_GUID(IID_IMobChainAudioAttributes, 0xB0F31367, 0x4D23, 0x46A4, 0x81, 0xA4, 0x8B, 0xA3, 0x99, 0x7C, 0xF0, 0xA9);
// {6B8F2FD4-41FA-47A8-850C-892573943C7B}
DEFINE_GUID(IID_IMobChainVideoAttributes, 0x6B8F2FD4, 0x41FA, 0x47A8, 0x85, 0x0C, 0x89, 0x25, 0x73, 0x94, 0x3C, 0x7B);
// {125CC9A5-B535-4593-8D09-E33FBEA4689D}
DEFINE_GUID(IID_IMobChainSource, 0x125CC9A5, 0xB535, 0x4593, 0x8D, 0x09, 0xE3, 0x3F, 0xBE, 0xA4, 0x68, 0x9D);
// {AC3F9350-38AF-4310-808E-0268D1D0B696}
DEFINE_GUID(IID_IMobChainTapeSource, 0xAC3F9350, 0x38AF, 0x4310, 0x80, 0x8E, 0x02, 0x68, 0xD1, 0xD0, 0xB6, 0x96);
// {9803B55E-11CA-4CBD-BB55-99FACD782ABB}
DEFINE_GUID(IID_IMobChainFilmSource, 0x9803B55E, 0x11CA, 0x4CBD, 0xBB, 0x55, 0x99, 0xFA, 0xCD, 0x78, 0x2A, 0xBB);
// {C4019272-3BAC-4998-9030-E016D2FF1350}
DEFINE_GUID(IID_IMobChainDISource, 0xC4019272, 0x3BAC, 0x4998, 0x90, 0x30, 0xE0, 0x16, 0xD2, 0xFF, 0x13, 0x50);
// {D94EF74F-46B5-479A-9E21-93DF77AD2C3F}
DEFINE_GUID(IID_IKLVStorage, 0xD94EF74F, 0x46B5, 0x479A, 0x9E, 0x21, 0x93, 0xDF, 0x77, 0xAD, 0x2C, 0x3F);
// {8D92316F-71B5-4E43-ADF2-01E81804AB2E}
DEFINE_GUID(IID_IPlaylist, 0x8D92316F, 0x71B5, 0x4E43, 0xAD, 0xF2, 0x01, 0xE8, 0x18, 0x04, 0xAB, 0x2E);
// {391B58F0-17A0-4322-B683-23713D3572FA}
DEFINE_GUID(IID_IFileIndex, 0x391B58F0, 0x17A0, 0x4322, 0xB6, 0x83, 0x23, 0x71, 0x3D, 0x35, 0x72, 0xFA);
// {340F5605-CFB4-4169-84E3-338BF2DE33A9}
DEFINE_GUID(IID_IHJContainerWrapper, 0x340F5605, 0xCFB4, 0x4169, 0x84, 0xE3, 0x33, 0x8B, 0xF2, 0xDE, 0x33, 0xA9);

// The names other parts of the system give to slots of IMobChainInfo and
// IKLVStorage: the interchange model's own names and those of the HAL file
// parsers and the transcode. Each is the member of the slot it names; callers use the
// IMobChainInfo names above.
namespace pirvel_names {
// The interchange model's names.
inline constexpr auto InitializeFromFile = &IMobChainInfo::OpenFile;
inline constexpr auto InitializeFromStorage = &IMobChainInfo::OpenRawStorage;
inline constexpr auto GetPictureFormatOfFile = &IMobChainInfo::ReadVideoFormatFromFile;
inline constexpr auto GetPictureFormatOfStorage = &IMobChainInfo::ReadVideoFormatFromRawStorage;
inline constexpr auto GetSoundFormatOfStorage = &IMobChainInfo::ReadAudioFormatFromRawStorage;
inline constexpr auto CreatePlaylistFromFile = &IMobChainInfo::OpenPlaylist;
inline constexpr auto WriteToStorage = &IMobChainInfo::SaveToRawStorage;
inline constexpr auto WriteToFile = &IMobChainInfo::SaveToFile;
inline constexpr auto WriteToStorageEx = &IMobChainInfo::SaveToRawStorageKeepOpen;
inline constexpr auto WriteWithIndexEntries = &IMobChainInfo::AppendToContainer;
inline constexpr auto GetFirstContainerValue = &IMobChainInfo::GetSaveResultA;
inline constexpr auto GetSecondContainerValue = &IMobChainInfo::GetSaveResultB;
// The HAL file parsers' names.
inline constexpr auto LoadFromPath = &IMobChainInfo::OpenFile;
inline constexpr auto LoadFromStorage = &IMobChainInfo::OpenRawStorage;
inline constexpr auto LoadFromFile = &IMobChainInfo::ReadVideoFormatFromFile;
inline constexpr auto GetVideoDescription = &IMobChainInfo::ReadVideoFormatFromRawStorage;
inline constexpr auto IsLoaded = &IMobChainInfo::HasChannels;
inline constexpr auto WriteHeader = &IMobChainInfo::SaveToRawStorageKeepOpen;
inline constexpr auto FinishFile = &IMobChainInfo::AppendToContainer;
inline constexpr auto GetEssenceOffset = &IMobChainInfo::GetSaveResultA;
inline constexpr auto SetEssenceLayout = &IMobChainInfo::SelectVideoStream;
inline constexpr auto GetStreamObjects = &IMobChainInfo::GetSelectedVideoStream;
inline constexpr auto GetEditRateObject = &IMobChainInfo::GetVideoChannel;
inline constexpr auto SetCompanionMobChain = &IMobChainInfo::CopyVideoFrom;
// The count of file records the header is sized for, and the two clip flags the MXF parser reads.
inline constexpr auto GetHeaderReserve = &IMobChainInfo::GetMaxFileRecords;
inline constexpr auto GetPrimaryFlag = &IMobChainInfo::GetFlagM;
inline constexpr auto GetSecondaryFlag = &IMobChainInfo::GetFlagN;
// The HAL file parsers' names of IKLVStorage slots.
inline constexpr auto OpenForRead = &IKLVStorage::SetFileForLazyOpen;
inline constexpr auto CreateForWrite = &IKLVStorage::CreateNew;
inline constexpr auto CloseStorage = &IKLVStorage::Close;
inline constexpr auto GetEssenceHandle = &IKLVStorage::GetHandleB;
// The transcode's names.
inline constexpr auto SetVideoFormat = &IMobChainInfo::AddVideoChannelFromFormat;
inline constexpr auto SetAudioFormat = &IMobChainInfo::AddAudioChannelsFromFormat;
inline constexpr auto SetAudioChannelMap = &IMobChainInfo::SelectAudioChannel;
inline constexpr auto GetAudioChannelInfo = &IMobChainInfo::GetSelectedAudioChannel;
inline constexpr auto SetClipName = &IMobChainInfo::SetName;
inline constexpr auto SetClipID = &IMobChainInfo::SetMobID;
inline constexpr auto SetTapeName = &IMobChainInfo::SetSourceName;
inline constexpr auto SetFieldType = &IMobChainInfo::SetFieldOrder;
inline constexpr auto SetSampleRate = &IMobChainInfo::SetRateU;
inline constexpr auto SetTapeSource = &IMobChainInfo::AddTapeSource;
inline constexpr auto SetFilmSource = &IMobChainInfo::AddFilmSource;
inline constexpr auto AddSourceClip = &IMobChainInfo::AddFileRecord;
inline constexpr auto LinkTapeToFilm = &IMobChainInfo::AddSourceReference;
inline constexpr auto SetProjectName = &IMobChainInfo::SetTextD;
inline constexpr auto SetFormatOption1 = &IMobChainInfo::SetFlagN;
inline constexpr auto SetAspectRatio = &IMobChainInfo::SetRateS;
inline constexpr auto SetFormatOption2 = &IMobChainInfo::SetFlagT;
inline constexpr auto SetOption1 = &IMobChainInfo::SetFlagA;
inline constexpr auto SetOption2 = &IMobChainInfo::SetFlagB;
inline constexpr auto SetOption3 = &IMobChainInfo::SetFlagC;
inline constexpr auto SetOption4 = &IMobChainInfo::SetFlagD;
inline constexpr auto SetOption5 = &IMobChainInfo::SetFlagE;
inline constexpr auto SetOption6 = &IMobChainInfo::SetHasAlpha;
} // namespace pirvel_names
