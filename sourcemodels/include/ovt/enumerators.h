// The lists a media source hands out, in the COM enumeration style: 32-bit
// identifiers, data sources, quality factors (IDispatch) and channels. Each enumerator holds
// its own copy of the items and is independent of the media source once made.
#pragma once

#include <ovt/channels.h>
#include <ovt/tc_data_sources.h>

#include <kestral/collections/array.h>
#include <platform/record_enumerator.h>
#include <platform/simple_object.h>
#include <platform/variant.h>

#include <atomic>
#include <new>

// {D4D49D36-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(IID_IOvtEnumDWORD, 0xD4D49D36, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);
// {D4D49D35-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(IID_IOvtEnumIDispatch, 0xD4D49D35, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);
// {35FDE5BC-48EE-11CE-9EB1-00AA003B0219}
DEFINE_GUID(IID_IOvtEnumTCDataSources, 0x35FDE5BC, 0x48EE, 0x11CE, 0x9E, 0xB1, 0x00, 0xAA, 0x00, 0x3B, 0x02, 0x19);
// {62C08473-A293-11D1-8C13-00C04FB9C698}
DEFINE_GUID(IID_IOvtEnumChannels, 0x62C08473, 0xA293, 0x11D1, 0x8C, 0x13, 0x00, 0xC0, 0x4F, 0xB9, 0xC6, 0x98);

// Next: E_INVALIDARG for a count of 0, a null array, or a null `fetched` with
// a count above 1; S_OK when `count` items were handed out, else S_FALSE.
// Skip: S_FALSE, the cursor left where it is, past the end.
// Clone: a new enumerator with its own items at the same place.
template <class Item, class Self> struct IOvtEnum : IUnknown {
    STDMETHOD(Next)(ULONG count, Item* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(Self** out) PURE;

protected:
    ~IOvtEnum() = default;
};

struct IOvtEnumDWORD : IOvtEnum<DWORD, IOvtEnumDWORD> {
protected:
    ~IOvtEnumDWORD() = default;
};
// Each pointer handed out carries a reference for the caller.
struct IOvtEnumIDispatch : IOvtEnum<IDispatch*, IOvtEnumIDispatch> {
protected:
    ~IOvtEnumIDispatch() = default;
};
struct IOvtEnumChannels : IOvtEnum<OVT_CHANNEL, IOvtEnumChannels> {
protected:
    ~IOvtEnumChannels() = default;
};
// Each record handed out is a deep copy the caller owns and releases with
// OvtReleaseDataSource; the records are written one after the other.
struct IOvtEnumTCDataSources : IOvtEnum<OVT_TCDATASOURCE, IOvtEnumTCDataSources> {
protected:
    ~IOvtEnumTCDataSources() = default;
};

namespace ovt::detail {

// How an enumerator keeps and hands out one kind of item.
template <class Item> struct EnumValues {
    static bool Admit(const Item&) { return true; }
    static void Hold(const Item&) {}
    static void Drop(const Item&) {}
};
struct EnumInterfaces {
    static bool Admit(IDispatch* item) { return item != nullptr; }
    static void Hold(IDispatch* item) { item->AddRef(); }
    static void Drop(IDispatch* item) { item->Release(); }
};

// One enumerator class per interface: the items, a cursor and a count of
// references (1 when made), with the rules of the interfaces above.
template <class Interface, class Item, const IID& Iid, class Rules>
class COvtEnumerator final
    : public platform::RecordEnumerator<COvtEnumerator<Interface, Item, Iid, Rules>, Interface, Iid, Item> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::Strict;
    static constexpr bool kSkipPastEndStays = true;
    static constexpr HRESULT kCloneNullOut = E_INVALIDARG;

    // A new enumerator with one reference, or null when memory is exhausted.
    static COvtEnumerator* Create() { return new (std::nothrow) COvtEnumerator; }

    // Takes the media source's item: values are copied, interfaces get a
    // reference of their own (a null one is ignored).
    HRESULT Add(const Item& item)
    {
        if (!Rules::Admit(item))
            return S_FALSE;
        if (!m_items.Add(item))
            return E_OUTOFMEMORY;
        Rules::Hold(item);
        return S_OK;
    }

    struct View {
        const CKQArray<Item>& items;
        size_t size() const { return static_cast<size_t>(items.GetSize()); }
        const Item& operator[](size_t index) const { return items[static_cast<int>(index)]; }
    };
    View List() const { return {m_items}; }
    // A new enumerator with its own items; null when memory is exhausted.
    COvtEnumerator* Copy() const
    {
        COvtEnumerator* copy = Create();
        if (!copy)
            return nullptr;
        for (int i = 0; i < m_items.GetSize(); ++i) {
            if (FAILED(copy->Add(m_items[i]))) {
                copy->Release();
                return nullptr;
            }
        }
        return copy;
    }
    // Each item handed out carries what the caller owns.
    static void Hold(Item& item) { Rules::Hold(item); }

private:
    COvtEnumerator() = default;
    ~COvtEnumerator() override
    {
        for (int i = 0; i < m_items.GetSize(); ++i)
            Rules::Drop(m_items[i]);
    }

    CKQArray<Item> m_items;
};

} // namespace ovt::detail

using CKqDWordEnumerator =
    ovt::detail::COvtEnumerator<IOvtEnumDWORD, DWORD, IID_IOvtEnumDWORD, ovt::detail::EnumValues<DWORD>>;
using CKqIDispatchEnumerator =
    ovt::detail::COvtEnumerator<IOvtEnumIDispatch, IDispatch*, IID_IOvtEnumIDispatch, ovt::detail::EnumInterfaces>;
using CKqChannelEnumerator = ovt::detail::COvtEnumerator<IOvtEnumChannels, OVT_CHANNEL, IID_IOvtEnumChannels,
                                                         ovt::detail::EnumValues<OVT_CHANNEL>>;

// The data sources of a media source: it owns a copy of each.
class CKqDataSourceEnumerator final : public platform::SimpleObject<IOvtEnumTCDataSources, IID_IOvtEnumTCDataSources> {
public:
    // A new enumerator with one reference, or null when memory is exhausted.
    static CKqDataSourceEnumerator* Create() { return new (std::nothrow) CKqDataSourceEnumerator; }

    // Takes over the data source (deleted with the enumerator, also when
    // this fails).
    HRESULT Add(CTCDataSource* dataSource);
    STDMETHODIMP Next(ULONG count, OVT_TCDATASOURCE* items, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IOvtEnumTCDataSources** out) override;

private:
    CKqDataSourceEnumerator() = default;
    ~CKqDataSourceEnumerator();

    std::vector<CTCDataSource*> m_items;
    size_t m_cursor = 0;
};
