// The meta-curve of an animated 2-D path: an animation editor shows and edits
// the keys of a keyed-path wrapper like those of any curve, each key holding a
// whole path. Edits made with undo are recorded by a CShapeMetaUndoEvent,
// which keeps a copy of the wrapper from before the edit and exchanges it with
// the live wrapper on undo and on redo.
#pragma once

#include <corbel/meta_curve.h>
#include <corbel/mip_wrapper.h>
#include <corbel/notifier.h>
#include <corbel/sink_helper.h>

#include <platform/sync.h>

#include <string>
#include <vector>

// {02D41873-ADAC-4815-86EB-4E4EF74A0843}: the keys of a 2-D path
DEFINE_GUID(KQMETACURVE_TYPE_Shape, 0x02D41873, 0xADAC, 0x4815, 0x86, 0xEB, 0x4E, 0x4E, 0xF7, 0x4A, 0x08, 0x43);

// One key of the shape-keys clipboard buffer. The buffer, little-endian:
// u32 key count, f64 span (end minus start of the copied range), then per key
// f64 time relative to the range's start, u32 length n, and n bytes: the
// key's path in its buffer form (length field and body).
struct KQShapeKey {
    double time;
    RaskPath2fProp1d path;
};
// A task-allocated buffer that the caller frees with CoTaskMemFree.
HRESULT KQWriteShapeKeys(const std::vector<KQShapeKey>& keys, double span, BYTE** data, ULONG* size);
// E_INVALIDARG for a buffer that is short, has a count or a length beyond
// its end, a path that disagrees with its length, or times that are not finite.
HRESULT KQReadShapeKeys(const BYTE* data, ULONG size, double* span, std::vector<KQShapeKey>* keys);

class CKQShapeMetaCurve : public CKQBaseMetaCurve, public IKqNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    virtual IUnknown* GetOwner() = 0;

    // IKQMetaCurve
    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetNumKeys(ULONG* count) override;
    STDMETHODIMP GetKeyParameter(UINT index, double* time) override;
    STDMETHODIMP HasTempValue() override;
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

    // IKqNotifySink: the wrapper's change, passed on to the listeners.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    double LocalToGlobalTime(double t);
    double GlobalToLocalTime(double t);
    HRESULT GetCurveTimeSpan(double* start, double* end);
    BOOL SendNotification(IUnknown* originator, BOOL flag);
    HRESULT CutCopy(double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo, IUnknown* originator,
                    BOOL cut);
    // The wrapper with a reference, or null.
    IKQMipWrapper* HoldWrapper();

protected:
    explicit CKQShapeMetaCurve(IKQMipWrapper* wrapper);
    ~CKQShapeMetaCurve() override;

private:
    class CListeners final : public CKQSinkHelper<IUnknown> {
    public:
        using CKQSinkHelper::CKQSinkHelper;
        HRESULT NotifyThisSink(IUnknown* sink, void* curve) override;
    };
    // The frame window of a timeline time, as local times of the owner.
    void LocalFrameWindow(double time, double& t, double& low, double& high);

    CRITICAL_SECTION m_lock;
    CListeners m_listeners{&m_lock}; // identities, no references
    IKQMipWrapper* m_wrapper = nullptr;
};

// The path belongs to a DISPID of an OLE-style object.
class CKQOleShapeMetaCurve final : public CKQShapeMetaCurve {
public:
    static HRESULT CreateInstance(long dispid, IUnknown* owner, IKQMipWrapper* wrapper, CKQOleShapeMetaCurve** out);

    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    IUnknown* GetOwner() override { return m_owner; }

private:
    CKQOleShapeMetaCurve(long dispid, IUnknown* owner, IKQMipWrapper* wrapper);
    ~CKQOleShapeMetaCurve() override;

    long m_dispid;
    IUnknown* m_owner = nullptr;
};

// The path belongs to a property (GUID and index) of an object.
class CKQPropShapeMetaCurve final : public CKQShapeMetaCurve {
public:
    static HRESULT CreateInstance(GUID property, ULONG index, IUnknown* owner, IKQMipWrapper* wrapper,
                                  CKQPropShapeMetaCurve** out);

    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    IUnknown* GetOwner() override { return m_owner; }

private:
    CKQPropShapeMetaCurve(GUID property, ULONG index, IUnknown* owner, IKQMipWrapper* wrapper);
    ~CKQPropShapeMetaCurve() override;

    ULONG m_index;
    GUID m_property;
    IUnknown* m_owner = nullptr;
};
