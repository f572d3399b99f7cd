// The playlist: a clip's edit as flat lists of entries per track.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// One piece of a clip's edit: a media file (empty for black or silence), a
// start in it, a place on the clip's timeline and a length, all three counted
// in `rate`.
constexpr std::size_t kPlaylistFileNameUnits = 1024;
struct PlaylistEntry {
    Rational rate;
    LONGLONG position = 0;
    LONGLONG length = 0;
    wchar_t fileName[kPlaylistFileNameUnits] = {};
    LONGLONG sourceStart = 0;
};

// The edit of one clip as flat lists of entries per picture track (kind 0) and
// sound track (kind 1). Naming a track creates it and the tracks before it.
class PlaylistIF : public virtual UnknownIF {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT SetRange(LONGLONG markIn, LONGLONG markOut, const Rational* rate) = 0;
    virtual HRESULT GetRange(LONGLONG* markIn, LONGLONG* markOut, Rational* rate) = 0;
    virtual HRESULT AppendEntry(LONG kind, ULONG track, const PlaylistEntry* entry) = 0;
    // Tracks of the kind that hold at least one entry.
    virtual HRESULT GetTrackCount(LONG kind, int* count) = 0;
    virtual HRESULT Rewind(LONG kind, ULONG track) = 0;
    // The stored entry itself, valid until it is taken back or the playlist is cleared.
    virtual HRESULT GetNextEntry(LONG kind, ULONG track, PlaylistEntry** out) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT TakeLastEntry(LONG kind, ULONG track, PlaylistEntry* out) = 0;

protected:
    ~PlaylistIF() = default;
};

} // namespace HJ
