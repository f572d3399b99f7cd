// The edit of one clip as flat lists of media pieces per track.
#pragma once

#include "tessel/interfaces.h"

#include <list>
#include <memory>
#include <vector>

namespace HJ {

class Playlist final : public virtual PlaylistIF, public virtual Unknown {
public:
    Playlist();
    ~Playlist() override;
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    // A new playlist asked for `iid`; the object is deleted when the query fails.
    static HRESULT Create(const GUID& iid, void** out);

    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize() override;
    HRESULT SetRange(LONGLONG markIn, LONGLONG markOut, const Rational* rate) override;
    HRESULT GetRange(LONGLONG* markIn, LONGLONG* markOut, Rational* rate) override;
    HRESULT AppendEntry(LONG kind, ULONG track, const PlaylistEntry* entry) override;
    HRESULT GetTrackCount(LONG kind, int* count) override;
    HRESULT Rewind(LONG kind, ULONG track) override;
    HRESULT GetNextEntry(LONG kind, ULONG track, PlaylistEntry** out) override;
    HRESULT Clear() override;
    HRESULT TakeLastEntry(LONG kind, ULONG track, PlaylistEntry* out) override;

private:
    // Entries live in their own allocations so that a pointer handed out stays
    // valid while later entries are appended.
    struct Track {
        std::list<std::unique_ptr<PlaylistEntry>> entries;
        std::list<std::unique_ptr<PlaylistEntry>>::iterator cursor;
        bool rewound = false;
    };
    using Tracks = std::vector<std::unique_ptr<Track>>;

    Tracks* tracksOf(LONG kind);
    // The track, created with every track before it when missing; null when out of memory.
    Track* trackAt(Tracks& tracks, ULONG index);
    // The track of a kind, made when missing: E_INVALIDARG for a bad kind.
    HRESULT trackOf(LONG kind, ULONG index, Track** out);

    LONGLONG m_markIn = -1;
    LONGLONG m_markOut = -1;
    Rational m_rate{1, 1};
    Tracks m_picture;
    Tracks m_sound;
};

} // namespace HJ
