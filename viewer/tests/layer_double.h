// A layer for tests that lives on the test's stack: it counts references but
// never deletes itself, draws nothing, takes no event and renders to any
// surface; a test overrides what it watches.
#pragma once

#include <glaver/layer.h>

class StackLayer : public IViewerLayer {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IViewerLayer)
            return E_NOINTERFACE;
        *out = static_cast<IViewerLayer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IViewerSurface*, BYTE) override { return S_OK; }
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface*) override { return S_OK; }

    ULONG refs = 1;

protected:
    ~StackLayer() = default;
};
