// The thirteen components of the plug-in, the plug-in's object count and the
// creation of sibling components through the host.
#include "catalogue.h"

#include <kestral/zmb_console_host.h>

namespace TRASKEL {

// Holds the table that ties each component's identifiers and name to its creator function, and the
// lookups built on it. The plug-in entry points list the table by index and search it with
// FindComponent, then call the row's creator. CreateComponentThroughHost takes the other route and
// asks the host's factory for a component by identifier. The object count is shared state that the
// unload check reads.
zmbResult CreateChainInfo(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateChannelInfo(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateStreamInfo(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateChunk(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateMediaAttributes(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateAudioAttributes(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateVideoAttributes(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateSource(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateTapeSource(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateFilmSource(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateDISource(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreatePlaylistComponent(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateKLVStorage(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);

std::atomic<long>& ModuleObjectCount()
{
    // One counter for the whole library, atomic because objects may come and go on several
    // threads. ZMBCanUnloadNow agrees to unloading at zero.
    static std::atomic<long> count{0};
    return count;
}

const std::array<ComponentRegistration, kComponentCount>& Components()
{
    // Row order is the order in which ZMBRegisterComponent reports components. In the rows from
    // ChainInfo on, the second identifier is the component's interface identifier, so a lookup by
    // that interface finds the row too.
    static const std::array<ComponentRegistration, kComponentCount> rows = {{
        {CID_AudioAttributes,
         {0xEE448E92, 0xD5E4, 0x4243, {0x82, 0xAF, 0x1B, 0x78, 0x67, 0x7B, 0xDB, 0xA5}},
         L"TRASKEL-AudioAttributes",
         CreateAudioAttributes},
        {CID_MediaAttributes,
         {0x93FDD945, 0xBFC3, 0x4B5F, {0x83, 0x2F, 0xE5, 0x94, 0x01, 0x99, 0x41, 0x1A}},
         L"TRASKEL-MediaAttributes",
         CreateMediaAttributes},
        {CID_VideoAttributes,
         {0x6CD66AE1, 0x8184, 0x454D, {0xBF, 0x97, 0x2E, 0x91, 0x04, 0x00, 0xCC, 0x52}},
         L"TRASKEL-VideoAttributes",
         CreateVideoAttributes},
        {CID_KLVStorage,
         {0x71BB6488, 0x1F98, 0x4B39, {0xA9, 0x64, 0x2E, 0xEA, 0xF5, 0xB9, 0x23, 0xDC}},
         L"TRASKEL-KLVStorage",
         CreateKLVStorage},
        {CID_Chunk,
         {0xA5B419B1, 0x2D1A, 0x478E, {0x8D, 0x5E, 0x19, 0x05, 0x51, 0xB2, 0x66, 0xE3}},
         L"TRAKSEL-Chunk",
         CreateChunk},
        {CID_StreamInfo,
         {0x296B6544, 0x383B, 0x46F6, {0x91, 0x12, 0xF4, 0x80, 0x0A, 0xA6, 0xE8, 0x2C}},
         L"TRASKEL-StreamInfo",
         CreateStreamInfo},
        {CID_ChannelInfo,
         {0x1CBFC63C, 0x4B6C, 0x4B7C, {0xA2, 0xD4, 0xCD, 0xE8, 0x0E, 0xB5, 0x1B, 0x8D}},
         L"TRASKEL-ChannelInfo",
         CreateChannelInfo},
        {CID_ChainInfo, IID_IMobChainInfo, L"TRASKEL-ChainInfo", CreateChainInfo},
        {CID_Source, IID_IMobChainSource, L"TRASKEL-Source", CreateSource},
        {CID_DISource, IID_IMobChainDISource, L"TRASKEL-DISource", CreateDISource},
        {CID_FilmSource, IID_IMobChainFilmSource, L"TRASKEL-FilmSource", CreateFilmSource},
        {CID_TapeSource, IID_IMobChainTapeSource, L"TRASKEL-TapeSource", CreateTapeSource},
        {CID_Playlist, IID_IPlaylist, L"TRASKEL-Playlist", CreatePlaylistComponent},
    }};
    return rows;
}

const ComponentRegistration* FindComponent(const _zmbUID& id)
{
    // Either identifier matches and the first hit wins, so no identifier may appear in two rows.
    // The returned row belongs to the static table and must not be freed.
    for (const ComponentRegistration& row : Components())
        if (row.componentId == id || row.classId == id)
            return &row;
    return nullptr;
}

// The output pointer must not be null; it is cleared first, so early failures leave null there.
HRESULT CreateComponentThroughHost(const _zmbUID& componentId, const _zmbUID& iid, void** out)
{
    *out = nullptr;
    IZMBComponentFactory* factory = nullptr;
    zmbResult r = CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(&factory));
    if (r != ZMB_OK)
        return r;
    // Covers a host that reports success without handing over a factory.
    if (!factory)
        return ZMB_E_POINTER;
    // The null argument means no outer object, so the component is made standalone.
    r = factory->CreateInstance(componentId, nullptr, iid, out);
    // The factory is released on success and failure alike; a created component holds its own
    // reference.
    factory->Release();
    return r;
}

} // namespace TRASKEL
