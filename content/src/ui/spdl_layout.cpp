/*
 * Keeps a list of values under a GUID and a name, behind two COM interfaces of one object.
 * SetProperty and GetProperty both locate an element through Find, and values are deep-copied with
 * VariantCopy on the way in and out. Each element owns its VARIANT and clears it on destruction.
 * CreateLayout makes a further, independent container and hands out its ISPDLLayout interface.
 */
#include "ui/spdl_layout.h"

#include "module.h"

#include <atomic>
#include <new>
#include <utility>

namespace dovrik {

CSPDLLayoutContainer::CUIPropertyElem::CUIPropertyElem(const GUID& id, const wchar_t* name) : m_id(id), m_name(name)
{
    // Leaves a valid empty value, so the destructor may clear it even if nothing is ever stored.
    VariantInit(&m_value);
}

CSPDLLayoutContainer::CUIPropertyElem::~CUIPropertyElem()
{
    VariantClear(&m_value);
}

CSPDLLayoutContainer::CUIPropertyElem::CUIPropertyElem(CUIPropertyElem&& other) noexcept
    : m_id(other.m_id), m_name(std::move(other.m_name)), m_value(other.m_value)
{
    // The VARIANT was taken over bit by bit, so the source is reset without being cleared;
    // clearing it would free what this element now owns.
    VariantInit(&other.m_value);
}

CSPDLLayoutContainer::CUIPropertyElem&
CSPDLLayoutContainer::CUIPropertyElem::operator=(CUIPropertyElem&& other) noexcept
{
    // Assigning an element to itself would otherwise clear the value before taking it over.
    if (this != &other) {
        VariantClear(&m_value);
        m_id = other.m_id;
        m_name = std::move(other.m_name);
        m_value = other.m_value;
        VariantInit(&other.m_value);
    }
    return *this;
}

CSPDLLayoutContainer::CSPDLLayoutContainer() : RefCounted(0)
{
    // Counts this object against the module's unloading. The counter is a plain LONG, so
    // atomic_ref makes the change atomic.
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_add(1);
}

CSPDLLayoutContainer::~CSPDLLayoutContainer()
{
    // The values are freed while this object still counts in the module lock.
    m_elements.clear();
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1);
}

STDMETHODIMP CSPDLLayoutContainer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered with the same base from either interface, as COM identity requires. The
    // casts matter because the two bases have different addresses.
    if (riid == IID_IUnknown || riid == IID_ISPDLLayoutContainer)
        *ppv = static_cast<ISPDLLayoutContainer*>(this);
    else if (riid == IID_ISPDLLayout)
        *ppv = static_cast<ISPDLLayout*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CSPDLLayoutContainer::CreateLayout(ISPDLLayout** layout)
{
    if (!layout)
        return E_INVALIDARG;
    *layout = nullptr;
    auto* created = new (std::nothrow) CSPDLLayoutContainer();
    if (!created)
        return E_OUTOFMEMORY;
    // The new object starts at count 0 and the query raises it to 1. If the query fails nobody
    // holds a reference, so it is deleted directly.
    const HRESULT hr = created->QueryInterface(IID_ISPDLLayout, reinterpret_cast<void**>(layout));
    if (FAILED(hr))
        delete created;
    return hr;
}

STDMETHODIMP CSPDLLayoutContainer::Reserved(void* first, void* second)
{
    return !first || !second ? E_INVALIDARG : E_FAIL;
}

// A linear search with an exact, case-sensitive name. The pointer is valid only until the list
// grows.
CSPDLLayoutContainer::CUIPropertyElem* CSPDLLayoutContainer::Find(const GUID& id, const wchar_t* name)
{
    for (CUIPropertyElem& element : m_elements)
        if (element.m_id == id && element.m_name == name)
            return &element;
    return nullptr;
}

STDMETHODIMP CSPDLLayoutContainer::SetProperty(const GUID* id, const wchar_t* name, const VARIANT* value)
{
    if (!id || !name || !value)
        return E_INVALIDARG;
    // A second value for one GUID and name replaces the first: an appended
    // duplicate could never be found again.
    if (CUIPropertyElem* existing = Find(*id, name)) {
        // The new value is copied aside first, so a failed copy leaves the old value in place.
        VARIANT copy;
        VariantInit(&copy);
        const HRESULT hr = VariantCopy(&copy, value);
        if (FAILED(hr))
            return hr;
        VariantClear(&existing->m_value);
        // Ownership passes with this plain assignment, so the local copy must not be cleared.
        existing->m_value = copy;
        return S_OK;
    }
    CUIPropertyElem element(*id, name);
    const HRESULT hr = VariantCopy(&element.m_value, value);
    if (FAILED(hr))
        return hr;
    m_elements.push_back(std::move(element));
    return S_OK;
}

STDMETHODIMP CSPDLLayoutContainer::GetProperty(const GUID* id, const wchar_t* name, VARIANT* value)
{
    if (!id || !name || !value)
        return E_INVALIDARG;
    const CUIPropertyElem* element = Find(*id, name);
    if (!element)
        return E_FAIL;
    // VariantCopy clears its target first, so the caller must pass an initialised VARIANT.
    return VariantCopy(value, &element->m_value);
}

} // namespace dovrik
