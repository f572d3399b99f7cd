// The type descriptions and type libraries the script manager keeps: a
// bounded cache of descriptions by name, the list of loaded libraries, and
// the enumerators over both.
#pragma once

#include "script_object.h"

#include <corbel/notifier.h>
#include <dovrik/scripting.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace dovrik {

class CKQScriptTypeInfo final : public CKQScriptObject<IKQScriptTypeInfo, IID_IKQScriptTypeInfo> {
public:
    explicit CKQScriptTypeInfo(ITypeInfo* info);
    ~CKQScriptTypeInfo() override;

    STDMETHODIMP GetStamp(ULONG* stamp) override;
    STDMETHODIMP SetStamp(ULONG stamp) override;
    STDMETHODIMP GetTypeInfo(ITypeInfo** info) override;

private:
    ULONG m_stamp = 0;
    ITypeInfo* m_info;
};

class CKQScriptTypeInfoCollection final
    : public CKQScriptObject<IKQScriptTypeInfoCollection, IID_IKQScriptTypeInfoCollection>,
      public IKqNotifySink {
public:
    static constexpr std::size_t kCapacity = 15;
    // Code-point order: a name that is a prefix of another comes first.
    using Map = std::map<std::wstring, IKQScriptTypeInfo*>;

    CKQScriptTypeInfoCollection() = default;
    ~CKQScriptTypeInfoCollection() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    STDMETHODIMP AddTypeInfo(const wchar_t* name, ITypeInfo* info) override;
    STDMETHODIMP EnumTypeInfos(IKQEnumScriptTypeInfos** enumerator) override;
    STDMETHODIMP FindTypeInfo(const wchar_t* name, ITypeInfo** info) override;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    const Map& Entries() const { return m_entries; }

private:
    Map m_entries;
};

class CKQScriptTypeLib final : public CKQScriptObject<IKQScriptTypeLib, IID_IKQScriptTypeLib> {
public:
    explicit CKQScriptTypeLib(ITypeLib* lib);
    ~CKQScriptTypeLib() override;

    STDMETHODIMP GetLibId(GUID* libId) override;
    STDMETHODIMP GetMajorVersion(ULONG* major) override;
    STDMETHODIMP GetMinorVersion(ULONG* minor) override;
    STDMETHODIMP GetTypeLib(ITypeLib** lib) override;

private:
    template <class Field> HRESULT ReadAttribute(Field field);
    ITypeLib* m_lib;
};

class CKQScriptTypeLibCollection final
    : public CKQScriptObject<IKQScriptTypeLibCollection, IID_IKQScriptTypeLibCollection> {
public:
    CKQScriptTypeLibCollection() = default;
    ~CKQScriptTypeLibCollection() override;

    STDMETHODIMP AddTypeLib(const wchar_t* path) override;
    STDMETHODIMP EnumTypeLibs(IKQEnumScriptTypeLibs** enumerator) override;
    STDMETHODIMP FindTypeInfo(const wchar_t* name, ITypeInfo** info) override;

    const std::vector<IKQScriptTypeLib*>& Libraries() const { return m_libs; }

private:
    std::vector<IKQScriptTypeLib*> m_libs;
};

// The items an enumerator walks: the collection's entries, or its libraries.
inline const CKQScriptTypeInfoCollection::Map& ItemsOf(const CKQScriptTypeInfoCollection& collection)
{
    return collection.Entries();
}
inline const std::vector<IKQScriptTypeLib*>& ItemsOf(const CKQScriptTypeLibCollection& collection)
{
    return collection.Libraries();
}
inline IKQScriptTypeInfo* ItemOf(const CKQScriptTypeInfoCollection::Map::value_type& entry)
{
    return entry.second;
}
inline IKQScriptTypeLib* ItemOf(IKQScriptTypeLib* lib)
{
    return lib;
}

// An enumerator over a collection's items, holding the collection while it
// lives. It walks by position, so that a change of the collection meanwhile
// cannot leave it on a removed item.
template <class Interface, const IID& kIid, class CollectionFace, class Collection, class Item>
class CKQEnumScriptItems final : public CKQScriptObject<Interface, kIid> {
public:
    CKQEnumScriptItems(Collection* collection, std::size_t at) : m_collection(collection), m_at(at)
    {
        static_cast<CollectionFace*>(m_collection)->AddRef();
    }
    ~CKQEnumScriptItems() override { static_cast<CollectionFace*>(m_collection)->Release(); }

    // Each item handed out carries a reference of its own.
    STDMETHODIMP Next(ULONG count, Item** elements, ULONG* fetched) override
    {
        if (!elements)
            return E_POINTER;
        const auto& items = ItemsOf(*m_collection);
        auto it = items.begin();
        std::advance(it, std::min(m_at, items.size()));
        ULONG copied = 0;
        for (; copied < count && it != items.end(); ++copied, ++it, ++m_at) {
            elements[copied] = ItemOf(*it);
            elements[copied]->AddRef();
        }
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    // Stops at the end, with S_FALSE when it came first.
    STDMETHODIMP Skip(ULONG count) override
    {
        const std::size_t size = ItemsOf(*m_collection).size();
        const std::size_t skipped = std::min<std::size_t>(count, size - std::min(m_at, size));
        m_at += skipped;
        return skipped == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new (std::nothrow) CKQEnumScriptItems(m_collection, m_at);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    Collection* m_collection;
    std::size_t m_at;
};

using CKQEnumScriptTypeInfos =
    CKQEnumScriptItems<IKQEnumScriptTypeInfos, IID_IKQEnumScriptTypeInfos, IKQScriptTypeInfoCollection,
                       CKQScriptTypeInfoCollection, IKQScriptTypeInfo>;
using CKQEnumScriptTypeLibs =
    CKQEnumScriptItems<IKQEnumScriptTypeLibs, IID_IKQEnumScriptTypeLibs, IKQScriptTypeLibCollection,
                       CKQScriptTypeLibCollection, IKQScriptTypeLib>;

} // namespace dovrik
