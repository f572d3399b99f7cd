// The faces through which the parties that show or edit a track's mix (its
// strips, the mixer, the surround panner, control surfaces, the timeline)
// speak to an audio track, and through which the track speaks back to each
// strip. Every setter carries the caller identifier of the party that made
// the change; the track repeats the change to every other registered strip.
#pragma once

#include <sonvar/channel_config.h>

#include <platform/com.h>

// {C5A1E870-A26C-11CE-BC73-00AA004A8A41}
DEFINE_GUID(IID_IKQHwStripControl, 0xC5A1E870, 0xA26C, 0x11CE, 0xBC, 0x73, 0x00, 0xAA, 0x00, 0x4A, 0x8A, 0x41);
// {D7FA2581-8FDF-11CE-85B7-00AA006294A2}
DEFINE_GUID(IID_IAudioStripMixInfo, 0xD7FA2581, 0x8FDF, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
// {C62D5F40-AD1B-11D5-B79D-00902776CFC8}
DEFINE_GUID(IID_IAudioStripSelection, 0xC62D5F40, 0xAD1B, 0x11D5, 0xB7, 0x9D, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {A36B7CF0-7C50-11CF-B2B5-0020AF9D8E3A}
DEFINE_GUID(IID_IAudioStripView, 0xA36B7CF0, 0x7C50, 0x11CF, 0xB2, 0xB5, 0x00, 0x20, 0xAF, 0x9D, 0x8E, 0x3A);
// {6AFDBE51-4A2A-11D0-BA34-00AA0068CF13}
DEFINE_GUID(IID_IAudioMapperTrackConnection, 0x6AFDBE51, 0x4A2A, 0x11D0, 0xBA, 0x34, 0x00, 0xAA, 0x00, 0x68, 0xCF,
            0x13);
// {22FF0AC2-40B9-11D1-801E-00A024191A84}
DEFINE_GUID(IID_IKQAnimUpdateServer, 0x22FF0AC2, 0x40B9, 0x11D1, 0x80, 0x1E, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);
// {22FF0AC1-40B9-11D1-801E-00A024191A84}
DEFINE_GUID(IID_IKQAnimUpdateSink, 0x22FF0AC1, 0x40B9, 0x11D1, 0x80, 0x1E, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);

// The graph notifications a track sends when its mute, solo or name changes.
// {2BDA0B30-88BA-11CF-B2BC-0020AF9D8E3A}
DEFINE_GUID(KQGRAPHNOTIFY_TrackMuteChanged, 0x2BDA0B30, 0x88BA, 0x11CF, 0xB2, 0xBC, 0x00, 0x20, 0xAF, 0x9D, 0x8E, 0x3A);
// {4D8C08A0-88BA-11CF-B2BC-0020AF9D8E3A}
DEFINE_GUID(KQGRAPHNOTIFY_TrackSoloChanged, 0x4D8C08A0, 0x88BA, 0x11CF, 0xB2, 0xBC, 0x00, 0x20, 0xAF, 0x9D, 0x8E, 0x3A);
// {6BEC69D0-88BA-11CF-B2BC-0020AF9D8E3A}
DEFINE_GUID(KQGRAPHNOTIFY_TrackNameChanged, 0x6BEC69D0, 0x88BA, 0x11CF, 0xB2, 0xBC, 0x00, 0x20, 0xAF, 0x9D, 0x8E, 0x3A);

// Caller identifiers below 17 are reserved; registered strips get 18 and up.
constexpr LONG KQSTRIP_CALLER_QUIET = 1;    // no mute or solo graph notification
constexpr LONG KQSTRIP_CALLER_OWN_VIEW = 2; // a rename by the track's own strip window
constexpr LONG KQSTRIP_CALLER_TRACK = 3;    // the track itself: stored values stay
constexpr LONG KQSTRIP_CALLER_TIMELINE = 6;
constexpr LONG KQSTRIP_CALLER_ANIMATION = 7; // re-broadcast after animation edits

// Which outputs each channel after the pan stage feeds.
struct TrackRoutingBlock {
    CAudioChannelConfig output;  // the layout of the mix set's output format
    CAudioChannelConfig postPan; // the layout after the pan stage
    ULONG masks[8];              // per post-pan channel, the output-channel bits it feeds
};

// The timeline's request for a track's gains at up to 64 positions of a block.
struct MixGainRequest {
    LONGLONG positions[64];  // sample positions at the track's rate
    float* gainArrays[8][8]; // [post-pan channel][output channel]: one gain per position; null: skipped
    ULONG count;             // positions used
    LONG soloOut;            // the track's solo, written back
};

struct IKQHwStripControl : IUnknown {
    // The mute last announced to strips, as the result (0 or 1).
    STDMETHOD(GetMute)(LONG caller) PURE;
    STDMETHOD(GetRecordArm)(LONG caller) PURE;
    STDMETHOD(GetSolo)(LONG caller) PURE;
    STDMETHOD(GetName)(int length, wchar_t* buffer, LONG caller) PURE;
    STDMETHOD(GetSourceChannelCount)(LONG caller) PURE;
    STDMETHOD_(float, GetGain)(LONG caller) PURE;
    STDMETHOD(GetSurroundPan)(LONG caller, float* x, float* y, float* divergence, float* lfeDb) PURE;
    STDMETHOD(SetMute)(BOOL mute, LONG caller) PURE;
    STDMETHOD(SetRecordArm)(BOOL arm, LONG caller) PURE;
    STDMETHOD(SetSolo)(BOOL solo, LONG caller) PURE;
    STDMETHOD(SetName)(const wchar_t* name, LONG caller) PURE;
    STDMETHOD(SetSourceChannelCount)(ULONG count, LONG caller) PURE;
    STDMETHOD(SetGain)(float db, LONG caller) PURE;
    STDMETHOD(SetSurroundPan)(float x, float y, float divergence, float lfeDb, LONG caller) PURE;
    STDMETHOD(SetLevels)(const float* levels, ULONG count, LONG caller) PURE;
    STDMETHOD(SetUserData)(LONG value, LONG caller) PURE;
    STDMETHOD(GetUserData)(LONG* value) PURE;
    STDMETHOD(SetTouched)(BOOL touched, LONG caller) PURE;
    STDMETHOD(EnablePan)(BOOL enable, LONG caller) PURE;
    STDMETHOD(IsPanEnabled)(LONG caller) PURE;
    STDMETHOD(RegisterStrip)(IUnknown* strip, LONG* cookie) PURE;
    STDMETHOD(UnregisterStrip)(LONG cookie) PURE;

protected:
    ~IKQHwStripControl() = default;
};

struct IAudioStripMixInfo : IUnknown {
    STDMETHOD(SetSourceChannelConfig)(const CAudioChannelConfig* layout) PURE;
    // S_FALSE when the layout is the current output format's.
    STDMETHOD(SetOutputFormat)(const CAudioChannelConfig* layout) PURE;
    STDMETHOD(GetRoutingBlock)(TrackRoutingBlock* out) PURE;
    STDMETHOD(ComputeMixGains)(MixGainRequest* request) PURE;
    STDMETHOD(GetSourceChannelConfig)(CAudioChannelConfig* out) PURE;
    STDMETHOD(AttachToContainer)(IUnknown* container) PURE;

protected:
    ~IAudioStripMixInfo() = default;
};

// {C62D5F41-AD1B-11D5-B79D-00902776CFC8}: the audio timeline announces a change of its strips' selection
DEFINE_GUID(IID_IAudioSelectionProvider, 0xC62D5F41, 0xAD1B, 0x11D5, 0xB7, 0x9D, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
struct IAudioSelectionProvider : IUnknown {
    STDMETHOD(SelectionChanged)() PURE;

protected:
    ~IAudioSelectionProvider() = default;
};

// One effect of a track's effect stack may be selected.
struct IAudioStripSelection : IUnknown {
    STDMETHOD(HasSelection)() PURE;
    STDMETHOD(GetSelection)(IUnknown** items, ULONG count) PURE;
    STDMETHOD(ClearSelection)() PURE;
    STDMETHOD(Select)(ULONG index) PURE;
    STDMETHOD(Deselect)(ULONG index) PURE;
    STDMETHOD(GetSelectionCount)() PURE;
    STDMETHOD(GetSelectedIndices)(ULONG* out, ULONG count) PURE;

protected:
    ~IAudioStripSelection() = default;
};

// The track's own strip window.
struct IAudioStripView : IUnknown {
    // Makes the window inside `parent` (or shows the one there is) and writes it.
    STDMETHOD(CreateStripView)(HWND parent, HWND* out) PURE;
    STDMETHOD(DestroyStripView)() PURE;
    // The animation tick.
    STDMETHOD(UpdateAtTime)(double time, ULONG state) PURE;

protected:
    ~IAudioStripView() = default;
};

// A control mapper connected to a track.
struct IAudioMapperTrackConnection : IUnknown {
    STDMETHOD(OnMapperConnect)(IUnknown* mapper) PURE;
    STDMETHOD(OnMapperDisconnect)() PURE;
    // S_OK when pan is enabled and not held by a touch, else S_FALSE.
    STDMETHOD(IsPanMappable)() PURE;
    STDMETHOD(IsFaderTouched)() PURE;

protected:
    ~IAudioMapperTrackConnection() = default;
};

// A track told of each transport change while it is registered.
struct IKQAnimUpdateSink : IUnknown {
    // `time` points at the transport time in seconds.
    STDMETHOD(UpdateAnimation)(ULONG state, double* time) PURE;

protected:
    ~IKQAnimUpdateSink() = default;
};

// The one server of the process that hands transport ticks to the tracks.
struct IKQAnimUpdateServer : IUnknown {
    STDMETHOD(RegisterSink)(IUnknown* sink) PURE;
    STDMETHOD(UnregisterSink)(IUnknown* sink) PURE;

protected:
    ~IKQAnimUpdateServer() = default;
};
