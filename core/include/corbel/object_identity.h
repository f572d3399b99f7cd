// The class of an object, the class of the object it wraps, the family it
// belongs to, and family, object and inspector information from the families
// manager.
#pragma once

#include <platform/com.h>

// {6E413CF0-957A-11D0-B685-00A024191AE0}
DEFINE_GUID(CLSID_KQFamiliesManager, 0x6E413CF0, 0x957A, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4972CA70-94D4-11D0-B685-00A024191AE0}
DEFINE_GUID(IID_IKQFamiliesManager, 0x4972CA70, 0x94D4, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// The families manager (a generic object): what these helpers ask of it, by
// position (QueryInterface counting 0); positions they do not use are
// reserved so that the others stay in place.
struct IKQFamiliesManager : IUnknown {
    // 3: an object class's families; a null array asks for their number.
    STDMETHOD(GetObjectFamilies)(REFCLSID clsid, GUID* families, DWORD* count) PURE;
    // 4: the family of an object class.
    STDMETHOD(GetFamilyOfClass)(REFCLSID clsid, GUID* family) PURE;
    STDMETHOD(Reserved5)() PURE;
    // 6: the inspector class of a family.
    STDMETHOD(GetFamilyInspector)(REFGUID family, CLSID* inspector) PURE;
    STDMETHOD(Reserved7)() PURE;
    // 8: a family's name.
    STDMETHOD(GetFamilyName)(REFGUID family, BSTR* name) PURE;
    // 9: an object's name for a class and a second identifier.
    STDMETHOD(GetObjectName)(REFCLSID clsid, REFGUID second, BSTR* name) PURE;

protected:
    ~IKQFamiliesManager() = default;
};

// The families manager through the generic-object registry.
HRESULT KQGetFamiliesManager(IKQFamiliesManager** manager);

// The object's class through IPersist, IPersistStream, IPersistStorage or
// IPersistFile, tried in that order while the answer is E_NOINTERFACE.
HRESULT KQGetClassID(IUnknown* object, CLSID* clsid);
// The class of the object the object wraps (or of the object itself when it
// wraps none); `wrapperInterface` chooses between the two wrapper interfaces.
HRESULT KQGetInnerClassID(IUnknown* object, CLSID* clsid, bool wrapperInterface);
// The object's family: from its family provider, else from the families
// manager by the object's class.
HRESULT KQGetFamilyCLSID(IUnknown* object, GUID* family);
HRESULT KQGetFamilyName(REFGUID family, wchar_t* buffer, UINT size);
HRESULT KQGetObjectName(REFCLSID clsid, REFGUID second, wchar_t* buffer, UINT size);
// The inspector class of the object's family; E_FAIL without a family.
HRESULT KQGetInspectorCLSID(IUnknown* object, CLSID* inspector);
