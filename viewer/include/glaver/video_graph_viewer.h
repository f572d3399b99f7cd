// A viewer that shows what one output port of a media graph produces at one
// time. Pulls run asynchronously, only while the viewer and its region of
// interest can be seen; reasons for a pull gather until it starts, and a run
// of time changes pulls once, half a second after the last.
#pragma once

#include <glaver/viewer.h>
#include <glaver/viewer_events.h>
#include <glaver/viewer_launch.h>

#include <pendra/graph_puller.h>

#include <corbel/common_dispatch.h>
#include <corbel/host_framework.h>
#include <corbel/media_node.h>

#include <functional>
#include <thread>

constexpr DISPID VWDISPID_Time = 15050;
constexpr DISPID VWDISPID_Output = 15051;
constexpr DISPID VWDISPID_SetDPU = 15052;
constexpr DISPID VWDISPID_SetROI = 15053;
constexpr DISPID VWDISPID_ForceUpdate = 15054;

// Reasons for a pull; the last marks one scheduled or running.
constexpr DWORD VWGRAPH_CHANGED = 1;
constexpr DWORD VWGRAPH_TIME = 2;
constexpr DWORD VWGRAPH_REGION = 4;
constexpr DWORD VWGRAPH_SCHEDULED = 8;

class CKQVideoGraphViewer final : public CKQViewer,
                                  public IKQNotify,
                                  public corbel_host::IKQNTEventNotifySync,
                                  public CKQCommonDispatch {
public:
    CKQVideoGraphViewer();
    ~CKQVideoGraphViewer() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // The viewer's graph side: made after the viewer itself, ended before it goes.
    HRESULT InitViewer();
    HRESULT TermViewer();

    HRESULT SetOutputPort(IUnknown* port);
    IUnknown* GetOutputPort() const { return m_result.GetOutputPort(); }
    HRESULT SetTime(double seconds);
    double GetTime() const { return m_time; }
    HRESULT SetROI(const tagVWBOX2D& box);
    const tagVWBOX2D& GetROI() const { return m_roi; }
    HRESULT SetDPU(double x, double y);
    HRESULT ForceUpdate();
    IKQImage* GetImage() const { return m_result.GetResultingImage(); }
    DWORD GetPending() const { return m_pending; }
    HANDLE GetEvent() const { return m_event; }
    HANDLE GetTimer() const { return m_timer; }
    HANDLE GetPullEvent() { return m_puller.GetNTEvent(); }
    // The clock that times the half-second wait (seconds); the process's by default.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // IKQNotify: the port's graph notifications, from any thread.
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override
    {
        return OnGraphNotify(sender, notification);
    }
    // IKQNTEventNotifySync: the event, the timer and the pull's completion.
    STDMETHODIMP Notify(void* handle) override { return OnNTEvent(static_cast<HANDLE>(handle)); }
    virtual HRESULT OnGraphNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT OnNTEvent(HANDLE handle);

    // IDispatch through the common dispatch table.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return CKQCommonDispatch::GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return CKQCommonDispatch::GetTypeInfo(index, lcid, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;
    const CKQCommonDispatchEntry* GetDispatchTable() override { return m_dispatchTable; }
    GUID GetTypeLibID() override { return GUID_NULL; }
    WORD GetTypeLibMajorVersion() override { return 1; }
    WORD GetTypeLibMinorVersion() override { return 0; }
    GUID GetDispatchIID() override { return GUID_NULL; }
    const KQDISPATCH_NAME* GetDispatchNames() override;

    // The image layer: the picture under every other layer.
    class ImageLayer final : public IViewerLayer {
    public:
        explicit ImageLayer(CKQVideoGraphViewer* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP GetRegion(ULONG flags, IEnumVWBOX2D** out) override;
        STDMETHODIMP Render(IViewerSurface* surface, BYTE opacity) override;
        STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
        STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
        STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
        STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
        STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
        STDMETHODIMP CanRenderToSurface(const IViewerSurface* surface) override;

    private:
        CKQVideoGraphViewer* m_owner;
    };
    IViewerLayer* GetImageLayer() { return &m_layer; }

private:
    bool Visible();
    HRESULT Schedule(DWORD reasons);
    HRESULT Pull(DWORD reasons);
    HRESULT ConnectPort(IUnknown* port);
    HRESULT DisconnectPort();
    void WatchHandle(HANDLE handle, bool watch);
    double Now() const;

    HRESULT OnTime(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnOutput(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnSetDPU(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnSetROI(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnForceUpdate(WORD flags, DISPPARAMS* params, VARIANT* result);

    ImageLayer m_layer{this};
    CKQGraphPuller m_puller;
    HANDLE m_event = nullptr;
    HANDLE m_timer = nullptr;
    corbel_host::IKqFramework* m_framework = nullptr;
    double m_time = 0.0;
    double m_dpuX = 1.0;
    double m_dpuY = 1.0;
    tagVWBOX2D m_roi{{0, 0}, {720, 486}};
    CVWVideoGraphResult m_result;
    GUID m_imageFormat;
    GUID m_imageFormat2;
    IUnknown* m_port = nullptr; // notifications registered on it
    std::thread::id m_thread;
    DWORD m_pending = 0;
    double m_due = 0.0; // when the half-second wait for time changes is over
    std::function<double()> m_clock;
    CKQCommonDispatchEntry m_dispatchTable[2];
};
