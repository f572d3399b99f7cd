// The audio data object: a block of samples held per channel, with a sample
// type (1 two-byte integers, 3 four-byte floats, 103 peak pairs), a channel
// count and a rate, able to take the samples of another block. Rate changes
// are not made here.
#pragma once

#include "audio_memory.h"

#include <corbel/kq_audio.h>
#include <platform/simple_object.h>
#include <sonvar/audio_dsp.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

namespace sonvar {

// Elements of the float silence table, and the table itself.
constexpr DWORD kSilenceTableLength = 96000;
const float* SilenceTable();

// Objects alive, so that the module is not unloaded under them.
long LiveAudioDataObjects();

class CKQAudioData final
    : public platform::RefCounted<IKQAudio, IKQAudioDSP, IAudioDisplay, IMFMergeData, IMFConcatenateData> {
public:
    CKQAudioData();
    ~CKQAudioData() override;
    CKQAudioData(const CKQAudioData&) = delete;
    // Objects come from the module's pool and go back to it.
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* object);
    static void operator delete(void* object, const std::nothrow_t&) noexcept;
    CKQAudioData& operator=(const CKQAudioData&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;

    STDMETHODIMP_(ULONG) GetFormat(void* format, ULONG size) override;
    STDMETHODIMP_(ULONG) GetSampleRate() override { return m_rate; }
    STDMETHODIMP_(ULONG) GetChannelCount() override { return static_cast<ULONG>(m_channels.size()); }
    STDMETHODIMP_(ULONG) GetCount() override { return m_count; }
    STDMETHODIMP_(ULONG) GetTotalCount() override { return m_count * GetChannelCount(); }
    STDMETHODIMP_(LONGLONG) GetStart() override { return m_start; }
    STDMETHODIMP_(LONGLONG) GetEnd() override;
    STDMETHODIMP_(ULONG) GetFormatTag() override { return m_type; }
    STDMETHODIMP_(double) GetSamplesPerElement() override { return m_samplesPerElement; }
    STDMETHODIMP_(void*) GetChannelBuffer(DWORD channel) override;
    STDMETHODIMP_(void**) GetChannelBuffers(int* channels) override;
    STDMETHODIMP_(ULONG) GetQuality() override;
    STDMETHODIMP_(DWORD) GetChannelMask(int* channels) override;
    STDMETHODIMP SetLayout(DWORD format, DWORD channels, DWORD rate) override;
    STDMETHODIMP SetStart(LONGLONG start) override;
    STDMETHODIMP SetCount(DWORD count) override;
    STDMETHODIMP SetFormatTag(DWORD format) override;
    STDMETHODIMP SetSamplesPerElement(double samples) override;
    STDMETHODIMP SetQuality(DWORD quality) override;
    STDMETHODIMP SetRatio(DWORD numerator, DWORD denominator) override;
    STDMETHODIMP SetChannelLayout(DWORD channels, DWORD mask) override;
    STDMETHODIMP ExtendTo(LONGLONG start, DWORD length) override;
    STDMETHODIMP Append(IUnknown* other) override;
    STDMETHODIMP AddChannels(IUnknown* other) override;
    STDMETHODIMP SplitLastChannel(IKQAudio** out) override;
    STDMETHODIMP Reverse() override;
    STDMETHODIMP ConvertFrom(IKQAudio* source, BOOL resample) override;
    STDMETHODIMP TakeFrom(DWORD count, IUnknown* other) override;
    STDMETHODIMP ConvertChannelFrom(IKQAudio* source, BOOL resample, DWORD channel) override;

    STDMETHODIMP Mix(IUnknown* other) override;
    STDMETHODIMP ApplyGain(float gain) override;
    STDMETHODIMP ApplyGainRamp(float from, float to) override;
    STDMETHODIMP GetPeak(float* peak) override;
    STDMETHODIMP ApplyGainEnvelope(const tagKQAudioEnvelopePoint* points, DWORD count) override;

    STDMETHODIMP Draw(HDC dc) override;
    STDMETHODIMP SetDisplayArea(const RECT* rect, const tagKQTIMESPAN* span) override;

    STDMETHODIMP Merge(IUnknown* other, IUnknown** result) override;
    STDMETHODIMP Concatenate(IUnknown* other, IUnknown** result) override;

private:
    static std::size_t ElementBytes(DWORD type);
    void Resize(std::size_t channels, DWORD count);
    // Writes silence of the block's sample type over elements of one channel.
    void FillSilence(DWORD channel, DWORD first, DWORD count);
    // Brings another block to our channels, mask and element span, as
    // appending and taking need; a failure is E_FAIL or E_INVALIDARG.
    HRESULT AlignForJoin(IKQAudio* source);
    HRESULT AlignSpan(IKQAudio* source);
    // Copies `count` elements of source after our elements, with silence for a
    // gap or replacing our last elements for an overlap.
    HRESULT JoinFrom(IKQAudio* source, DWORD count);
    // Multiplies elements [first, first + count) of every channel by gains
    // rising from `from` by `step` a sample, in groups of eight.
    void Ramp(DWORD first, DWORD count, float from, float step);
    void Scale(DWORD first, DWORD count, float gain);
    // {minimum, maximum} pairs of `columns` columns over the block's duration.
    HRESULT BuildSummary(DWORD columns, std::vector<ChannelBuffer>& summary);
    HRESULT PrepareResampler(DWORD inputRate);
    void ReleaseResampler();
    HRESULT BuildFilter(DWORD inputRate);
    // Empties the block and ends the stream being converted.
    HRESULT RefuseConversion(HRESULT hr);
    // Converts the given source channels into ours at this block's rate.
    HRESULT Resample(IKQAudio* source, const std::vector<DWORD>& channels);

public:
    // Coefficients and phases of the prepared filter, for checks.
    const std::vector<double>& FilterTable() const { return m_filter; }
    DWORD FilterPhases() const { return m_phases; }

private:
    // Makes m_summary fit a display of `width` pixels; false when the block
    // cannot be shown that wide. An empty m_summary afterwards means the
    // samples are drawn as they are.
    bool EnsureSummary(DWORD width);

    // Copies one channel of source into one of ours, converting the sample type.
    HRESULT CopyChannel(IKQAudio* source, DWORD from, DWORD to, DWORD count);

    DWORD m_type = WAVE_FORMAT_IEEE_FLOAT;
    DWORD m_rate = 48000;
    DWORD m_count = 0;
    // Rate conversion: taps of the windowed-sinc filter (0 for linear
    // interpolation), the speed ratio, and the state of the stream being converted.
    DWORD m_taps = 129;
    DWORD m_ratioNumerator = 1;
    DWORD m_ratioDenominator = 1;
    bool m_resamplerReady = false;
    DWORD m_inputRate = 0;
    LONGLONG m_inputTotal = 0;
    LONGLONG m_outputTotal = 0;
    DWORD m_phases = 0;
    std::vector<double> m_filter;
    std::vector<std::vector<double>> m_history;
    std::size_t m_ringPosition = 0;
    DWORD m_mask = 0;
    LONGLONG m_start = 0;
    double m_samplesPerElement = 1.0;
    std::vector<ChannelBuffer> m_channels;
    std::vector<void*> m_pointers;
    // The waveform display: its rectangle, the span shown (in samples of the
    // block's rate), the block's width in pixels at that zoom, and the
    // summary drawn, valid while the samples are not dirty.
    RECT m_displayRect{};
    double m_displayStart = 0.0;
    double m_displayLength = 0.0;
    DWORD m_displayWidth = 0;
    bool m_dirty = true;
    std::vector<ChannelBuffer> m_summary;
};

} // namespace sonvar
