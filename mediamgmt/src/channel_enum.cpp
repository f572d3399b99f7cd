// The channels of a media table handed out by media type.
#include "media_table.h"

#include <cstring>
#include <new>

namespace vusk {

namespace {

class EnumVUSKChannel final : public IEnumVUSKChannel {
public:
    // The enumerator holds its table, so the table outlives it.
    EnumVUSKChannel(VUSKTable* table, ULONG mask) : m_table(table), m_mask(mask)
    {
        if (m_table)
            static_cast<IVUSKTable*>(m_table)->AddRef();
        ++ModuleObjectCount();
        ResetPosition();
    }
    ~EnumVUSKChannel()
    {
        if (m_table)
            static_cast<IVUSKTable*>(m_table)->Release();
        --ModuleObjectCount();
    }

    // Inside an aggregate the outer object answers for the enumerator's identity.
    void SetOuter(IUnknown* outer) { m_outer = outer; }
    IUnknown* Inner() { return &m_inner; }
    void* Face(REFIID iid) { return iid == IID_IEnumVUSKChannel ? static_cast<IEnumVUSKChannel*>(this) : nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    STDMETHODIMP Next(ULONG count, tagVUSKChannel* channels, ULONG* fetched) override
    {
        if (!channels || !fetched)
            return E_POINTER;
        *fetched = 0;
        std::memset(static_cast<void*>(channels), 0, sizeof(tagVUSKChannel) * count);
        if (!m_table)
            return E_UNEXPECTED;
        while (*fetched < count && m_table->NextChannel(m_position, m_mask, false, &channels[*fetched]))
            ++*fetched;
        return *fetched == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        ResetPosition();
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        for (ULONG i = 0; m_table && i < count; ++i)
            if (!m_table->NextChannel(m_position, 0, true, nullptr))
                break;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumVUSKChannel** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        auto* copy = new (std::nothrow) EnumVUSKChannel(m_table, m_mask);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_position = m_position;
        IUnknown* inner = copy->Inner();
        inner->AddRef();
        const HRESULT hr = inner->QueryInterface(IID_IEnumVUSKChannel, reinterpret_cast<void**>(clone));
        inner->Release();
        return hr;
    }

private:
    void ResetPosition()
    {
        m_position = {};
        if (!m_table || !m_table->HasChannels())
            m_position.end = true;
    }

    VUSKTable* m_table;
    ULONG m_mask;
    ChannelMapPosition m_position;
    InnerUnknown<EnumVUSKChannel> m_inner{this};
    IUnknown* m_outer = &m_inner;
};

} // namespace

HRESULT CreateChannelEnum(VUSKTable* table, ULONG mask, IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    auto* enumerator = new (std::nothrow) EnumVUSKChannel(table, mask);
    if (!enumerator)
        return E_OUTOFMEMORY;
    if (outer)
        enumerator->SetOuter(outer);
    IUnknown* inner = enumerator->Inner();
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
}

} // namespace vusk
