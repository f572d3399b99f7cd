// The playlist manager as the HW control and the player see it: the
// control fills and selects playlists through its playlist face, the player
// walks the current playlist and tells the stream manager its state.
#pragma once

#include "player/player.h"
#include "player_faces.h"
#include "streams/playlist_mgr.h"

namespace fennix {

class CFENNIXStreamMngr;

class CFENNIXPlaylistAdapter final : public CFENNIXPlaylistFace {
public:
    explicit CFENNIXPlaylistAdapter(CFENNIXPlaylistMgr* playlists) : m_playlists(playlists) {}

    // An immediate entry also becomes the selected playlist's.
    HRESULT AddEntry(ULONG playlist, const tagKQHwPlaylistEntry& entry, BOOL immediate, BOOL forceSoftware) override;
    HRESULT Select(ULONG playlist) override;
    // Drops the entries of the playlist inside the range.
    HRESULT SetRange(ULONG playlist, int64_t start, int64_t duration) override;
    HRESULT EmptyAll() override;
    HRESULT Reset() override;
    HRESULT SetVideoFormats(const tagKQHwVideoStorageFormat* output, const tagKQHwVideoStorageFormat* input) override;
    BOOL CoversRange(const LONG* range) override;
    HRESULT MakeCurrent(const LONG* range) override;

private:
    CFENNIXPlaylistMgr* m_playlists;
};

class CFENNIXPlayerPlaylist final : public PlayerPlaylistFace {
public:
    CFENNIXPlayerPlaylist(CFENNIXPlaylistMgr* playlists, CFENNIXStreamMngr* streams)
        : m_playlists(playlists), m_streams(streams)
    {
    }

    HRESULT ActivateEntryAt(int64_t time, ExecNodeVector* sources) override;
    BOOL HasEntryAt(int64_t time) override;
    BOOL IsCurrentEntryAt(int64_t time) override;
    BOOL HasEntries() override;
    BOOL AreStreamsCommitted() override;
    HRESULT ReleaseCurrentGraph() override;
    void StopCurrentNodes() override;
    HRESULT SetStreamsState(LONG state) override;
    HRESULT SetStreamsPosition(int64_t time) override;
    HRESULT SetStreamsFormats(const tagKQHwVideoFormat& video, const tagKQHwVideoStorageFormat& storage) override;
    CFENNIXNode* StreamNode() override { return nullptr; }
    // The stream manager, once the control's context has one.
    void BindStreams(CFENNIXStreamMngr* streams) { m_streams = streams; }

private:
    CFENNIXPlaylistMgr* m_playlists;
    CFENNIXStreamMngr* m_streams;
};

} // namespace fennix
