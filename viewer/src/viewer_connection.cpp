// The viewer's connection point: property-notify sinks connect through it and
// hear of every setting the viewer's automation changes.

#include "viewer_face.h"

#include <glaver/viewer.h>

#include <platform/connection_points.h>
#include <platform/simple_object.h>

#include <vector>

namespace {

class NotifyPoint;

// Hands out connection points on demand and keeps no pointer to them. A point holds a reference on
// its container, so a stored pointer back would form a cycle that never ends.
class PointContainer final : public CVWViewerFace<IConnectionPointContainer, IID_IConnectionPointContainer> {
public:
    using CVWViewerFace::CVWViewerFace;
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    CKQViewer* Viewer() const { return m_viewer; }
};

// Has no sink list of its own: connections live in the viewer. Two points obtained separately
// therefore work on the same connections, and a cookie from one can be given to the other's
// Unadvise.
class NotifyPoint final : public platform::SimpleObject<IConnectionPoint, IID_IConnectionPoint> {
public:
    explicit NotifyPoint(PointContainer* container) : m_pContainer(container) { m_pContainer->AddRef(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = IID_IPropertyNotifySink;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = m_pContainer;
        m_pContainer->AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        // Sinks arrive as plain IUnknown. One without IPropertyNotifySink is refused with
        // CONNECT_E_CANNOTCONNECT, and the cookie stays 0.
        IPropertyNotifySink* notify = nullptr;
        if (FAILED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&notify))) || !notify)
            return CONNECT_E_CANNOTCONNECT;
        const HRESULT hr = m_pContainer->Viewer()->AdviseNotifySink(notify, cookie);
        // Gives back the reference taken by QueryInterface, whether or not the viewer accepted the
        // sink.
        notify->Release();
        return hr;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override { return m_pContainer->Viewer()->UnadviseNotifySink(cookie); }
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override
    {
        if (!connections)
            return E_POINTER;
        // The list comes with a reference on each sink, which the loop at the end gives back. That
        // loop runs even if creating the enumerator fails, so there must be no early return in
        // between.
        const auto sinks = m_pContainer->Viewer()->NotifySinks();
        std::vector<CONNECTDATA> data;
        for (const auto& [cookie, sink] : sinks)
            data.push_back({sink, cookie});
        const HRESULT hr = platform::CreateConnectionsEnum(data.data(), static_cast<ULONG>(data.size()), connections);
        for (const auto& connection : sinks)
            connection.second->Release();
        return hr;
    }

private:
    // Private, so a point can't be deleted directly or placed on the stack; its life ends through
    // Release.
    ~NotifyPoint() { m_pContainer->Release(); }
    PointContainer* m_pContainer;
};

STDMETHODIMP PointContainer::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    IConnectionPoint* only = new NotifyPoint(this);
    const HRESULT hr = platform::CreateConnectionPointsEnum(&only, 1, points);
    // Drops the creation reference; from here on the point lives by what the enumerator holds.
    only->Release();
    return hr;
}

STDMETHODIMP PointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != IID_IPropertyNotifySink)
        return CONNECT_E_NOCONNECTION;
    *point = new NotifyPoint(this);
    return S_OK;
}

} // namespace

HRESULT VWCreateConnectionPointContainer(CKQViewer* viewer, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!viewer)
        return E_POINTER;
    *out = static_cast<IConnectionPointContainer*>(new PointContainer(viewer));
    return S_OK;
}
