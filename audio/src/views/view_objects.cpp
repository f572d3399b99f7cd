// The shell's face of the module's widget views: IKQView over a view that it
// makes inside the shell's window on Create and forwards Destroy and
// Activate to; the input monitor's face also hands out its window.
#include "views/input_monitor.h"
#include "views/output_view.h"
#include "views/surround_view.h"
#include "views/view_factories.h"

#include "module_instance.h"
#include "operator_factory.h"

#include <platform/simple_object.h>
#include <sonvar/audio_views.h>
#include <wickel/windows.h>

#include <QPointer>

#include <atomic>
#include <new>
#include <type_traits>

namespace sonvar {

namespace {

// True for the input monitor's view alone. QueryInterface reads it to decide whether IKQView2, and
// with it GetViewWindow, is offered.
template <class View> constexpr bool kHandsOutWindow = std::is_same_v<View, CMonViewCtrl>;

// One object serves one view and outlives it if need be: the widget belongs to its Qt parent once
// placed, while this object belongs to its COM holders.
template <class View> class CWidgetViewObject final : public platform::RefCounted<IKQView2> {
public:
    CWidgetViewObject() { ObjectCreated(); }
    ~CWidgetViewObject() override
    {
        // A view the shell never placed has no parent to end it.
        if (m_view && !m_view->parentWidget())
            delete m_view.data();
        ObjectDestroyed();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Each instantiation derives from IKQView2, but a view that does not hand out its window
        // refuses that identifier, so a holder can tell the two kinds apart by asking.
        if (riid != IID_IUnknown && riid != IID_IKQView && (riid != IID_IKQView2 || !kHandsOutWindow<View>))
            return E_NOINTERFACE;
        *ppv = static_cast<IKQView2*>(this);
        AddRef();
        return S_OK;
    }
    // A repeated call keeps the existing view, even when another parent is given. A new one is
    // made only while m_view is null, which includes the case where the host has already deleted
    // the widget.
    STDMETHODIMP Create(HWND parent, ULONG) override
    {
        QWidget* host = parent ? KQCtlWidgetFromWindow(parent) : nullptr;
        if (!host)
            return E_INVALIDARG;
        if (!m_view) {
            m_view = new (std::nothrow) View(host);
            if (!m_view)
                return E_OUTOFMEMORY;
            Make(m_view.data());
        }
        return S_OK;
    }
    // Before Create, or after the widget has gone, there is nothing to forward to and the call
    // succeeds.
    STDMETHODIMP Destroy() override { return m_view ? m_view->Destroy() : S_OK; }
    STDMETHODIMP Activate(ULONG state) override { return m_view ? m_view->Activate(state) : S_OK; }
    STDMETHODIMP Reserved6(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8(ULONG_PTR) override { return E_NOTIMPL; }
    // Without a view this still succeeds, with a null window, so callers must check the handle as
    // well as the result.
    STDMETHODIMP GetViewWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_view ? KQCtlWindowFromWidget(m_view.data()) : nullptr;
        return S_OK;
    }

private:
    static void Make(COutputView* view) { view->Create(); }
    static void Make(CSurroundView* view) { view->Create(); }
    static void Make(CMonViewCtrl* view)
    {
        view->Create();
        view->show();
    }

    // Goes null by itself when the Qt parent deletes the widget, which keeps the forwarding
    // methods and the destructor from touching a dead view.
    QPointer<View> m_view;
};

// Release drops the creation reference after the query. On success the caller holds the remaining
// one; on a refused interface the object ends here.
template <class View> HRESULT CreateView(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) CWidgetViewObject<View>();
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}

} // namespace

IClassFactory* KQCreateOutputViewFactory()
{
    return new (std::nothrow) COperatorFactory(&CreateView<COutputView>);
}

IClassFactory* KQCreateSurroundViewFactory()
{
    return new (std::nothrow) COperatorFactory(&CreateView<CSurroundView>);
}

IClassFactory* KQCreateMonitorViewFactory()
{
    return new (std::nothrow) COperatorFactory(&CreateView<CMonViewCtrl>);
}

} // namespace sonvar
