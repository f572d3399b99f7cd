// IEnumUnknown over interface pointers that all answer one interface
// identifier. Released enumerators go back to a process-wide pool and are
// handed out again by CreateInstance, last in first out.
#pragma once

#include "corbel/lock.h"

#include <kestral/collections/ptr_array.h>
#include <platform/enumerators.h>

#include <atomic>

class CEnumUnknownPool;

class CKQEnumUnknowns : public IEnumUnknown {
public:
    // A pooled enumerator when one is idle, else a new one; one reference.
    static HRESULT CreateInstance(REFIID iid, CKQEnumUnknowns** enumerator);

    // Adds what `unknown` answers for the enumerator's identifier (with the
    // reference of that answer). S_FALSE and nothing added when it does not
    // answer; E_FAIL when the enumerator is full.
    HRESULT AppendUnknown(IUnknown* unknown);
    ULONG GetNumUnknowns() const { return static_cast<ULONG>(m_aUnknowns.GetSize()); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last release drops the elements and returns the enumerator to the pool.
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, IUnknown** elements, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumUnknown** clone) override;

protected:
    virtual ~CKQEnumUnknowns();

private:
    friend class CEnumUnknownPool;
    CKQEnumUnknowns() = default;
    void ReleaseElements();

    IID m_iid = GUID_NULL;
    std::atomic<LONG> m_lRefCount{1};
    int m_nCursor = 0;
    CKQPtrArray m_aUnknowns;

    static CKQLock s_oFreeListLock;
    static CEnumUnknownPool s_oFreeList;
};
