// What the HW control answers its stores and streams, the stream manager it
// makes for its contexts, and its operations on the files of the stores.
#include "hw_control_parts.h"

#include "codec_manager.h"
#include "graph_ctrl.h"
#include "player/player.h"
#include "capture/disk_sink_object.h"
#include "player/player_object.h"
#include "stores/stores.h"

#include <fennix/buffer_pools.h>
#include <kestral/pixel_format.h>
#include <corbel/system_time.h>
#include <oskel/oskel.h>

#include <new>

namespace fennix {
namespace {

// The stream manager as a shared object of the contexts.
class StreamsObject final : public GraphObjectFace, public CFENNIXStreamsFace {
public:
    StreamsObject(CFENNIXStreamOwner* owner, ULONG context) : m_streams(owner, context) {}

    // The stream manager gets the control's storage format only when the owner answers exactly
    // S_OK. A missing owner, a failure or S_FALSE passes a null format instead, so the zeroed
    // struct is not taken for a real format.
    HRESULT InitForContext(ULONG context) override
    {
        tagKQHwVideoStorageFormat format{};
        const bool known = m_streams.Owner() && m_streams.Owner()->GetStorageFormat(&format) == S_OK;
        return m_streams.Initialize(context, known ? &format : nullptr);
    }
    HRESULT Shutdown() override { return m_streams.Shutdown(); }
    // The object deletes itself, so it must come from new, as in Create. Its pointer and those
    // handed out by AsStreams and AsStreamManager are dead after this call.
    void Close() override { delete this; }
    HRESULT SetState(LONG state, LONG a, LONG b) override { return m_streams.SetState(state, a, b); }
    HRESULT Advise(IKQHwAdviseSink*, LONG, LONG, ULONG) override { return S_OK; }
    CFENNIXStreamsFace* AsStreams() override { return this; }
    CFENNIXStreamMngr* AsStreamManager() override { return &m_streams; }

    HRESULT ReadyStreams() override { return m_streams.CommitSegments(); }
    HRESULT SelectPlaylist(ULONG playlist) override { return m_streams.SelectRow(playlist); }
    // The range is removed from the playlist's streams, not set on them: this is how
    // CFENNIXHwControl::Flush and FlushAll empty them.
    HRESULT SetRange(ULONG playlist, int64_t start, int64_t duration) override
    {
        return m_streams.RemoveRange(playlist, start, duration);
    }

private:
    ~StreamsObject() override = default;
    CFENNIXStreamMngr m_streams;
};

// The cast is unchecked, so m_stores must point to a CFENNIXStores whenever it is not null. A null
// pointer stays null, which MediaStores hands on and the other callers test for.
CFENNIXStores* StoresOf(IKQHwMediaStores* stores)
{
    return static_cast<CFENNIXStores*>(stores);
}

} // namespace

// The stream manager is made here in every setup. For the other kinds a player mill, if set, gives
// the answer, and only without one does the control build its own player or disk sink, which also
// needs the playlists of MakePlaylists. S_FALSE at the end leaves *out null: there is no such
// object, and that is not an error.
HRESULT CFENNIXHwControl::Faces::Create(LONG kind, ULONG context, GraphObjectFace** out)
{
    *out = nullptr;
    if (kind == kObjectStreamManager) {
        *out = new (std::nothrow) StreamsObject(this, context);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // The player and the disk sink come from the player side; without it the
    // contexts go without them.
    if (m_control->m_playerMill)
        return m_control->m_playerMill->Create(kind, context, out);
    // The control's own player walks the control's own playlists.
    if (kind == kObjectPlayer && playerPlaylist && m_control->m_graph) {
        *out = new (std::nothrow) CFENNIXPlayerObject(m_control, m_control->m_graph, playerPlaylist.get());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    if (kind == kObjectDiskSink && playerPlaylist) {
        *out = new (std::nothrow) CFENNIXDiskSinkObject(m_control);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    return S_FALSE;
}

// Queries go to the control, and AddRef and Release count there too, so a client that holds this
// face keeps the whole control alive.
STDMETHODIMP CFENNIXHwControl::Faces::QueryInterface(REFIID iid, void** out)
{
    return m_control->QueryInterface(iid, out);
}

HRESULT CFENNIXHwControl::Faces::GetStorageFormat(tagKQHwVideoStorageFormat* format)
{
    return m_control->GetVideoStorageFormat(format);
}

void CFENNIXHwControl::Faces::GetRasterSize(DWORD* width, DWORD* height)
{
    tagKQHwVideoStorageFormat format{};
    m_control->GetVideoStorageFormat(&format);
    if (width)
        *width = format.format.dwWidth;
    if (height)
        *height = format.format.dwHeight;
}

HRESULT CFENNIXHwControl::Faces::GetFreeBytes(const wchar_t* folder, ULONGLONG* bytes)
{
    return CFENNIXHwControl::GetDiskSpace(folder, bytes, nullptr, nullptr);
}

double CFENNIXHwControl::Faces::FrameDivisor()
{
    // A rate of zero or below gives 1.0, so callers can divide by the result; a rate of 25 comes
    // back as 25. StoreRecordHost::FrameRate hands on m_rate as it stands, zero included.
    return m_control->m_rate > 0 ? m_control->m_rate : 1.0;
}

DWORD CFENNIXHwControl::Faces::CapabilityFlags()
{
    std::lock_guard hold(m_control->m_formatLock);
    return m_control->m_capabilities[2];
}

void CFENNIXHwControl::Faces::OnStoresChanged()
{
    std::lock_guard hold(m_control->m_formatLock);
    m_control->m_formatChanged = true;
}

HRESULT CFENNIXHwControl::Faces::EnumCompressions(IEnumKQHwVideoCompressionFormat** out)
{
    return m_control->EnumCompressionFormats(nullptr, out, 0.0, 0);
}

HRESULT CFENNIXHwControl::Faces::LookupStoreOfMedia(const void*, DWORD* index)
{
    if (index)
        *index = 0;
    return E_FAIL;
}

BOOL CFENNIXHwControl::Faces::IsFixedSizeCodec(REFGUID codec)
{
    SWCodecManager* codecs = CodecManager();
    // Only the first 32 bits of the GUID are looked at, so two GUIDs that differ in later fields
    // get the same answer. Without a codec manager each codec counts as not of fixed size.
    return codecs ? codecs->IsFixedSizeCompression(codec.Data1) : FALSE;
}

SWCodecManager* CFENNIXHwControl::Faces::CodecManager()
{
    return m_control->m_graph ? m_control->m_graph->CodecManager() : nullptr;
}

HRESULT CFENNIXHwControl::Faces::SetTransferMode(DWORD)
{
    return S_OK;
}

HRESULT CFENNIXHwControl::Faces::ShowStillImage(BOOL, IKQImage* image, BOOL)
{
    return image ? m_control->DisplayImage(image) : E_POINTER;
}

// Answers the record clips and lists of one store. It owns neither of its pointers, so the control
// and the store must be alive whenever it is used. It reads m_graph and m_stores afresh in each
// call; without a graph control, the calls that need one and return an HRESULT give E_NOINTERFACE.
class CFENNIXHwControl::Faces::StoreRecordHost final : public RecordHost {
public:
    StoreRecordHost(CFENNIXHwControl* control, CFENNIXStore* store) : m_control(control), m_store(store) {}

    HRESULT StoreRow(LONG* row, std::wstring* folder, GUID* fileFormat) override
    {
        CFENNIXStores* stores = StoresOf(m_control->m_stores);
        // The row is looked up by the store's pointer in each call, so an index that has shifted
        // is not reused. A store that is not found gives E_FAIL and leaves the three outputs
        // untouched.
        const LONG index = stores ? stores->IndexOf(m_store) : -1;
        const tagFENNIXStoreRow* found = index >= 0 ? stores->Row(static_cast<DWORD>(index)) : nullptr;
        if (!found)
            return E_FAIL;
        *row = index;
        *folder = found->folder;
        *fileFormat = found->fileFormat;
        return S_OK;
    }
    // The parser comes from the graph control's resources, or is a fresh one when client is 0 or
    // the graph control refuses. Give it back through ReleaseParser with the same client number,
    // which sorts out the two cases.
    HRESULT AcquireParser(ULONG client, IKQHwFileParser** parser) override
    {
        *parser = nullptr;
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        if (!graph)
            return E_NOINTERFACE;
        // A list's first item comes before the list is a record client: it
        // takes a parser of its own, which no record counts.
        if (client == 0)
            return FENNIXCreateFileParser(parser);
        IUnknown* resource = nullptr;
        const HRESULT hr = graph->AcquireResource(client, kObjectDiskSink, kResourceParser, &resource, 3);
        // A graph control without a disk-sink node keeps no record for the client.
        if (FAILED(hr))
            return FENNIXCreateFileParser(parser);
        *parser = reinterpret_cast<IKQHwFileParser*>(resource);
        return hr;
    }
    void ReleaseParser(ULONG client, IKQHwFileParser** parser) override
    {
        if (!*parser)
            return;
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        IUnknown* resource = reinterpret_cast<IUnknown*>(*parser);
        // S_OK means the graph control took the parser back, so it is not released here as well.
        // Any other answer, as for a parser made outside the graph control's records, falls
        // through to a plain Release; client 0 goes there directly. Either way *parser ends null,
        // so a second call does nothing.
        if (graph && client != 0 && graph->ReleaseResource(client, kObjectDiskSink, kResourceParser, &resource) == S_OK) {
            *parser = nullptr;
            return;
        }
        (*parser)->Release();
        *parser = nullptr;
    }
    HRESULT RegisterClient(void* parameters, IKQHwEnumRecordClipListItemsEx* items, const wchar_t* videoPath,
                           ULONG* client) override
    {
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        if (!graph)
            return E_NOINTERFACE;
        // A record clip's parameters are its storage format; a list's belong to its items.
        const auto* format = items ? nullptr : static_cast<const tagKQHwVideoStorageFormat*>(parameters);
        return graph->RegisterRecordClient(format, videoPath, items, client);
    }
    void UnregisterClient(ULONG client) override
    {
        if (CFENNIXGraphCtrl* graph = m_control->m_graph)
            graph->UnregisterRecordClient(client);
    }
    HRESULT GetClientMode(ULONG client, LONG* mode) override
    {
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        return graph ? graph->GetRecordClientMode(client, mode) : E_NOINTERFACE;
    }
    HRESULT SetClientState(ULONG client, LONG state, int64_t fieldDelay) override
    {
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        return graph ? graph->SetRecordClientState(client, state, fieldDelay) : E_NOINTERFACE;
    }
    HRESULT SetRecordAdvise(REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) override
    {
        CFENNIXGraphCtrl* graph = m_control->m_graph;
        return graph ? graph->SetRecordAdvise(key, sink, a, b, cookie) : E_NOINTERFACE;
    }
    CFENNIXPlayer* Player() override { return m_control->m_graph ? m_control->m_graph->CapturePlayer() : nullptr; }
    ULONGLONG FreeBytes(const std::wstring& folder) override
    {
        ULONGLONG bytes = 0;
        // When the free space cannot be read the answer is the largest 64-bit value,
        // 18446744073709551615, so an unknown amount looks like ample room and not like a full
        // disk.
        return SUCCEEDED(CFENNIXHwControl::GetDiskSpace(folder.c_str(), &bytes, nullptr, nullptr)) ? bytes : ~0ull;
    }
    double FrameRate() override { return m_control->m_rate; }
    int64_t TicksPerSecond() override { return m_control->m_clock.TicksPerSecond(); }
    double CaptureScale() override { return 1.0; }
    int64_t Now() override { return static_cast<int64_t>(KQGetSystemTicks()); }
    HRESULT GetInputPosition(int64_t* position) override { return m_control->GetInputPositionOf(position); }
    void SetRecordValues(int64_t tof, double preroll, int64_t length) override
    {
        m_control->m_clock.SetStart(tof);
        m_control->m_clock.m_ownerValue = preroll;
        m_control->m_clock.m_ownerCount = length;
    }
    BOOL IsFixedSizeCodec(DWORD compressionId) override
    {
        BOOL fixed = FALSE;
        return SUCCEEDED(m_control->IsFixedSizeCompression(compressionId, &fixed)) ? fixed : FALSE;
    }
    HRESULT ShowMediaFiles(IKQHwFileParser* file, const std::wstring& video, const std::wstring& alpha) override
    {
        CFENNIXStores* stores = StoresOf(m_control->m_stores);
        if (!stores)
            return E_NOINTERFACE;
        // An empty alpha path becomes null, so the stores are told of no alpha file rather than of
        // one with an empty name.
        return stores->ShowNumberedMediaFiles(file, video.c_str(), nullptr, alpha.empty() ? nullptr : alpha.c_str());
    }
    void EndRecording() override { m_store->EndRecording(); }

private:
    CFENNIXHwControl* m_control;
    CFENNIXStore* m_store;
};

// Both made where the record host is a whole type.
CFENNIXHwControl::Faces::Faces(CFENNIXHwControl* control) : m_control(control) {}
CFENNIXHwControl::Faces::~Faces() = default;

// The order of creation matters: the manager takes a raw pointer to its owner, and both adapters
// take one to the manager. The header declares the four members in the same order, so they are
// destroyed in reverse and each goes before the object it points to.
HRESULT CFENNIXHwControl::Faces::MakePlaylists()
{
    FENNIXPlaylistSettings settings;
    settings.hasLowerHal = m_control->m_lower ? TRUE : FALSE;
    settings.dumpFolder = m_control->m_dumpFolder;
    // The software effect node renders effects on the processor over any lower HAL.
    settings.rtSupport = 0x2;
    // The owner gets m_graph as it is at this moment, so the graph control has to be set before
    // this call. The streams come later, through BindPlaylists.
    playlistOwner =
        std::make_unique<CFENNIXControlPlaylistOwner>(nullptr, this, m_control->m_graph, nullptr, std::move(settings));
    playlistMgr = std::make_unique<CFENNIXPlaylistMgr>(playlistOwner.get());
    playlistAdapter = std::make_unique<CFENNIXPlaylistAdapter>(playlistMgr.get());
    playerPlaylist = std::make_unique<CFENNIXPlayerPlaylist>(playlistMgr.get(), nullptr);
    return S_OK;
}

void CFENNIXHwControl::Faces::BindPlaylists(CFENNIXStreamMngr* streams)
{
    if (!playlistMgr)
        return;
    // A null streams pointer is still passed on to all three; it only skips the format step below.
    playlistOwner->BindStreams(streams);
    playerPlaylist->BindStreams(streams);
    playlistMgr->Init(streams);
    // The player told its formats before the streams were bound: they learn them now.
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    if (streams && m_control->GetVideoStorageFormat(&format) == S_OK)
        streams->SetFormats(&format.format, &format, TRUE);
}

RecordHost* CFENNIXHwControl::Faces::RecordHostOf(CFENNIXStore* store)
{
    std::lock_guard hold(m_recordHostLock);
    // A store not seen before gets an empty entry, and the lock is held until that is filled, so
    // two threads asking for the same store get the same host. The map holds hosts by pointer, so
    // the address returned stays good when the map grows.
    std::unique_ptr<StoreRecordHost>& host = m_recordHosts[store];
    if (!host)
        host = std::make_unique<StoreRecordHost>(m_control, store);
    return host.get();
}

// Once the first check has passed, *clip stays null until the last step, so each later failure
// leaves the caller with null. The graph control is required up front because the clip's host
// works through it.
HRESULT CFENNIXHwControl::Faces::CreateRecordClip(CFENNIXStore* store, const tagKQHwVideoStorageFormat& format,
                                                  const wchar_t* colourName, const wchar_t* alphaName, IUnknown** clip)
{
    if (!clip)
        return E_POINTER;
    *clip = nullptr;
    if (!store)
        return E_POINTER;
    if (!m_control->m_graph)
        return m_control->Missing();
    auto* made = new (std::nothrow) CFENNIXRecordClip(RecordHostOf(store), &format);
    if (!made)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->Init(colourName, alphaName);
    // A failed Init drops the reference the clip was created with. On success that same reference
    // passes to the caller, who must release it.
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *clip = static_cast<IKQHwRecordClip*>(made);
    return S_OK;
}

// Unlike a single clip, a list is made without a storage format or file names, as those belong to
// its items. The reference passes to the caller in the same way.
HRESULT CFENNIXHwControl::Faces::CreateRecordClipList(CFENNIXStore* store, IUnknown** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!store)
        return E_POINTER;
    if (!m_control->m_graph)
        return m_control->Missing();
    auto* made = new (std::nothrow) CFENNIXRecordClipList(RecordHostOf(store));
    if (!made)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->Init();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *list = static_cast<IKQHwVideoRecordClipList*>(made);
    return S_OK;
}

HRESULT CFENNIXHwControl::Faces::FillImageWithBitmap(DWORD, IKQImage*)
{
    return m_control->Missing(E_NOTIMPL);
}

LONG CFENNIXHwControl::Faces::QueryRTEffectSupport(DWORD value)
{
    return m_control->QueryRTFXSupport(value);
}

ULONG CFENNIXHwControl::Faces::CurrentRow()
{
    // A negative m_playlist, meaning none is selected, reads as row 0, so the caller cannot tell
    // it from playlist 0 being selected.
    return m_control->m_playlist < 0 ? 0 : static_cast<ULONG>(m_control->m_playlist);
}

DWORD CFENNIXHwControl::Faces::OutputFlags()
{
    tagKQHwVideoStorageFormat format{};
    m_control->GetVideoStorageFormat(&format);
    return format.format.dwAttributes;
}

std::vector<std::wstring> CFENNIXHwControl::Faces::StorageRoots()
{
    std::vector<std::wstring> roots;
    CFENNIXStores* stores = StoresOf(m_control->m_stores);
    if (!stores)
        return roots;
    // Row 0 is left out: with three rows, only 1 and 2 are asked. Rows whose folder is empty or
    // cannot be read are dropped too, so a position in the result is not a store index.
    for (DWORD i = 1; i < stores->RowCount(); ++i) {
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(stores->GetStoreFolder(i, folder, MAX_PATH)) && folder[0])
            roots.emplace_back(folder);
    }
    return roots;
}

CFENNIXStores* CFENNIXHwControl::Faces::MediaStores()
{
    return StoresOf(m_control->m_stores);
}

HRESULT CFENNIXHwControl::Faces::OpenMediaFileIn(const wchar_t* name, LONG storageIndex, IKQHwFileParser** file,
                                                 BOOL* registered)
{
    CFENNIXStores* stores = StoresOf(m_control->m_stores);
    if (!stores)
        return m_control->Missing();
    return stores->OpenMediaFileIn(name, static_cast<DWORD>(storageIndex), file, registered);
}

HRESULT CFENNIXHwControl::Faces::ReleaseMediaFileIn(const wchar_t* name, LONG storageIndex)
{
    CFENNIXStores* stores = StoresOf(m_control->m_stores);
    if (!stores)
        return m_control->Missing();
    return stores->ReleaseMediaFileIn(name, static_cast<DWORD>(storageIndex));
}

CFENNIXBufferPools& CFENNIXHwControl::Faces::Pools()
{
    return CFENNIXBufferPools::Instance();
}

// ---- the files of the stores

HRESULT CFENNIXHwControl::ProbeStoreFile(LONG storeIndex, const wchar_t* name, DWORD* record, BOOL* usable)
{
    // The return value and *usable say different things: S_OK with FALSE is a file that was ruled
    // out, while a failure code is a probe that did not work. A record with three nonzero values
    // counts as already probed and the file is not opened again, except for store 0.
    if (!name || !record || !usable)
        return E_POINTER;
    *usable = TRUE;
    // record: store index, width, height.
    if (record[0] && record[1] && record[2] && storeIndex != 0)
        return S_OK;
    CFENNIXStores* stores = StoresOf(m_stores);
    if (!stores)
        return Missing();
    // With two rows, indexes 0 and 1 pass, while 2 and -1 are unusable, which is an answer and not
    // an error.
    if (storeIndex < 0 || stores->RowCount() <= static_cast<size_t>(storeIndex)) {
        *usable = FALSE;
        return S_OK;
    }
    IKQHwFileParser* file = nullptr;
    BOOL registered = FALSE;
    HRESULT hr = stores->OpenMediaFileIn(name, static_cast<DWORD>(storeIndex), &file, &registered);
    if (SUCCEEDED(hr) && file) {
        DWORD width = 0, height = 0;
        hr = file->GetRaster(&width, &height);
        if (SUCCEEDED(hr)) {
            record[0] = static_cast<DWORD>(storeIndex);
            record[1] = width;
            record[2] = height;
            // A parser that names no video standard reports itself unusable here.
            LONG standard = 0;
            if (file->GetVideoStandard(&standard) == S_FALSE)
                *usable = FALSE;
        }
        // A successful open is undone in two steps, the parser's reference and then the stores'
        // hold on the name, also when the raster could not be read. HasAlphaFile does the same.
        file->Release();
        stores->ReleaseMediaFileIn(name, static_cast<DWORD>(storeIndex));
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    if (FAILED(hr))
        *usable = FALSE;
    return hr;
}

HRESULT CFENNIXHwControl::IsStoreFileCompatible(BOOL check, const wchar_t* name, LONG storeIndex, DWORD* record)
{
    if (!name || !*name)
        return S_OK;
    BOOL usable = FALSE;
    const HRESULT hr = ProbeStoreFile(storeIndex, name, record, &usable);
    if (FAILED(hr))
        return hr;
    tagKQHwVideoStorageFormat current{};
    GetVideoStorageFormat(&current);
    // The raster counts only when nothing earlier lets the file through: videoConfig 1, the flag
    // 0x1000 of a format with no hardware, or check being off. With a current format of 1920 by
    // 1080, a usable 1280 by 720 file gives S_FALSE, or S_OK when check is FALSE.
    const bool fits = current.format.videoConfig == 1 || (current.format.dwAttributes & 0x1000) || !check ||
                      (current.format.dwWidth == record[1] && current.format.dwHeight == record[2]);
    return usable && fits ? S_OK : S_FALSE;
}

// S_FALSE means that the file's own pixel format carries alpha, E_FAIL that it does not, and S_OK
// that nothing was examined: no stores, an empty name or a file that did not open. SUCCEEDED alone
// therefore cannot tell alpha from unknown.
HRESULT CFENNIXHwControl::HasAlphaFile(LONG storeIndex, const wchar_t* name, const wchar_t* secondName)
{
    if (!name)
        return E_POINTER;
    CFENNIXStores* stores = StoresOf(m_stores);
    if (!stores || !*name)
        return S_OK;
    IKQHwFileParser* file = nullptr;
    BOOL registered = FALSE;
    HRESULT hr = stores->OpenMediaFileIn(name, static_cast<DWORD>(storeIndex), &file, &registered);
    if (FAILED(hr) || !file)
        return S_OK;
    GUID format{};
    LONG dominance = 0;
    hr = file->GetPixelFormat(&format, &dominance);
    file->Release();
    stores->ReleaseMediaFileIn(name, static_cast<DWORD>(storeIndex));
    // The alpha companion is found by the stores under the first name.
    (void)secondName;
    if (FAILED(hr))
        return hr;
    return vemtIsFormatWithAlpha(format) ? S_FALSE : E_FAIL;
}

// The new image keeps the source's pixel format and takes the given size whatever the source's
// proportions. The caller owns the returned reference; null stands for each kind of failure.
IKQImage* CFENNIXHwControl::CreateScaledImage(IKQImage* source, LONG width, LONG height)
{
    if (!source || width <= 0 || height <= 0)
        return nullptr;
    GUID format{};
    if (FAILED(source->GetFormat(&format)))
        return nullptr;
    IKQImage* image = nullptr;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, reinterpret_cast<void**>(&image))) ||
        !image)
        return nullptr;
    if (FAILED(qbILScaleImage(source, image, 1, 0, 0, 0, 0.0))) {
        image->Release();
        return nullptr;
    }
    return image;
}

} // namespace fennix
