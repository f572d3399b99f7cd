// The planar audio block that parsers fill and drain (KQAudioData of the audio
// module), and the wave-format records that describe sample streams.
//
// A block holds one array per channel of 16-bit integers (format 1), 32-bit
// floats (format 3) or peak data (format 103: per element a {first, second}
// pair of floats, one element standing for GetSamplesPerElement() frames).
//
// The parsers know these operations under older names; they are the same slots:
//   SetFormat = SetLayout, SetLength = SetCount, GetLength = GetCount,
//   GetType = GetFormatTag, GetChannel = GetChannelBuffer,
//   GetChannels = GetChannelBuffers, SetFramesPerUnit = SetSamplesPerElement,
//   Extend = ExtendTo.
#pragma once

#include <mediastreams/media_types.h>
#include <platform/com.h>

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// Peak data: two signed values per channel per unit of frames.
constexpr WORD KQ_WAVE_FORMAT_PEAKS = 103;

// In-memory records handed between modules; their byte images are the
// platform's (18 and 40 bytes, no padding), never a file format.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(WAVEFORMATEXTENSIBLE) == 40);

// An extensible format's sub-format is the media subtype of its format tag.
inline constexpr const GUID& KSDATAFORMAT_SUBTYPE_PCM = MEDIASUBTYPE_PCM;
inline constexpr const GUID& KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = MEDIASUBTYPE_IEEE_FLOAT;

// {03DB89C0-8EF8-11CE-90A9-00AA006297D6}
DEFINE_GUID(CLSID_KQAudioData, 0x03DB89C0, 0x8EF8, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {552C9221-6969-11CE-85B7-00AA006294A2}
DEFINE_GUID(IID_IKQAudio, 0x552C9221, 0x6969, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);
// {552C9222-6969-11CE-85B7-00AA006294A2}: the signal-processing face of a block
// (IKQAudioDSP, declared by the audio module that implements it).
DEFINE_GUID(IID_IKQAudioDSP, 0x552C9222, 0x6969, 0x11CE, 0x85, 0xB7, 0x00, 0xAA, 0x00, 0x62, 0x94, 0xA2);

struct IKQAudio : IUnknown {
    // Copies min(record size, size) bytes of the block's WAVEFORMATEX (32 bytes
    // for format 103, with the samples per element as a double at offset 24)
    // and returns the record size.
    STDMETHOD_(ULONG, GetFormat)(void* format, ULONG size) PURE;
    STDMETHOD_(ULONG, GetSampleRate)() PURE;
    STDMETHOD_(ULONG, GetChannelCount)() PURE;
    STDMETHOD_(ULONG, GetCount)() PURE;
    STDMETHOD_(ULONG, GetTotalCount)() PURE;
    STDMETHOD_(LONGLONG, GetStart)() PURE;
    STDMETHOD_(LONGLONG, GetEnd)() PURE;
    STDMETHOD_(ULONG, GetFormatTag)() PURE;
    STDMETHOD_(double, GetSamplesPerElement)() PURE;
    STDMETHOD_(void*, GetChannelBuffer)(DWORD channel) PURE;
    STDMETHOD_(void**, GetChannelBuffers)(int* channels) PURE;
    STDMETHOD_(ULONG, GetQuality)() PURE;
    STDMETHOD_(DWORD, GetChannelMask)(int* channels) PURE;
    // Channels and rate; the block's own format tag is set with SetFormatTag.
    STDMETHOD(SetLayout)(DWORD format, DWORD channels, DWORD rate) PURE;
    STDMETHOD(SetStart)(LONGLONG start) PURE;
    // Room for n elements per channel; the contents are not kept.
    STDMETHOD(SetCount)(DWORD count) PURE;
    STDMETHOD(SetFormatTag)(DWORD format) PURE;
    STDMETHOD(SetSamplesPerElement)(double samples) PURE;
    STDMETHOD(SetQuality)(DWORD quality) PURE;
    STDMETHOD(SetRatio)(DWORD numerator, DWORD denominator) PURE;
    STDMETHOD(SetChannelLayout)(DWORD channels, DWORD mask) PURE;
    STDMETHOD(ExtendTo)(LONGLONG start, DWORD length) PURE;
    STDMETHOD(Append)(IUnknown* other) PURE;
    STDMETHOD(AddChannels)(IUnknown* other) PURE;
    STDMETHOD(SplitLastChannel)(IKQAudio** out) PURE;
    STDMETHOD(Reverse)() PURE;
    STDMETHOD(ConvertFrom)(IKQAudio* source, BOOL resample) PURE;
    STDMETHOD(TakeFrom)(DWORD count, IUnknown* other) PURE;
    STDMETHOD(ConvertChannelFrom)(IKQAudio* source, BOOL resample, DWORD channel) PURE;

protected:
    ~IKQAudio() = default;
};
