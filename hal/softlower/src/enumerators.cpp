/*
 * Walks two fixed tables for the caller, the shared format table and the four connectors below. An
 * enumerator's place is just an index into its table, so Next copies records out and moves the
 * index on, and Reset returns it to the start. Connectors are matched by id alone, and a known id
 * can be turned into a codec object that reports its direction and an empty parameter list.
 */
#include "enumerators.h"

#include "format_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <platform/simple_object.h>

namespace druvel {
namespace {

// Copies at most 31 characters; the record is zeroed first, which leaves the zero that ends the
// name.
tagKQHwVideoConnector MakeConnector(DWORD id, const char16_t* name)
{
    tagKQHwVideoConnector c{};
    c.dwSize = sizeof c;
    c.dwId = id;
    for (size_t i = 0; i < 31 && name[i]; ++i)
        c.szName[i] = name[i];
    return c;
}

// The order here is the order of enumeration and is unrelated to the ids: index 0 is the connector
// with id 5.
const tagKQHwVideoConnector kConnectors[kConnectorCount] = {
    MakeConnector(5, u"Serial Digital"),
    MakeConnector(1, u"Composite"),
    MakeConnector(2, u"Component"),
    MakeConnector(3, u"S-Video"),
};

// Connectors have no codec parameters.
class CLHALEnumIOCodecParams final
    : public platform::CountedObject<E_INVALIDARG, IKQLHwEnumIOCodecParameters, IID_IKQLHwEnumIOCodecParameters> {
public:
    STDMETHODIMP Next(ULONG count, tagKQHwIOCodecParameter* records, ULONG* fetched) override
    {
        if (count == 0 || !records || !fetched)
            return E_INVALIDARG;
        *fetched = 0;
        return S_FALSE;
    }
    STDMETHODIMP Skip(ULONG) override { return S_FALSE; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IKQLHwEnumIOCodecParameters**) override { return E_NOTIMPL; }

private:
};

} // namespace

// The index is not checked, so it must be below kConnectorCount.
const tagKQHwVideoConnector& Connector(ULONG index)
{
    return kConnectors[index];
}

// Only the id of the request counts. The table's own record is copied out, so a caller's differing
// name is not carried over, and on failure the current connector stays as it was.
HRESULT SelectConnector(const tagKQHwVideoConnector* requested, tagKQHwVideoConnector* current)
{
    if (!requested)
        return E_INVALIDARG;
    for (const auto& c : kConnectors)
        if (c.dwId == requested->dwId) {
            *current = c;
            return S_OK;
        }
    return E_FAIL;
}

HRESULT MakeConnectorCodec(DWORD direction, const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out)
{
    if (!connector || !out)
        return E_POINTER;
    *out = nullptr;
    const bool known = std::any_of(std::begin(kConnectors), std::end(kConnectors),
                                   [&](const auto& c) { return c.dwId == connector->dwId; });
    // S_FALSE passes a SUCCEEDED test although the out pointer is null, so callers must look at
    // the pointer or compare with S_OK.
    if (!known)
        return S_FALSE;
    auto* codec = new (std::nothrow) CLHALIOCodec(direction, connector->dwId);
    if (!codec)
        return E_OUTOFMEMORY;
    // The query takes the caller's reference and the Release drops the one from creation, so a
    // failed query also destroys the codec.
    const HRESULT hr = codec->QueryInterface(IID_IKQLHwIOCodec, reinterpret_cast<void**>(out));
    codec->Release();
    return hr;
}

// Formats ---------------------------------------------------------------------

CLHALEnumVideoFormats::CLHALEnumVideoFormats(bool sampleHasAlpha, IUnknown* owner)
    : m_sampleHasAlpha(sampleHasAlpha), m_owner(owner)
{
    if (m_owner)
        m_owner->AddRef();
}

CLHALEnumVideoFormats::~CLHALEnumVideoFormats()
{
    if (m_owner)
        m_owner->Release();
}

// Without a record buffer nothing is copied and the position stays put. Fewer records than asked
// for gives S_FALSE, so a count of 0 gives S_OK even at the end of the table.
STDMETHODIMP CLHALEnumVideoFormats::Next(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched)
{
    const auto& table = FormatTable();
    ULONG copied = 0;
    if (records)
        while (copied < count && m_position < table.size())
            records[copied++] = MakeFormatRecord(table[m_position++]);
    if (fetched)
        *fetched = copied;
    return copied < count ? S_FALSE : S_OK;
}

STDMETHODIMP CLHALEnumVideoFormats::Skip(ULONG count)
{
    // Stops at the end of the table and answers S_OK even if fewer entries were left than asked
    // for.
    m_position = std::min(m_position + count, FormatTable().size());
    return S_OK;
}

STDMETHODIMP CLHALEnumVideoFormats::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CLHALEnumVideoFormats::Clone(IKQHwEnumVideoFormats**)
{
    return E_NOTIMPL;
}

// Connectors ------------------------------------------------------------------

STDMETHODIMP CLHALEnumVideoIo::Next(ULONG count, tagKQHwVideoConnector* records, ULONG* fetched)
{
    if (count == 0 || !records || !fetched)
        return E_INVALIDARG;
    ULONG copied = 0;
    // With the position at 3 and a count of 2, one record is copied, fetched becomes 1 and the
    // answer is S_FALSE.
    while (copied < count && m_position < kConnectorCount)
        records[copied++] = kConnectors[m_position++];
    *fetched = copied;
    return copied < count ? S_FALSE : S_OK;
}

STDMETHODIMP CLHALEnumVideoIo::Skip(ULONG count)
{
    // The position may pass the end: after a Skip of 6, Next finds 6 not below 4, copies nothing
    // and answers S_FALSE.
    m_position += count;
    return S_OK;
}

STDMETHODIMP CLHALEnumVideoIo::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CLHALEnumVideoIo::Clone(IKQHwEnumVideoInputs** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CLHALEnumVideoIo::Clone(IKQHwEnumVideoOutputs** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

// Connector codecs --------------------------------------------------------------

CLHALIOCodec::CLHALIOCodec(DWORD direction, DWORD connector)
    : m_direction(direction), m_connector(connector < 8 ? connector : 0)
{
}

STDMETHODIMP CLHALIOCodec::EnumParameters(IKQLHwEnumIOCodecParameters** out)
{
    if (!out)
        return E_POINTER;
    auto* e = new (std::nothrow) CLHALEnumIOCodecParams;
    if (!e)
        return E_OUTOFMEMORY;
    const HRESULT hr = e->QueryInterface(IID_IKQLHwEnumIOCodecParameters, reinterpret_cast<void**>(out));
    e->Release();
    return hr;
}

STDMETHODIMP CLHALIOCodec::CheckParameter(const tagKQHwIOCodecParameter* parameter)
{
    return parameter ? E_INVALIDARG : E_POINTER; // no connector has parameters
}

STDMETHODIMP CLHALIOCodec::CheckParameter2(DWORD, const tagKQHwIOCodecParameter* parameter)
{
    return CheckParameter(parameter);
}

STDMETHODIMP CLHALIOCodec::GetDirection(DWORD* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_direction;
    return S_OK;
}

STDMETHODIMP CLHALIOCodec::Op6(DWORD* out)
{
    if (out)
        *out = 0;
    return S_OK;
}

} // namespace druvel
