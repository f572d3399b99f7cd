// A stand-in for the project's viewer component, served by its class
// identifier: it makes a child widget in the window it is created in and
// records what the dialog asks of it (the port shown, the clock, the view
// states, the end of the view).
#pragma once

#include <corbel/kq_view.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <platform/com.h>
#include <wickel/windows.h>

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <string>
#include <vector>

namespace harlen_test {

// What the components made during one test were asked; reset by the test.
struct ViewerComponentLog {
    int made = 0;
    // A QPointer turns null when its widget is destroyed, so a test can look here after the host
    // or the view has gone without meeting a dangling pointer.
    QPointer<QWidget> parent;
    QPointer<QWidget> window;
    std::wstring portName;
    std::wstring syncPortName;
    // One entry for each Activate call, in call order and with repeats kept, so a test can check
    // the sequence and not just the last state.
    std::vector<ULONG> states;
    int removedContexts = 0;
    int changedContexts = 0;
    int destroyed = 0;
};

// The function's static is one object for the whole program, and it outlives the components, so
// counts such as `destroyed` can be read after a component has deleted itself.
inline ViewerComponentLog& ViewerLog()
{
    static ViewerComponentLog log;
    return log;
}

class FakeViewerComponent final : public IKQView, public IViewerController, public IViewerHandler {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered through the IKQView base each time, because COM compares IUnknown
        // pointers to tell whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_IKQView)
            *out = static_cast<IKQView*>(this);
        else if (riid == IID_IViewerController)
            *out = static_cast<IViewerController*>(this);
        else if (riid == IID_IViewerHandler)
            *out = static_cast<IViewerHandler*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because m_refs no longer exists once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    // IKQView
    STDMETHODIMP Create(HWND parent, ULONG) override
    {
        QWidget* host = KQCtlWidgetFromWindow(parent);
        if (!host)
            return E_INVALIDARG;
        ViewerLog().parent = host;
        // The host owns the new widget as its Qt parent. If the host dies first, the widget goes
        // with it and the log's pointer becomes null.
        ViewerLog().window = new QWidget(host);
        return S_OK;
    }
    STDMETHODIMP Destroy() override
    {
        ++ViewerLog().destroyed;
        // Deleting the widget clears the QPointer, so a second Destroy deletes null, which does
        // nothing, and only raises the count.
        delete ViewerLog().window.data();
        return S_OK;
    }
    STDMETHODIMP Activate(ULONG state) override
    {
        ViewerLog().states.push_back(state);
        return S_OK;
    }
    STDMETHODIMP Reserved6(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // IViewerController
    STDMETHODIMP GetView(tagVWCONTROLLER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    // Every push hands out the id 1, the one value ChangeContext and RemoveContext accept; with
    // any other id they fail before they touch the log.
    STDMETHODIMP PushContext(const tagVWCONTROLLER* context, ULONG* id) override
    {
        Record(context);
        *id = 1;
        return S_OK;
    }
    STDMETHODIMP ChangeContext(ULONG id, const tagVWCONTROLLER* context) override
    {
        if (id != 1)
            return E_INVALIDARG;
        ++ViewerLog().changedContexts;
        Record(context);
        return S_OK;
    }
    STDMETHODIMP RemoveContext(ULONG id) override
    {
        if (id != 1)
            return E_INVALIDARG;
        ++ViewerLog().removedContexts;
        return S_OK;
    }

    // IViewerHandler
    STDMETHODIMP GetWindowObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncPortName(const wchar_t* name) override
    {
        // A null name is stored as empty text, since a std::wstring must not be assigned from a
        // null pointer.
        ViewerLog().syncPortName = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP_(double) GetTimeOffset() override { return 0.0; }
    STDMETHODIMP Invalidate(DWORD, double, double, double, double) override { return S_OK; }
    STDMETHODIMP ShowPullingState(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) IsPlainView() override { return 0; }
    STDMETHODIMP SetPlayback(BOOL) override { return S_OK; }
    STDMETHODIMP SetPreferredDisplay(const GUID*) override { return S_OK; }
    STDMETHODIMP GetPreferredDisplay(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP EnableContexts(BOOL) override { return S_OK; }
    STDMETHODIMP_(BOOL) AreContextsEnabled() override { return TRUE; }
    STDMETHODIMP GetViewerNumber(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMaterialInfo(DWORD, BOOL, DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 1; }
    STDMETHODIMP GetImageSource(REFIID, void**, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return E_NOTIMPL; }

private:
    static void Record(const tagVWCONTROLLER* context)
    {
        // Clearing first means that a context without a usable port leaves an empty name, not the
        // one recorded before it.
        ViewerLog().portName.clear();
        platform::ComPtr<IKQMediaPort> port;
        if (context && (context->flags & VWCONTROLLER_PORT) && context->port &&
            SUCCEEDED(context->port->QueryInterface(IID_IKQMediaPort, port.put_void()))) {
            tagKQMEDIAPORTINFO info;
            if (SUCCEEDED(port->GetInfo(&info)) && static_cast<const wchar_t*>(info.strName))
                ViewerLog().portName = static_cast<const wchar_t*>(info.strName);
        }
    }
    // The count starts at 1 for the creator's own reference.
    std::atomic<ULONG> m_refs{1};
};

// Makes the stand-in for the viewer component's class, else asks `others`.
template <HRESULT (*others)(REFCLSID, REFIID, void**)>
HRESULT CreateWithViewerComponent(REFCLSID clsid, REFIID riid, void** out)
{
    // `others` is a template argument, so each instantiation is a plain function with the same
    // signature as the one it wraps and carries no state.
    if (clsid != CLSID_KQViewerHandler)
        return others(clsid, riid, out);
    ++ViewerLog().made;
    auto* component = new FakeViewerComponent;
    const HRESULT hr = component->QueryInterface(riid, out);
    // This drops the creator's reference. After a successful query the count goes from 2 to 1,
    // which is the caller's; after a refused one it goes from 1 to 0 and the component deletes
    // itself, leaving `*out` null.
    component->Release();
    return hr;
}

} // namespace harlen_test
