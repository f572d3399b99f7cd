// Contexts: COM objects that configure the editing tools for one kind of
// work. This holds the loaders of the elements of a context storage, the
// registration of contexts, and access to the context manager.
//
// Element formats (all numbers little-endian 32-bit; a Unicode string is a
// count N and N UTF-16 units, its text ending at the first zero):
// - context element (stream): version, context CLSID, value;
// - contract element (sub-storage): stream "contract" (version, text, value,
//   text, value, COLORREF) and sub-storage "tools", whose streams named
//   "contract tool ..." are tool elements (version, tool CLSID, value);
// - tool-contract element (stream): version, text, value, text.
#pragma once

#include <kestral/collections/map_guid_to_int32.h>

#include <platform/storage.h>
#include <platform/variant.h>

#include <string>

// {BBCD0A60-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContext, 0xBBCD0A60, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {519FC0A0-3932-11D2-806D-00A0C96E63E1}
DEFINE_GUID(CLSID_KQContextManager, 0x519FC0A0, 0x3932, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);

using COLORREF = DWORD;

struct IKQContext : IUnknown {
    // Initialises the context from the element `name` of `storage`.
    STDMETHOD(InitFromStorage)(IStorage* storage, const wchar_t* name) PURE;
    STDMETHOD(Terminate)() PURE;
    // The context's identifier, and the identifier of its kind.
    STDMETHOD(GetIdentifier)(GUID* id) PURE;
    STDMETHOD(GetKind)(GUID* kind) PURE;
    // Becomes current after `previous` (null when there was none).
    STDMETHOD(Enter)(const GUID* reason, LONG value, IKQContext* previous, IUnknown* switchObject) PURE;
    STDMETHOD(Leave)(const GUID* target, const GUID* reason, LONG value) PURE;
    // S_OK when the context takes objects of the class.
    STDMETHOD(TakesClass)(const GUID* objectClass) PURE;
    // S_OK when it takes the command; S_FALSE or E_NOTIMPL when not.
    STDMETHOD(TakesCommand)(const GUID* command, IUnknown** handler, GUID* commandSet) PURE;

protected:
    ~IKQContext() = default;
};

class CContextElementHelper {
public:
    virtual ~CContextElementHelper() = default;
    virtual HRESULT LoadElement(IStorage* storage, const wchar_t* name) = 0;

    // Each reader clears its target first, then reads the exact size: a short
    // read gives E_FAIL, a failing read its error; E_POINTER for a null stream.
    static HRESULT ReadULONG(IStream* stream, ULONG& value);
    static HRESULT ReadGUID(IStream* stream, GUID* value);
    // A count larger than what the stream holds is refused before any memory is taken.
    static HRESULT ReadUnicodeString(IStream* stream, std::wstring& value);
    static HRESULT ReadCOLORREF(IStream* stream, COLORREF& value);
};

class CContextHelper : public CContextElementHelper {
public:
    HRESULT LoadElement(IStorage* storage, const wchar_t* name) override;
    // Creates the loaded class and lets it initialise from the element.
    HRESULT LoadAndInit(IStorage* storage, const wchar_t* name, IKQContext** context);

    GUID m_clsid = GUID_NULL;
    LONG m_value = -1;
};

struct KQCONTRACTDATA {
    BSTR first = nullptr;
    LONG firstValue = 0;
    BSTR second = nullptr;
    LONG secondValue = 0;
    COLORREF colour = 0;
};

struct KQTOOLCONTRACTDATA {
    BSTR first = nullptr;
    LONG value = 0;
    BSTR second = nullptr;
};

class CContextContractHelper : public CContextElementHelper, public KQCONTRACTDATA {
public:
    CContextContractHelper() = default;
    CContextContractHelper(const CContextContractHelper& other);
    CContextContractHelper& operator=(const CContextContractHelper& other);
    ~CContextContractHelper() override;

    HRESULT LoadElement(IStorage* storage, const wchar_t* name) override;

    // Tool CLSID to the tool's value.
    CKQMapGUIDToInt32 m_tools{10};

protected:
    HRESULT LoadContract(IStorage* storage, const wchar_t* name);
    HRESULT LoadTools(IStorage* storage, const wchar_t* name);
};

class CContextContractToolHelper : public CContextElementHelper {
public:
    HRESULT LoadElement(IStorage* storage, const wchar_t* name) override;

    GUID m_clsid = GUID_NULL;
    LONG m_value = -1;
};

class CContextToolContractHelper : public CContextElementHelper, public KQTOOLCONTRACTDATA {
public:
    CContextToolContractHelper() = default;
    CContextToolContractHelper(const CContextToolContractHelper& other);
    CContextToolContractHelper& operator=(const CContextToolContractHelper& other);
    ~CContextToolContractHelper() override;

    HRESULT LoadElement(IStorage* storage, const wchar_t* name) override;
};

// Writes, under the module's "Contexts" key, the value named by the context's
// CLSID holding its name, and a sub-key of that name with the value "script".
// E_INVALIDARG for GUID_NULL, E_POINTER for a null name or script.
HRESULT KQRegisterContext(REFCLSID context, const wchar_t* name, const wchar_t* script, HINSTANCE module);
// Removes both; the sub-key is cleaned also when the value was gone already,
// and the deletion's Win32 code is returned as a result code.
HRESULT KQUnRegisterContext(REFCLSID context, const wchar_t* name, HINSTANCE module);
// The context manager's own face (the content module implements it).
// {BBCD0A70-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContextManager, 0xBBCD0A70, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// A new context manager for `riid`.
HRESULT KQGetContextManager(REFIID riid, void** ppv);

// {BBCD0A71-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContextEnum, 0xBBCD0A71, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);

struct IKQContextEnum : IUnknown {
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Clone)(IKQContextEnum** out) PURE;
    STDMETHOD(Next)(ULONG count, IUnknown** items, ULONG* fetched) PURE;

protected:
    ~IKQContextEnum() = default;
};

// The context manager's own face, declared here so that the modules below the
// content module, which implements it, call it through the layout it has.
// Every operation but the first, second and fifth answers E_FAIL before
// InitializeContexts. Switches answer E_ABORT when a check or hook refuses.
// Enumeration modes: 0 all in loading order; 1 the current and the listed
// others; 2 the listed; 3 all but the current; 4 most recent first; 5 most
// recent first, then the others in loading order.
struct IKQContextManager : IUnknown {
    STDMETHOD(InitializeContexts)() PURE;
    STDMETHOD(TerminateContexts)() PURE;
    STDMETHOD(ReleaseContexts)() PURE;
    STDMETHOD(GetDefaultContext)(GUID* id) PURE;
    STDMETHOD(SetDefaultContext)(const GUID* id) PURE;
    STDMETHOD(LookupRegisteredContext)(const GUID* key, GUID* id) PURE;
    STDMETHOD(GetContext)(const GUID* id, REFIID riid, void** ppv) PURE;
    STDMETHOD(CanSetCurrentContext)
    (const GUID* target, const GUID* reason, LONG value, IUnknown* hook, BOOL* viaDefault) PURE;
    STDMETHOD(SetCurrentContext)(const GUID* target, const GUID* reason, LONG value, IUnknown* hook) PURE;
    STDMETHOD(PushContext)(const GUID* target, const GUID* reason, LONG value, IUnknown* hook) PURE;
    STDMETHOD(PopContext)(const GUID* reason, LONG value, IUnknown* hook) PURE;
    STDMETHOD(GetCurrentContext)(REFIID riid, void** ppv) PURE;
    STDMETHOD(GetCurrentContextId)(GUID* id) PURE;
    STDMETHOD(GetCurrentContextKind)(GUID* kind) PURE;
    STDMETHOD(EnumContexts)(ULONG mode, REFIID riid, IKQContextEnum** out) PURE;
    STDMETHOD(FindContextForClass)(const GUID* objectClass, GUID* id) PURE;
    STDMETHOD(FindContextForCommand)(const GUID* command, IUnknown** handler, GUID* id, GUID* commandSet) PURE;

protected:
    ~IKQContextManager() = default;
};
