// The class of an object, the class of the object it wraps, the family it
// belongs to, and family, object and inspector information from the families
// manager.
#pragma once

#include <corbel/base_child.h>
#include <platform/com.h>
#include <platform/enumerators.h>

// {6E413CF0-957A-11D0-B685-00A024191AE0}
DEFINE_GUID(CLSID_KQFamiliesManager, 0x6E413CF0, 0x957A, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4972CA70-94D4-11D0-B685-00A024191AE0}
DEFINE_GUID(IID_IKQFamiliesManager, 0x4972CA70, 0x94D4, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// The families manager (a generic object, served by the content module): the
// catalogue of component families and their member classes. Strings come back
// as BSTRs that the caller frees. Other names of these operations map to them:
//   GetFamilyOfClass -> GetPreferredFamily    GetFamilyInspector -> GetInspectorCLSID
//   GetFamilyCommand -> GetExecutionCommand
struct IKQFamiliesManager : IUnknown {
    // An object class's families, its ancestors' included; a null array asks
    // for their number, a count too small gives HRESULT_FROM_WIN32(ERROR_MORE_DATA).
    STDMETHOD(GetObjectFamilies)(REFCLSID object, GUID* families, DWORD* count) PURE;
    // The preferred family, else the first of the object's families.
    STDMETHOD(GetPreferredFamily)(REFCLSID object, GUID* family) PURE;
    // S_FALSE when the family names none.
    STDMETHOD(GetHostCLSID)(REFGUID family, CLSID* host) PURE;
    STDMETHOD(GetInspectorCLSID)(REFGUID family, CLSID* inspector) PURE;
    STDMETHOD(GetDefaultPresetPath)(REFGUID family, BSTR* path) PURE;
    STDMETHOD(GetFamilyName)(REFGUID family, BSTR* name) PURE;
    STDMETHOD(GetObjectName)(REFCLSID object, BSTR* name) PURE;
    STDMETHOD(IsObjectInFamily)(REFCLSID object, REFGUID family) PURE;
    STDMETHOD(IsPresetable)(REFCLSID object) PURE;
    STDMETHOD(EnumFamilies)(IEnumGUID** families) PURE;
    STDMETHOD(EnumObjects)(IEnumGUID** objects) PURE;
    STDMETHOD(EnumFamilyObjects)(REFGUID family, IEnumGUID** objects) PURE;
    STDMETHOD(EnumObjectFamilies)(REFCLSID object, IEnumGUID** families) PURE;
    // E_FAIL for a family it does not know; never reads the registry.
    STDMETHOD(GetExecutionCommand)(REFGUID family, GUID* commandMap, GUID* command) PURE;
    STDMETHOD(RegisterFamily)
    (REFGUID family, REFCLSID inspector, REFCLSID host, const wchar_t* name, const wchar_t* presetPath,
     REFGUID commandMap, REFGUID command) PURE;
    STDMETHOD(RegisterObject)
    (REFCLSID object, DWORD count, const GUID* families, BOOL presetable, const wchar_t* name) PURE;

protected:
    ~IKQFamiliesManager() = default;
};

// An object that wraps another answers one of these two interfaces, whose
// first operation hands out the inner object.
// {A67B8315-76C2-4915-B841-12B7F9690207}
DEFINE_GUID(IID_IKQObjectWrapper, 0xA67B8315, 0x76C2, 0x4915, 0xB8, 0x41, 0x12, 0xB7, 0xF9, 0x69, 0x02, 0x07);
// {8253F440-116D-11CF-8A0D-00AA005FEE20}
DEFINE_GUID(IID_IKQObjectWrapperV1, 0x8253F440, 0x116D, 0x11CF, 0x8A, 0x0D, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
struct IKQObjectWrapper : IUnknown {
    STDMETHOD(GetInnerObject)(REFIID riid, void** inner) PURE;

protected:
    ~IKQObjectWrapper() = default;
};

// An object of a family answers the family provider, whose second operation
// hands out the family object; that one's second operation tells an object's family.
// The two are the child and parent faces seen from the family side.
inline constexpr const GUID& IID_IKQFamilyProvider = IID_IKQChild;
inline constexpr const GUID& IID_IKQFamilyObject = IID_IKQParent;
struct IKQFamilyProvider : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(GetFamilyObject)(REFIID riid, void** familyObject) PURE;

protected:
    ~IKQFamilyProvider() = default;
};
struct IKQFamilyObject : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(GetFamily)(IUnknown* object, GUID* family) PURE;

protected:
    ~IKQFamilyObject() = default;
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
