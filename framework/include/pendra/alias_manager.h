// The calls an image operator makes on the media-cache manager of its
// content: channels name the content GUIDs whose renders may be cached, the
// committed aliases say which stretches of them the operator produces, and
// the data lookup finds a cached render of a stretch. Channel listeners hear
// when cached media of a channel changed.
#pragma once

#include <corbel/content.h>
#include <corbel/media_node.h>

#include <atomic>
#include <memory>
#include <vector>

// {B2AEAF54-D0AF-11D2-8FCF-00A0C982E381}
DEFINE_GUID(IID_IAliasManCallback, 0xB2AEAF54, 0xD0AF, 0x11D2, 0x8F, 0xCF, 0x00, 0xA0, 0xC9, 0x82, 0xE3, 0x81);
// {8FB9611B-7E7E-48B3-8E20-C44C4AB0628F}
DEFINE_GUID(IID_IVUSKChannelListener2, 0x8FB9611B, 0x7E7E, 0x48B3, 0x8E, 0x20, 0xC4, 0x4C, 0x4A, 0xB0, 0x62, 0x8F);

// A channel as the manager names it: its kind and its text (an operator's
// channel is kind 1 and the content GUID in registry form).
struct tagVUSKChannel {
    LONG lKind;
    wchar_t szText[64];
};

// A committed channel: the content GUID and the kind.
struct tagVUSKChannelRecord {
    GUID idContent;
    LONG lKind;
};

// One stretch of changed frames of a channel.
struct tagVUSKChangedRange {
    LONGLONG llFirstFrame;
    LONGLONG llFrameCount;
};

// Cached media of one content GUID changed over some ranges of frames.
struct tagVUSKChannelEvent {
    GUID idContent;
    ULONG ulNumRanges;
    const tagVUSKChangedRange* pRanges;
};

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

struct IAliasManager : IUnknown {
    // `length` is the largest float for content without source time.
    STDMETHOD(CommitAlias)(const tagVUSKChannelRecord* channel, double source, double length) PURE;
    // Finds cached data of the channel at a source position for the request:
    // the data source, the position in it, how long the answer holds and
    // the identifier of the quality it was found at (the read format, whose
    // quality descriptor media management keeps).
    STDMETHOD(LookupData)
    (const tagVUSKChannelRecord* channel, tagKQGRAPHPARAM* request, double position, pendra::CDataSourceInfo* info,
     double* positionOut, double* length, GUID* format) PURE;
    STDMETHOD(AddChannel)(ULONG reserved, const tagVUSKChannel* channel, IUnknown* listener) PURE;
    STDMETHOD(RemoveChannel)(ULONG reserved, const tagVUSKChannel* channel, IUnknown* listener) PURE;
    STDMETHOD(AttachCallback)(IUnknown* callback) PURE;
    STDMETHOD(DetachCallback)(IUnknown* callback) PURE;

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

struct IVUSKChannelListener2 : IUnknown {
    STDMETHOD(ChannelEvents)(ULONG count, const tagVUSKChannelEvent* events) PURE;

protected:
    ~IVUSKChannelListener2() = default;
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
