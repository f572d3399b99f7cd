// The HAL control's side of its playlists: the source nodes a build makes
// read their segments through the stream manager, the stores give each leaf's
// streams and limits, and the entries join the graph control's output chain
// (or a given output node when the control plays without one).
#pragma once

#include "stream_faces.h"
#include "streams/playlist_mgr.h"
#include "streams/stream_manager.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fennix {

class CFENNIXGraphCtrl;

// The stream reader the source nodes of the playlists read through: each
// source hands its segment to one stream of the stream manager in its row,
// and takes it back when the node goes. Sources whose ranges overlap in a row
// get streams of their own; others share the lowest free one.
class CFENNIXSegmentSource final : public StreamReaderFace {
public:
    CFENNIXSegmentSource(CFENNIXStreamMngr* streams, CFENNIXStreamOwner* owner);
    ~CFENNIXSegmentSource();
    CFENNIXSegmentSource(const CFENNIXSegmentSource&) = delete;
    CFENNIXSegmentSource& operator=(const CFENNIXSegmentSource&) = delete;

    // The stream manager, once the control's context has one.
    void Bind(CFENNIXStreamMngr* streams) { m_streams = streams; }

    // Books a stream for the segment in the row and keeps the segment for
    // the node's open; the stream and the open argument come out.
    HRESULT Reserve(ULONG row, const tagKQHwStreamSegment& segment, LONG* stream, LONG* openArgument);
    // Forgets a reservation whose node was never opened.
    void Cancel(LONG openArgument);
    // The segments handed to the stream manager and not yet taken back.
    size_t OpenSegments();

    HRESULT OpenStream(LONG stream, LONG openArgument, const FENNIXStreamRequest& request) override;
    HRESULT CloseStream(LONG stream, LONG openArgument, const LONG (&values)[4]) override;
    HRESULT GetImageFormat(const wchar_t* name, GUID* format) override;
    HRESULT GetCompressions(const wchar_t* name, const wchar_t* secondName, GUID* colour, GUID* alpha) override;
    HRESULT GetLut(const wchar_t* name, GUID* lut) override;
    // The clip of a request is the media leaf it plays: its file in the store that holds it.
    HRESULT GetStoredPath(const void* clip, wchar_t* path, ULONG characters) override;
    BOOL IsInMediaStore(const wchar_t* path) override;
    HRESULT GetStorageDomain(LONG selector, const wchar_t* path, LONG* domain) override;
    HRESULT GetReadFormat(LONG stream, GUID* format) override;
    HRESULT ReadFrame(LONG stream, int64_t time, IKQLHwBuffer** buffer, int64_t* frameTime) override;
    HRESULT ApplyNotRenderedOverlay(IKQLHwBuffer* buffer) override;
    void GetBufferFigures(ULONG* count, ULONG* multiplier) override;

private:
    struct Booking {
        ULONG row;
        LONG stream;
        tagKQHwStreamSegment segment;
        std::wstring videoName;
        std::wstring alphaName;
        bool open;
    };

    CFENNIXStreamMngr* m_streams;
    CFENNIXStreamOwner* m_owner;
    std::mutex m_lock;
    std::map<LONG, Booking> m_bookings;
    LONG m_nextArgument = 1;
};

// The switches of the HAL control that the playlists follow.
struct FENNIXPlaylistSettings {
    BOOL hasLowerHal = TRUE;
    BOOL typeSevenEffects = FALSE;
    BOOL keepsOutputChain = FALSE;
    BOOL dumpsPlaylists = FALSE;
    std::wstring dumpFolder;
    // The real-time-effect support of the lower HAL.
    DWORD rtSupport = 0;
};

// A media leaf's files as the stores name them.
struct FENNIXMediaNames {
    std::wstring colour;
    std::wstring alpha;
    LONG store = -1; // -1: no store holds it
};

// The names of a media leaf: the file its HAL information (or path value)
// names, looked up in the stores for the store's colour and alpha files;
// E_FAIL for a leaf that names no file.
HRESULT LookupMediaNames(IKQExpression* leaf, CFENNIXStores* stores, FENNIXMediaNames* names);

// The path of a media leaf's colour file in the store that holds it: S_OK
// with the path, S_FALSE with an empty one when no store holds the media,
// ERROR_INSUFFICIENT_BUFFER (nothing copied) when `characters` cannot take it.
HRESULT StoredMediaPath(IKQExpression* leaf, CFENNIXStores* stores, wchar_t* path, ULONG characters);

class CFENNIXControlPlaylistOwner final : public CFENNIXPlaylistOwner {
public:
    // Without a graph control the entries' roots connect to `output` input 0.
    CFENNIXControlPlaylistOwner(CFENNIXStreamMngr* streams, CFENNIXStreamOwner* owner, CFENNIXGraphCtrl* graph,
                                ExecNode* output, FENNIXPlaylistSettings settings);
    ~CFENNIXControlPlaylistOwner();
    CFENNIXControlPlaylistOwner(const CFENNIXControlPlaylistOwner&) = delete;
    CFENNIXControlPlaylistOwner& operator=(const CFENNIXControlPlaylistOwner&) = delete;

    HRESULT GetOutputFormat(tagKQHwVideoStorageFormat* format) override;
    // The largest stream sizing of the video stores for the format; -1 (no
    // limit) when no store sizes it.
    HRESULT GetOutputStreamLimits(const tagKQHwVideoStorageFormat& format, LONG* streams, LONG* alphaStreams) override;
    BOOL HasLowerHal() override { return m_settings.hasLowerHal; }
    BOOL AllowsTypeSevenEffects() override { return m_settings.typeSevenEffects; }
    BOOL KeepsOutputChain() override { return m_settings.keepsOutputChain; }
    BOOL DumpsPlaylists() override { return m_settings.dumpsPlaylists; }
    std::wstring DumpFolder() override { return m_settings.dumpFolder; }
    ULONG StoreRows() override;
    HRESULT DescribeLeaf(LONG kind, IKQExpression* leaf, bool wantsAlpha, FENNIXLeafStreams* out) override;
    HRESULT CreateSource(const FENNIXSourceRequest& request, ExecNode** node, bool* avcIntra) override;
    HRESULT CreateEffect(const FENNIXEffectDescriptor& descriptor, IKQExpression* effect, ExecNode** node,
                         DWORD* usedRtFlags) override;
    HRESULT RunNodeGraph(ExecNode** root) override;
    HRESULT ConnectOutputNode(ExecNode* root, const ExecNodeVector& nodes) override;
    HRESULT DisconnectOutputNode() override;
    HRESULT CheckChain(ExecNode* root, const tagKQHwVideoFormat& input, int64_t start, int64_t length) override;
    HRESULT RequireSequenceBuffers(ULONG count) override;
    HRESULT GetGraphObject(ExecNode** root) override;
    HRESULT GetRTFXSupport(DWORD* flags) override;
    LONG StreamIdentifierOf(ExecNode* node) override;

    CFENNIXSegmentSource& Segments() { return m_source; }
    // The stream manager, once the control's context has one.
    void BindStreams(CFENNIXStreamMngr* streams)
    {
        m_streams = streams;
        m_source.Bind(streams);
    }

private:
    // The play checks of a media: S_OK when its colour file (and, with alpha
    // wanted, its alpha file) opens; kPlaylistFiller or 0xD62E3419 otherwise.
    HRESULT CheckPlayable(const FENNIXMediaNames& names, bool wantsAlpha);
    // Opens the media file in the store for `use` and lets it go; false when it does not open.
    bool WithMediaFile(const std::wstring& name, LONG store, const std::function<void(IKQHwFileParser*)>& use);
    // Whether the colour file of a media is coded as JFIF (false when it does not open).
    bool IsJfifMedia(const FENNIXMediaNames& names);

    CFENNIXStreamMngr* m_streams;
    CFENNIXStreamOwner* m_owner;
    CFENNIXGraphCtrl* m_graph;
    ExecNode* m_output;
    FENNIXPlaylistSettings m_settings;
    CFENNIXSegmentSource m_source;
    // The nodes of the entry joined to the output, for its detach.
    ExecNodeVector m_connected;
    ExecNode* m_connectedRoot = nullptr;
};

} // namespace fennix
