// The faces through which the audio timeline's objects reach one another's
// sound: an audio source (format, availability at a rate, conversion,
// waveform, reading, span and data aliases), implemented by the reader,
// cache, clip and timeline; and the consumer face through which a source
// operator is bound to one channel of a media source.
#pragma once

#include <sonvar/audio_classes.h>
#include <sonvar/channel_config.h>

#include <kestral/time_span.h>
#include <platform/com.h>

struct IKQAudio;
struct IKQEnumGraphDataAliases;
struct IOvtTCMediaSource;
struct OVT_CONSUMER;

// {170F4891-B837-11CF-A4E1-00A02419032E}
DEFINE_GUID(IID_IKQAudioSource, 0x170F4891, 0xB837, 0x11CF, 0xA4, 0xE1, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {4D1835E6-66E2-4934-AA30-AF0D75520B2F}
DEFINE_GUID(IID_IOvtConsumer, 0x4D1835E6, 0x66E2, 0x4934, 0xAA, 0x30, 0xAF, 0x0D, 0x75, 0x52, 0x0B, 0x2F);

struct IKQAudioSource : IUnknown {
    STDMETHOD(GetFormat)(CAudioChannelConfig* layout) PURE;
    STDMETHOD(SetFormat)(const CAudioChannelConfig* layout) PURE;
    STDMETHOD(IsAvailableAtRate)(double rate) PURE;
    STDMETHOD(ConvertToRate)(double rate) PURE;
    STDMETHOD(IsWaveformAvailable)() PURE;
    STDMETHOD(GenerateWaveform)() PURE;
    // `times` holds the start and the stop.
    STDMETHOD(ReadAudio)(double ratio, const tagKQTIME* times, IKQAudio** out) PURE;
    STDMETHOD(GetSpan)(tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetAliases)(IKQEnumGraphDataAliases** aliases) PURE;

protected:
    ~IKQAudioSource() = default;
};

struct IOvtConsumer : IUnknown {
    STDMETHOD(SetConsumer)(const OVT_CONSUMER* consumer) PURE;
    // A copy the caller releases with OvtReleaseConsumer.
    STDMETHOD(GetConsumer)(OVT_CONSUMER* consumer) PURE;
    // With a reference; null when none was found.
    STDMETHOD(GetMediaSource)(IOvtTCMediaSource** source) PURE;

protected:
    ~IOvtConsumer() = default;
};
