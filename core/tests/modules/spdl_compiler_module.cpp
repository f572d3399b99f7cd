// A stand-in SPDL compiler for corbel's tests: it records the request it is
// handed and answers what the test asks it to.
#include "spdl_compiler_double.h"

#include <atomic>
#include <cstring>

namespace {

// One record for the whole module, shared by every compiler instance. Each request overwrites the
// previous one while calls keeps counting; answer is read, never written, here.
RecordedSpdlRequest g_record;

// Lives on the heap, starts with one reference and deletes itself when the last is released.
class Compiler final : public IKQSPDLCompiler {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQSPDLCompiler)
            return E_NOINTERFACE;
        *out = static_cast<IKQSPDLCompiler*>(this);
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
    STDMETHODIMP Compile(KQSPDLCOMPILEREQUEST* request) override
    {
        ++g_record.calls;
        g_record.pset = request->pset;
        // Text and path are copied into strings, so the record stays readable after the request's
        // buffers are gone.
        g_record.text = request->text;
        const std::size_t length = std::strlen(request->text);
        // The size must leave out the terminator. For "abc" it is 3, text[3] is the first zero and
        // text[4] must be the second. The second is looked at only when the lengths agree.
        g_record.twoZeros = length == request->size && request->text[length + 1] == 0;
        g_record.path = request->path;
        g_record.size = request->size;
        // Zero only if all three fields are zero.
        g_record.reservedOr = request->reserved[0] | request->reserved[1] | request->reserved[2];
        return g_record.answer;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// A static object, so its counts are constants and nothing deletes it.
class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* compiler = new Compiler;
        const HRESULT hr = compiler->QueryInterface(iid, out);
        // Drops the creation reference. After a successful query the caller holds the only one
        // left; after a failed query this deletes the compiler.
        compiler->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid != CLSID_KQSPDLCompiler)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

// C linkage keeps the name unmangled for the lookup, and default visibility exports it. The
// pointer is valid only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) RecordedSpdlRequest* SpdlCompilerRecord()
{
    return &g_record;
}
