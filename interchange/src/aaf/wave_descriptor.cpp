/*
 * Keeps the wave format of an AAF descriptor in m_format and mirrors it as a little-endian summary
 * in the AAF object. InitializeDescriptor must run first: it binds a WAVE or an AIFC descriptor
 * and loads the stored summary through DecodeWaveSummary. The getters answer from m_format alone.
 * The setters change one field and leave it to StoreFormat to derive the dependent fields, encode
 * the record and write it back.
 */
#include "tessel/aaf/wave_descriptor.h"

#include "aaf/aaf_query.h"

#include <platform/byte_fields.h>

#include <new>
#include <vector>

namespace KA {

namespace {

class WaveDescriptorObject final : public WaveDescriptor {};

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLE(const std::uint8_t* at, int bytes)
{
    return static_cast<std::uint32_t>(platform::LoadLittleEndian(at, bytes));
}

} // namespace

// Fields go to fixed offsets without padding, 18 bytes with the extra size at offset 16. Writing
// them byte by byte keeps the result independent of the host's byte order and struct packing.
WaveSummary EncodeWaveSummary(const HJ::WaveFormatRecord& format, WORD extraSize)
{
    WaveSummary bytes{};
    PutLE(&bytes[0], format.formatTag, 2);
    PutLE(&bytes[2], format.channels, 2);
    PutLE(&bytes[4], format.samplesPerSecond, 4);
    PutLE(&bytes[8], format.averageBytesPerSecond, 4);
    PutLE(&bytes[12], format.blockAlign, 2);
    PutLE(&bytes[14], format.bitsPerSample, 2);
    PutLE(&bytes[16], extraSize, 2);
    return bytes;
}

// Leaves `format` untouched when it returns false. Bytes from offset 16 on are not looked at.
bool DecodeWaveSummary(const std::uint8_t* bytes, std::size_t size, HJ::WaveFormatRecord* format)
{
    // The first 16 bytes are the PCM format; the extra size may be absent.
    if (!bytes || !format || size < 16)
        return false;
    format->formatTag = static_cast<WORD>(GetLE(bytes, 2));
    format->channels = static_cast<WORD>(GetLE(bytes + 2, 2));
    format->samplesPerSecond = GetLE(bytes + 4, 4);
    format->averageBytesPerSecond = GetLE(bytes + 8, 4);
    format->blockAlign = static_cast<WORD>(GetLE(bytes + 12, 2));
    format->bitsPerSample = static_cast<WORD>(GetLE(bytes + 14, 2));
    return true;
}

HRESULT WaveDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<WaveDescriptorObject>(iid, out);
}

HRESULT WaveDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_WaveDescriptorIF) {
        *out = static_cast<HJ::WaveDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return FileDescriptor::QueryInterface(iid, out);
}

HRESULT WaveDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    m_wave.reset();
    m_aifc.reset();
    // When the object answers both interfaces, m_wave takes precedence, here and in StoreFormat.
    m_wave = QueryAAF<IAAFWAVEDescriptor>(aafObject);
    m_aifc = QueryAAF<IAAFAIFCDescriptor>(aafObject);
    if (!m_wave && !m_aifc)
        return E_FAIL;
    const HRESULT hr = FileDescriptor::InitializeDescriptor(aafObject, owner, container);
    if (FAILED(hr))
        return hr;
    // These values stand when no usable summary is stored: a failed size query, a size out of
    // range or a failed read is not reported as an error.
    m_format.formatTag = 1;
    m_format.channels = 1;
    m_format.blockAlign = 0;
    // A descriptor read from a file reports what the file says, not the defaults.
    aafUInt32 size = 0;
    const bool fromWave = static_cast<bool>(m_wave);
    const HRESULT sized = fromWave ? m_wave->GetSummaryBufferSize(&size) : m_aifc->GetSummaryBufferSize(&size);
    // The lower limit is what DecodeWaveSummary needs; the upper one bounds an allocation whose
    // size comes from the file.
    if (SUCCEEDED(sized) && size >= 16 && size <= 0x10000) {
        std::vector<std::uint8_t> stored(size);
        const HRESULT read =
            fromWave ? m_wave->GetSummary(size, stored.data()) : m_aifc->GetSummary(size, stored.data());
        if (SUCCEEDED(read))
            DecodeWaveSummary(stored.data(), stored.size(), &m_format);
    }
    return hr;
}

HRESULT WaveDescriptor::GetWaveFormat(HJ::WaveFormatRecord* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format;
    return S_OK;
}

HRESULT WaveDescriptor::GetBitsPerSample(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format.bitsPerSample;
    return S_OK;
}

HRESULT WaveDescriptor::SetBitsPerSample(ULONG bits)
{
    // Only the low 16 bits are kept, as the format field is a WORD. The field is set first because
    // StoreFormat encodes the whole of m_format.
    m_format.bitsPerSample = static_cast<WORD>(bits & 0xFFFF);
    return StoreFormat();
}

HRESULT WaveDescriptor::GetFormatTag(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format.formatTag;
    return S_OK;
}

HRESULT WaveDescriptor::SetFormatTag(ULONG tag)
{
    m_format.formatTag = static_cast<WORD>(tag & 0xFFFF);
    return StoreFormat();
}

HRESULT WaveDescriptor::StoreFormat()
{
    if (!m_wave && !m_aifc)
        return E_POINTER;
    HJ::Rational rate;
    HRESULT hr = GetSampleRate(&rate);
    if (FAILED(hr))
        return hr;
    // Negative values must be turned away before the unsigned casts below, which would make them
    // huge, and a zero denominator before the divisions.
    if (rate.denominator == 0 || rate.numerator < 0 || rate.denominator < 0)
        return E_INVALIDARG;
    m_format.samplesPerSecond = static_cast<DWORD>(rate.numerator / rate.denominator);
    // Whole bytes per sample frame, and the byte rate from the exact sample rate, rounded.
    const std::uint32_t frameBytes = m_format.channels * ((m_format.bitsPerSample + 7u) / 8u);
    m_format.blockAlign = static_cast<WORD>(frameBytes);
    // The product is taken in 64 bits and divided last, so a fractional rate is not cut off early.
    // At 44100000/1001 with 4-byte frames, samplesPerSecond is 44055, but the byte rate comes out
    // as 176224 and not 4 * 44055 = 176220.
    const std::uint64_t numerator = std::uint64_t{static_cast<std::uint32_t>(rate.numerator)} * frameBytes;
    const auto denominator = static_cast<std::uint64_t>(rate.denominator);
    m_format.averageBytesPerSecond = static_cast<DWORD>((numerator + denominator / 2) / denominator);
    WaveSummary summary = EncodeWaveSummary(m_format, 0);
    return m_wave ? m_wave->SetSummary(static_cast<aafUInt32>(summary.size()), summary.data())
                  : m_aifc->SetSummary(static_cast<aafUInt32>(summary.size()), summary.data());
}

} // namespace KA
