// The viewer component as the import dialogs' preview. It speaks the control
// library's window handles, so it stays out of unity batches.
#include "ui/viewer_preview.h"

#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <wickel/windows.h>

#include <QWidget>

namespace harlen {

// Each call starts afresh: the view held before goes first, and m_view is set only once the
// component's own Create has succeeded, so IsCreated is false after a failure here.
bool CViewerPreview::Create(QWidget* placeholder)
{
    Close();
    HWND parent = placeholder ? KQCtlWindowFromWidget(placeholder) : nullptr;
    if (!parent)
        return false;
    platform::ComPtr<IKQView> view;
    if (FAILED(KQCoCreateInstance(CLSID_KQViewerHandler, IID_IKQView, view.put_void())) || !view)
        return false;
    if (FAILED(view->Create(parent, 0))) {
        view->Destroy();
        return false;
    }
    m_view = view;
    return true;
}

HRESULT CViewerPreview::Connect(IUnknown* node, const wchar_t* syncPortName)
{
    if (!m_view)
        return E_UNEXPECTED;
    if (!node)
        return E_POINTER;
    platform::ComPtr<IKQMediaNode> media;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, media.put_void());
    platform::ComPtr<IKQMediaPort> out;
    if (SUCCEEDED(hr))
        hr = media->FindMediaPort(L"Out", IID_IKQMediaPort, out.put_void());
    platform::ComPtr<IViewerHandler> handler;
    if (SUCCEEDED(hr))
        hr = m_view->QueryInterface(IID_IViewerHandler, handler.put_void());
    platform::ComPtr<IViewerController> contexts;
    if (SUCCEEDED(hr))
        hr = m_view->QueryInterface(IID_IViewerController, contexts.put_void());
    // The steps above only gather interfaces, each skipped after a failure, so a node without an
    // "Out" port leaves the context and m_port as they were.
    if (FAILED(hr))
        return hr;
    handler->SetSyncPortName(syncPortName ? syncPortName : L"");
    tagVWCONTROLLER record{};
    record.flags = VWCONTROLLER_PORT | VWCONTROLLER_TIME;
    record.port = out.get();
    record.timeOffset = 0.0; // frame 0 whatever the clock says
    // The first call pushes a context and receives its id in m_context. Later calls change that
    // same context, so connecting again does not stack a second one.
    hr = m_pushed ? contexts->ChangeContext(m_context, &record) : contexts->PushContext(&record, &m_context);
    if (FAILED(hr))
        return hr;
    m_pushed = true;
    m_port = platform::ComPtr<IUnknown>(out.get());
    return m_view->Activate(KQVIEW_SHOWN);
}

HRESULT CViewerPreview::Refresh()
{
    // S_FALSE is a success code, so FAILED does not catch a refresh made before Connect.
    if (!m_view || !m_pushed)
        return S_FALSE;
    platform::ComPtr<IViewerController> contexts;
    HRESULT hr = m_view->QueryInterface(IID_IViewerController, contexts.put_void());
    if (FAILED(hr))
        return hr;
    tagVWCONTROLLER record{};
    record.flags = VWCONTROLLER_PORT | VWCONTROLLER_TIME;
    record.port = m_port.get();
    record.timeOffset = 0.0;
    return contexts->ChangeContext(m_context, &record);
}

void CViewerPreview::Close()
{
    if (!m_view)
        return;
    platform::ComPtr<IKQView> view = m_view;
    // The member is emptied before the teardown while the local reference keeps the view alive, so
    // a call to Close made meanwhile returns at once.
    m_view = nullptr;
    // The context goes while the view still stands, and only if Connect pushed one: m_context
    // means nothing before that.
    if (m_pushed) {
        platform::ComPtr<IViewerController> contexts;
        if (SUCCEEDED(view->QueryInterface(IID_IViewerController, contexts.put_void())))
            contexts->RemoveContext(m_context);
    }
    m_pushed = false;
    m_context = 0;
    m_port = nullptr;
    view->Activate(KQVIEW_HIDDEN);
    view->Destroy();
}

} // namespace harlen
