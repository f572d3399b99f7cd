/*
 * Answers which class, family, display name and inspector belong to an object. The class comes
 * from the object's persistence interfaces; the family comes from the object itself when it
 * provides one, and otherwise from the families manager by class. The names and the inspector come
 * from that manager, which is fetched anew through the generic-object registry for each request.
 */
#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>

#include "registry/reg_text.h"

#include <platform/persist.h>

namespace {

template <typename Interface> platform::ComPtr<Interface> queryAs(IUnknown* object, REFIID iid, HRESULT& hr)
{
    platform::ComPtr<Interface> out;
    hr = object->QueryInterface(iid, out.put_void());
    return out;
}

// Asks the families manager for a name and copies it into the caller's buffer.
template <typename Ask> HRESULT askName(wchar_t* buffer, UINT size, Ask ask)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    platform::ComPtr<IKQFamiliesManager> manager;
    if (HRESULT hr = KQGetFamiliesManager(manager.put()); FAILED(hr))
        return hr;
    BSTR name = nullptr;
    HRESULT hr = ask(manager.get(), &name);
    // The length is taken from the BSTR itself, not from a search for a terminator, and a null
    // name counts as empty text.
    if (SUCCEEDED(hr))
        corbel::CopyBounded(name ? std::wstring_view(name, SysStringLen(name)) : std::wstring_view(), buffer, size);
    // Freed on failure as well, since the call may have set a name before it failed; SysFreeString
    // accepts null.
    SysFreeString(name);
    return SUCCEEDED(hr) ? S_OK : hr;
}

} // namespace

HRESULT KQGetFamiliesManager(IKQFamiliesManager** manager)
{
    if (!manager)
        return E_POINTER;
    return KQQueryGenericObject(CLSID_KQFamiliesManager, IID_IKQFamiliesManager, reinterpret_cast<void**>(manager));
}

HRESULT KQGetClassID(IUnknown* object, CLSID* clsid)
{
    if (!object || !clsid)
        return E_POINTER;
    // An object may answer for a derived persistence interface and still refuse plain IPersist, so
    // the others are tried in turn. Only E_NOINTERFACE moves on to the next; any other failure
    // ends the search.
    for (const IID* iid : {&IID_IPersist, &IID_IPersistStream, &IID_IPersistStorage, &IID_IPersistFile}) {
        HRESULT hr = S_OK;
        // Every persistence interface begins with IPersist's GetClassID.
        auto persist = queryAs<IPersist>(object, *iid, hr);
        if (hr == E_NOINTERFACE)
            continue;
        if (FAILED(hr) || !persist)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        // The first interface that answers decides: if its GetClassID fails, the remaining ones
        // are not asked.
        hr = persist->GetClassID(clsid);
        return FAILED(hr) ? hr : S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT KQGetInnerClassID(IUnknown* object, CLSID* clsid, bool wrapperInterface)
{
    if (!object || !clsid)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Both interface IDs are read through the same C++ type, so GetInnerObject must sit in the
    // same vtable slot in each.
    auto wrapper =
        queryAs<IKQObjectWrapper>(object, wrapperInterface ? IID_IKQObjectWrapper : IID_IKQObjectWrapperV1, hr);
    platform::ComPtr<IUnknown> inner;
    if (SUCCEEDED(hr) && wrapper)
        wrapper->GetInnerObject(IID_IUnknown, inner.put_void());
    // An object that is no wrapper, or a wrapper that yields no inner object, is asked for its own
    // class instead.
    return KQGetClassID(inner ? inner.get() : object, clsid);
}

HRESULT KQGetFamilyCLSID(IUnknown* object, GUID* family)
{
    if (!object || !family)
        return E_POINTER;
    *family = GUID_NULL;
    HRESULT hr = S_OK;
    auto provider = queryAs<IKQFamilyProvider>(object, IID_IKQFamilyProvider, hr);
    // Having no family provider is normal, so it is turned into success and leads to the lookup by
    // class below. Any other failure is returned.
    if (hr == E_NOINTERFACE)
        hr = S_OK;
    if (SUCCEEDED(hr) && provider) {
        platform::ComPtr<IKQFamilyObject> familyObject;
        hr = provider->GetFamilyObject(IID_IKQFamilyObject, familyObject.put_void());
        if (SUCCEEDED(hr) && familyObject)
            hr = familyObject->GetFamily(object, family);
        if (FAILED(hr))
            *family = GUID_NULL;
    }
    // A family named by the object wins. Success with GUID_NULL means it named none, and only then
    // is the class looked up.
    if (FAILED(hr) || *family != GUID_NULL)
        return hr;
    CLSID clsid{};
    if (hr = KQGetClassID(object, &clsid); FAILED(hr))
        return hr;
    platform::ComPtr<IKQFamiliesManager> manager;
    if (hr = KQGetFamiliesManager(manager.put()); FAILED(hr))
        return hr;
    return manager->GetPreferredFamily(clsid, family);
}

HRESULT KQGetFamilyName(REFGUID family, wchar_t* buffer, UINT size)
{
    return askName(buffer, size,
                   [&](IKQFamiliesManager* manager, BSTR* name) { return manager->GetFamilyName(family, name); });
}

// The manager names an object by its class alone.
HRESULT KQGetObjectName(REFCLSID clsid, REFGUID, wchar_t* buffer, UINT size)
{
    return askName(buffer, size,
                   [&](IKQFamiliesManager* manager, BSTR* name) { return manager->GetObjectName(clsid, name); });
}

HRESULT KQGetInspectorCLSID(IUnknown* object, CLSID* inspector)
{
    if (!object || !inspector)
        return E_POINTER;
    GUID family = GUID_NULL;
    // The result is not examined; a family still at GUID_NULL is what counts as failure, and the
    // caller then gets E_FAIL in place of the underlying code.
    KQGetFamilyCLSID(object, &family);
    if (family == GUID_NULL)
        return E_FAIL;
    platform::ComPtr<IKQFamiliesManager> manager;
    if (HRESULT hr = KQGetFamiliesManager(manager.put()); FAILED(hr))
        return hr;
    return manager->GetInspectorCLSID(family, inspector);
}
