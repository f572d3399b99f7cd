// An animated 2-D path as an object the animation machinery drives: either one
// path without animation or paths keyed over time, with evaluation, key edits,
// a temporary (unkeyed) path at one time, edit braces and a buffer form. Every
// change is told to the advised IKqNotifySink sinks.
#pragma once

#include <corbel/animation_curves.h>
#include <corbel/notifier.h>
#include <corbel/property_container.h>
#include <corbel/sink_helper.h>

#include <platform/com.h>
#include <platform/sync.h>

#include <rask/path.h>

#include <memory>

// {94E10A96-996B-4C06-BD84-D9A9E34D8014}
DEFINE_GUID(IID_IKQMipWrapper, 0x94E10A96, 0x996B, 0x4C06, 0xBD, 0x84, 0xD9, 0xA9, 0xE3, 0x4D, 0x80, 0x14);

// Key operations answer S_FALSE when the wrapper holds no keys and when the
// kit refuses the edit.
struct IKQMipWrapper : IUnknown {
    STDMETHOD(Clone)(IKQMipWrapper** out) PURE;
    // The path at `t` into the caller's `out`.
    STDMETHOD(Eval)(double t, double a, double b, RaskPath2fProp1d* out) PURE;
    STDMETHOD(GetBufferSize)(ULONG* size) PURE;
    // E_INVALIDARG when `size` cannot hold the buffer.
    STDMETHOD(WriteToBuffer)(void* buffer, ULONG size, ULONG* written) PURE;
    // E_INVALIDARG for a buffer that is short or inconsistent; the wrapper is
    // then unchanged.
    STDMETHOD(ReadFromBuffer)(const void* buffer, ULONG size, ULONG* read) PURE;
    STDMETHOD(MergeAndCreateKey)
    (double low, double high, double t, RaskPath2fProp1d* path, int excludeLow, int excludeHigh) PURE;
    STDMETHOD(GetSmallestKeyParameter)(double* parameter) PURE;
    STDMETHOD(GetLargestKeyParameter)(double* parameter) PURE;
    // A tolerance of -1 is the half frame around `t`.
    STDMETHOD(RemoveKey)(double t, double tolerance) PURE;
    STDMETHOD(RemoveKeys)(double low, double high, int excludeLow, int excludeHigh) PURE;
    STDMETHOD(GetNumKeys)(ULONG* count) PURE;
    STDMETHOD(CreateKey)(double t, RaskPath2fProp1d* path) PURE;
    STDMETHOD(ScaleKeyParameterAxis)(double factor) PURE;
    STDMETHOD(GetAllKeyParameters)(RaskDoubleArray* keys) PURE;
    STDMETHOD(IsAnimated)() PURE;
    // S_OK when a key lies strictly inside (t - tolerance, t + tolerance), or
    // for -1 inside the half-frame bounds around `t`.
    STDMETHOD(IsKey)(double t, double tolerance) PURE;
    STDMETHOD(Transform)(RaskTransfo4* transform) PURE;
    STDMETHOD(RegisterForNotify)(IKqNotifySink* sink) PURE;
    STDMETHOD(UnregisterForNotify)(IKqNotifySink* sink) PURE;
    STDMETHOD(SetMipPath)(RaskMipPath2fProp1d path) PURE;
    STDMETHOD(GetMipPath)(RaskMipPath2fProp1d* path) PURE;
    // Removes every key; the wrapper takes ownership of `path` (from new).
    STDMETHOD(SetPathWithoutAnimation)(RaskPath2fProp1d* path) PURE;
    STDMETHOD(GetPathWithoutAnimation)(RaskPath2fProp1d* path) PURE;
    // At most cch - 1 characters and a terminator; E_INVALIDARG for cch 0.
    STDMETHOD(GetIdentifier)(wchar_t* buffer, ULONG cch) PURE;
    // Keeps the first 79 characters.
    STDMETHOD(SetIdentifier)(const wchar_t* identifier) PURE;
    // E_FAIL without keys or without a path.
    STDMETHOD(SetTempPath)(double t, RaskShape2f* path) PURE;
    // S_FALSE when no temporary path is set.
    STDMETHOD(GetTempPathTime)(double* t) PURE;

protected:
    ~IKQMipWrapper() = default;
};

// What the wrapper tells its sinks: Notify(identifier, 1, value) with value a
// VT_BOOL that is 1 when a temporary path was discarded since the last
// notification, else 0.
class CKQMipWrapper final : public CKQCOMObject,
                            public CKQSinkHelper<IKqNotifySink>,
                            public IKQMipWrapper,
                            public IKqNotifySink,
                            public IKQTemporaryValue,
                            public IKQEditBrace {
public:
    static HRESULT CreateInstance(CKQMipWrapper** out, const wchar_t* identifier);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    // IKQMipWrapper
    STDMETHODIMP Clone(IKQMipWrapper** out) override;
    STDMETHODIMP Eval(double t, double a, double b, RaskPath2fProp1d* out) override;
    STDMETHODIMP GetBufferSize(ULONG* size) override;
    STDMETHODIMP WriteToBuffer(void* buffer, ULONG size, ULONG* written) override;
    STDMETHODIMP ReadFromBuffer(const void* buffer, ULONG size, ULONG* read) override;
    STDMETHODIMP MergeAndCreateKey(double low, double high, double t, RaskPath2fProp1d* path, int excludeLow,
                                   int excludeHigh) override;
    STDMETHODIMP GetSmallestKeyParameter(double* parameter) override;
    STDMETHODIMP GetLargestKeyParameter(double* parameter) override;
    STDMETHODIMP RemoveKey(double t, double tolerance) override;
    STDMETHODIMP RemoveKeys(double low, double high, int excludeLow, int excludeHigh) override;
    STDMETHODIMP GetNumKeys(ULONG* count) override;
    STDMETHODIMP CreateKey(double t, RaskPath2fProp1d* path) override;
    STDMETHODIMP ScaleKeyParameterAxis(double factor) override;
    STDMETHODIMP GetAllKeyParameters(RaskDoubleArray* keys) override;
    STDMETHODIMP IsAnimated() override;
    STDMETHODIMP IsKey(double t, double tolerance) override;
    STDMETHODIMP Transform(RaskTransfo4* transform) override;
    STDMETHODIMP RegisterForNotify(IKqNotifySink* sink) override { return Advise(sink); }
    STDMETHODIMP UnregisterForNotify(IKqNotifySink* sink) override { return Unadvise(sink); }
    STDMETHODIMP SetMipPath(RaskMipPath2fProp1d path) override;
    STDMETHODIMP GetMipPath(RaskMipPath2fProp1d* path) override;
    STDMETHODIMP SetPathWithoutAnimation(RaskPath2fProp1d* path) override;
    STDMETHODIMP GetPathWithoutAnimation(RaskPath2fProp1d* path) override;
    STDMETHODIMP GetIdentifier(wchar_t* buffer, ULONG cch) override;
    STDMETHODIMP SetIdentifier(const wchar_t* identifier) override;
    STDMETHODIMP SetTempPath(double t, RaskShape2f* path) override;
    STDMETHODIMP GetTempPathTime(double* t) override;

    // IKqNotifySink: passes a change on as the wrapper's own.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // IKQTemporaryValue: only the manager's request to drop the temporary path.
    STDMETHODIMP SetTempValue(double, double, double, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveTempValue(IUnknown* sender) override;
    STDMETHODIMP HasTempValue(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Eval(double, int, double*) override { return E_NOTIMPL; }
    STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }

    // IKQEditBrace: a brace of this wrapper holds its notifications back
    // until the last one closes.
    STDMETHODIMP GetNumBraces(ULONG* count) override;
    STDMETHODIMP_(ULONG) GetBraceModes() override;
    STDMETHODIMP OpenBrace(ULONG mode) override;
    STDMETHODIMP CloseBrace() override;

    HRESULT NotifyThisSink(IKqNotifySink* sink, void* payload) override;

protected:
    // A path with a property from any shape (null: an empty path).
    static RaskPath2fProp1d ToPath2fProp1d(const RaskShape2f* shape);

private:
    explicit CKQMipWrapper(const wchar_t* identifier);
    ~CKQMipWrapper() override;

    // S_OK when a temporary path was discarded; the manager is told outside the lock.
    HRESULT RemoveTempPath();
    void SendNotification(BOOL changed);
    // Leaves animation when the last key went, keeping `shape` as the path.
    void AfterKeysRemoved(const RaskPath2fProp1d& shape);

    CRITICAL_SECTION m_lock;
    RaskMipPath2fProp1d m_mip;
    std::unique_ptr<RaskMipP2fP1dAgent> m_agent;
    std::unique_ptr<RaskPath2fProp1d> m_still; // the path without animation
    RaskPath2fProp1d m_temp;
    double m_tempTime = 0.0;
    LONG m_hasTemp = 0;
    LONG m_animated = 0;
    LONG m_braces = 0;
    LONG m_changed = 0;
    LONG m_pending = 0;
    wchar_t m_identifier[80] = {};
};
