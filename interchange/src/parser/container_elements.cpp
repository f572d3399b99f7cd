#include "tessel/container_elements.h"

#include "interface_query.h"
#include "tessel/object.h"

#include <algorithm>
#include <list>
#include <new>
#include <vector>

namespace HJ {

namespace {

// The end of every list, as the toolkits' element enumerators answer it.
constexpr HRESULT kEndOfElements = static_cast<HRESULT>(0x80120107u);

class ElementList final : public virtual EnumElementsIF, public virtual Object {
public:
    explicit ElementList(std::vector<IFPtr<ElementIF>> items) : m_items(std::move(items)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_EnumElementsIF) {
            *out = static_cast<EnumElementsIF*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT Initialize(ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT Skip(ULONG count) override
    {
        m_next += std::min<std::size_t>(count, m_items.size() - std::min(m_next, m_items.size()));
        return S_OK;
    }
    HRESULT Next(ULONG count, ElementIF** out, ULONG* fetched) override
    {
        if (count > 0 && !out)
            return E_POINTER;
        ULONG given = 0;
        for (; given < count && m_next < m_items.size(); ++given) {
            out[given] = m_items[m_next++].get();
            out[given]->AddRef();
        }
        if (fetched)
            *fetched = given;
        return given == 0 ? kEndOfElements : S_OK;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    HRESULT Clone(EnumElementsIF** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<IFPtr<ElementIF>> m_items;
    std::size_t m_next = 0;
};

HRESULT GiveList(std::vector<IFPtr<ElementIF>> items, EnumElementsIF** out)
{
    auto* list = new (std::nothrow) ElementList(std::move(items));
    if (!list)
        return E_OUTOFMEMORY;
    return list->QueryInterface(IID_EnumElementsIF, reinterpret_cast<void**>(out));
}

// The operations every element of the list answers alike: no columns or views,
// a parent held counted, no toolkit file.
class ListedElement : public virtual ElementIF, public virtual Object {
public:
    HRESULT GetAttribute(const std::wstring&, std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetColumnTimecode(ULONG, TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetColumnText(ULONG, std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetViewSettings(ViewSettingsIF** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetParent(ElementIF** out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (!m_parent)
            return E_FAIL;
        *out = m_parent.get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetFile(IUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    explicit ListedElement(ElementIF* parent) : m_parent(parent) {}

private:
    IFPtr<ElementIF> m_parent;
};

class MobElement final : public virtual MobElementIF, public ListedElement {
public:
    MobElement(ContainerIF* container, const MobID& id, ElementIF* parent)
        : ListedElement(parent), m_container(container), m_id(id)
    {
    }
    HRESULT Initialize(IUnknown*, IUnknown*, IUnknown*, ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_MobElementIF || iid == IID_ElementIF) {
            *out = iid == IID_ElementIF ? static_cast<void*>(static_cast<ElementIF*>(this))
                                        : static_cast<void*>(static_cast<MobElementIF*>(this));
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT EnumChildren(EnumElementsIF** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT GetName(std::wstring* out) override
    {
        if (!out)
            return E_POINTER;
        MobIF* raw = nullptr;
        HRESULT hr = m_container->GetMob(m_id, &raw);
        auto mob = Adopt(raw);
        if (FAILED(hr))
            return hr;
        std::wstring name;
        if (!mob || FAILED(hr = mob->GetName(&name)))
            return FAILED(hr) ? hr : E_UNEXPECTED;
        *out = name;
        return S_OK;
    }
    HRESULT GetMob(MobIF** out) override
    {
        if (!out)
            return E_POINTER;
        return m_container->GetMob(m_id, out);
    }

private:
    IFPtr<ContainerIF> m_container;
    MobID m_id;
};

class FileElement final : public virtual FileElementIF, public ListedElement {
public:
    explicit FileElement(ContainerIF* container) : ListedElement(nullptr), m_container(container) {}
    HRESULT Initialize(IUnknown*, ElementIF*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_FileElementIF || iid == IID_ElementIF) {
            *out = iid == IID_ElementIF ? static_cast<void*>(static_cast<ElementIF*>(this))
                                        : static_cast<void*>(static_cast<FileElementIF*>(this));
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT EnumChildren(EnumElementsIF** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::list<MobID> ids;
        HRESULT hr = m_container->GetMobIDs(&ids, 0);
        if (FAILED(hr))
            return hr;
        std::vector<IFPtr<ElementIF>> children;
        for (const MobID& id : ids) {
            auto* element = new (std::nothrow) MobElement(m_container, id, this);
            if (!element)
                return E_OUTOFMEMORY;
            children.emplace_back(static_cast<ElementIF*>(element));
        }
        return GiveList(std::move(children), out);
    }
    HRESULT GetName(std::wstring* out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = L"Root";
        return S_OK;
    }

private:
    IFPtr<ContainerIF> m_container;
};

} // namespace

HRESULT CreateContainerElements(ContainerIF* container, EnumElementsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!container)
        return E_POINTER;
    auto* file = new (std::nothrow) FileElement(container);
    if (!file)
        return E_OUTOFMEMORY;
    std::vector<IFPtr<ElementIF>> top;
    top.emplace_back(static_cast<ElementIF*>(file));
    return GiveList(std::move(top), out);
}

} // namespace HJ
