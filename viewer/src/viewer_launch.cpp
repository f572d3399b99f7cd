// Viewer launch, the owning media-engine operator, and the video-graph result.
#include <glaver/viewer_launch.h>

#include <glaver/server.h>
#include <glaver/viewer_handler.h>

#include <corbel/alias_enumerator.h>
#include <corbel/desktop_accessors.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>

#include <limits>

using platform::ComPtr;

// Shows a node in a new viewer by pushing a context that names the node and its output 0. *view is
// cleared first and filled only at the end, so after any failure past the first lines the caller
// holds null. A missing port name or node gives E_POINTER.
HRESULT VWLaunchNewViewer(const wchar_t* syncPortName, IUnknown* node, const wchar_t* /*title*/, IUnknown** view)
{
    if (view)
        *view = nullptr;
    if (!syncPortName || !node)
        return E_POINTER;
    ComPtr<IUnknown> output;
    HRESULT hr = KQGetOutputFromNode(node, 0, IID_IUnknown, output.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> made;
    hr = KQCreateView(CLSID_KQViewerHandler, made.put(), 0);
    if (FAILED(hr))
        return hr;
    if (!made)
        return E_POINTER;
    ComPtr<IViewerController> contexts;
    ComPtr<IViewerHandler> handler;
    // The second query runs only if the first succeeded, so the single check below covers both
    // interfaces.
    hr = made->QueryInterface(IID_IViewerController, contexts.put_void());
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(IID_IViewerHandler, handler.put_void());
    if (FAILED(hr))
        return hr;
    handler->EnableContexts(FALSE);
    tagVWCONTROLLER record{};
    record.flags = VWCONTROLLER_FOCUS | VWCONTROLLER_PORT | VWCONTROLLER_TIME;
    // The record borrows plain pointers without adding references. The caller keeps node alive,
    // and the local output keeps the port alive until the push has returned.
    record.focus = node;
    record.port = output.get();
    record.timeOffset = std::numeric_limits<double>::quiet_NaN(); // the port's own placement
    ULONG id = 0;
    hr = contexts->PushContext(&record, &id);
    if (FAILED(hr))
        return hr;
    hr = handler->SetSyncPortName(syncPortName);
    if (FAILED(hr))
        return hr;
    // The window's title belongs to the view's host, which shows the view.
    if (view)
        *view = made.detach();
    return S_OK;
}

// Takes the sync port name from the shell of the timeline view and hands over to the overload
// above. Without such a shell no viewer is created.
HRESULT VWLaunchNewViewer(IUnknown* node, const wchar_t* title, IUnknown** view)
{
    if (view)
        *view = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IKQTLShell> shell;
    HRESULT hr = KQTLShellInTLView(IID_IKQTLShell, shell.put_void());
    if (FAILED(hr))
        return hr;
    if (!shell)
        return E_POINTER;
    wchar_t name[MAX_PATH] = {};
    hr = shell->GetSyncPortName(name, MAX_PATH);
    if (FAILED(hr))
        return hr;
    name[MAX_PATH - 1] = L'\0'; // a shell that fills the buffer still leaves a name
    return VWLaunchNewViewer(name, node, title, view);
}

// Walks from the node up its chain of owners and returns the first object that is a timeline
// container, starting with the node itself. Finding none is no error: the result is S_OK with
// *oper null, so callers have to test the pointer as well as the code.
HRESULT VWGetOwningMEOperClosestToNode(IUnknown* node, IUnknown** oper)
{
    if (!node || !oper)
        return E_POINTER;
    *oper = nullptr;
    ComPtr<IUnknown> current(node);
    // The limit of 4096 steps ends the walk even if the owners form a ring.
    for (int depth = 0; current && depth < 4096; ++depth) {
        ComPtr<IUnknown> found;
        if (SUCCEEDED(current->QueryInterface(IID_IKQTimelineContainer, found.put_void())) && found) {
            *oper = found.detach();
            return S_OK;
        }
        ComPtr<IUnknown> owner;
        const HRESULT hr = KQNodeGetOwner(current.get(), IID_IUnknown, owner.put());
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK; // no owner: no operator
        current = owner;
    }
    return S_OK;
}

HRESULT VWGetOwningMEOperClosestToPort(IUnknown* port, IUnknown** oper)
{
    if (!port || !oper)
        return E_POINTER;
    *oper = nullptr;
    ComPtr<IUnknown> node;
    const HRESULT hr = KQGetNodeFromPort(port, IID_IUnknown, node.put());
    if (FAILED(hr))
        return hr;
    return VWGetOwningMEOperClosestToNode(node.get(), oper);
}

CVWVideoGraphResult::~CVWVideoGraphResult()
{
    SetResultingImage(nullptr);
    SetOutputPort(nullptr);
}

// Stores the image and marks the result valid, which ends the S_OK answers of MustPullNewImage
// until the alias changes. Passing null also resets the stored alias, so "no image" counts as a
// valid result for an empty alias. The old image is released before the new one is queried, so the
// caller needs its own reference to image.
void CVWVideoGraphResult::SetResultingImage(IUnknown* image)
{
    if (m_image) {
        m_image->Release();
        m_image = nullptr;
    }
    if (image)
        image->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&m_image));
    else
        Reset();
    m_valid = true;
}

HRESULT CVWVideoGraphResult::SetOutputPort(IUnknown* port)
{
    IUnknown* face = nullptr;
    HRESULT hr = S_OK;
    if (port)
        hr = port->QueryInterface(IID_IKQMediaPort, reinterpret_cast<void**>(&face));
    // The query added a reference. If the port is the one already held, that extra reference is
    // dropped and the cached image and alias stay as they are.
    if (face == m_port) {
        if (face)
            face->Release();
        return hr;
    }
    if (m_port)
        m_port->Release();
    if (m_aliasSource)
        m_aliasSource->Release();
    m_aliasSource = nullptr;
    m_port = face;
    if (m_port) {
        ComPtr<IUnknown> node;
        // The alias source belongs to the port's node, so it is looked up again for each new port.
        // It stays null if the node has no such interface, and MustPullNewImage then asks for a
        // new image every time.
        if (SUCCEEDED(KQGetNodeFromPort(m_port, IID_IUnknown, node.put())) && node)
            node->QueryInterface(IID_IKQGraphDataAliases, reinterpret_cast<void**>(&m_aliasSource));
    }
    Reset();
    SetResultingImage(nullptr);
    return hr;
}

// Does nothing, with S_FALSE, when there is no port. A port whose node has no owning operator is a
// success too, since there is nothing to bring up to date.
HRESULT CVWVideoGraphResult::SynchronizeOwner(double time)
{
    if (!m_port)
        return S_FALSE;
    ComPtr<IUnknown> owner;
    HRESULT hr = VWGetOwningMEOperClosestToPort(m_port, owner.put());
    if (FAILED(hr) || !owner)
        return hr;
    ComPtr<IKQGraphDataAliases> aliases;
    hr = owner->QueryInterface(IID_IKQGraphDataAliases, aliases.put_void());
    if (FAILED(hr))
        return hr;
    // Asking the operator for its output over the span brings it up to date.
    ComPtr<IKQEnumGraphDataAliases> ignored;
    return aliases->GetOutputAliases(nullptr, time, time + 0.01, ignored.put());
}

// S_OK means the caller must pull a new image, S_FALSE that the held one still fits the time. The
// test compares the alias of the output at that time with the alias stored in this object, not the
// pixels.
HRESULT CVWVideoGraphResult::MustPullNewImage(double time, bool synchronize)
{
    if (m_port && !m_aliasSource) {
        m_valid = false;
        return S_OK;
    }
    if (m_port) {
        if (synchronize) {
            const HRESULT hr = SynchronizeOwner(time);
            if (FAILED(hr))
                return hr;
        }
        ComPtr<IKQEnumGraphDataAliases> aliases;
        HRESULT hr = static_cast<IKQGraphDataAliases*>(m_aliasSource)
                         ->GetOutputAliases(m_port, time, time + 0.01, aliases.put());
        if (FAILED(hr))
            return hr;
        CKQGraphDataAlias now;
        ULONG fetched = 0;
        // With no enumerator, now keeps its constructed state, and that is what gets compared.
        if (aliases)
            aliases->Next(1, now, &fetched);
        now.Normalize();
        // The comparison has to come before the assignment below, which overwrites the stored
        // alias. Later calls with the same alias see no difference but still answer S_OK through
        // m_valid, until SetResultingImage is called.
        const bool differs = now != *static_cast<const tagKQGRAPHDATAALIAS*>(*this);
        *static_cast<tagKQGRAPHDATAALIAS*>(*this) = *static_cast<const tagKQGRAPHDATAALIAS*>(now);
        if (differs) {
            m_valid = false;
            return S_OK;
        }
        return m_valid ? S_FALSE : S_OK;
    }
    CKQGraphDataAlias empty;
    // Without a port the expected alias is the empty one. Anything else is left from earlier
    // output, so it is reset and one new pull is requested.
    if (empty != *static_cast<const tagKQGRAPHDATAALIAS*>(*this)) {
        Reset();
        m_valid = false;
        return S_OK;
    }
    return m_valid ? S_FALSE : S_OK;
}
