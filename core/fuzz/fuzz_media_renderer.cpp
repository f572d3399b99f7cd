// Feeds random media types and samples (times, type-changed marks, data) to
// the media-stream renderer, and random interleaved audio to its sample
// conversion. Nothing read may lie outside the sample, a refused type is
// refused with the renderer's own code, and converted audio stays in range.
#include <corbel/media_renderer.h>

#include <harlen/kq_audio.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads the input front to back; past its end every value is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    uint32_t Take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<uint32_t>(size ? *data : 0) << (8 * i);
            if (size) {
                ++data;
                --size;
            }
        }
        return v;
    }
};

// Planar audio of one sample type, enough of the audio object for the conversion.
class PlanarAudio final : public IKQAudio {
public:
    PlanarAudio(WORD tag, DWORD channels, DWORD count) : m_tag(tag), m_count(count)
    {
        const size_t bytes = static_cast<size_t>(count) * (tag == WAVE_FORMAT_PCM ? 2 : 4);
        m_channels.assign(channels, std::vector<uint8_t>(bytes));
        for (auto& c : m_channels)
            m_pointers.push_back(c.data());
    }
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(ULONG) GetFormat(void* format, ULONG size) override
    {
        WAVEFORMATEX f{};
        f.wFormatTag = m_tag;
        f.nChannels = static_cast<WORD>(m_channels.size());
        std::memcpy(format, &f, std::min<ULONG>(size, sizeof f));
        return sizeof f;
    }
    STDMETHODIMP_(ULONG) GetSampleRate() override { return 48000; }
    STDMETHODIMP_(ULONG) GetChannelCount() override { return static_cast<ULONG>(m_channels.size()); }
    STDMETHODIMP_(ULONG) GetCount() override { return m_count; }
    STDMETHODIMP_(ULONG) GetTotalCount() override { return m_count; }
    STDMETHODIMP_(LONGLONG) GetStart() override { return 0; }
    STDMETHODIMP_(LONGLONG) GetEnd() override { return m_count; }
    STDMETHODIMP_(ULONG) GetFormatTag() override { return m_tag; }
    STDMETHODIMP_(double) GetSamplesPerElement() override { return 1.0; }
    STDMETHODIMP_(void*) GetChannelBuffer(DWORD channel) override
    {
        return channel < m_pointers.size() ? m_pointers[channel] : nullptr;
    }
    STDMETHODIMP_(void**) GetChannelBuffers(int* channels) override
    {
        *channels = static_cast<int>(m_pointers.size());
        return m_pointers.data();
    }
    STDMETHODIMP_(ULONG) GetQuality() override { return 0; }
    STDMETHODIMP_(DWORD) GetChannelMask(int*) override { return 0; }
    STDMETHODIMP SetLayout(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetStart(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetCount(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetFormatTag(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetSamplesPerElement(double) override { return E_NOTIMPL; }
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

    const std::vector<std::vector<uint8_t>>& Channels() const { return m_channels; }

private:
    WORD m_tag;
    DWORD m_count;
    std::vector<std::vector<uint8_t>> m_channels;
    std::vector<void*> m_pointers;
};

const GUID kSubtypes[] = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_UYVY,
                          MEDIASUBTYPE_AYUV,  MEDIASUBTYPE_PCM,    MEDIASUBTYPE_IEEE_FLOAT};

CMediaType RandomType(Input& in)
{
    const uint32_t kind = in.Take(1);
    CMediaType type(kind & 1 ? MEDIATYPE_Audio : MEDIATYPE_Video);
    type.subtype = kSubtypes[(kind >> 1) % 6];
    type.formattype = kind & 0x10 ? GUID_NULL : (kind & 1 ? FORMAT_WaveFormatEx : FORMAT_VideoInfo);
    const uint32_t blockSize = in.Take(1) % 100; // shorter and longer than the records
    std::vector<BYTE> block(blockSize);
    for (BYTE& b : block)
        b = static_cast<BYTE>(in.Take(1));
    if (kind & 1 && blockSize >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX f{};
        std::memcpy(&f, block.data(), sizeof f);
        f.nSamplesPerSec = 8000 + in.Take(2); // audio rates stay plausible
        std::memcpy(block.data(), &f, sizeof f);
    } else if (!(kind & 1) && blockSize >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER v{};
        std::memcpy(&v, block.data(), sizeof v);
        v.bmiHeader.biWidth = static_cast<LONG>(in.Take(1) % 20);
        v.bmiHeader.biHeight = static_cast<LONG>(in.Take(1) % 20) - 10;
        std::memcpy(block.data(), &v, sizeof v);
    }
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    CKQRenderer renderer(static_cast<int>(in.Take(1) & 1));
    const CMediaType expected = RandomType(in);
    renderer.SetMediaType(&expected);
    renderer.SetRes(static_cast<int>(in.Take(1) % 20), static_cast<int>(in.Take(1) % 20));
    const CMediaType offered = RandomType(in);
    const HRESULT accepted = renderer.Pin()->CheckMediaType(&offered);
    Check(accepted == S_OK || accepted == VFW_E_TYPE_NOT_ACCEPTED);
    if (accepted == S_OK)
        renderer.Pin()->SetMediaType(&offered);

    renderer.Filter()->Pause();
    for (int round = 0; round < 3 && in.size > 0; ++round) {
        const uint32_t flags = in.Take(1);
        const LONG bytes = static_cast<LONG>(in.Take(2) % 4096);
        CMediaSample sample(bytes);
        for (LONG i = 0; i < bytes; ++i)
            sample.GetPointer()[i] = static_cast<BYTE>(in.Take(1));
        sample.SetActualDataLength(flags & 2 ? bytes : bytes / 2);
        const REFERENCE_TIME start = static_cast<int32_t>(in.Take(4)) * 100LL;
        sample.SetTime(flags & 4 ? &start : nullptr, nullptr);
        CMediaType changed;
        if (flags & 8) {
            changed = RandomType(in);
            sample.SetMediaType(&changed);
        }
        renderer.Pin()->Receive(&sample);
    }

    // The conversion on its own, into both output kinds.
    const uint32_t frames = in.Take(1) % 64;
    for (WORD tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT}) {
        WAVEFORMATEX connection{};
        if (!renderer.ExpectedMediaType().pbFormat || renderer.ExpectedMediaType().cbFormat < sizeof(WAVEFORMATEX))
            break;
        std::memcpy(&connection, renderer.ExpectedMediaType().pbFormat, sizeof connection);
        if (connection.nChannels == 0 || connection.nChannels > 16)
            break;
        const size_t needed = static_cast<size_t>(frames) * connection.nBlockAlign;
        std::vector<BYTE> samples(needed);
        for (BYTE& b : samples)
            b = static_cast<BYTE>(in.Take(1));
        PlanarAudio audio(tag, connection.nChannels, frames);
        const HRESULT hr = renderer.FillAudio(&audio, frames, samples.empty() ? nullptr : samples.data());
        if (hr != S_OK || tag != WAVE_FORMAT_IEEE_FLOAT)
            continue;
        for (const auto& channel : audio.Channels())
            for (size_t i = 0; i + 4 <= channel.size(); i += 4) {
                float v;
                std::memcpy(&v, channel.data() + i, 4);
                Check(std::isfinite(v) && v >= -1.0f && v <= 1.0f);
            }
    }
    renderer.Filter()->Stop();
    return 0;
}
