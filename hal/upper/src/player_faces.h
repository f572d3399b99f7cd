// What the HW control asks of the player and of the playlist manager that
// play its playlists. The player is a shared object of the graph control's
// contexts; the playlist manager belongs to the control.
#pragma once

#include "graph_ctrl.h"
#include "streams/playlist_mgr.h"

#include <corbel/hal_records.h>

#include <cstdint>

namespace fennix {

// The playlist clients: 0 to 33 (kPlaylistCount of the playlist manager).
// The playlist a rendered entry and a still image play in.
constexpr ULONG kRenderPlaylist = 33;
constexpr ULONG kImagePlaylist = 32;
// The player's states.
constexpr LONG kPlayerStopped = 1;

class CFENNIXPlayerFace {
public:
    virtual HRESULT GetState(LONG* state) = 0;
    virtual HRESULT PlayAt(LONG a, LONG b, LONG flag) = 0;
    virtual HRESULT GetPlayRange(LONG* range) = 0;
    virtual HRESULT SetPlayRange(LONG start, LONG end) = 0;
    virtual HRESULT ResetPlayRange() = 0;
    virtual HRESULT SetValues(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT GetValues(LONG* first, LONG* second) = 0;
    virtual HRESULT SetValue(LONG value) = 0;
    virtual HRESULT GetValue(LONG* value) = 0;
    virtual HRESULT GetInteger(LONG* value) = 0;
    virtual HRESULT SetRecord(const DWORD* record) = 0;
    virtual HRESULT GetPlaySpeed(double* speed) = 0;
    virtual HRESULT SetPlaySpeed(double speed, LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT SetClient(IUnknown* client, LONG value) = 0;
    virtual HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                               BOOL reinitialise) = 0;
    // The notification after a state change: a flag and a status word.
    virtual void GetNotification(BOOL* flag, DWORD* status) = 0;
    virtual HRESULT StopVideoOutput() = 0;
    virtual HRESULT StartVideoOutput() = 0;
    virtual HRESULT SetCaptureMode(BOOL on, BOOL run, BOOL wait) = 0;
    // The player's own capability flag (0x8000 of the capability record).
    virtual BOOL PlayerFlag() = 0;
    // Plays the current frame once (forced even when nothing changed); a non-zero answer stops the still.
    virtual HRESULT RenderOnce(BOOL force) = 0;
    // The entries waiting in the player's queue.
    virtual ULONG QueuedEntries() = 0;
    // The still-image display counter.
    virtual void AddStillDisplay(LONG delta) = 0;
    // Whether the player holds the display back for a format that shows
    // nothing on it (flag 0x200): the output chain is then built without it.
    virtual BOOL BypassFlag() = 0;

protected:
    ~CFENNIXPlayerFace() = default;
};

class CFENNIXPlaylistFace {
public:
    virtual HRESULT AddEntry(ULONG playlist, const tagKQHwPlaylistEntry& entry, BOOL immediate,
                             BOOL forceSoftware) = 0;
    virtual HRESULT Select(ULONG playlist) = 0;
    // A duration of 0 or less gives E_FAIL.
    virtual HRESULT SetRange(ULONG playlist, int64_t start, int64_t duration) = 0;
    virtual HRESULT EmptyAll() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetVideoFormats(const tagKQHwVideoStorageFormat* output,
                                    const tagKQHwVideoStorageFormat* input) = 0;
    // Whether the loaded entry covers the play range; its entry is made current again.
    virtual BOOL CoversRange(const LONG* range) = 0;
    virtual HRESULT MakeCurrent(const LONG* range) = 0;

protected:
    ~CFENNIXPlaylistFace() = default;
};

// The stream manager as the control drives it through its graph object.
class CFENNIXStreamsFace {
public:
    virtual HRESULT ReadyStreams() = 0;
    virtual HRESULT SelectPlaylist(ULONG playlist) = 0;
    virtual HRESULT SetRange(ULONG playlist, int64_t start, int64_t duration) = 0;

protected:
    ~CFENNIXStreamsFace() = default;
};

} // namespace fennix
