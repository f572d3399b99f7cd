// The playlist manager behind the HW control's playlist face and behind the
// player's playlist.
#include "player/playlist_adapters.h"

#include "streams/stream_manager.h"

namespace fennix {

// Thin adapters that pass the control's and the player's playlist calls on to one playlist
// manager, and the player's state, position and format calls to the stream manager. Neither
// adapter owns what it points to, so both managers must outlive them. The control side adds,
// removes and selects entries; the player side then finds and activates them by time and receives
// their nodes. Adding an entry selects its playlist only when the entry is immediate and the add
// succeeded, so a failed add leaves the selection alone.
HRESULT CFENNIXPlaylistAdapter::AddEntry(ULONG playlist, const tagKQHwPlaylistEntry& entry, BOOL immediate,
                                         BOOL forceSoftware)
{
    if (playlist >= kPlaylistCount)
        return E_INVALIDARG;
    CFENNIXPlaylistMgr::Request request;
    request.start = entry.llStart;
    request.length = entry.llDuration;
    request.type = static_cast<LONG>(entry.dwType);
    request.expression = entry.pExpression;
    const HRESULT hr = m_playlists->AddEntry(FALSE, playlist, request, forceSoftware);
    if (SUCCEEDED(hr) && immediate)
        m_playlists->SelectPlaylist(playlist);
    return hr;
}

HRESULT CFENNIXPlaylistAdapter::Select(ULONG playlist)
{
    return m_playlists->SelectPlaylist(playlist);
}

HRESULT CFENNIXPlaylistAdapter::SetRange(ULONG playlist, int64_t start, int64_t duration)
{
    if (duration <= 0)
        return E_FAIL;
    return m_playlists->RemoveEntries(playlist, start, duration);
}

HRESULT CFENNIXPlaylistAdapter::EmptyAll()
{
    return m_playlists->Clear();
}

HRESULT CFENNIXPlaylistAdapter::Reset()
{
    return m_playlists->ReleaseCurrentGraph();
}

HRESULT CFENNIXPlaylistAdapter::SetVideoFormats(const tagKQHwVideoStorageFormat* output,
                                                const tagKQHwVideoStorageFormat* input)
{
    return m_playlists->SetVideoFormats(output, input);
}

BOOL CFENNIXPlaylistAdapter::CoversRange(const LONG* range)
{
    const CFENNIXPlaylistEntry* entry = m_playlists->CurrentEntry();
    if (!range || !entry)
        return FALSE;
    // The end may touch the entry's end: with start 100 and length 50, a range ending at 150 is
    // covered and one ending at 151 is not.
    return entry->Contains(range[0]) && range[1] <= entry->Start() + entry->Length() ? TRUE : FALSE;
}

HRESULT CFENNIXPlaylistAdapter::MakeCurrent(const LONG* range)
{
    if (!range)
        return E_POINTER;
    // No entry at the start of the range is not a failure: S_FALSE still passes a SUCCEEDED test,
    // so callers must compare with S_OK.
    return m_playlists->ActivateEntryAt(range[0]) ? S_OK : S_FALSE;
}

HRESULT CFENNIXPlayerPlaylist::ActivateEntryAt(int64_t time, ExecNodeVector* sources)
{
    CFENNIXPlaylistEntry* entry = m_playlists->ActivateEntryAt(time);
    // Here a missing entry is an error, and the caller's node list is left as it was.
    if (!entry)
        return E_UNEXPECTED;
    *sources = entry->Nodes();
    return S_OK;
}

BOOL CFENNIXPlayerPlaylist::HasEntryAt(int64_t time)
{
    LONG index = -1;
    return m_playlists->FindEntry(time, 0, &index) ? TRUE : FALSE;
}

BOOL CFENNIXPlayerPlaylist::IsCurrentEntryAt(int64_t time)
{
    return m_playlists->IsCurrentEntryAt(time);
}

BOOL CFENNIXPlayerPlaylist::HasEntries()
{
    return m_playlists->Playlist(m_playlists->CurrentPlaylist()).empty() ? FALSE : TRUE;
}

BOOL CFENNIXPlayerPlaylist::AreStreamsCommitted()
{
    return m_playlists->AreStreamsCommitted();
}

HRESULT CFENNIXPlayerPlaylist::ReleaseCurrentGraph()
{
    return m_playlists->ReleaseCurrentGraph();
}

void CFENNIXPlayerPlaylist::StopCurrentNodes()
{
    m_playlists->StopCurrentNodes();
}

HRESULT CFENNIXPlayerPlaylist::SetStreamsState(LONG state)
{
    // The stream manager may be null until BindStreams supplies one; until then the three stream
    // calls succeed without doing anything.
    return m_streams ? m_streams->SetState(state, 0, 0) : S_OK;
}

HRESULT CFENNIXPlayerPlaylist::SetStreamsPosition(int64_t time)
{
    return m_streams ? m_streams->SetPosition(time) : S_OK;
}

HRESULT CFENNIXPlayerPlaylist::SetStreamsFormats(const tagKQHwVideoFormat& video,
                                                 const tagKQHwVideoStorageFormat& storage)
{
    return m_streams ? m_streams->SetFormats(&video, &storage, FALSE) : S_OK;
}

} // namespace fennix
