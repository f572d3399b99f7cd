// Bases of generic objects: CKQBaseGeneric answers the registry's Init and
// Term with nothing to do; CKQGeneric is its form nested in a CKQCOMObject,
// whose identity and reference count it shares.
#pragma once

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>

// Leaves QueryInterface, AddRef and Release to the class that derives from it.
class CKQBaseGeneric : public IKQGeneric {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    virtual ~CKQBaseGeneric() = default;

protected:
    CKQBaseGeneric() = default;
    // Nothing of the source is copied.
    CKQBaseGeneric(const CKQBaseGeneric&) {}
    CKQBaseGeneric& operator=(const CKQBaseGeneric&) { return *this; }
};

class CKQGeneric : public CKQBaseGeneric {
public:
    explicit CKQGeneric(CKQCOMObject& outer) : m_outer(outer) {}
    // A copy shares the same outer object.
    CKQGeneric(const CKQGeneric& other) : CKQBaseGeneric(other), m_outer(other.m_outer) {}
    CKQGeneric& operator=(const CKQGeneric&) = delete;

    // IKQGeneric is this object; every other identifier is the outer object's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }

private:
    CKQCOMObject& m_outer;
};
