// Variables: the link between one animatable property of a container and the
// curve that drives it. A variable is a media node whose "Animation Input"
// port is connected to the curve's "Animation Output"; it reads its value
// through that port, writes values into the curve (a constant while the curve
// has no keys, a temporary value while it has), relays the curve's change
// notifications to its parent container and persists the curve itself.
// Node variables also offer an "Animation Output" of their own, so that
// further nodes read them the way they read a curve.
//
// Variables lock through a process-wide pool of 31 recursive locks shared
// round-robin; a variable keeps its entry for its whole life.
#pragma once

#include <corbel/animation_curves.h>
#include <corbel/media_node.h>
#include <platform/persist_stream.h>

#include <atomic>
#include <type_traits>

// {135B8760-93DA-11D0-8302-00A0243E3665}
DEFINE_GUID(IID_IKQVariableNotifySink, 0x135B8760, 0x93DA, 0x11D0, 0x83, 0x02, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// {2E2909D1-9026-11D0-8300-00A0243E3665}: a value request of a variable
DEFINE_GUID(KQREQUEST_VARIABLEVALUE, 0x2E2909D1, 0x9026, 0x11D0, 0x83, 0x00, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// {3DB2DE00-CC86-11D0-971E-00A0243E36B9}: a request a node variable forwards through its second input
DEFINE_GUID(KQREQUEST_NODEVARIABLEFORWARD, 0x3DB2DE00, 0xCC86, 0x11D0, 0x97, 0x1E, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0xB9);

// The older form of IKQVariableNotifySink2.
struct IKQVariableNotifySink : IUnknown {
    STDMETHOD(NotifyChange)(REFGUID id, ULONG flags, tagKQTIMESPAN* span) PURE;

protected:
    ~IKQVariableNotifySink() = default;
};

// Dirty-notification flags a variable sends when its source changes.
constexpr ULONG KQVARIABLE_SOURCE_REPLACED = 0x2B;
constexpr ULONG KQVARIABLE_SOURCE_ATTACHED = 0x16B;
constexpr ULONG KQVARIABLE_SOURCE_REMOVED = 0x2AB;

class CKQBaseVariable : public CKQBaseMediaNode {
public:
    // IUnknown answers the IKQMediaNode face.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // The variable's entry of the lock pool; both answer S_OK.
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

    ~CKQBaseVariable() override;
    ULONG GetNumInputPorts() const override;
    CKQPortIn* GetInputPort(ULONG index) const override;

    // The value at `seconds` as the source answers it; `value` is untouched
    // unless the request answers S_OK.
    virtual HRESULT GetPortValue(double seconds, double& value);
    virtual double RoundVal(double value) { return value; }
    // Attaches, replaces or (null) removes the source. A failure leaves the
    // previous binding as it was.
    virtual HRESULT SetSource(IKQMediaNode* source);
    // S_FALSE and null without a source.
    virtual HRESULT GetSource(REFIID riid, IUnknown** out);
    // The variable persists its source: its class identifier and its data.
    virtual HRESULT IsDirty();
    virtual HRESULT Load(IStream* stream);
    virtual HRESULT Save(IStream* stream, BOOL clearDirty);
    // Adds the source's size and 16 to *size.
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size);
    virtual HRESULT GetGUID(GUID* id);
    virtual HRESULT NotifyDirty(ULONG flags);
    virtual double GetStaticValue() { return 0.0; }

    // Relays to the parent's IKQVariableNotifySink2 (or the older sink).
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    // Forwards through the input port; without one the answer is S_FALSE.
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

    // The pool entry this variable locks, 1 to 31.
    ULONG GetLockIndex() const { return m_ulLockIndex; }

protected:
    explicit CKQBaseVariable(REFGUID property);
    // A new lock entry and, when the other's curve can be cloned, a clone of it.
    CKQBaseVariable(const CKQBaseVariable& other);

    // Takes the binding out under the lock; DropBinding undoes it outside.
    void Cleanup();
    static void DropBinding(CKQPortIn* port, IKQMediaNode* source);
    // Checks the record sizes of a data request.
    static HRESULT CheckRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    IKQMediaNode* MediaNodeFace() { return static_cast<IKQMediaNode*>(this); }

    CKQPortIn* m_pPortIn = nullptr;
    GUID m_guidProperty;
    ULONG m_ulLockIndex;
    IKQMediaNode* m_pSource = nullptr;
    std::atomic<LONG> m_lRefCount{1};
};

class CKQBaseNodeVariable : public CKQBaseVariable {
public:
    ~CKQBaseNodeVariable() override;
    ULONG GetNumOutputPorts() const override;
    CKQPortOut* GetOutputPort(ULONG index) const override;
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    // Connects a consumer to the variable's "Animation Output", made on first use.
    virtual HRESULT ConnectDrain(CKQPortIn* consumer);

protected:
    explicit CKQBaseNodeVariable(REFGUID property) : CKQBaseVariable(property) {}
    CKQBaseNodeVariable(const CKQBaseNodeVariable& other) : CKQBaseVariable(other) {}

    CKQPortOut* m_pPortOut = nullptr;
    LONG m_lForwarding = 0;
};

namespace kq_variables {

// Writes `value` into the curve behind `source`: a temporary value when the
// curve is animated (removed again when the curve already has the value).
template <class T> HRESULT WriteTemporary(CKQBaseVariable& variable, double seconds, T value);

// A rounded double as the variable's type: integers truncated toward zero.
template <class T> T FromDouble(double value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value != 0.0;
    else
        return static_cast<T>(value);
}

} // namespace kq_variables

template <class T> class CKQVariable : public CKQBaseVariable {
public:
    T GetValue(double seconds)
    {
        double value = 0.0;
        GetPortValue(seconds, value);
        return kq_variables::FromDouble<T>(RoundVal(value));
    }
    HRESULT SetValue(double seconds, T value);
    double GetTemporaryValue() const;
    void FlushTempValue() {}

protected:
    explicit CKQVariable(REFGUID property) : CKQBaseVariable(property) {}
    CKQVariable(const CKQVariable& other) : CKQBaseVariable(other) {}
};

template <class T> class CKQNodeVariable : public CKQBaseNodeVariable {
public:
    T GetValue(double seconds)
    {
        double value = 0.0;
        if (GetNumInputPorts() != 0)
            GetPortValue(seconds, value);
        return kq_variables::FromDouble<T>(RoundVal(value));
    }
    HRESULT SetValue(double seconds, T value) { return kq_variables::WriteTemporary<T>(*this, seconds, value); }

protected:
    explicit CKQNodeVariable(REFGUID property) : CKQBaseNodeVariable(property) {}
    CKQNodeVariable(const CKQNodeVariable& other) : CKQBaseNodeVariable(other) {}
};

// The concrete variables. Objects are made with `new` and live by their
// reference count (one on creation).
#define KQ_DECLARE_VARIABLE(name, base)                                                                                \
    class name : public base {                                                                                         \
    public:                                                                                                            \
        explicit name(REFGUID property) : base(property) {}                                                            \
        name(const name& other) : base(other) {}                                                                       \
        ~name() override = default;                                                                                    \
        double RoundVal(double value) override;                                                                        \
    };

KQ_DECLARE_VARIABLE(CKQDoubleVar, CKQVariable<double>)
KQ_DECLARE_VARIABLE(CKQLongVar, CKQVariable<LONG>)
KQ_DECLARE_VARIABLE(CKQFloatVar, CKQVariable<float>)
KQ_DECLARE_VARIABLE(CKQBoolVar, CKQVariable<bool>)
KQ_DECLARE_VARIABLE(CKQDoubleNodeVar, CKQNodeVariable<double>)
KQ_DECLARE_VARIABLE(CKQLongNodeVar, CKQNodeVariable<LONG>)
KQ_DECLARE_VARIABLE(CKQFloatNodeVar, CKQNodeVariable<float>)
#undef KQ_DECLARE_VARIABLE

extern template class CKQVariable<double>;
extern template class CKQVariable<LONG>;
extern template class CKQVariable<float>;
extern template class CKQVariable<bool>;
