// The viewer handler as a view: its viewer and the viewer's window made in
// a widget of the host. It speaks the control library's window handles, so
// it stays out of unity batches with the property pages.
#include <glaver/viewer_handler.h>
#include <glaver/viewer_wnd.h>

#include <wickel/windows.h>

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <mutex>

STDMETHODIMP CKQViewerHandler::Create(HWND parent, ULONG)
{
    QWidget* host = parent ? KQCtlWidgetFromWindow(parent) : nullptr;
    if (!host)
        return E_INVALIDARG;
    if (m_window)
        return S_OK;
    HRESULT hr = Create();
    if (FAILED(hr))
        return hr;
    CKQViewer* viewer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        viewer = m_viewerObject;
    }
    if (!viewer) {
        Close();
        return E_POINTER;
    }
    auto* window = new CViewerWnd(host);
    // The window covers its parent and follows its size.
    QLayout* layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(window);
    window->SetViewer(viewer);
    m_window = window;
    // The viewer's display (on its window) and its own layers come with the window.
    hr = viewer->OnCreate();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    window->show();
    return S_OK;
}
