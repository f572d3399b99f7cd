#include "tessel/aaf/elements.h"

#include "tessel/aaf/find_project.h"
#include "tessel/aaf/wrap_factories.h"

#include "aaf/aaf_query.h"

namespace KA {

namespace {

// Hands out one interface of a model object with a reference.
template <typename I> HRESULT GiveAs(I* object, I** out)
{
    *out = object;
    object->AddRef();
    return S_OK;
}

// Creates an enumerator of class `T`, binds it to `element` and hands it out.
template <typename T>
HRESULT GiveEnumerator(HJ::ElementIF* element, HJ::ContainerIF* container, HJ::EnumElementsIF** out)
{
    HJ::EnumElementsIF* raw = nullptr;
    HRESULT hr = T::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    hr = raw->Initialize(element, container);
    if (FAILED(hr)) {
        raw->Release();
        return hr;
    }
    *out = raw;
    return S_OK;
}

} // namespace

// ---- element base ----------------------------------------------------------

HRESULT CElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ElementIF)
        return GiveAs<HJ::ElementIF>(this, reinterpret_cast<HJ::ElementIF**>(out));
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT CElement::InitializeElement(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(file, container);
    if (FAILED(hr))
        return hr;
    m_parent = parent;
    m_file = QueryAAF<IAAFFile>(file, &hr);
    return hr;
}

HRESULT CElement::FileUnknown(platform::ComPtr<IUnknown>& out) const
{
    if (!m_file)
        return E_UNEXPECTED;
    out.reset();
    return m_file->QueryInterface(IID_IUnknown, out.put_void());
}

HRESULT CElement::GetAttribute(const std::wstring&, std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetColumnTimecode(ULONG, HJ::TimeCode*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetColumnText(ULONG, std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetParent(HJ::ElementIF** out)
{
    if (!out)
        return E_INVALIDARG;
    if (!m_parent)
        return E_FAIL;
    void* identity = nullptr;
    if (SUCCEEDED(m_parent->QueryInterface(HJ::IID_UnknownIF, &identity))) {
        if (!identity)
            return E_FAIL;
        static_cast<HJ::UnknownIF*>(identity)->Release();
    }
    return GiveAs<HJ::ElementIF>(m_parent.get(), out);
}

HRESULT CElement::GetFile(IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_file)
        return E_UNEXPECTED;
    return m_file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// ---- file element ----------------------------------------------------------

HRESULT CFileElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CFileElement>(iid, out);
}

HRESULT CFileElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileElementIF)
        return GiveAs<HJ::FileElementIF>(this, reinterpret_cast<HJ::FileElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CFileElement::Initialize(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    return InitializeElement(file, parent, container);
}

// The file's view settings come with the bin views; until then a file element has none.
HRESULT CFileElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return Initialized() ? E_NOTIMPL : E_UNEXPECTED;
}

HRESULT CFileElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    platform::ComPtr<IUnknown> file;
    HRESULT hr = FileUnknown(file);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> project;
    if (SUCCEEDED(FindProject(file.get(), project.put())))
        return GiveEnumerator<CEnumProjectElements>(this, GetOwner(), out);
    return GiveEnumerator<CEnumMobElements>(this, GetOwner(), out);
}

HRESULT CFileElement::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = L"Root";
    return S_OK;
}

// ---- project element -------------------------------------------------------

HRESULT CProjectElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CProjectElement>(iid, out);
}

HRESULT CProjectElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ProjectElementIF)
        return GiveAs<HJ::ProjectElementIF>(this, reinterpret_cast<HJ::ProjectElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CProjectElement::Initialize(IUnknown* file, IUnknown* project, HJ::ElementIF* parent,
                                    HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    m_project = QueryAAF<IAAFZRKProject>(project, &hr);
    return hr;
}

HRESULT CProjectElement::GetProject(IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_project)
        return E_UNEXPECTED;
    return m_project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// The project's one-column view comes with the bin views; until then a project element has none.
HRESULT CProjectElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return m_project ? E_NOTIMPL : E_UNEXPECTED;
}

HRESULT CProjectElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return GiveEnumerator<CEnumBinElements>(this, GetOwner(), out);
}

HRESULT CProjectElement::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = L"Project";
    return S_OK;
}

// ---- bin element -----------------------------------------------------------

HRESULT CBinElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CBinElement>(iid, out);
}

HRESULT CBinElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_BinElementIF)
        return GiveAs<HJ::BinElementIF>(this, reinterpret_cast<HJ::BinElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CBinElement::Initialize(IUnknown* file, IUnknown* bin, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    m_bin = QueryAAF<IAAFZRKBin>(bin, &hr);
    if (FAILED(hr))
        return hr;
    HJ::BinIF* wrapper = nullptr;
    hr = WrapBin(m_file.get(), bin, container, &wrapper);
    m_binWrapper = wrapper;
    if (wrapper)
        wrapper->Release();
    return hr;
}

HRESULT CBinElement::GetBin(HJ::BinIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    return GiveAs<HJ::BinIF>(m_binWrapper.get(), out);
}

// A bin's columns come with the bin views; until then a bin element has none.
HRESULT CBinElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return m_bin ? E_NOTIMPL : E_UNEXPECTED;
}

HRESULT CBinElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    return GiveEnumerator<CEnumMobElements>(this, GetOwner(), out);
}

HRESULT CBinElement::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    return m_binWrapper->GetName(out);
}

// ---- mob element -----------------------------------------------------------

HRESULT CMobElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CMobElement>(iid, out);
}

HRESULT CMobElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MobElementIF)
        return GiveAs<HJ::MobElementIF>(this, reinterpret_cast<HJ::MobElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CMobElement::Initialize(IUnknown* file, IUnknown* mob, IUnknown* attributes, HJ::ElementIF* parent,
                                HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    HJ::MobIF* wrapped = nullptr;
    hr = WrapMob(this, mob, attributes, &wrapped);
    m_mob = wrapped;
    if (wrapped)
        wrapped->Release();
    return hr;
}

HRESULT CMobElement::GetMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_mob)
        return E_UNEXPECTED;
    return GiveAs<HJ::MobIF>(m_mob.get(), out);
}

HRESULT CMobElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CMobElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT CMobElement::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_mob)
        return E_UNEXPECTED;
    std::wstring name;
    const HRESULT hr = m_mob->GetName(&name);
    if (FAILED(hr))
        return hr;
    LONG usage = 0;
    if (SUCCEEDED(m_mob->GetMobUsage(&usage)) && usage == 4)
        name += L"(Group)";
    *out = name;
    return hr;
}

} // namespace KA
