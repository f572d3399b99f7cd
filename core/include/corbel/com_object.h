// Base of every COM-style object of the modules: the reference count, and
// QueryInterface answered through a chain of static interface maps, one per
// class, each linking to its base class's map.
//
// A map entry names an interface served by an object embedded in the class
// (which has a QueryInterface of its own) by the member's offset from the start
// of the object. Classes with a map derive from CKQCOMObject (directly or
// through their first base), so that the object starts with it:
//
//     class CMyObject : public CKQCOMObject {
//         KQ_DECLARE_INTERFACE_MAP()
//         CMyChild m_child; // answers IID_IKQChild
//     };
//     KQ_BEGIN_INTERFACE_MAP(CMyObject, CKQCOMObject)
//         KQ_INTERFACE_PART(CMyObject, IID_IKQChild, m_child)
//     KQ_END_INTERFACE_MAP()
#pragma once

#include <platform/com.h>

#include <atomic>
#include <cstddef>

class CKQInterfaceMapEntry {
public:
    constexpr CKQInterfaceMapEntry(const GUID& iid, LONG offset) : m_iid(iid), m_lOffset(offset) {}
    virtual ~CKQInterfaceMapEntry() = default;

    GUID m_iid;
    // From the start of the object to the face that serves m_iid.
    LONG m_lOffset;
};

struct KQINTERFACE_MAP {
    const KQINTERFACE_MAP* pBaseMap;      // null at the root
    const CKQInterfaceMapEntry* pEntries; // ends with a GUID_NULL entry
};

class CKQCOMObject : public IUnknown {
public:
    // Born with one reference, the creator's.
    CKQCOMObject() = default;
    // A copy has its own count of one; nothing of the source is copied.
    CKQCOMObject(const CKQCOMObject&) {}
    CKQCOMObject& operator=(const CKQCOMObject&) { return *this; }

    // E_POINTER for a null ppv; otherwise *ppv is cleared and the maps are
    // searched from the most derived class up; an entry forwards the call to
    // the face at its offset. IUnknown is answered after the maps (so a map
    // may serve it) with the object itself; anything else is E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // The count after the increment.
    STDMETHODIMP_(ULONG) AddRef() override;
    // The count after the decrement; the release that brings it to zero calls
    // OnFinalRelease exactly once and returns 0.
    STDMETHODIMP_(ULONG) Release() override;
    virtual ~CKQCOMObject() = default;
    // Deletes the object. Derived classes may clean up first or keep the
    // object; the count reads 1 while this runs.
    virtual void OnFinalRelease();

protected:
    virtual const KQINTERFACE_MAP* GetInterfaceMap() const;

public:
    // Second-phase construction hook.
    virtual HRESULT Construct() { return S_OK; }

    static const KQINTERFACE_MAP m_InterfaceMap;
    static const CKQInterfaceMapEntry m_aInterfaceEntries[];

protected:
    std::atomic<LONG> m_lRefCount{1};
};

// clang-format off
#define KQ_DECLARE_INTERFACE_MAP()                                                 \
protected:                                                                         \
    const KQINTERFACE_MAP* GetInterfaceMap() const override;                       \
public:                                                                            \
    static const KQINTERFACE_MAP m_InterfaceMap;                                   \
    static const CKQInterfaceMapEntry m_aInterfaceEntries[];

// Offsets of members of classes that are not standard-layout are what the
// compiler lays out for a non-virtual inheritance chain; the warning about
// them is silenced for the entries only.
#define KQ_BEGIN_INTERFACE_MAP(theClass, baseClass)                                \
    const KQINTERFACE_MAP* theClass::GetInterfaceMap() const                       \
    {                                                                              \
        return &theClass::m_InterfaceMap;                                          \
    }                                                                              \
    const KQINTERFACE_MAP theClass::m_InterfaceMap = {                             \
        &baseClass::m_InterfaceMap, &theClass::m_aInterfaceEntries[0]};            \
    _Pragma("GCC diagnostic push")                                                 \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                       \
    const CKQInterfaceMapEntry theClass::m_aInterfaceEntries[] = {

#define KQ_INTERFACE_PART(theClass, iid, member)                                   \
        CKQInterfaceMapEntry(iid, static_cast<LONG>(offsetof(theClass, member))),

#define KQ_END_INTERFACE_MAP()                                                     \
        CKQInterfaceMapEntry(GUID_NULL, 0)};                                       \
    _Pragma("GCC diagnostic pop")
// clang-format on

// An object with one interface of its own on this base: it answers that
// interface and leaves every other request (a null ppv among them), and the
// count, to the base. A copy has its own count of one.
template <class Interface, const IID& kIid> class CKQCOMFace : public CKQCOMObject, public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == kIid) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

protected:
    CKQCOMFace() = default;
    CKQCOMFace(const CKQCOMFace& other) : CKQCOMObject(other), Interface() {}
    CKQCOMFace& operator=(const CKQCOMFace&) { return *this; }
};
