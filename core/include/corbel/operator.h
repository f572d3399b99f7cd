// The bases of operators: media nodes that own their ports. Derived operators
// supply their node identifier, RequestData and their own Notify; the bases
// supply port creation and ownership, locking, interface lookup and an
// orderly teardown (each port is terminated before it is released, so a port
// still referenced elsewhere no longer reaches the dying operator).
#pragma once

#include <corbel/com_object.h>
#include <corbel/media_node.h>
#include <corbel/time_based_object.h>
#include <kestral/collections/ptr_array.h>
#include <platform/sync.h>

// A node with a name.
class CKQBaseOperator00 : public CKQBaseMediaNode {
public:
    ~CKQBaseOperator00() override;
    // Null or empty leaves the operator unnamed.
    void SetName(const wchar_t* name) override;
    wchar_t* GetName() const override { return m_bstrName; }

protected:
    CKQBaseOperator00() = default;
    CKQBaseOperator00(const CKQBaseOperator00& other);
    CKQBaseOperator00& operator=(const CKQBaseOperator00&) = delete;

    BSTR m_bstrName = nullptr;
};

// A named node with arrays of input and output ports; each non-null entry
// owns one reference to its port.
class CKQBaseOperator : public CKQBaseOperator00 {
public:
    ~CKQBaseOperator() override;

    ULONG GetNumInputPorts() const override { return static_cast<ULONG>(m_aInputs.GetSize()); }
    ULONG GetNumOutputPorts() const override { return static_cast<ULONG>(m_aOutputs.GetSize()); }
    // Null past the end as for an empty entry; no reference added.
    CKQPortIn* GetInputPort(ULONG index) const override;
    CKQPortOut* GetOutputPort(ULONG index) const override;

    // Appends a new port, which the array keeps; `out` (optional) receives it
    // without a further reference.
    virtual HRESULT CreatePortIn(const wchar_t* name, ULONG dataType, CKQPortIn** out);
    virtual HRESULT CreatePortOut(const wchar_t* name, ULONG dataType, CKQPortOut** out);

    // Takes over the caller's reference; past the end the gap fills with nulls.
    HRESULT InsertInputPortAt(ULONG index, CKQPortIn* port);
    HRESULT InsertOutputPortAt(ULONG index, CKQPortOut* port);
    // Hands the entry's reference to the caller; the port is left as it is.
    void RemoveInputPortAt(ULONG index);
    void RemoveOutputPortAt(ULONG index);

protected:
    CKQBaseOperator() = default;
    // Ports are not copied.
    CKQBaseOperator(const CKQBaseOperator& other) : CKQBaseOperator00(other) {}

    CKQPtrArray m_aInputs;
    CKQPtrArray m_aOutputs;
};

// A ready-to-derive operator with a reference count (born at 1, the
// creator's) and a critical section of its own.
class CKQLeanOperator : public CKQBaseOperator, public CKQCOMObject {
public:
    // Node faces, then the COM object's map and IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

protected:
    CKQLeanOperator() { InitializeCriticalSection(&m_cs); }
    CKQLeanOperator(const CKQLeanOperator& other) : CKQBaseOperator(other), CKQCOMObject(other)
    {
        InitializeCriticalSection(&m_cs);
    }
    ~CKQLeanOperator() override;

    CRITICAL_SECTION m_cs;
};

// An operator with one input and one output port and the time span and trim
// behaviour of a time-based object; its lock guards both lock faces.
class CKQBaseFilterOperator : public CKQBaseOperator00, public CKQBaseTimeBasedObject {
public:
    ~CKQBaseFilterOperator() override;

    // Time-based faces first, then the node faces.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;
    // Clears the flags word.
    STDMETHODIMP SetDefaults() override;

    ULONG GetNumInputPorts() const override { return m_pInput ? 1 : 0; }
    ULONG GetNumOutputPorts() const override { return m_pOutput ? 1 : 0; }
    CKQPortIn* GetInputPort(ULONG index) const override;
    CKQPortOut* GetOutputPort(ULONG index) const override;

    // The new port with its creation reference; not stored in the operator.
    virtual HRESULT CreatePortIn(const wchar_t* name, ULONG dataType, CKQPortIn** out);
    virtual HRESULT CreatePortOut(const wchar_t* name, ULONG dataType, CKQPortOut** out);
    virtual void SetFlags(ULONG flags) { m_dwFlags = flags; }
    virtual ULONG GetFlags() const { return m_dwFlags; }
    // The input port, then the output port; the first failure is returned.
    virtual HRESULT CreateInOutPorts(const wchar_t* inName, const wchar_t* outName, ULONG dataType);

    IKQCriticalSection* GetCriticalSection() const
    {
        return const_cast<IKQCriticalSection*>(
            static_cast<const IKQCriticalSection*>(static_cast<const CKQBaseMediaNode*>(this)));
    }

protected:
    CKQBaseFilterOperator() { InitializeCriticalSection(&m_cs); }
    // The flags and the span; the ports start empty.
    CKQBaseFilterOperator(const CKQBaseFilterOperator& other);

    ULONG m_dwFlags = 0;
    CKQPortIn* m_pInput = nullptr;
    CKQPortOut* m_pOutput = nullptr;
    CRITICAL_SECTION m_cs;
};

// A ready-to-derive filter operator with a reference count.
class CKQLeanFilterOperator : public CKQBaseFilterOperator, public CKQCOMObject {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

protected:
    CKQLeanFilterOperator() = default;
    CKQLeanFilterOperator(const CKQLeanFilterOperator& other) : CKQBaseFilterOperator(other), CKQCOMObject(other) {}
    ~CKQLeanFilterOperator() override = default;
};
