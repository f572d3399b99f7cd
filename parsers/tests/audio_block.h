// A planar audio block for the parser tests, with the slot semantics the
// parsers rely on: SetLayout keeps the block's format tag, SetCount answers
// S_FALSE when the count does not change, peak blocks hold a pair of floats
// per element.
#pragma once

#include <corbel/kq_audio.h>

#include <cstring>
#include <vector>

namespace harlen_test {

// Holds sound in memory as one byte buffer per channel and hands it out through the IKQAudio
// interface. The tag fixes the element size, and the count and tag together set how many bytes
// each buffer needs, so a caller settles tag and layout first, then the count, then takes
// pointers. Changing the tag or layout drops the buffers, and growing the count may move them, so
// pointers taken earlier go stale. Reference counting is nominal: the owner's scope ends the
// object's life.
class AudioBlock final : public IKQAudio {
public:
    explicit AudioBlock(DWORD tag = WAVE_FORMAT_IEEE_FLOAT, DWORD channels = 0, DWORD rate = 48000)
        : m_tag(tag), m_channels(channels), m_rate(rate)
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQAudio)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQAudio*>(this);
        return S_OK;
    }
    // Lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Returns the full record size even when nothing is copied, so a caller can ask with a null
    // pointer first and allocate after. A shorter buffer gets a truncated record.
    STDMETHODIMP_(ULONG) GetFormat(void* format, ULONG size) override
    {
        BYTE record[32] = {};
        // Writes the low bytes first whatever the host's order: 48000 (0xBB80) in four bytes
        // becomes 80 BB 00 00.
        auto put = [&](int at, DWORD value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                record[at + i] = static_cast<BYTE>(value >> (8 * i));
        };
        put(0, m_tag, 2);
        put(2, m_channels, 2);
        put(4, m_rate, 4);
        put(8, m_rate * m_channels * 4, 4);
        put(12, m_channels * 4, 2);
        put(14, 32, 2);
        const ULONG recordSize = m_tag == KQ_WAVE_FORMAT_PEAKS ? 32 : 18;
        if (m_tag == KQ_WAVE_FORMAT_PEAKS) {
            // The extra size counts the bytes past the 18-byte base: 32 - 18 = 14.
            put(16, 14, 2);
            std::memcpy(record + 24, &m_samplesPerElement, 8);
        }
        if (format && size > 1)
            std::memcpy(format, record, size < recordSize ? size : recordSize);
        return recordSize;
    }
    STDMETHODIMP_(ULONG) GetSampleRate() override { return m_rate; }
    STDMETHODIMP_(ULONG) GetChannelCount() override { return m_channels; }
    STDMETHODIMP_(ULONG) GetCount() override { return m_count; }
    STDMETHODIMP_(ULONG) GetTotalCount() override { return m_count * m_channels; }
    STDMETHODIMP_(LONGLONG) GetStart() override { return m_start; }
    // The product is a double cut to whole samples: start 0, 256 samples per element and 3
    // elements give 768.
    STDMETHODIMP_(LONGLONG) GetEnd() override { return m_start + static_cast<LONGLONG>(m_samplesPerElement * m_count); }
    STDMETHODIMP_(ULONG) GetFormatTag() override { return m_tag; }
    STDMETHODIMP_(double) GetSamplesPerElement() override { return m_samplesPerElement; }
    STDMETHODIMP_(void*) GetChannelBuffer(DWORD channel) override
    {
        // The constructor sets a channel count without allocating, so a valid channel index can
        // still have no buffer before SetCount or Fill.
        return channel < m_channels && !m_data.empty() ? m_data[channel].data() : nullptr;
    }
    STDMETHODIMP_(void**) GetChannelBuffers(int* channels) override
    {
        if (channels)
            *channels = static_cast<int>(m_channels);
        // The array belongs to the block and is rebuilt here, so a later call overwrites what an
        // earlier one returned.
        m_pointers.clear();
        for (auto& channel : m_data)
            m_pointers.push_back(channel.data());
        return m_pointers.empty() ? nullptr : m_pointers.data();
    }
    STDMETHODIMP_(ULONG) GetQuality() override { return 0; }
    STDMETHODIMP_(DWORD) GetChannelMask(int* channels) override
    {
        if (channels)
            *channels = static_cast<int>(m_channels);
        return 0;
    }
    STDMETHODIMP SetLayout(DWORD format, DWORD channels, DWORD rate) override
    {
        // A peak layout is accepted only once SetFormatTag has made this a peak block.
        if (format == KQ_WAVE_FORMAT_PEAKS && m_tag != KQ_WAVE_FORMAT_PEAKS)
            return E_INVALIDARG;
        if (channels != m_channels)
            m_count = 0;
        m_channels = channels;
        m_rate = rate;
        // Buffers go even if the channel count is unchanged, while m_count then stays; SetCount
        // must run again before samples are touched.
        m_data.assign(channels, {});
        m_samplesPerElement = 1.0;
        return S_OK;
    }
    STDMETHODIMP SetStart(LONGLONG start) override
    {
        m_start = start;
        return S_OK;
    }
    STDMETHODIMP SetCount(DWORD count) override
    {
        // Must be worked out before the resizing below, which would make the size test true. After
        // a SetLayout that kept a nonzero count, the empty buffer makes this false, so the same
        // count answers S_OK.
        const bool same = count == m_count && !m_data.empty() && m_data[0].size() >= count * ElementSize();
        m_data.resize(m_channels);
        // Buffers grow but never shrink here: going from 480 to 240 keeps the later bytes, and new
        // bytes are zero.
        for (auto& channel : m_data)
            if (channel.size() < count * ElementSize())
                channel.resize(count * ElementSize());
        m_count = count;
        return same ? S_FALSE : S_OK;
    }
    STDMETHODIMP SetFormatTag(DWORD format) override
    {
        if (format != WAVE_FORMAT_PCM && format != WAVE_FORMAT_IEEE_FLOAT && format != KQ_WAVE_FORMAT_PEAKS)
            return E_INVALIDARG;
        m_tag = format;
        // Old bytes would be misread at another element size, so count and buffers start over.
        m_count = 0;
        m_data.assign(m_channels, {});
        m_samplesPerElement = 1.0;
        return S_OK;
    }
    STDMETHODIMP SetSamplesPerElement(double samples) override
    {
        m_samplesPerElement = samples;
        return S_OK;
    }
    STDMETHODIMP SetQuality(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetRatio(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelLayout(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ExtendTo(LONGLONG, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Append(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP AddChannels(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitLastChannel(IKQAudio**) override { return E_NOTIMPL; }
    STDMETHODIMP Reverse() override { return E_NOTIMPL; }
    STDMETHODIMP ConvertFrom(IKQAudio*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TakeFrom(DWORD, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertChannelFrom(IKQAudio*, BOOL, DWORD) override { return E_NOTIMPL; }

    template <typename T> T* Channel(DWORD channel) { return reinterpret_cast<T*>(m_data.at(channel).data()); }
    // Fills the block with the given samples per channel.
    template <typename T> void Fill(const std::vector<std::vector<T>>& channels)
    {
        m_channels = static_cast<DWORD>(channels.size());
        m_data.assign(m_channels, {});
        // Converts values to elements: six floats in a peak block are 6 * 4 / 8 = 3 elements. The
        // first channel sets the size, so no other may be longer.
        SetCount(static_cast<DWORD>(channels.empty() ? 0 : channels[0].size() * sizeof(T) / ElementSize()));
        for (DWORD k = 0; k < m_channels; ++k)
            std::memcpy(m_data[k].data(), channels[k].data(), channels[k].size() * sizeof(T));
    }

private:
    std::size_t ElementSize() const { return m_tag == WAVE_FORMAT_PCM ? 2 : m_tag == KQ_WAVE_FORMAT_PEAKS ? 8 : 4; }

    DWORD m_tag;
    DWORD m_channels;
    DWORD m_rate;
    DWORD m_count = 0;
    LONGLONG m_start = 0;
    double m_samplesPerElement = 1.0;
    // A buffer may be longer than m_count elements; m_count, not the vector's size, says how much
    // is valid.
    std::vector<std::vector<BYTE>> m_data;
    std::vector<void*> m_pointers;
};

} // namespace harlen_test
