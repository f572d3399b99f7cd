// The mob-chain components of the Traskel plug-in: the framework faces of the
// interchange model's mob-chain description, its channels, streams, chunks,
// attributes and sources, and of its playlist. Clients create them through
// the plug-in host by component identifier; slots 0 to 2 of every face are
// the framework unknown's. Sub-objects are handed out as new components with
// one reference each.
#pragma once

#include <tessel/edgecode.h>
#include <tessel/interfaces.h>

#include <zmb/zmb.h>

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <traskel/mob_chain_slots.h>

struct IAAFRawStorage;

namespace TRASKEL {

// The channel-assignment record: channel count, layout channel mask, the
// number of per-channel fields (8), a zero field, then per channel 0 or the
// single bit of its layout position.
struct tagStreamRouteDesc {
    LONG count = 0;
    LONG mask = 0;
    LONG fieldCount = 8;
    LONG reserved = 0;
    LONG channels[8] = {};
};

// The video format description that ReadVideoFormatFromFile fills: 144 bytes,
// little-endian fields at the offsets the readers expect.
constexpr std::size_t kVideoFormatDescriptionSize = 144;
struct VideoFormatDescription {
    BYTE bytes[kVideoFormatDescriptionSize];
};

// The output's video storage description that AddVideoChannelFromFormat reads.
constexpr std::size_t kVideoStorageFormatSize = 384;

// One reference entry of the chain's source list, 76 bytes as GetSourceReferences fills it.
struct SourceReferenceRecord {
    GUID mobID;
    LONG trackNumber;
    LONGLONG start;
    LONG zero[2];
    GUID sourceMobID;
    LONG sourceTrack;
    LONGLONG sourceStart;
    LONG flag;
};

// A playlist entry as the playlist face carries it.
constexpr std::size_t kPlaylistNameUnits = 1024;
struct PlaylistEntry {
    double rate = 0;
    LONG values[4] = {};
    LONG further[2] = {};
    wchar_t name[kPlaylistNameUnits] = {};
};

struct IMobChainInfo;
struct IMobChainStreamInfo;
struct IMobChainChunk;
struct IMobChainChannelInfo;
struct IMobChainMediaAttributes;
struct IMobChainSource;
struct IPlaylist;

// The flag and value types that the framework faces take narrower than the
// COM faces of the same slots.
using MobChainFlag = bool;
using AudioCreateValue = USHORT;

// {125452B7-DD26-4FC8-9498-A221B33E685C}
DEFINE_ZMBUID(IID_IMobChainInfo, 0x125452B7, 0xDD26, 0x4FC8, 0x94, 0x98, 0xA2, 0x21, 0xB3, 0x3E, 0x68, 0x5C);
// {1FF02B19-CB98-41AE-9E75-7698D602B216}
DEFINE_ZMBUID(IID_IMobChainChannelInfo, 0x1FF02B19, 0xCB98, 0x41AE, 0x9E, 0x75, 0x76, 0x98, 0xD6, 0x02, 0xB2, 0x16);
// {E91E30C5-B6AA-43D0-B6F3-1F5C1A30B242}
DEFINE_ZMBUID(IID_IMobChainStreamInfo, 0xE91E30C5, 0xB6AA, 0x43D0, 0xB6, 0xF3, 0x1F, 0x5C, 0x1A, 0x30, 0xB2, 0x42);
// {52F60175-61C4-4FFB-94EE-7D41526D9815}
DEFINE_ZMBUID(IID_IMobChainChunk, 0x52F60175, 0x61C4, 0x4FFB, 0x94, 0xEE, 0x7D, 0x41, 0x52, 0x6D, 0x98, 0x15);
// {2F7AD7BE-04F5-462A-840B-E71465FF2A2B}
DEFINE_ZMBUID(IID_IMobChainSource, 0x2F7AD7BE, 0x04F5, 0x462A, 0x84, 0x0B, 0xE7, 0x14, 0x65, 0xFF, 0x2A, 0x2B);
// {51E4BBF2-BE8F-4765-AF64-4C31480A0423}
DEFINE_ZMBUID(IID_IMobChainTapeSource, 0x51E4BBF2, 0xBE8F, 0x4765, 0xAF, 0x64, 0x4C, 0x31, 0x48, 0x0A, 0x04, 0x23);
// {742B2348-4FDA-4535-80F5-B784C9E2AFF3}
DEFINE_ZMBUID(IID_IMobChainFilmSource, 0x742B2348, 0x4FDA, 0x4535, 0x80, 0xF5, 0xB7, 0x84, 0xC9, 0xE2, 0xAF, 0xF3);
// {8024BD99-03C9-44A3-B4B4-D057A0B37CA7}
DEFINE_ZMBUID(IID_IMobChainDISource, 0x8024BD99, 0x03C9, 0x44A3, 0xB4, 0xB4, 0xD0, 0x57, 0xA0, 0xB3, 0x7C, 0xA7);
// {6B0D1202-C02B-4CCB-8B08-A9781647D4F9}
DEFINE_ZMBUID(IID_IMobChainMediaAttributes, 0x6B0D1202, 0xC02B, 0x4CCB, 0x8B, 0x08, 0xA9, 0x78, 0x16, 0x47, 0xD4, 0xF9);
// {6BE6309C-F42B-4555-AA64-80EEDAE25E0B}
DEFINE_ZMBUID(IID_IMobChainVideoAttributes, 0x6BE6309C, 0xF42B, 0x4555, 0xAA, 0x64, 0x80, 0xEE, 0xDA, 0xE2, 0x5E, 0x0B);
// {DF082C92-6374-430E-80B8-677CB5E698AB}
DEFINE_ZMBUID(IID_IMobChainAudioAttributes, 0xDF082C92, 0x6374, 0x430E, 0x80, 0xB8, 0x67, 0x7C, 0xB5, 0xE6, 0x98, 0xAB);
// {4E37D196-2E09-49D2-8E8A-02DC30BBDFAA}
DEFINE_ZMBUID(IID_IPlaylist, 0x4E37D196, 0x2E09, 0x49D2, 0x8E, 0x8A, 0x02, 0xDC, 0x30, 0xBB, 0xDF, 0xAA);
// {6934DD34-2698-4E3B-9464-66F74C38C8FD}
DEFINE_ZMBUID(IID_IKLVStorage, 0x6934DD34, 0x2698, 0x4E3B, 0x94, 0x64, 0x66, 0xF7, 0x4C, 0x38, 0xC8, 0xFD);

// Component identifiers, as clients pass them to the host.
// {D349CC73-0D5F-4E9C-A144-9CE2F7BF33EC}
DEFINE_ZMBUID(CID_AudioAttributes, 0xD349CC73, 0x0D5F, 0x4E9C, 0xA1, 0x44, 0x9C, 0xE2, 0xF7, 0xBF, 0x33, 0xEC);
// {0CE147E2-54F7-4898-B860-B3168E585103}
DEFINE_ZMBUID(CID_MediaAttributes, 0x0CE147E2, 0x54F7, 0x4898, 0xB8, 0x60, 0xB3, 0x16, 0x8E, 0x58, 0x51, 0x03);
// {2254C535-79D1-4289-993A-1EC58D689028}
DEFINE_ZMBUID(CID_VideoAttributes, 0x2254C535, 0x79D1, 0x4289, 0x99, 0x3A, 0x1E, 0xC5, 0x8D, 0x68, 0x90, 0x28);
// {E9BC6C0F-A6F3-439A-A46B-C8DC62FE17D9}
DEFINE_ZMBUID(CID_KLVStorage, 0xE9BC6C0F, 0xA6F3, 0x439A, 0xA4, 0x6B, 0xC8, 0xDC, 0x62, 0xFE, 0x17, 0xD9);
// {27893746-4453-4C39-A9F9-55173871EE55}
DEFINE_ZMBUID(CID_Chunk, 0x27893746, 0x4453, 0x4C39, 0xA9, 0xF9, 0x55, 0x17, 0x38, 0x71, 0xEE, 0x55);
// {ACFCE898-3D82-4167-8C5A-C48E08BA75AD}
DEFINE_ZMBUID(CID_StreamInfo, 0xACFCE898, 0x3D82, 0x4167, 0x8C, 0x5A, 0xC4, 0x8E, 0x08, 0xBA, 0x75, 0xAD);
// {606B823C-472A-4043-A9F6-D086750A996A}
DEFINE_ZMBUID(CID_ChannelInfo, 0x606B823C, 0x472A, 0x4043, 0xA9, 0xF6, 0xD0, 0x86, 0x75, 0x0A, 0x99, 0x6A);
// {60DB3B6F-652E-48AB-8D42-6B2A5EB3BACC}
DEFINE_ZMBUID(CID_ChainInfo, 0x60DB3B6F, 0x652E, 0x48AB, 0x8D, 0x42, 0x6B, 0x2A, 0x5E, 0xB3, 0xBA, 0xCC);
// {20F91532-C202-4D49-BA9F-7E07942AA759}
DEFINE_ZMBUID(CID_Source, 0x20F91532, 0xC202, 0x4D49, 0xBA, 0x9F, 0x7E, 0x07, 0x94, 0x2A, 0xA7, 0x59);
// {168EA8D5-C437-43B1-8349-4ECAD98FA42B}
DEFINE_ZMBUID(CID_DISource, 0x168EA8D5, 0xC437, 0x43B1, 0x83, 0x49, 0x4E, 0xCA, 0xD9, 0x8F, 0xA4, 0x2B);
// {59320614-44AE-4C06-97EE-BAD38173E868}
DEFINE_ZMBUID(CID_FilmSource, 0x59320614, 0x44AE, 0x4C06, 0x97, 0xEE, 0xBA, 0xD3, 0x81, 0x73, 0xE8, 0x68);
// {6B4A076E-7655-4847-AE0E-693F87ADBBDE}
DEFINE_ZMBUID(CID_TapeSource, 0x6B4A076E, 0x7655, 0x4847, 0xAE, 0x0E, 0x69, 0x3F, 0x87, 0xAD, 0xBB, 0xDE);
// {0C5D8AA8-E1DF-4B66-9C5E-6C9F055FACA2}
DEFINE_ZMBUID(CID_Playlist, 0x0C5D8AA8, 0xE1DF, 0x4B66, 0x9C, 0x5E, 0x6C, 0x9F, 0x05, 0x5F, 0xAC, 0xA2);

// Every face declares its slots from the one list of mob_chain_slots.h, in slot order from 3.
#define TRASKEL_DECLARE_SLOT(name, params, args) virtual HRESULT name params = 0;
#define TRASKEL_DECLARE_SETTER(Model, Face) virtual HRESULT SetModelObject(Model* model) = 0;
#define TRASKEL_DECLARE_GETTER(Model, Face) virtual HRESULT GetModelObject(Model** out) = 0;
#define TRASKEL_DECLARE_FACE(Name)                                                                                     \
    struct I##Name : IZMBUnknown {                                                                                     \
        TRASKEL_SLOTS_##Name(TRASKEL_DECLARE_SLOT, TRASKEL_DECLARE_SLOT, TRASKEL_DECLARE_SETTER,                       \
                             TRASKEL_DECLARE_GETTER, TRASKEL_DECLARE_SLOT) protected : ~I##Name() = default;           \
    };

TRASKEL_DECLARE_FACE(MobChainInfo)
TRASKEL_DECLARE_FACE(MobChainChannelInfo)
TRASKEL_DECLARE_FACE(MobChainStreamInfo)
TRASKEL_DECLARE_FACE(MobChainChunk)
TRASKEL_DECLARE_FACE(MobChainMediaAttributes)
TRASKEL_DECLARE_FACE(MobChainAudioAttributes)
TRASKEL_DECLARE_FACE(MobChainVideoAttributes)
TRASKEL_DECLARE_FACE(MobChainSource)
TRASKEL_DECLARE_FACE(MobChainTapeSource)
TRASKEL_DECLARE_FACE(MobChainFilmSource)
TRASKEL_DECLARE_FACE(MobChainDISource)
TRASKEL_DECLARE_FACE(Playlist)

// The file behind the AAF toolkit's raw-storage faces (IAAFRandomRawStorage,
// IAAFRawStorage), which the component answers beside this face: it opens or
// creates the file, hands out its two handles and reads the essence-container
// labels of an MXF body partition.
struct IKLVStorage : IZMBUnknown {
    TRASKEL_SLOTS_KLVStorage(TRASKEL_DECLARE_SLOT) protected : ~IKLVStorage() = default;
};

// The flags with which chains open ".mxf", ".aaf" and ".zrk" files lazily:
// no buffering, sequential scan, normal attributes.
constexpr ULONG kKLVReadFlags = 0x28000080u;

} // namespace TRASKEL
