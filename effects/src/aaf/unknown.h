#pragma once

// The aggregation base of every object the plug-in server hands out, and the
// server's process-wide lock and object counts.

#include <platform/com.h>

#include <atomic>

namespace zrkaaf {

// Lock count and active object count of a plug-in server; DllCanUnloadNow reads both.
struct CAAFServer {
    std::atomic<long> locks{0};
    std::atomic<long> objects{0};
};

// This library's one server, with its module handle.
struct CAAFPluginServer final : CAAFServer {
    HINSTANCE instance = nullptr;
};
CAAFPluginServer& Server();

// The non-delegating half of an object that may live aggregated under an
// outer object: its own reference count, and the controlling IUnknown to
// which the delegating interfaces forward.
class CAAFUnknown {
public:
    explicit CAAFUnknown(IUnknown* outer) : m_outer(outer ? outer : &m_inner) { ++Server().objects; }
    virtual ~CAAFUnknown() { --Server().objects; }
    CAAFUnknown(const CAAFUnknown&) = delete;
    CAAFUnknown& operator=(const CAAFUnknown&) = delete;

    virtual HRESULT InternalQueryInterface(REFIID iid, void** out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = &m_inner;
            m_inner.AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG InternalAddRef() { return static_cast<ULONG>(++m_refs); }
    ULONG InternalRelease()
    {
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    IUnknown* Controlling() const { return m_outer; }
    IUnknown* PrivateUnknown() { return &m_inner; }

private:
    struct CAAFPrivateUnknown final : IUnknown {
        explicit CAAFPrivateUnknown(CAAFUnknown* owner) : self(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return self->InternalQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return self->InternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return self->InternalRelease(); }
        CAAFUnknown* self;
    };
    std::atomic<long> m_refs{0};
    CAAFPrivateUnknown m_inner{this};
    IUnknown* m_outer;
};

// The create function of a class-table row: the new object's non-delegating IUnknown.
using CreateFunction = HRESULT (*)(IUnknown* outer, void** out);

} // namespace zrkaaf
