// The timeline shell of a content (its timeline container), which no program
// of this system supplies, as the tests stand it in: every slot gives a
// neutral answer (a container of no kind, without timelines, flags, objects
// or parent; reserved slots E_NOTIMPL) for doubles that count their own
// references and override what their test watches.
#pragma once

#include <corbel/node_time.h>

namespace tovaline_test {

class TimelineShellSlots : public IKQTLShell {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQTLShell)
            return E_NOINTERFACE;
        *out = static_cast<IKQTLShell*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTimelineCount(LONG* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    STDMETHODIMP_(BOOL) TestKind(LONG) override { return FALSE; }
    STDMETHODIMP GetTimeline(LONG, IUnknown** timeline) override { return Nothing(timeline, E_INVALIDARG); }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP GetFlags(DWORD* flags) override { return flags ? (*flags = 0, S_OK) : E_POINTER; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        if (!buffer || !length)
            return E_INVALIDARG;
        buffer[0] = L'\0';
        return S_OK;
    }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) TestExclusion(LONG) override { return TRUE; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP GetKindObject(LONG, IUnknown** object) override { return Nothing(object, E_NOINTERFACE); }
    STDMETHODIMP GetKindOutput(LONG, IUnknown** object) override { return Nothing(object, E_NOINTERFACE); }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(REFIID, void** parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        return S_FALSE;
    }

protected:
    ~TimelineShellSlots() = default;

private:
    static HRESULT Nothing(IUnknown** out, HRESULT hr)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return hr;
    }
};

} // namespace tovaline_test
