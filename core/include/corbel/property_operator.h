// Operators with properties: the operator bases joined with a property
// container, for operators whose parameters are published, animated and
// saved like any other container's. The container's table keeps its own
// operations; these classes answer only the lookup and the reference count.
#pragma once

#include <corbel/operator.h>
#include <corbel/property_container.h>

// An operator with port arrays, a property container, a reference count
// (born at 1, the creator's) and a critical section of its own.
class CKQOperator : public CKQBasePropertyContainer, public CKQBaseOperator, public CKQCOMObject {
public:
    // Node faces, then the container's, then the COM object's map and IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

protected:
    CKQOperator() { InitializeCriticalSection(&m_cs); }
    CKQOperator(const CKQOperator& other) : CKQBasePropertyContainer(other), CKQBaseOperator(other), CKQCOMObject(other)
    {
        InitializeCriticalSection(&m_cs);
    }
    ~CKQOperator() override;

    CRITICAL_SECTION m_cs;
};

// A filter operator (one input, one output, a time span) with a property
// container and a reference count.
class CKQFilterOperator : public CKQBasePropertyContainer, public CKQBaseFilterOperator, public CKQCOMObject {
public:
    // Time-based faces, node faces, the container's, then the COM object's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

protected:
    CKQFilterOperator() = default;
    CKQFilterOperator(const CKQFilterOperator& other)
        : CKQBasePropertyContainer(other), CKQBaseFilterOperator(other), CKQCOMObject(other)
    {
    }
    ~CKQFilterOperator() override = default;
};
