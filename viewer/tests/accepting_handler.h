// A viewer handler that accepts every request with a neutral answer and
// counts its references without freeing itself; a double derives from it,
// gives its viewer, and records what its test asks for.
#pragma once

#include <corbel/node_queries.h>

#include <atomic>

namespace glaver_test {

// The destructor is protected and not virtual, so a double is destroyed only as its own type, by
// the test that made it, and never through this base.
class AcceptingHandler : public IViewerHandler {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // The result was cleared first, so a refused caller holds null. Only these two interfaces
        // are known, and both get the same pointer.
        if (riid != IID_IUnknown && riid != IID_IViewerHandler)
            return E_NOINTERFACE;
        *out = static_cast<IViewerHandler*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero has no effect beyond the count, so a test can still read refs afterwards.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetSyncPortName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP_(double) GetTimeOffset() override { return 0; }
    STDMETHODIMP Invalidate(DWORD, double, double, double, double) override { return S_OK; }
    STDMETHODIMP ShowPullingState(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) IsPlainView() override { return 0; }
    STDMETHODIMP SetPlayback(BOOL) override { return S_OK; }
    STDMETHODIMP SetPreferredDisplay(const GUID*) override { return S_OK; }
    // Reports success without writing the GUID, so a caller must set its own variable first.
    // GetSyncPortName leaves its buffer alone in the same way.
    STDMETHODIMP GetPreferredDisplay(GUID*) override { return S_OK; }
    STDMETHODIMP EnableContexts(BOOL) override { return S_OK; }
    STDMETHODIMP_(BOOL) AreContextsEnabled() override { return TRUE; }
    STDMETHODIMP GetViewerNumber(LONG* number) override { return *number = 0, S_OK; }
    STDMETHODIMP SetMaterialInfo(DWORD, BOOL, DWORD, DWORD, DWORD) override { return S_FALSE; }
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 1; }
    STDMETHODIMP GetImageSource(REFIID, void**, LONG) override { return E_POINTER; }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return S_OK; }

    // Starts at 1 for the test's own hold; code that balances its calls brings it back to 1.
    std::atomic<ULONG> refs{1};

protected:
    ~AcceptingHandler() = default;
};

} // namespace glaver_test
