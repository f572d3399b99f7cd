// The calls an image operator makes on the media-cache manager of its
// content: channels name the content GUIDs whose renders may be cached, the
// committed aliases say which stretches of them the operator produces, and
// the data lookup finds a cached render of a stretch. Channel listeners hear
// when cached media of a channel changed.
#pragma once

#include <corbel/content.h>
#include <corbel/media_node.h>
#include <vusk/table_adapters.h>

#include <atomic>
#include <memory>
#include <vector>

// {B2AEAF54-D0AF-11D2-8FCF-00A0C982E381}
DEFINE_GUID(IID_IAliasManCallback, 0xB2AEAF54, 0xD0AF, 0x11D2, 0x8F, 0xCF, 0x00, 0xA0, 0xC9, 0x82, 0xE3, 0x81);

// Channels, their records and the events of cached media are media
// management's: a channel is a media GUID with its media type (an
// operator's rendered content is a KQ_MT_IMAGE channel), and an event names
// the channel and the data sources that changed, whose start and duration are
// the changed frames. Users of a channel hear its events through media
// management's IVUSKChannelListener2.
struct IOvtTCMediaSource;
struct OVT_CHANNEL;

// One file of a cached render.
struct tagKQDataSourceFile {
    CKQROString strPath;
    ULONG ulTypeValue = 0; // handed to the cache-read expression's type
    ULONG ulFlags = 0;     // 0x1 alternate format, 0x100000 field switch, 0x200000 still, 0x800000 native parsers only
    IUnknown* pClip = nullptr; // the file's clip; one reference
    ULONG ulUnusable = 0;      // non-zero: the file cannot be used
};

// What a data lookup found: the data source's rate (positive for a usable
// source), the identity of its media content and its files. Media management has a fuller class of this name;
// this one keeps to its own namespace so the two never meet in one process.
namespace pendra {

class CDataSourceInfo {
public:
    CDataSourceInfo() = default;
    CDataSourceInfo(const CDataSourceInfo& other) { *this = other; }
    CDataSourceInfo& operator=(const CDataSourceInfo& other);
    ~CDataSourceInfo() { Clear(); }
    void Clear();
    void AddFile(const tagKQDataSourceFile& file);

    double dRate = 0.0;
    GUID idContent = GUID_NULL;
    std::vector<tagKQDataSourceFile> files;
};

} // namespace pendra

// Data lookup answers beside the failures: no cached data; stale or missing
// data (both taken as none); found and playable in real time; other
// successes: found.
constexpr HRESULT KQ_S_NOCACHEDDATA = 0x2B0205;
constexpr HRESULT KQ_S_CACHESTALE = 0x2B0208;
constexpr HRESULT KQ_S_CACHEMISSING = 0x2B020E;
constexpr HRESULT KQ_S_CACHEREALTIME = 0x2B020D;

// The media cache manager of a project content. A channel is registered by
// its media source and source-model channel; without a source the channel's
// name is the media GUID in registry form (the form operators and readers
// use for the content they produce or read).
struct IAliasManager : IUnknown {
    // The span [start, start + duration] (seconds) of the channel is in use;
    // `duration` is the largest float for content without source time.
    STDMETHOD(AddUsedRange)(const tagVUSKChannel* channel, double start, double duration) PURE;
    // Finds cached data of the channel at a source position for the request:
    // the data source, the position in it, how long the answer holds and
    // the identifier of the quality it was found at (the read format, whose
    // quality descriptor media management keeps).
    STDMETHOD(MatchRequestToData)
    (const tagVUSKChannel* channel, tagKQGRAPHPARAM* request, double time, pendra::CDataSourceInfo* info,
     double* first, double* second, GUID* id) PURE;
    // A user (heard through IVUSKChannelListener2) starts or stops using a channel.
    STDMETHOD(RegisterChannel)(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* user) PURE;
    STDMETHOD(UnregisterChannel)(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* user) PURE;
    // Plugs answer IAliasManCallback; the manager keeps them without a reference.
    STDMETHOD(AddPlug)(IUnknown* plug) PURE;
    STDMETHOD(RemovePlug)(IUnknown* plug) PURE;
    STDMETHOD(ReloadAudioChannel)(const tagVUSKChannel* channel, BOOL notifyUsers) PURE;
    // The second and third values are the callers' and not used.
    STDMETHOD(HandsOffData)(BOOL handsOff, ULONG second, ULONG third) PURE;
    STDMETHOD(Init)(IUnknown* content) PURE;
    STDMETHOD(Term)() PURE;

protected:
    ~IAliasManager() = default;
};

// The media-cache manager calls back an attached object when it wants the
// stretches of channels the object uses committed again.
struct IAliasManCallback : IUnknown {
    STDMETHOD(CommitAliases)() PURE;

protected:
    ~IAliasManCallback() = default;
};


// {E7A6C431-7986-11D0-82FD-00A024191BAD}
DEFINE_GUID(CLSID_KQCacheRenderService, 0xE7A6C431, 0x7986, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {D56F13F1-7986-11D0-82FD-00A024191BAD}
DEFINE_GUID(IID_IKQCacheRenderService, 0xD56F13F1, 0x7986, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);

// Renders cached frames of a file on its own thread. It sets `*running` while
// it works and clears it when done; the flag is shared, so a service that
// outlives the operator writes to a flag nobody reads, never to freed memory.
struct IKQCacheRenderService : IUnknown {
    STDMETHOD(Render)
    (IUnknown* oper, IUnknown* clip, REFGUID format, BOOL still, LONGLONG firstFrame, LONGLONG lastFrame,
     LONG rasterWidth, LONG rasterHeight, std::shared_ptr<std::atomic<LONG>> running) PURE;

protected:
    ~IKQCacheRenderService() = default;
};
