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

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IEnumVUSKChannel)
            return E_NOINTERFACE;
        *out = static_cast<IEnumVUSKChannel*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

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
        const HRESULT hr = copy->QueryInterface(IID_IEnumVUSKChannel, reinterpret_cast<void**>(clone));
        copy->Release();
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
    std::atomic<ULONG> m_refs{1};
};

} // namespace

HRESULT CreateChannelEnum(VUSKTable* table, ULONG mask, IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The enumerator has nothing an outer object could share; it is never aggregated.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* enumerator = new (std::nothrow) EnumVUSKChannel(table, mask);
    if (!enumerator)
        return E_OUTOFMEMORY;
    const HRESULT hr = enumerator->QueryInterface(iid, out);
    enumerator->Release();
    return hr;
}

} // namespace vusk
