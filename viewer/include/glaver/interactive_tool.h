// The base of interactive viewer tools: a tool lives in a viewer as a layer
// on top of the others, draws its own objects and receives the viewer's
// events, usually to edit the operator it is linked to. The base links it to
// a viewer and an operator, routes events to small handlers by their kind,
// brackets drags with a pen capture, and switches the tool off while the
// user setting "KQ Viewer-Interactive Tools Enabled" is 0. Tool modules
// register their classes with a tool factory.
#pragma once

#include <glaver/geometry.h>
#include <glaver/layer.h>
#include <glaver/viewer_events.h>

#include <corbel/command_maps.h>
#include <corbel/host_framework.h>
#include <corbel/node_queries.h>
#include <platform/class_factory.h>
#include <platform/com.h>
#include <platform/connection_points.h>

#include <atomic>
#include <functional>
#include <mutex>

class CVWInteractiveTool : public IViewerLayer, public IViewerEventSink, public IKQCommandMap {
public:
    CVWInteractiveTool();
    CVWInteractiveTool(const CVWInteractiveTool&) = delete;
    CVWInteractiveTool& operator=(const CVWInteractiveTool&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IViewerLayer
    STDMETHODIMP GetRegion(ULONG flags, IEnumVWBOX2D** out) override;
    STDMETHODIMP Render(IViewerSurface* surface, BYTE value) override;
    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override;
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override;
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT* event) override;
    STDMETHODIMP DropEvent(tagVWDROPEVENT* event) override;
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override;
    STDMETHODIMP CanRenderToSurface(const IViewerSurface* surface) override;
    // IViewerEventSink
    STDMETHODIMP SetOperator(IUnknown* oper) override { return OnSetOperator(oper); }
    STDMETHODIMP SetViewer(IUnknown* viewer) override { return OnSetViewer(viewer); }
    // IKQCommandMap
    STDMETHODIMP DoCommand(REFGUID command) override { return OnDoCommand(command); }

    // Whether the user switched interactive tools off (and this tool may be).
    bool IsDisabled();

protected:
    virtual ~CVWInteractiveTool();
    // The last reference goes: the tool leaves its viewer and operator first.
    virtual void OnFinalRelease();

    virtual HRESULT OnGetRegion(ULONG flags, IEnumVWBOX2D** out);
    virtual HRESULT OnRender(IViewerSurface* surface);
    virtual HRESULT OnPenEvent(tagVWPENEVENT* event);
    virtual HRESULT OnKeyEvent(tagVWKEYEVENT* event);
    virtual HRESULT OnCursorEvent(tagVWCURSOREVENT* event);
    virtual HRESULT OnDropEvent(tagVWDROPEVENT* event);
    virtual HRESULT OnGenericEvent(tagVWEVENT* event);
    virtual HRESULT OnCanRenderToSurface(IViewerSurface* surface);
    virtual HRESULT OnPenDown(tagVWPENEVENT* event);
    virtual HRESULT OnPenUp(tagVWPENEVENT* event);
    virtual HRESULT OnPenMove(tagVWPENEVENT* event);
    virtual HRESULT OnPenEnter(tagVWPENEVENT* event);
    virtual HRESULT OnPenLeave(tagVWPENEVENT* event);
    virtual HRESULT OnKeyDown(tagVWKEYEVENT*) { return S_FALSE; }
    virtual HRESULT OnKeyUp(tagVWKEYEVENT*) { return S_FALSE; }
    virtual HRESULT OnSetCursor(tagVWCURSOREVENT*) { return S_FALSE; }
    virtual HRESULT OnDragEnter(tagVWDROPEVENT*) { return S_FALSE; }
    virtual HRESULT OnDragOver(tagVWDROPEVENT*) { return S_FALSE; }
    virtual HRESULT OnDragLeave(tagVWDROPEVENT*) { return S_FALSE; }
    virtual HRESULT OnDrop(tagVWDROPEVENT*) { return S_FALSE; }
    virtual HRESULT OnSetFocus(BOOL) { return S_OK; }
    virtual HRESULT OnViewportChanged(tagVWVIEWPORTEVENT*) { return S_FALSE; }
    virtual HRESULT OnSetOperator(IUnknown* oper);
    virtual HRESULT OnSetViewer(IUnknown* viewer);
    virtual HRESULT OnLinkToViewer(IUnknown* viewer);
    virtual HRESULT OnUnlinkFromViewer();
    virtual HRESULT OnActivateLayer();
    virtual HRESULT OnDeactivateLayer();
    virtual HRESULT OnInvalidateLayer(ULONG flags, const void* area);
    virtual HRESULT OnUpdateLayer();
    virtual HRESULT OnLinkToOperator(IUnknown* oper);
    virtual HRESULT OnUnlinkFromOperator();
    virtual HRESULT OnOperatorChanged(DISPID) { return S_OK; }
    virtual HRESULT OnDoCommand(REFGUID) { return S_FALSE; }
    virtual HRESULT OnEnableCommandMap(corbel_host::IKqFramework*) { return S_FALSE; }
    virtual HRESULT OnDisableCommandMap(corbel_host::IKqFramework*) { return S_FALSE; }
    virtual HRESULT OnBeginInteraction(tagVWPENEVENT* event);
    virtual HRESULT OnDoInteraction(tagVWPENEVENT*) { return S_OK; }
    virtual HRESULT OnEndInteraction() { return S_OK; }
    virtual BOOL CanBeDisabled() { return TRUE; }
    // The command-map event's value: non-zero enables the tool's commands.
    HRESULT OnCommandMapEvent(DWORD value);

    CKQVWObject* GetRootObject() const { return m_pLayer; }
    HRESULT AppendObject(CKQVWObject* object, ULONG flags);
    HRESULT RemoveObject(CKQVWObject* object, ULONG flags);
    HRESULT RemoveAllObjects(ULONG flags);
    // A borrowed pointer unless addRef.
    void* GetOperator(REFIID iid, BOOL addRef);
    void* GetViewer(REFIID iid, BOOL addRef);
    HWND GetViewerWindow();
    bool OperatorIsAvailable() const { return m_pOperator != nullptr; }
    bool ViewerIsAvailable() const { return m_pViewer != nullptr; }
    bool LayerIsAvailable() const { return m_pLayer != nullptr; }
    CVWPoint2d GetAnchor() const { return {m_anchor.x, m_anchor.y}; }
    HRESULT TerminateInteraction();

private:
    // The operator's property notifications; not counted, it lives in the tool.
    class OperatorSink final : public IPropertyNotifySink {
    public:
        explicit OperatorSink(CVWInteractiveTool* tool) : m_tool(tool) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 0; }
        STDMETHODIMP OnChanged(DISPID dispid) override { return m_tool->OnOperatorChanged(dispid); }
        STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    private:
        CVWInteractiveTool* m_tool;
    };

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_pOperator = nullptr;
    IViewer* m_pViewer = nullptr;
    CVWLayer* m_pLayer = nullptr;
    tagVWPOINT2D m_anchor{0, 0};
    DWORD m_dwAdviseCookie = 0;
    OperatorSink m_sink{this};
    std::mutex m_csLayer;
};

// Makes registered tool classes by class identifier: a tool module makes one
// factory per tool class at load time.
class CVWToolFactory : public platform::ClassFactory<CVWToolFactory, platform::FactoryCount::Static> {
public:
    using Creator = std::function<IUnknown*()>;
    // The factory lives as long as its module, which it does not lock.
    CVWToolFactory(REFCLSID clsid, Creator create, BOOL multipleInstances, const wchar_t* progID);
    virtual ~CVWToolFactory();

    // E_OUTOFMEMORY when the tool class makes no object.
    HRESULT Make(IUnknown* outer, REFIID riid, void** out);

    // TRUE unless the registry step failed.
    BOOL UpdateRegistry(BOOL registerClass);
    // The factory of a registered tool class; CLASS_E_CLASSNOTAVAILABLE for others.
    static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);

private:
    GUID m_clsid;
    Creator m_create;
    BOOL m_multipleInstances;
    const wchar_t* m_progID;
};
