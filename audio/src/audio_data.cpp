/*
 * Stores a stretch of audio as one byte buffer per channel, with a sample type, rate, start
 * position and samples-per-element value shared by the channels, and edits it in place. Changes of
 * length or channel count end in Resize, which sizes the buffers from the current type and
 * rebuilds the pointer table, so the type has to be set first. Append and TakeFrom bring the other
 * block into line through AlignForJoin, then copy its elements through JoinFrom. ConvertFrom and
 * ConvertChannelFrom adopt the source's format, copy at an equal rate, or pass the work to
 * Resample.
 */
#include "audio_data.h"

#include <platform/com.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace sonvar {
namespace {

// Writes the low bytes of the value, lowest first, whatever the byte order of the machine; higher
// bits that do not fit in the given number of bytes are dropped.
void PutAudioLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool KnownSampleType(DWORD type)
{
    return type == WAVE_FORMAT_PCM || type == WAVE_FORMAT_IEEE_FLOAT || type == KQ_WAVE_FORMAT_PEAKS;
}

// Only 16-bit and float samples can be read here, as everything that is not PCM is taken as a
// 4-byte float. CopyChannel gets here only when the two types differ, and the conversions refuse
// that case for peaks beforehand. The scale is 1/32768, so -32768 gives -1.0 and 16384 gives 0.5.
float SampleAsFloat(const std::uint8_t* channel, DWORD type, DWORD index)
{
    if (type == WAVE_FORMAT_PCM) {
        std::int16_t value = 0;
        std::memcpy(&value, channel + 2 * index, 2);
        return static_cast<float>(value) * 0.000030517578125f;
    }
    float value = 0;
    std::memcpy(&value, channel + 4 * index, 4);
    return value;
}

// Float to 16 bits: full scale at or beyond +-1.0, else truncated toward zero.
std::int16_t FloatToPcm(float value)
{
    if (value >= 1.0f)
        return 32767;
    if (value <= -1.0f)
        return -32767;
    // The two tests above have caught full scale and beyond, so the product fits 16 bits. For
    // example 0.5 gives 16383.5, stored as 16383. The negative end is -32767, so -32768 is not
    // produced.
    return static_cast<std::int16_t>(value * 32767.0f);
}

void StoreSample(std::uint8_t* channel, DWORD type, DWORD index, float value)
{
    if (type == WAVE_FORMAT_PCM) {
        const std::int16_t sample = FloatToPcm(value);
        std::memcpy(channel + 2 * index, &sample, 2);
        return;
    }
    std::memcpy(channel + 4 * index, &value, 4);
}

// Sums of 16-bit samples stay within the sample range instead of wrapping.
std::int16_t SaturatedPcmSum(int sum)
{
    // The sum arrives as an int, so 30000 + 10000 is still 40000 here and comes out as 32767.
    return static_cast<std::int16_t>(std::clamp(sum, -32767, 32767));
}

std::atomic<long> g_liveAudioData{0};

} // namespace

// The table is built on the first call and kept in a function-local static, so later calls return
// the same pointer. The generator starts from a fixed seed, which makes the values the same in
// every run.
const float* SilenceTable()
{
    // Float silence is not zero but a fixed run of tiny values of either
    // sign, never denormal, so that later arithmetic on it stays fast.
    static const std::vector<float> table = [] {
        std::vector<float> values(kSilenceTableLength);
        std::uint32_t x = 1;
        for (float& value : values) {
            x = x * 1234567u + 890123u;
            // The mask lets through the sign bit and the top seven mantissa bits, and the OR
            // completes a fixed exponent field of 60. Each value therefore has a magnitude from
            // 2^-67 up to just under 2^-66, which is a normal float far below audible level.
            const std::uint32_t bits = (x & 0x9E7F0000u) | 0x1E000000u;
            std::memcpy(&value, &bits, 4);
        }
        return values;
    }();
    return table.data();
}

// Writes into buffers that already have their size: first and count are elements and must lie
// inside the channel, as nothing is checked here. Callers therefore run Resize before it.
void CKQAudioData::FillSilence(DWORD channel, DWORD first, DWORD count)
{
    m_dirty = true;
    if (count == 0)
        return;
    std::uint8_t* at = m_channels[channel].data() + static_cast<std::size_t>(first) * ElementBytes(m_type);
    if (m_type != WAVE_FORMAT_IEEE_FLOAT) {
        std::memset(at, 0, static_cast<std::size_t>(count) * ElementBytes(m_type));
        return;
    }
    // Runs longer than the table repeat it from its beginning, one table length at a time, and the
    // last piece may be shorter.
    while (count > 0) {
        const DWORD run = std::min<DWORD>(count, kSilenceTableLength);
        std::memcpy(at, SilenceTable(), static_cast<std::size_t>(run) * 4);
        at += static_cast<std::size_t>(run) * 4;
        count -= run;
    }
}

long LiveAudioDataObjects()
{
    return g_liveAudioData;
}

void* CKQAudioData::operator new(std::size_t bytes)
{
    // Objects live in pool slots, so both forms of delete must give the slot back to the pool and
    // not to the heap.
    void* slot = TakePoolSlot(bytes);
    if (!slot)
        throw std::bad_alloc();
    return slot;
}

// Returning null from this noexcept form makes the new expression skip the constructor and yield
// null, which SplitLastChannel turns into E_OUTOFMEMORY.
void* CKQAudioData::operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return TakePoolSlot(bytes);
}

void CKQAudioData::operator delete(void* object)
{
    ReturnPoolSlot(object);
}

// Called by the language only when a constructor throws during a nothrow new; ordinary deletion
// uses the form above.
void CKQAudioData::operator delete(void* object, const std::nothrow_t&) noexcept
{
    ReturnPoolSlot(object);
}

CKQAudioData::CKQAudioData()
{
    ++g_liveAudioData;
}

CKQAudioData::~CKQAudioData()
{
    --g_liveAudioData;
}

STDMETHODIMP CKQAudioData::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the IKQAudio face, so that each query for it gives the same
    // pointer, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IKQAudio)
        *out = static_cast<IKQAudio*>(this);
    else if (riid == IID_IKQAudioDSP)
        *out = static_cast<IKQAudioDSP*>(this);
    else if (riid == IID_IAudioDisplay)
        *out = static_cast<IAudioDisplay*>(this);
    else if (riid == IID_IMFMergeData)
        *out = static_cast<IMFMergeData*>(this);
    else if (riid == IID_IMFConcatenateData)
        *out = static_cast<IMFConcatenateData*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Bytes of one element in one channel: 2 for 16-bit samples, 8 for a peak element and 4 for float.
// Buffer offsets and size limits are worked out from this.
std::size_t CKQAudioData::ElementBytes(DWORD type)
{
    return type == WAVE_FORMAT_PCM ? 2 : type == KQ_WAVE_FORMAT_PEAKS ? 8 : 4;
}

// Existing bytes are kept as they are and never converted, so a change of sample type passes a
// count of 0 to drop them. Growing a buffer can move it, so pointers handed out earlier by
// GetChannelBuffer or GetChannelBuffers must be fetched again afterwards.
void CKQAudioData::Resize(std::size_t channels, DWORD count)
{
    m_dirty = true;
    m_channels.resize(channels);
    for (auto& channel : m_channels)
        channel.resize(static_cast<std::size_t>(count) * ElementBytes(m_type));
    m_count = count;
    // The table is rebuilt even when the count is unchanged, because callers may have moved or
    // replaced channel buffers just before.
    m_pointers.clear();
    for (auto& channel : m_channels)
        m_pointers.push_back(channel.data());
}

// Builds a WAVEFORMATEX-style record byte by byte and returns its full size even when less was
// copied, so a caller can ask for the size with a null buffer. 16-bit stereo at 48000 gives 192000
// bytes per second, a block of 4 bytes and 16 bits per sample.
STDMETHODIMP_(ULONG) CKQAudioData::GetFormat(void* format, ULONG size)
{
    std::uint8_t record[32] = {};
    const ULONG channels = GetChannelCount();
    const ULONG bytes = static_cast<ULONG>(ElementBytes(m_type));
    PutAudioLE(record + 0, m_type, 2);
    PutAudioLE(record + 2, channels, 2);
    PutAudioLE(record + 4, m_rate, 4);
    PutAudioLE(record + 8, m_rate * channels * bytes, 4);
    PutAudioLE(record + 12, channels * bytes, 2);
    PutAudioLE(record + 14, bytes * 8, 2);
    ULONG recordSize = 18;
    if (m_type == KQ_WAVE_FORMAT_PEAKS) {
        // The 14 extra bytes are those after the 18-byte base, making 32. The samples-per-element
        // double fills the last eight of them, and the bytes between stay zero.
        PutAudioLE(record + 16, 14, 2);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &m_samplesPerElement, 8);
        PutAudioLE(record + 24, static_cast<std::uint32_t>(bits), 4);
        PutAudioLE(record + 28, static_cast<std::uint32_t>(bits >> 32), 4);
        recordSize = 32;
    }
    if (format && size > 1)
        std::memcpy(format, record, std::min(size, recordSize));
    return recordSize;
}

// The end is a source sample position, not an element index. A peak block starting at 1000 with 10
// elements of 256 samples ends at 3560; a fractional length is cut toward zero.
STDMETHODIMP_(LONGLONG) CKQAudioData::GetEnd()
{
    return m_start + static_cast<LONGLONG>(m_samplesPerElement * m_count);
}

STDMETHODIMP_(void*) CKQAudioData::GetChannelBuffer(DWORD channel)
{
    // A caller may write the samples through the pointer.
    m_dirty = true;
    return channel < m_channels.size() ? m_channels[channel].data() : nullptr;
}

STDMETHODIMP_(void**) CKQAudioData::GetChannelBuffers(int* channels)
{
    // Marked as changed for the same reason as in GetChannelBuffer: the caller gets writable
    // pointers.
    m_dirty = true;
    if (channels)
        *channels = static_cast<int>(m_channels.size());
    return m_pointers.empty() ? nullptr : m_pointers.data();
}

STDMETHODIMP_(DWORD) CKQAudioData::GetChannelMask(int* channels)
{
    if (channels)
        *channels = static_cast<int>(m_channels.size());
    return m_mask;
}

STDMETHODIMP CKQAudioData::SetLayout(DWORD format, DWORD channels, DWORD rate)
{
    if (!KnownSampleType(format))
        return E_INVALIDARG;
    // Peak data is asked of peak blocks only.
    if (format == KQ_WAVE_FORMAT_PEAKS && m_type != KQ_WAVE_FORMAT_PEAKS)
        return E_INVALIDARG;
    // A block holds at most eight channels.
    if (channels > 8)
        return E_INVALIDARG;
    // Decided before the members below are overwritten. A change of rate alone keeps the samples
    // and only relabels them; a new type or channel count empties the block.
    const bool drop = format != m_type || channels != m_channels.size();
    ReleaseResampler();
    if (format != m_type)
        m_samplesPerElement = 1.0;
    m_type = format;
    m_rate = rate;
    if (drop)
        Resize(channels, 0);
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetStart(LONGLONG start)
{
    m_start = start;
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetCount(DWORD count)
{
    // An unchanged count leaves the buffers, the pointers and the changed mark alone, and S_FALSE
    // tells the caller so.
    if (count == m_count)
        return S_FALSE;
    Resize(m_channels.size(), count);
    return S_OK;
}

STDMETHODIMP CKQAudioData::SetFormatTag(DWORD format)
{
    if (!KnownSampleType(format))
        return E_INVALIDARG;
    if (format != m_type) {
        m_type = format;
        // The old samples are dropped, not converted, and an element stands for one sample again.
        m_samplesPerElement = 1.0;
        Resize(m_channels.size(), 0);
    }
    return S_OK;
}

// Changes the channel count and speaker mask. A mono block without a mask
// spreads to every new channel and a mono request without a mask sums every
// channel; with both masks each old channel keeps its speaker; otherwise the
// first channels are kept. Channels that come from nowhere are silent.
STDMETHODIMP CKQAudioData::SetChannelLayout(DWORD channels, DWORD mask)
{
    const auto old = static_cast<DWORD>(m_channels.size());
    // With an equal channel count, a zero mask on either side counts as a match. Nothing is
    // touched then, the stored mask included.
    if (channels == old && (mask == m_mask || mask == 0 || m_mask == 0))
        return S_OK;
    if (channels > 8 || m_type == KQ_WAVE_FORMAT_PEAKS)
        return E_INVALIDARG;
    const std::size_t bytes = static_cast<std::size_t>(m_count) * ElementBytes(m_type);
    std::vector<ChannelBuffer> next(channels);
    // Channels start out marked silent, and each branch clears the mark for those it fills, so the
    // final loop silences just the rest.
    std::vector<bool> silent(channels, true);
    if (old > 0 && channels > 0 && ((old == 1 && m_mask == 0) || (channels == 1 && mask == 0))) {
        if (channels == 1) {
            next[0] = std::move(m_channels[0]);
            // Saturation is applied after each added channel, not once at the end, so the order of
            // channels matters: 30000, 30000 and -30000 give 32767 and then 2767.
            for (DWORD c = 1; c < old; ++c) {
                for (DWORD i = 0; i < m_count; ++i) {
                    if (m_type == WAVE_FORMAT_PCM) {
                        auto* sum = reinterpret_cast<std::int16_t*>(next[0].data());
                        const auto* add = reinterpret_cast<const std::int16_t*>(m_channels[c].data());
                        sum[i] = SaturatedPcmSum(sum[i] + add[i]);
                    } else {
                        auto* sum = reinterpret_cast<float*>(next[0].data());
                        sum[i] += reinterpret_cast<const float*>(m_channels[c].data())[i];
                    }
                }
            }
        } else {
            // The mono samples are copied and not moved, since each new channel needs a buffer of
            // its own.
            for (DWORD c = 0; c < channels; ++c)
                next[c] = m_channels[0];
        }
        std::fill(silent.begin(), silent.end(), false);
    } else if (mask != 0 && m_mask != 0) {
        DWORD made = 0;
        for (DWORD bit = 0; bit < 32 && made < channels; ++bit) {
            if (!(mask & (1u << bit)))
                continue;
            // Channels lie in the order of their mask bits, so the number of lower bits set in the
            // old mask is the old channel's index. Going from mask 0x5 to 0x6, bit 1 has no old
            // speaker and gives a silent channel 0; bit 2 has one lower bit set, so old channel 1
            // becomes channel 1. The index test covers a mask with more bits than the block has
            // channels.
            const auto index = static_cast<DWORD>(std::popcount(m_mask & ((1u << bit) - 1)));
            if ((m_mask & (1u << bit)) && index < old) {
                next[made] = std::move(m_channels[index]);
                silent[made] = false;
            }
            ++made;
        }
    } else {
        for (DWORD c = 0; c < std::min(old, channels); ++c) {
            next[c] = std::move(m_channels[c]);
            silent[c] = false;
        }
    }
    m_channels = std::move(next);
    m_mask = mask;
    ReleaseResampler();
    // Channels without a source are still empty buffers here; they need their full size before
    // FillSilence writes into them.
    Resize(channels, m_count);
    for (DWORD c = 0; c < channels; ++c)
        if (silent[c] && bytes > 0)
            FillSilence(c, 0, m_count);
    return S_OK;
}

// Widens the block, never narrows it, to cover [start, start + length) source
// samples; the new elements at either end are silent.
STDMETHODIMP CKQAudioData::ExtendTo(LONGLONG start, DWORD length)
{
    // Keeps the byte size of one channel within 32 bits. The unsigned comparisons below also turn
    // away a negative count.
    const std::size_t limit = 0xFFFFFFFFu / ElementBytes(m_type);
    const bool peaks = m_type == KQ_WAVE_FORMAT_PEAKS;
    // Turns a distance in samples into elements. Peaks round up so that the distance is covered:
    // 300 missing samples at 256 per element need 2 elements. For peaks a negative distance
    // becomes 0, while for plain samples it stays negative and is refused below.
    auto elements = [&](LONGLONG samples) {
        if (!peaks)
            return samples;
        return samples <= 0 ? 0 : static_cast<LONGLONG>(std::ceil(static_cast<double>(samples) / m_samplesPerElement));
    };
    if (m_count == 0 || m_channels.empty()) {
        const LONGLONG count = elements(length);
        if (static_cast<ULONGLONG>(count) > limit)
            return E_OUTOFMEMORY;
        Resize(m_channels.size(), static_cast<DWORD>(count));
        m_start = start;
        for (DWORD c = 0; c < m_channels.size(); ++c)
            FillSilence(c, 0, m_count);
        return S_OK;
    }
    // Positions are 64-bit throughout: long takes pass the 32-bit range.
    const LONGLONG front = elements(m_start - start);
    // Both distances are measured before Resize, because GetEnd depends on the current count. A
    // block at 100 with 50 samples, extended to start 80 and length 100, gets 20 in front and 30
    // behind, for a total of 100.
    const LONGLONG back = elements(start + static_cast<LONGLONG>(length) - GetEnd());
    if (front < 0 || back < 0)
        return E_INVALIDARG;
    if (front == 0 && back == 0)
        return S_OK;
    const LONGLONG total = static_cast<LONGLONG>(m_count) + front + back;
    if (static_cast<ULONGLONG>(total) > limit)
        return E_OUTOFMEMORY;
    const DWORD oldCount = m_count;
    const std::size_t elementBytes = ElementBytes(m_type);
    Resize(m_channels.size(), static_cast<DWORD>(total));
    for (DWORD c = 0; c < m_channels.size(); ++c) {
        std::uint8_t* data = m_channels[c].data();
        // Resize adds room only at the tail, so the old elements first move up by the front part.
        // The silence must come after the move, or it would overwrite them; memmove is needed
        // because the two ranges can overlap.
        if (front > 0)
            std::memmove(data + static_cast<std::size_t>(front) * elementBytes, data,
                         static_cast<std::size_t>(oldCount) * elementBytes);
        FillSilence(c, 0, static_cast<DWORD>(front));
        FillSilence(c, static_cast<DWORD>(front) + oldCount, static_cast<DWORD>(back));
    }
    if (front > 0)
        m_start = start;
    return S_OK;
}

// Peak blocks joined together must stand for the same span per element: the
// other block takes ours, or we take its coarser one.
HRESULT CKQAudioData::AlignSpan(IKQAudio* source)
{
    // Spans that differ by no more than 2^-23, about 0.00000012, count as equal. Blocks of plain
    // samples need no alignment and succeed at once.
    if (m_type != KQ_WAVE_FORMAT_PEAKS ||
        std::fabs(source->GetSamplesPerElement() - m_samplesPerElement) <= 1.0 / (1 << 23))
        return S_OK;
    const HRESULT hr = source->SetSamplesPerElement(m_samplesPerElement);
    if (hr == S_FALSE)
        m_samplesPerElement = source->GetSamplesPerElement();
    else if (hr != S_OK)
        return E_FAIL;
    return S_OK;
}

// Checks start, rate and type before touching anything, then changes the other block itself to
// this block's channel count and mask. That change stays even if a later step of the join fails.
// JoinFrom relies on it, as it reads as many channels from the other block as this one has.
HRESULT CKQAudioData::AlignForJoin(IKQAudio* source)
{
    if (source->GetStart() < m_start || source->GetSampleRate() != m_rate || source->GetFormatTag() != m_type)
        return E_INVALIDARG;
    if (source->SetChannelLayout(static_cast<DWORD>(m_channels.size()), m_mask) != S_OK ||
        source->GetChannelCount() != m_channels.size())
        return E_FAIL;
    if (FAILED(AlignSpan(source)))
        return E_FAIL;
    return S_OK;
}

// Copies the first count elements of an aligned block to their own position here. The caller must
// make sure the source holds that many.
HRESULT CKQAudioData::JoinFrom(IKQAudio* source, DWORD count)
{
    m_dirty = true;
    if (count == 0)
        return S_OK;
    // The buffers are checked before the size changes, so a missing one leaves this block at its
    // old length.
    for (DWORD c = 0; c < m_channels.size(); ++c)
        if (!source->GetChannelBuffer(c))
            return E_POINTER;
    const LONGLONG offset = source->GetStart() - GetEnd();
    // The distance from this block's end, in elements and negative for an overlap. With 100
    // samples from 0 and another block of 50, a start of 120 gives position 120 after 20 silent
    // samples and a total of 170; a start of 80 gives position 80 and a total of 130.
    const auto span = static_cast<LONGLONG>(offset / m_samplesPerElement);
    // A gap becomes silence; an overlap is replaced by the other's elements.
    const LONGLONG at = std::max<LONGLONG>(0, static_cast<LONGLONG>(m_count) + span);
    // The block ends at the later of the two ends: an overlap never shortens it.
    const LONGLONG total = std::max<LONGLONG>(m_count, at + count);
    if (static_cast<ULONGLONG>(total) > 0xFFFFFFFFu / ElementBytes(m_type))
        return E_OUTOFMEMORY;
    const DWORD oldCount = m_count;
    Resize(m_channels.size(), static_cast<DWORD>(total));
    const std::size_t elementBytes = ElementBytes(m_type);
    for (DWORD c = 0; c < m_channels.size(); ++c) {
        if (at > oldCount)
            FillSilence(c, oldCount, static_cast<DWORD>(at - oldCount));
        std::memcpy(m_channels[c].data() + static_cast<std::size_t>(at) * elementBytes, source->GetChannelBuffer(c),
                    static_cast<std::size_t>(count) * elementBytes);
    }
    return S_OK;
}

// The other block's elements follow ours at their own position; the other
// must not start before this block and must share its rate and sample type.
STDMETHODIMP CKQAudioData::Append(IUnknown* other)
{
    if (!other)
        return E_POINTER;
    platform::ComPtr<IKQAudio> source;
    if (FAILED(other->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(source.put()))) || !source)
        return E_NOINTERFACE;
    HRESULT hr = AlignForJoin(source.get());
    if (SUCCEEDED(hr))
        hr = JoinFrom(source.get(), source->GetCount());
    return hr;
}

// The other block's channels follow ours; the shorter side is padded with zero bytes.
STDMETHODIMP CKQAudioData::AddChannels(IUnknown* other)
{
    if (!other)
        return E_POINTER;
    platform::ComPtr<IKQAudio> source;
    if (FAILED(other->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(source.put()))) || !source)
        return E_NOINTERFACE;
    const DWORD added = source->GetChannelCount();
    // The new channels must line up element by element with the old ones, so rate, type and start
    // have to match exactly; only the lengths may differ.
    if (m_channels.size() + added > 8 || source->GetSampleRate() != m_rate || source->GetFormatTag() != m_type ||
        source->GetStart() != m_start)
        return E_INVALIDARG;
    if (FAILED(AlignSpan(source.get())))
        return E_FAIL;
    const DWORD theirs = source->GetCount();
    for (DWORD c = 0; c < added; ++c)
        if (theirs > 0 && !source->GetChannelBuffer(c))
            return E_POINTER;
    const std::size_t first = m_channels.size();
    const std::size_t elementBytes = ElementBytes(m_type);
    m_channels.resize(first + added);
    Resize(m_channels.size(), std::max(m_count, theirs));
    for (DWORD c = 0; c < added; ++c) {
        auto& channel = m_channels[first + c];
        // The whole channel is cleared first and then overwritten from the start, which leaves
        // zeros after the other block's last element.
        std::fill(channel.begin(), channel.end(), 0);
        if (theirs > 0)
            std::memcpy(channel.data(), source->GetChannelBuffer(c), static_cast<std::size_t>(theirs) * elementBytes);
    }
    return S_OK;
}

// Takes the last channel's buffer over without copying samples and gives the new block the same
// type, rate, start and span. At least two channels are required, so this block never ends up
// without one.
STDMETHODIMP CKQAudioData::SplitLastChannel(IKQAudio** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_channels.size() < 2)
        return E_UNEXPECTED;
    auto* split = new (std::nothrow) CKQAudioData();
    if (!split)
        return E_OUTOFMEMORY;
    split->m_type = m_type;
    split->m_rate = m_rate;
    split->m_start = m_start;
    split->m_samplesPerElement = m_samplesPerElement;
    split->m_channels.resize(1);
    split->m_channels[0] = std::move(m_channels.back());
    split->Resize(1, m_count);
    m_channels.pop_back();
    // The count stays the same; the call is there to rebuild the pointer table without the channel
    // just removed.
    Resize(m_channels.size(), m_count);
    *out = split;
    return S_OK;
}

STDMETHODIMP CKQAudioData::Reverse()
{
    m_dirty = true;
    // The empty case must leave here, since m_count - 1 below would wrap around to the largest
    // DWORD.
    if (m_count == 0 || m_channels.empty())
        return S_FALSE;
    const std::size_t elementBytes = ElementBytes(m_type);
    for (auto& channel : m_channels) {
        std::uint8_t* data = channel.data();
        // Whole elements are swapped from both ends inward, so the bytes inside an element keep
        // their order. Four elements swap 0 with 3 and 1 with 2; with an odd count the middle one
        // stays.
        for (DWORD i = 0, j = m_count - 1; i < j; ++i, --j)
            std::swap_ranges(data + i * elementBytes, data + (i + 1) * elementBytes, data + j * elementBytes);
    }
    return S_OK;
}

// Moves the other block's first `count` elements to the end of this one.
STDMETHODIMP CKQAudioData::TakeFrom(DWORD count, IUnknown* other)
{
    // Taking nothing succeeds before the other pointer is looked at, so null is accepted with a
    // count of 0.
    if (count == 0)
        return S_OK;
    if (!other)
        return E_POINTER;
    platform::ComPtr<IKQAudio> source;
    if (FAILED(other->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(source.put()))) || !source)
        return E_NOINTERFACE;
    HRESULT hr = AlignForJoin(source.get());
    if (FAILED(hr))
        return hr;
    // Must be checked before JoinFrom, which copies count elements without comparing that with the
    // source's length.
    const DWORD theirs = source->GetCount();
    if (theirs < count)
        return E_FAIL;
    hr = JoinFrom(source.get(), count);
    if (FAILED(hr))
        return hr;
    const std::size_t elementBytes = ElementBytes(m_type);
    // What is left slides to the front of each buffer: with 30 of 100 elements taken, the 70 from
    // index 30 move to 0. This has to precede SetCount, which cuts off the tail they come from.
    for (DWORD c = 0; c < m_channels.size(); ++c) {
        auto* data = static_cast<std::uint8_t*>(source->GetChannelBuffer(c));
        std::memmove(data, data + static_cast<std::size_t>(count) * elementBytes,
                     static_cast<std::size_t>(theirs - count) * elementBytes);
    }
    source->SetStart(source->GetStart() + count);
    source->SetCount(theirs - count);
    return S_OK;
}

// The target channel must already be sized for count elements of this block's type. Equal types
// are copied as bytes, which also serves peaks; different types go through float one sample at a
// time.
HRESULT CKQAudioData::CopyChannel(IKQAudio* source, DWORD from, DWORD to, DWORD count)
{
    m_dirty = true;
    const auto* in = static_cast<const std::uint8_t*>(source->GetChannelBuffer(from));
    if (!in && count > 0)
        return E_POINTER;
    const DWORD sourceType = source->GetFormatTag();
    std::uint8_t* out = m_channels[to].data();
    if (sourceType == m_type) {
        if (count > 0)
            std::memcpy(out, in, static_cast<std::size_t>(count) * ElementBytes(m_type));
        return S_OK;
    }
    for (DWORD i = 0; i < count; ++i)
        StoreSample(out, m_type, i, SampleAsFloat(in, sourceType, i));
    return S_OK;
}

// Without resampling, this block takes over the source's type, rate and span. With it, the block
// keeps its own type and rate and must already have the source's channel count.
STDMETHODIMP CKQAudioData::ConvertFrom(IKQAudio* source, BOOL resample)
{
    if (!source)
        return E_POINTER;
    const DWORD channels = source->GetChannelCount();
    const DWORD count = source->GetCount();
    const DWORD sourceType = source->GetFormatTag();
    if (!resample) {
        // The source's own layout, samples as they are.
        m_type = sourceType;
        m_rate = source->GetSampleRate();
        m_samplesPerElement = source->GetSamplesPerElement();
    } else {
        if (channels != m_channels.size())
            return RefuseConversion(E_NOTIMPL);
        const bool peaks = sourceType == KQ_WAVE_FORMAT_PEAKS || m_type == KQ_WAVE_FORMAT_PEAKS;
        // Resampling is also needed at equal rates when the stored ratio is not one to one. Peak
        // elements cannot go through it and are refused.
        if (source->GetSampleRate() != m_rate || m_ratioNumerator != m_ratioDenominator) {
            if (peaks || channels > 8)
                return RefuseConversion(E_NOTIMPL);
            if (const HRESULT hr = PrepareResampler(source->GetSampleRate()); FAILED(hr))
                return RefuseConversion(hr);
            std::vector<DWORD> all(channels);
            for (DWORD c = 0; c < channels; ++c)
                all[c] = c;
            return Resample(source, all);
        }
        if (sourceType != m_type && peaks)
            return RefuseConversion(E_NOTIMPL);
    }
    // From here on the rates agree or were just adopted, so elements map one to one and the
    // source's count and start can be used unchanged.
    Resize(channels, count);
    m_start = source->GetStart();
    for (DWORD c = 0; c < channels; ++c)
        if (HRESULT hr = CopyChannel(source, c, c, count); FAILED(hr))
            return hr;
    if (count == 0)
        ReleaseResampler();
    return S_OK;
}

// Makes this a one-channel block from the chosen channel of the source. The choices follow
// ConvertFrom, except that when resampling the block may hold at most one channel beforehand.
STDMETHODIMP CKQAudioData::ConvertChannelFrom(IKQAudio* source, BOOL resample, DWORD channel)
{
    if (!source)
        return E_POINTER;
    if (channel >= source->GetChannelCount())
        return E_INVALIDARG;
    const DWORD sourceType = source->GetFormatTag();
    if (resample) {
        if (m_channels.size() > 1)
            return RefuseConversion(E_NOTIMPL);
        const bool peaks = sourceType == KQ_WAVE_FORMAT_PEAKS || m_type == KQ_WAVE_FORMAT_PEAKS;
        if (source->GetSampleRate() != m_rate || m_ratioNumerator != m_ratioDenominator) {
            if (peaks)
                return RefuseConversion(E_NOTIMPL);
            if (const HRESULT hr = PrepareResampler(source->GetSampleRate()); FAILED(hr))
                return RefuseConversion(hr);
            // Gives a block that had no channel its single one before Resample runs, keeping the
            // current count.
            Resize(1, m_count);
            return Resample(source, {channel});
        }
        if (sourceType != m_type && peaks)
            return RefuseConversion(E_NOTIMPL);
    } else {
        m_type = sourceType;
        m_rate = source->GetSampleRate();
    }
    const DWORD count = source->GetCount();
    Resize(1, count);
    m_start = source->GetStart();
    return CopyChannel(source, channel, 0, count);
}

} // namespace sonvar
