/*
 * Exposes the sound and PCM descriptors of an AAF file through the HJ interfaces, as two layers
 * over one toolkit object. InitializeDescriptor must run first: it queries the object for its PCM
 * and sound interfaces and keeps them in m_pcm and m_sound, which the later calls forward to.
 * Until then those calls answer E_POINTER. The PCM layer adds its own fields and LONG-typed
 * setters, and passes the common ones down to the sound layer. Several optional values that can't
 * be read come back as a default with S_FALSE, so callers must tell S_FALSE from S_OK.
 */
#include "tessel/aaf/sound_descriptors.h"

#include "aaf/aaf_query.h"

#include <cstring>

namespace KA {

namespace {

class PCMDescriptorObject final : public PCMDescriptor {};

GUID GuidOfAUID(const aafUID_t& auid)
{
    GUID guid{};
    // The copy is byte for byte, so both types must have the same size; the check stops the build
    // if they ever differ.
    static_assert(sizeof guid == sizeof auid);
    std::memcpy(&guid, &auid, sizeof guid);
    return guid;
}

} // namespace

HRESULT SoundDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_SoundDescriptorIF) {
        *out = static_cast<HJ::SoundDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return FileDescriptor::QueryInterface(iid, out);
}

HRESULT SoundDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    // Starting from a failure code means that a query which leaves hr untouched still counts as
    // failed.
    HRESULT hr = E_POINTER;
    m_sound = QueryAAF<IAAFSoundDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return FileDescriptor::InitializeDescriptor(aafObject, owner, container);
}

// A result other than S_OK from the toolkit is folded into a zero AUID with S_FALSE, so a caller
// can't tell a missing compression from a failed read. Only a null pointer gives an error.
HRESULT SoundDescriptor::GetCompression(aafUID_t* out)
{
    if (!out || !m_sound)
        return E_POINTER;
    if (m_sound->GetCompression(out) != S_OK) {
        *out = aafUID_t{};
        return S_FALSE;
    }
    return S_OK;
}

HRESULT SoundDescriptor::SetCompression(const aafUID_t& compression)
{
    if (!m_sound)
        return E_POINTER;
    // Zero is what GetCompression reports for no compression, so it is not written. S_FALSE tells
    // the caller that the descriptor was left as it was.
    if (SameAUID(compression, aafUID_t{}))
        return S_FALSE;
    return m_sound->SetCompression(compression);
}

HRESULT SoundDescriptor::SetChannelCount(ULONG count)
{
    return m_sound ? m_sound->SetChannelCount(count) : E_POINTER;
}

HRESULT SoundDescriptor::SetAudioSamplingRate(const HJ::Rational& rate)
{
    return m_sound ? m_sound->SetAudioSamplingRate(aafRational_t{rate.numerator, rate.denominator}) : E_POINTER;
}

HRESULT SoundDescriptor::SetQuantizationBits(ULONG bits)
{
    return m_sound ? m_sound->SetQuantizationBits(bits) : E_POINTER;
}

HRESULT SoundDescriptor::GetCodingID(GUID* out)
{
    if (!out)
        return E_POINTER;
    // The value starts at zero, so out gets a zero GUID even when GetCompression stops early for
    // want of m_sound.
    aafUID_t compression{};
    const HRESULT hr = GetCompression(&compression);
    *out = GuidOfAUID(compression);
    return hr;
}

HRESULT SoundDescriptor::GetChannelCount(LONG* out)
{
    if (!out || !m_sound)
        return E_POINTER;
    aafUInt32 count = 0;
    const HRESULT hr = m_sound->GetChannelCount(&count);
    // On failure out keeps the caller's value, unlike GetSamplingRate, which assigns out in either
    // case.
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(count);
    return hr;
}

HRESULT SoundDescriptor::GetSamplingRate(HJ::Rational* out)
{
    if (!out || !m_sound)
        return E_POINTER;
    // If the toolkit call fails without writing, the caller receives 0/0 along with the error, so
    // the result must be checked before dividing.
    aafRational_t rate{};
    const HRESULT hr = m_sound->GetAudioSamplingRate(&rate);
    *out = HJ::Rational{rate.numerator, rate.denominator};
    return hr;
}

HRESULT SoundDescriptor::GetQuantizationBits(LONG* out)
{
    if (!out || !m_sound)
        return E_POINTER;
    aafUInt32 bits = 0;
    const HRESULT hr = m_sound->GetQuantizationBits(&bits);
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(bits);
    return hr;
}

// The channel layout code is the electro-spatial formulation; a file without it
// reads as 2 with S_FALSE.
HRESULT SoundDescriptor::GetChannelLayoutCode(LONG* out)
{
    if (!out || !m_sound)
        return E_POINTER;
    aafElectroSpatialFormulation_t value{};
    if (FAILED(m_sound->GetElectroSpatialFormulation(&value))) {
        *out = 2;
        return S_FALSE;
    }
    *out = static_cast<LONG>(value);
    return S_OK;
}

// The two levels are the audio reference level and the dial norm; an absent one
// reads as 0 and makes the result S_FALSE.
HRESULT SoundDescriptor::GetLevels(BYTE* first, BYTE* second)
{
    if (!first || !second || !m_sound)
        return E_POINTER;
    // The toolkit's levels are signed and the interface's are BYTE, so a negative level comes out
    // as its two's complement: -27 is returned as 229. SetLevels casts the other way and restores
    // it.
    aafInt8 level = 0, norm = 0;
    HRESULT result = S_OK;
    if (FAILED(m_sound->GetAudioRefLevel(&level)))
        level = 0, result = S_FALSE;
    // The two reads are independent: a missing reference level still lets the dial norm through,
    // and one missing value is enough for S_FALSE.
    if (FAILED(m_sound->GetDialNorm(&norm)))
        norm = 0, result = S_FALSE;
    *first = static_cast<BYTE>(level);
    *second = static_cast<BYTE>(norm);
    return result;
}

// The average bit rate belongs to coded sound; a plain sound descriptor has none.
HRESULT SoundDescriptor::GetAverageBitRate(LONG*)
{
    return E_NOTIMPL;
}

HRESULT PCMDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PCMDescriptorObject>(iid, out);
}

HRESULT PCMDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_PCMDescriptorIF) {
        *out = static_cast<HJ::PCMDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return SoundDescriptor::QueryInterface(iid, out);
}

// Queries run from the most derived layer down: PCM here, then sound, then the file descriptor. An
// object that isn't a PCM descriptor fails before m_sound is touched.
HRESULT PCMDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    HRESULT hr = E_POINTER;
    m_pcm = QueryAAF<IAAFPCMDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return SoundDescriptor::InitializeDescriptor(aafObject, owner, container);
}

HRESULT PCMDescriptor::SetSamplingRate(HJ::Rational rate)
{
    return SetAudioSamplingRate(rate);
}

HRESULT PCMDescriptor::SetQuantizationBits(LONG bits)
{
    // The qualifier selects the base setter that takes ULONG; an unqualified call could find this
    // LONG overload again and recurse.
    return SoundDescriptor::SetQuantizationBits(static_cast<ULONG>(bits));
}

HRESULT PCMDescriptor::SetChannelCount(LONG count)
{
    return SoundDescriptor::SetChannelCount(static_cast<ULONG>(count));
}

HRESULT PCMDescriptor::SetAverageBytesPerSecond(LONG value)
{
    return m_pcm ? m_pcm->SetAverageBPS(static_cast<aafUInt32>(value)) : E_POINTER;
}

HRESULT PCMDescriptor::SetBlockAlign(LONG value)
{
    // The block alignment is a 16-bit field; a larger value is refused, not cut.
    if (value < 0 || value > 0xFFFF)
        return E_INVALIDARG;
    // The range is tested before m_pcm, so 65536 gives E_INVALIDARG even on an uninitialised
    // descriptor, while 65535 is still accepted.
    return m_pcm ? m_pcm->SetBlockAlign(static_cast<aafUInt16>(value)) : E_POINTER;
}

// Reverses the byte copy of GuidOfAUID. A zero id reaches SetCompression's zero test, so it
// returns S_FALSE and writes nothing.
HRESULT PCMDescriptor::SetCodingID(const GUID& id)
{
    aafUID_t auid{};
    std::memcpy(&auid, &id, sizeof auid);
    return SetCompression(auid);
}

HRESULT PCMDescriptor::GetAverageBytesPerSecond(LONG* out)
{
    if (!out || !m_pcm)
        return E_POINTER;
    aafUInt32 value = 0;
    const HRESULT hr = m_pcm->GetAverageBPS(&value);
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT PCMDescriptor::GetBlockAlign(LONG* out)
{
    if (!out || !m_pcm)
        return E_POINTER;
    aafUInt16 value = 0;
    const HRESULT hr = m_pcm->GetBlockAlign(&value);
    if (SUCCEEDED(hr))
        *out = value;
    return hr;
}

HRESULT PCMDescriptor::SetChannelLayoutCode(LONG code)
{
    return m_sound ? m_sound->SetElectroSpatialFormulation(static_cast<aafElectroSpatialFormulation_t>(code))
                   : E_POINTER;
}

// The PCM byte value is the sequence offset of the PCM descriptor.
HRESULT PCMDescriptor::SetPCMByte(BYTE value)
{
    return m_pcm ? m_pcm->SetSequenceOffset(value) : E_POINTER;
}

HRESULT PCMDescriptor::SetLevels(BYTE first, BYTE second)
{
    if (!m_sound)
        return E_POINTER;
    // The reference level is written first. If it fails the dial norm stays untouched, but a
    // failing dial norm leaves the new reference level in place.
    const HRESULT hr = m_sound->SetAudioRefLevel(static_cast<aafInt8>(first));
    return FAILED(hr) ? hr : m_sound->SetDialNorm(static_cast<aafInt8>(second));
}

HRESULT PCMDescriptor::GetPCMByte(BYTE* out)
{
    if (!out || !m_pcm)
        return E_POINTER;
    aafUInt8 value = 0;
    // A failed read is reported as 0 with S_FALSE, so only the result separates a stored offset of
    // 0 from a missing one.
    if (FAILED(m_pcm->GetSequenceOffset(&value))) {
        *out = 0;
        return S_FALSE;
    }
    *out = value;
    return S_OK;
}

} // namespace KA
