// Signal processing on an audio block: mixing, gain, ramps, envelopes and the
// peak level, and its waveform display. Obtained from an audio block by
// QueryInterface; blocks also merge and concatenate (corbel/merge_data.h).
#pragma once

#include <corbel/kq_audio.h>
#include <corbel/merge_data.h>
#include <platform/com.h>
#include <platform/gdi.h>

#include <cstddef>

// One point of a gain envelope: 16 bytes, the last four unused.
struct tagKQAudioEnvelopePoint {
    LONGLONG position; // in samples at the block's rate
    float gain;
    DWORD unused;
};
static_assert(sizeof(tagKQAudioEnvelopePoint) == 16 && offsetof(tagKQAudioEnvelopePoint, gain) == 8);

struct IKQAudioDSP : IUnknown {
    // Adds another block of the same rate and sample type; blocks of other
    // lengths must overlap and are both widened to their union first.
    STDMETHOD(Mix)(IUnknown* other) PURE;
    STDMETHOD(ApplyGain)(float gain) PURE;
    // A straight ramp over the block, applied in steps of eight samples.
    STDMETHOD(ApplyGainRamp)(float from, float to) PURE;
    // The largest absolute float sample; E_FAIL for other sample types.
    STDMETHOD(GetPeak)(float* peak) PURE;
    // Gains between points, the first at the block's start.
    STDMETHOD(ApplyGainEnvelope)(const tagKQAudioEnvelopePoint* points, DWORD count) PURE;
};

// {552C9223-6969-11CE-85B7-00AA006294A2}
DEFINE_GUID(IID_IAudioDisplay, 0x552C9223, 0x6969, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);

struct tagKQTIMESPAN;

// The block's waveform drawn into a device context: one lane per channel
// across the display rectangle, showing the display span.
struct IAudioDisplay : IUnknown {
    // S_FALSE when nothing lies in the clip box; E_FAIL when the block
    // cannot be shown at the display's width.
    STDMETHOD(Draw)(HDC dc) PURE;
    // The rectangle and the span of the block shown in it (null: the whole
    // block). 0xD62E3001 for a span outside the block, 0xD62E3002 for a
    // summary zoomed in past its elements, S_FALSE for nothing to show.
    STDMETHOD(SetDisplayArea)(const RECT* rect, const tagKQTIMESPAN* span) PURE;
};
constexpr HRESULT KQ_E_AUDIO_SPAN_OUTSIDE = static_cast<HRESULT>(0xD62E3001u);
constexpr HRESULT KQ_E_AUDIO_SUMMARY_ZOOM = static_cast<HRESULT>(0xD62E3002u);
