// The process-wide notifier (served by the content module as a generic
// object) and `CKQNotifierHelper`, the small value class through which every
// module registers sinks with it and reports property changes to it.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <cstddef>

// {8B72A420-74CB-11CE-90A9-00AA006297D6}
DEFINE_GUID(CLSID_KqNotifier, 0x8B72A420, 0x74CB, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {9AD72910-D69A-11CF-B64A-00A024191AE0}
DEFINE_GUID(IID_IKQNotifier, 0x9AD72910, 0xD69A, 0x11CF, 0xB6, 0x4A, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {A06DA230-7691-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKqNotifySink, 0xA06DA230, 0x7691, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// Records of who registered and who sent, passed through untouched (null is allowed).
struct tagKqDebugNotifySinkInfo;
struct tagKqDebugNotifySourceInfo;

struct IKqNotifySink : IUnknown {
    STDMETHOD(Notify)(const wchar_t* name, ULONG count, const VARIANT* values) PURE;

protected:
    ~IKqNotifySink() = default;
};

struct IKQNotifier : IUnknown {
    // S_FALSE when the sink is already registered for the name.
    STDMETHOD(Register)(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo* info) PURE;
    // S_FALSE when the sink is not registered for the name.
    STDMETHOD(Unregister)(IKqNotifySink* sink, const wchar_t* name) PURE;
    // S_OK when some sink is registered for the name, else S_FALSE.
    STDMETHOD(QueryRegister)(const wchar_t* name) PURE;
    // S_FALSE without sinks; otherwise the first failure of a sink, or S_OK.
    STDMETHOD(Notify)
    (const wchar_t* name, ULONG count, const VARIANT* values, const tagKqDebugNotifySourceInfo* source) PURE;

protected:
    ~IKQNotifier() = default;
};

// Finds the notifier on first use (nothing is held until then) and forwards to
// it; without a notifier every operation answers E_FAIL. No lock: two threads
// that find the notifier at once each store the same object.
//
// Values are wrapped in VARIANTs without copies or added references. The
// integer forms follow the Windows types: `LONG` (also int) is I4, `ULONG`
// (also unsigned int) is UI4, `SHORT` is I2, `BYTE` is UI1. The 64-bit `long`
// and `unsigned long` of this platform stand for no 32-bit type and, like
// bool and single characters, are refused at compile time rather than
// silently narrowed into another form.
class CKQNotifierHelper {
public:
    CKQNotifierHelper() = default;
    explicit CKQNotifierHelper(IKQNotifier* notifier);
    CKQNotifierHelper(const CKQNotifierHelper& other);
    CKQNotifierHelper& operator=(const CKQNotifierHelper& other);
    virtual ~CKQNotifierHelper();

    void Reset();
    operator IKQNotifier*() const { return GetNotifier(); }

    // After `count` come `count` names (const wchar_t*). The first failure is
    // answered; later names are still handled.
    virtual HRESULT Register(IKqNotifySink* sink, const tagKqDebugNotifySinkInfo* info, ULONG count, ...);
    // The first result other than S_OK (an S_FALSE counts) is answered.
    virtual HRESULT Unregister(IKqNotifySink* sink, ULONG count, ...);
    virtual HRESULT QueryRegister(const wchar_t* name);

    // Array forms: E_POINTER for null values, E_OUTOFMEMORY when the
    // VARIANT array cannot be allocated.
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, void** values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, wchar_t** values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, IUnknown** values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, double* values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, float* values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, LONG* values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, SHORT* values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, BYTE* values);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values);

    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG value);
    virtual HRESULT PropertyChanged(const wchar_t* name, void* value);
    virtual HRESULT PropertyChanged(const wchar_t* name, wchar_t* value);
    virtual HRESULT PropertyChanged(const wchar_t* name, IUnknown* value);
    virtual HRESULT PropertyChanged(const wchar_t* name, double value);
    virtual HRESULT PropertyChanged(const wchar_t* name, float value);
    virtual HRESULT PropertyChanged(const wchar_t* name, LONG value);
    virtual HRESULT PropertyChanged(const wchar_t* name, SHORT value);
    virtual HRESULT PropertyChanged(const wchar_t* name, BYTE value);
    virtual HRESULT PropertyChanged(const wchar_t* name, const VARIANT& value);

    HRESULT PropertyChanged(const wchar_t* name, long value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, unsigned long value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, long long value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, unsigned long long value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, bool value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, char value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, wchar_t value) = delete;
    HRESULT PropertyChanged(const wchar_t* name, std::nullptr_t) = delete;
    HRESULT PropertyChanged(const wchar_t* name, ULONG count, long* values) = delete;
    HRESULT PropertyChanged(const wchar_t* name, ULONG count, unsigned long* values) = delete;

    virtual HRESULT Notify(const wchar_t* name, const tagKqDebugNotifySourceInfo* source);

protected:
    IKQNotifier* GetNotifier() const;

private:
    mutable IKQNotifier* m_pNotifier = nullptr;
};

// Reports a change of `name` of `object` to the notifier (null: the process's
// one). When the object is the process's content, the name is sent as the
// content's property identifier (KQMakeContentPropertyID) so listeners of
// that content alone hear it; any other object sends the plain name. The two
// texts are accepted and not used. The second form stands for the process's
// content.
HRESULT KQContentNotify(IUnknown* object, IKQNotifier* notifier, const wchar_t* name, const wchar_t* text1,
                        const wchar_t* text2);
HRESULT KQContentNotify(IKQNotifier* notifier, const wchar_t* name, const wchar_t* text1, const wchar_t* text2);
