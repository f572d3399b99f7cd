// A small in-process server without a version block of its own, linked to a
// library that has one; it serves one class for the activation tests.
#include "platform/com.h"

#include <atomic>

// Lives in the linked library that carries the version block.
extern "C" int platform_test_versioned_answer();

namespace {

// {6F1D2C70-6B1B-4C3E-9A53-0A4C1E0B7A01}
DEFINE_GUID(CLSID_TestServerClass, 0x6F1D2C70, 0x6B1B, 0x4C3E, 0x9A, 0x53, 0x0A, 0x4C, 0x1E, 0x0B, 0x7A, 0x01);

// Counts calls of DllGetClassObject, refused ones included, so a test can tell whether the server
// was asked at all.
std::atomic<int> g_classObjectRequests{0};

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object, so the counts are constants and nothing is ever freed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    // Counted before the arguments are checked.
    ++g_classObjectRequests;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_TestServerClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

// Multiplying by zero keeps a reference to the linked library without changing the count: three
// requests give 3 + 0 * 5 = 3.
extern "C" int platform_test_server_requests()
{
    return g_classObjectRequests + 0 * platform_test_versioned_answer();
}
