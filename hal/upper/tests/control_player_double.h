// The player as the HW control and the graph control see it: a shared
// object of the contexts that records what it is told, and the mill that
// hands it to every context.
#pragma once

#include "graph_ctrl.h"
#include "player_faces.h"

#include <utility>
#include <vector>

namespace fennix_test {

using fennix::CFENNIXPlayerFace;
using fennix::GraphObjectFace;
using fennix::GraphObjectMill;
using fennix::kObjectPlayer;
using fennix::kPlayerStopped;

// Plays nothing: it accepts calls, records some of their arguments and answers from plain public
// fields. PlayerMill hands out its one PlayerDouble whatever the context, so all contexts add to
// the same records. AsPlayer leads from the GraphObjectFace side to the CFENNIXPlayerFace side of
// that same object. No method here changes notify, queued, bypass or renderAnswer, so a test sets
// them before the call that reads them.
class PlayerDouble final : public GraphObjectFace, public CFENNIXPlayerFace {
public:
    HRESULT InitForContext(ULONG) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    void Close() override { closed = true; }
    HRESULT SetState(LONG s, LONG, LONG) override
    {
        // No state is refused, and a repeated one is recorded again, while GetState answers just
        // the last.
        states.push_back(s);
        state = s;
        return S_OK;
    }
    HRESULT Advise(IKQHwAdviseSink*, LONG, LONG, ULONG) override { return S_OK; }
    CFENNIXPlayerFace* AsPlayer() override { return this; }

    HRESULT GetState(LONG* out) override
    {
        *out = state;
        return S_OK;
    }
    // 7 is a success code other than S_OK, so a caller that passes this result on can be told from
    // one that answers S_OK itself.
    HRESULT PlayAt(LONG, LONG, LONG) override { return 7; }
    HRESULT GetPlayRange(LONG* range) override
    {
        // Fixed answer, not tied to SetPlayRange: after SetPlayRange(3, 4) this still gives 10 and
        // 20. The caller must supply room for two LONGs.
        range[0] = 10;
        range[1] = 20;
        return S_OK;
    }
    HRESULT ResetPlayRange() override
    {
        ++rangeResets;
        return S_OK;
    }
    HRESULT SetValues(LONG, LONG, LONG, LONG) override { return S_OK; }
    HRESULT GetValues(LONG*, LONG*) override { return S_OK; }
    HRESULT SetValue(LONG) override { return S_OK; }
    HRESULT GetValue(LONG*) override { return S_OK; }
    HRESULT GetInteger(LONG*) override { return S_OK; }
    HRESULT SetRecord(const DWORD*) override { return S_OK; }
    HRESULT GetPlaySpeed(double* speed) override
    {
        *speed = 1.0;
        return S_OK;
    }
    HRESULT SetPlaySpeed(double, LONG, LONG, LONG, LONG) override { return S_OK; }
    HRESULT SetClient(IUnknown*, LONG) override { return S_OK; }
    HRESULT SetFormats(const tagKQHwVideoFormat*, const tagKQHwVideoStorageFormat* storage, BOOL reinit) override
    {
        // Copied, so the record outlives the caller's structure; storage must not be null. The
        // same index in reinitialised belongs to this call.
        formats.push_back(*storage);
        reinitialised.push_back(reinit);
        return S_OK;
    }
    void GetNotification(BOOL* flag, DWORD* status) override
    {
        *flag = notify;
        *status = 0x55;
    }
    HRESULT StopVideoOutput() override
    {
        ++outputStops;
        return S_OK;
    }
    HRESULT StartVideoOutput() override
    {
        ++outputStarts;
        return S_OK;
    }
    HRESULT SetCaptureMode(BOOL on, BOOL, BOOL) override
    {
        captureCalls.push_back(on);
        return S_OK;
    }
    BOOL PlayerFlag() override { return FALSE; }
    HRESULT RenderOnce(BOOL force) override
    {
        // Recorded before the answer, so a render that renderAnswer makes fail is still counted.
        renders.push_back(force);
        return renderAnswer;
    }
    ULONG QueuedEntries() override { return queued; }
    void AddStillDisplay(LONG delta) override { stillDisplays += delta; }
    BOOL BypassFlag() override { return bypass; }
    HRESULT SetPlayRange(LONG start, LONG end) override
    {
        setRanges.push_back({start, end});
        return S_OK;
    }

    LONG state = kPlayerStopped;
    std::vector<LONG> states;
    std::vector<tagKQHwVideoStorageFormat> formats;
    std::vector<BOOL> reinitialised;
    std::vector<BOOL> captureCalls;
    int rangeResets = 0;
    int outputStops = 0;
    int outputStarts = 0;
    BOOL notify = FALSE;
    bool closed = false;
    std::vector<BOOL> renders;
    HRESULT renderAnswer = S_OK;
    ULONG queued = 0;
    LONG stillDisplays = 0;
    BOOL bypass = FALSE;
    std::vector<std::pair<LONG, LONG>> setRanges;
};

class PlayerMill final : public GraphObjectMill {
public:
    HRESULT Create(LONG kind, ULONG, GraphObjectFace** out) override
    {
        *out = kind == kObjectPlayer ? &player : nullptr;
        // S_FALSE passes SUCCEEDED, so for other kinds a caller has to look at the pointer, which
        // is null.
        return kind == kObjectPlayer ? S_OK : S_FALSE;
    }
    // Held by value: pointers from Create are valid only while the mill lives, and Close merely
    // sets a flag.
    PlayerDouble player;
};

} // namespace fennix_test
