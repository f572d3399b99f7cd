// Tests that install stand-ins of other modules' process-wide objects: the
// generic-object registry ready over the test's own registry, and the
// reference counting and generic-object interface the stand-ins share.
#pragma once

#include "test_support.h"

#include <corbel/generic_objects.h>

#include <atomic>

namespace corbel_test {

class GenericObjectsTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        KQTermGenericObjects();
        WriteInstallRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        RegistryTest::TearDown();
    }
};

// A generic object answering IUnknown, IKQGeneric and one interface of its own.
template <typename Interface, const IID& kIid>
class FakeGeneric : public IKQGeneric, public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *object = static_cast<IKQGeneric*>(this);
        else if (iid == kIid)
            *object = static_cast<Interface*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

protected:
    virtual ~FakeGeneric() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace corbel_test
