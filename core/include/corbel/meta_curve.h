// The uniform face of one animated quantity's keys for the animation editors
// and controls: count and read keys, set, remove, move, cut, copy and paste
// them, each edit announced to the curve's listeners (never to its
// originator). Times on the face are times of the current timeline.
#pragma once

#include <platform/com.h>

// {E82AAFE6-EBCC-11D3-8DF8-00A0C925EA2C}
DEFINE_GUID(IID_IKQMetaCurve, 0xE82AAFE6, 0xEBCC, 0x11D3, 0x8D, 0xF8, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);
// {04AD3D7C-EEC1-11D3-8DF8-00A0C925EA2C}
DEFINE_GUID(IID_IKQMetaCurveNotifySink, 0x04AD3D7C, 0xEEC1, 0x11D3, 0x8D, 0xF8, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);

struct IKQMetaCurve : IUnknown {
    STDMETHOD(GetType)(GUID* type) PURE;
    // Each out pointer may be null; the text needs room for 341 characters.
    STDMETHOD(GetIdentifier)(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) PURE;
    STDMETHOD(GetNumKeys)(ULONG* count) PURE;
    STDMETHOD(GetKeyParameter)(UINT index, double* time) PURE;
    // S_OK while an unkeyed edit is pending.
    STDMETHOD(HasTempValue)() PURE;
    STDMETHOD(SetKey)(double time, double tolerance, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(RemoveKey)(double time, double tolerance, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(RemoveAllKeys)(BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(MoveKeys)
    (double* times, UINT count, double offset, double tolerance, BOOL undo, IUnknown* originator) PURE;
    // Buffers are task-allocated; the caller frees them.
    STDMETHOD(CopyKeys)(double start, double end, int mode, BYTE** data, ULONG* size) PURE;
    STDMETHOD(CutKeys)
    (double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(PasteKeys)
    (double start, double end, const BYTE* data, ULONG size, BOOL undo, IUnknown* originator) PURE;
    // No reference is kept: a listener unadvises before it goes.
    STDMETHOD(Advise)(IUnknown* sink) PURE;
    STDMETHOD(Unadvise)(IUnknown* sink) PURE;

protected:
    ~IKQMetaCurve() = default;
};

struct IKQMetaCurveNotifySink : IUnknown {
    // `flags` is 1 for a change of the keys.
    STDMETHOD(OnMetaCurveChanged)(IUnknown* curve, ULONG flags) PURE;

protected:
    ~IKQMetaCurveNotifySink() = default;
};

#include <corbel/anim_undo.h>
#include <corbel/com_object.h>
#include <corbel/object_identity.h>
#include <platform/variant.h>

#include <mutex>
#include <vector>

struct IFCurve;
struct IKQVarDoubleToDouble2;
class RaskBaseFCurve;

// {FC02183E-5BEF-4836-A6D2-28B6B8A1404A}: the keys of a double value
DEFINE_GUID(KQMETACURVE_TYPE_Double, 0xFC02183E, 0x5BEF, 0x4836, 0xA6, 0xD2, 0x28, 0xB6, 0xB8, 0xA1, 0x40, 0x4A);

class CKQBaseMetaCurve : public CKQCOMObject, public IKQMetaCurve {
public:
    CKQBaseMetaCurve() = default;
    CKQBaseMetaCurve(const CKQBaseMetaCurve&) = default;
    CKQBaseMetaCurve& operator=(const CKQBaseMetaCurve&) = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
};

// A meta-curve whose keys live in a double-to-double variable (the source),
// converted between the source's local time and the current timeline.
class CKQVarMetaCurve : public CKQBaseMetaCurve {
public:
    CKQVarMetaCurve();
    ~CKQVarMetaCurve() override;

    STDMETHODIMP GetNumKeys(ULONG* count) override;
    STDMETHODIMP GetKeyParameter(UINT index, double* time) override;
    STDMETHODIMP HasTempValue() override { return S_FALSE; }
    STDMETHODIMP SetKey(double time, double tolerance, BOOL undo, IUnknown* originator) override;
    STDMETHODIMP RemoveKey(double time, double tolerance, BOOL undo, IUnknown* originator) override;
    STDMETHODIMP RemoveAllKeys(BOOL undo, IUnknown* originator) override;
    STDMETHODIMP MoveKeys(double* times, UINT count, double offset, double tolerance, BOOL undo,
                          IUnknown* originator) override;
    STDMETHODIMP CopyKeys(double start, double end, int mode, BYTE** data, ULONG* size) override;
    STDMETHODIMP CutKeys(double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo,
                         IUnknown* originator) override;
    STDMETHODIMP PasteKeys(double start, double end, const BYTE* data, ULONG size, BOOL undo,
                           IUnknown* originator) override;
    STDMETHODIMP Advise(IUnknown* sink) override;
    STDMETHODIMP Unadvise(IUnknown* sink) override;

    double LocalToGlobalTime(double t);
    double GlobalToLocalTime(double t);
    HRESULT GetCurveTimeSpan(double* start, double* end);
    BOOL SendNotification(IUnknown* originator);
    // S_FALSE for an expression-driven curve, which cannot be keyed.
    HRESULT SetCurve(IUnknown* curve);
    BOOL GetKeyTimeWithinEpsilon(double time, double* keyTime);
    HRESULT CutCopy(double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo, IUnknown* originator,
                    BOOL cut);

    // Binds or creates the source.
    virtual HRESULT CreateSource() = 0;
    // The object whose local time the curve uses, or null for the source.
    virtual IUnknown* GetOwner() = 0;
    virtual HRESULT PrepareUndo();
    virtual HRESULT RegisterUndo();

protected:
    // The source with a reference, or null; creates one when `create` is set.
    IKQVarDoubleToDouble2* HoldSource(bool create, HRESULT* result = nullptr);
    void DropSnapshot();
    // Hands a new meta-curve to its creator, or releases it and answers why
    // it could not be made (the undo service every meta-curve records
    // through could not be created).
    template <class T> static HRESULT Deliver(T* made, T** out)
    {
        *out = nullptr;
        if (!made)
            return E_OUTOFMEMORY;
        if (FAILED(made->m_construction)) {
            const HRESULT hr = made->m_construction;
            made->Release();
            return hr;
        }
        *out = made;
        return S_OK;
    }

    HRESULT m_construction = S_OK;

    std::recursive_mutex m_lock;
    LONG m_busy = 0;
    std::vector<IUnknown*> m_sinks; // identities, no references
    IKQVarDoubleToDouble2* m_source = nullptr;
    RaskBaseFCurve* m_snapshot = nullptr;
    wchar_t m_identifier[341] = {};

private:
    static IKQGenericAnimUndo* s_pAnimUndo;
    static LONG s_cRef;
    static std::mutex s_oConstructorLock;
};

struct IKQProperties;
struct IKQVarNotifySink;

// {5C3DAA69-A149-4046-90CD-9717ACB68C6D}: the keys of a summary row
DEFINE_GUID(KQMETACURVE_TYPE_Summary, 0x5C3DAA69, 0xA149, 0x4046, 0x90, 0xCD, 0x97, 0x17, 0xAC, 0xB6, 0x8C, 0x6D);
// {DD289A41-61B9-11CF-8FF5-00AA0068C084}: the class an ownerless meta-curve names
DEFINE_GUID(CLSID_KQOwnerlessMetaCurve, 0xDD289A41, 0x61B9, 0x11CF, 0x8F, 0xF5, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// The first wrapper interface: hands out the object a container wraps.
inline constexpr const GUID& IID_IKQWrappedObject = IID_IKQObjectWrapperV1;

struct IKQWrappedObject : IUnknown {
    STDMETHOD(GetWrappedObject)(REFIID iid, void** out) PURE;

protected:
    ~IKQWrappedObject() = default;
};

// The identifier text of a meta-curve into a caller's buffer of `cch`
// characters: E_INVALIDARG for a buffer of no characters; a buffer under 341
// characters gets the empty text.
HRESULT KQMetaCurveCopyIdentifier(const wchar_t* text, wchar_t* name, int cch);

// A summary row over a private variable; it has no owner.
class CKQSummaryMetaCurve final : public CKQVarMetaCurve {
public:
    static HRESULT CreateInstance(CKQSummaryMetaCurve** out);

    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    HRESULT CreateSource() override;
    IUnknown* GetOwner() override { return nullptr; }

private:
    CKQSummaryMetaCurve();
};

// The animation of one property of a property container; it follows the
// container's changes of that property's animation.
class CKQPropMetaCurve : public CKQVarMetaCurve {
public:
    static HRESULT CreateInstance(GUID property, ULONG index, IKQProperties* container, IKQVarDoubleToDouble2* curve,
                                  CKQPropMetaCurve** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    STDMETHODIMP HasTempValue() override;
    HRESULT CreateSource() override;
    IUnknown* GetOwner() override { return m_owner; }

    // What the container tells its sinks.
    HRESULT PropertyChanged(REFGUID property);

protected:
    CKQPropMetaCurve(GUID property, ULONG index, IKQProperties* container, IKQVarDoubleToDouble2* curve);
    ~CKQPropMetaCurve() override;

private:
    class CSink;
    CSink* m_sink = nullptr;
    IUnknown* m_owner = nullptr;
    IKQProperties* m_container = nullptr;
    GUID m_property = GUID_NULL;
    ULONG m_index = 0;
};

// The animation of a variable that belongs to nobody; it follows the
// variable's own announcements.
class CKQOwnerlessMetaCurve : public CKQVarMetaCurve {
public:
    static HRESULT CreateInstance(long id, IFCurve* curve, CKQOwnerlessMetaCurve** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    HRESULT CreateSource() override { return E_NOTIMPL; }
    IUnknown* GetOwner() override { return nullptr; }

    HRESULT VarChanged();

protected:
    CKQOwnerlessMetaCurve(long id, IFCurve* curve);
    ~CKQOwnerlessMetaCurve() override;

private:
    class CSink;
    CSink* m_sink = nullptr;
    long m_id = 0;
};

struct IKqPropertyTree;
struct IPropertyNotifySink;
struct IConnectionPoint;
class CKQOleMetaCurve;

// Forwards an OLE component's property changes to the meta-curve that owns
// it. The component's connection point holds the forwarder, never the
// meta-curve, so no cycle forms between the two.
class CMetaConnectionPoint : public CKQCOMObject {
public:
    static HRESULT CreateInstance(CMetaConnectionPoint** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // Finds the tree's connection point for IPropertyNotifySink and advises
    // the forwarder on it. No reference is kept to `curve`.
    HRESULT Advise(IKqPropertyTree* tree, CKQOleMetaCurve* curve);
    // S_FALSE when nothing is attached.
    HRESULT Unadvise();

    // S_FALSE when no meta-curve is attached.
    HRESULT OnChanged(DISPID dispid);
    HRESULT OnRequestEdit(DISPID dispid);

protected:
    CMetaConnectionPoint();
    ~CMetaConnectionPoint() override;

private:
    class CSink;
    CSink* m_sink = nullptr;
    IConnectionPoint* m_point = nullptr;
    DWORD m_cookie = 0;
    CKQOleMetaCurve* m_curve = nullptr;
};

// The animation of one property of an OLE-style component, by its dispatch
// identifier; it follows the component's changes through the forwarder.
class CKQOleMetaCurve : public CKQVarMetaCurve {
public:
    static HRESULT CreateInstance(DISPID dispid, IKqPropertyTree* tree, IKQVarDoubleToDouble2* curve,
                                  CKQOleMetaCurve** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetType(GUID* type) override;
    // The text is the identifier in decimal, written when it fits in `cch`
    // characters; E_FAIL when the component has no IPersist to name its class.
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    STDMETHODIMP HasTempValue() override;
    HRESULT CreateSource() override;
    IUnknown* GetOwner() override { return m_owner; }

    // What the component's connection point tells its sinks.
    HRESULT OnChanged(DISPID dispid);
    HRESULT OnRequestEdit(DISPID) { return E_NOTIMPL; }

protected:
    CKQOleMetaCurve(DISPID dispid, IKqPropertyTree* tree, IKQVarDoubleToDouble2* curve);
    ~CKQOleMetaCurve() override;

private:
    class CSink;
    CSink* m_sink = nullptr;
    DISPID m_dispid = 0;
    IUnknown* m_owner = nullptr;
    CMetaConnectionPoint* m_connection = nullptr;
};
